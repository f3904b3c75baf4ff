// The configuration sequences, written once for both links: each link hands in how it sends and
// receives and where it differs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "as3992_codec.h"
#include "kestavi/kestavi.h"

namespace kestavi::as3992 {

struct ConfigLink {
    // False while the link cannot carry a command: the call fails before anything is sent.
    bool (*up)();
    // > 0 sent, 0 not sent, < 0 the link broke.
    int (*send)(const Frame& request);
    // Up to count answer bytes: the bytes received, 0 none, < 0 the link broke.
    int (*receive)(uint8_t* buffer, size_t count, int timeoutMs);
    // TCP fails a call at once when its first request did not go out or its first answer never
    // came, without an errorCode; on the serial line both count as a wrong-length answer.
    bool strictFirstExchange;
};

// Applies one group of settings (a config type) over the link: 1 success, 0 failure. A null record
// or an unknown type sends nothing.
int32_t Configure(const ConfigLink& link, ReaderConfig* config, int32_t type);

}  // namespace kestavi::as3992
