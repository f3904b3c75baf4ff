// Helpers of the tests against harsh simulated readers: the tags a field holds and a check that
// every record the library delivered is one of them.
#pragma once

#include <set>

#include "readersim/tags.h"
#include "tcp/tcp_support.h"

// The PC+EPC of every tag of the population, as inventories report them.
inline std::set<Bytes> FieldTags(const readersim::TagPopulation& population) {
    std::set<Bytes> tags;
    for (const auto& tag : population.tags())
        tags.insert(tag.PcEpc());
    return tags;
}

// Records delivered so far that are not a tag of the field (a corrupted frame taken for a tag).
inline std::vector<Bytes> ForeignTags(const std::set<Bytes>& field) {
    std::vector<Bytes> foreign;
    for (const TagReport& r : g_tags.Items()) {
        Bytes tag(r.data, r.data + r.length);
        if (!field.count(tag)) foreign.push_back(tag);
    }
    return foreign;
}

inline std::set<Bytes> DeliveredTags() {
    std::set<Bytes> seen;
    for (const TagReport& r : g_tags.Items())
        seen.insert(Bytes(r.data, r.data + r.length));
    return seen;
}
