// The SGTIN-96 encoder against the URI decoder: every partition round-trips, the standard's own
// example comes out bit for bit, and fields that break the scheme are refused.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "tagops/epcuri.h"

namespace quorvan {
namespace {

// Encodes SGTIN fields with EncodeSgtin96 and reads the 12 bytes back through DecodeEpcUri,
// comparing the result with a URI put together from the same fields. The URI carries neither
// filter nor partition, so the round trip reads those two from the second byte directly. A fixed
// bit pattern is checked as well, because a mistake shared by encoder and decoder would survive a
// round trip. The last table holds fields that must give no EPC.
std::string HexOf(const std::array<uint8_t, 12>& bytes) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (uint8_t b : bytes) {
        text += kDigits[b >> 4];
        text += kDigits[b & 0xF];
    }
    return text;
}

TEST(Sgtin96, StandardExample) {
    const auto epc = EncodeSgtin96({3, "0614141", "812345", 6789});
    ASSERT_TRUE(epc);
    EXPECT_EQ(HexOf(*epc), "3074257BF7194E4000001A85");
    EXPECT_EQ(DecodeEpcUri(epc->data(), epc->size()), "urn:epc:id:sgtin:0614141.812345.6789");
}

// For every prefix length, random digits (leading zeros included) and the field extremes
// come back from the decoder as they went in.
TEST(Sgtin96, EveryPartitionRoundTrips) {
    // A fixed seed makes every run draw the same fields, so a failure can be repeated.
    std::mt19937 random(20);
    // A fill of '0' or '9' gives the smallest or largest value of that many digits; '\0' is the
    // marker for random digits.
    auto digits = [&](size_t count, char fill) {
        std::string text(count, fill);
        if (fill == 0)
            for (char& c : text)
                c = static_cast<char>('0' + random() % 10);
        return text;
    };
    for (size_t prefixDigits = 6; prefixDigits <= 12; ++prefixDigits) {
        // Prefix and item reference share 13 digits, so a 12-digit prefix leaves one digit for the
        // item.
        const size_t itemDigits = 13 - prefixDigits;
        for (char fill : {'0', '9', '\0', '\0', '\0'}) {
            for (uint64_t serial :
                 {uint64_t{0}, uint64_t{1}, kSgtin96MaxSerial, uint64_t{random() % 1000000}}) {
                // Braced initialisers are evaluated left to right, which keeps the order of the
                // random draws fixed.
                const SgtinFields fields{static_cast<unsigned>(random() % 8),
                                         digits(prefixDigits, fill), digits(itemDigits, fill),
                                         serial};
                const auto epc = EncodeSgtin96(fields);
                ASSERT_TRUE(epc) << fields.companyPrefix << "." << fields.itemReference;
                const std::string expected = "urn:epc:id:sgtin:" + fields.companyPrefix + "." +
                                             fields.itemReference + "." + std::to_string(serial);
                EXPECT_EQ(DecodeEpcUri(epc->data(), epc->size()), expected);
                // The second byte holds the filter in its top three bits and the partition in the
                // next three. 0x74 from the example above gives filter 3 and partition 5, which is
                // 12 - 7.
                EXPECT_EQ(((*epc)[1] >> 5), fields.filter);
                EXPECT_EQ(((*epc)[1] >> 2) & 7, 12 - prefixDigits) << "partition";
            }
        }
    }
}

TEST(Sgtin96, FieldsThatBreakTheSchemeAreRefused) {
    struct Case {
        const char* name;
        SgtinFields fields;
    };
    // Each row breaks one rule only. The prefixes of 5 and 13 digits come with item references
    // that keep the total at 13, so the sum alone cannot be what refuses them.
    const Case cases[] = {
        {"filter above 7", {8, "0614141", "812345", 1}},
        {"prefix of 5 digits", {0, "06141", "81234567", 1}},
        {"prefix of 13 digits", {0, "0614141812345", "", 1}},
        {"item reference one digit short", {0, "0614141", "81234", 1}},
        {"item reference one digit long", {0, "0614141", "8123456", 1}},
        {"letter in the prefix", {0, "06141A1", "812345", 1}},
        {"sign in the item reference", {0, "0614141", "-12345", 1}},
        {"serial beyond 38 bits", {0, "0614141", "812345", kSgtin96MaxSerial + 1}},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(EncodeSgtin96(c.fields)) << c.name;
}

}  // namespace
}  // namespace quorvan
