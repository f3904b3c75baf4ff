// The configuration sequences, written once for both links: each link hands in how it sends and
// receives and where it differs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "as3992_link.h"
#include "kestavi/kestavi.h"

namespace kestavi::as3992 {

// Applies one group of settings (a config type) over the link: 1 success, 0 failure. A null record
// or an unknown type sends nothing.
int32_t Configure(const Link& link, ReaderConfig* config, int32_t type);

}  // namespace kestavi::as3992
