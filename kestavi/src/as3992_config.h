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
// The frequency list (config type 0) with its progress told to progress (when not null): 1, 0, or
// KESTAVI_PLAN_CANCELLED when progress stopped it.
int32_t ConfigurePlan(const Link& link, ReaderConfig* config, PlanProgressCallback progress,
                      void* context);

}  // namespace kestavi::as3992
