// The EPC URI of the six 96-bit schemes, checked against the standard's examples and against
// EPCs that break a scheme's rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tagops/epcuri.h"
#include "tagops/hextext.h"

namespace quorvan {
namespace {

std::vector<uint8_t> Hex(const std::string& text) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(ParseHexPair(text.substr(i, 2), 2)));
    return bytes;
}

std::optional<std::string> Decode(const std::string& hex) {
    const auto bytes = Hex(hex);
    return DecodeEpcUri(bytes.data(), bytes.size());
}

TEST(EpcUri, SchemesDecode) {
    struct Case {
        const char* hex;
        const char* uri;
    };
    const Case cases[] = {
        {"3074257BF7194E4000001A85", "urn:epc:id:sgtin:0614141.812345.6789"},
        {"3114257BF4499602D2000000", "urn:epc:id:sscc:0614141.1234567890"},
        {"3274257BF460720000000190", "urn:epc:id:sgln:0614141.12345.400"},
        {"3374257BF40C0E400000162E", "urn:epc:id:grai:0614141.12345.5678"},
        {"3474257BF400000000BC614E", "urn:epc:id:giai:0614141.12345678"},
        {"355AB1C60003039000000190", "urn:epc:id:gid:95100000.12345.400"},
        // A 12-digit prefix leaves the SGLN's location reference without digits.
        {"322072FA6468500000000007", "urn:epc:id:sgln:123456789012..7"},
        // Padded fields keep their leading zeros: 6-digit prefix, 7-digit item reference.
        {"30380C0E400010C000000000", "urn:epc:id:sgtin:012345.0000067.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hex);
        EXPECT_EQ(Decode(c.hex), std::optional<std::string>(c.uri));
    }
}

TEST(EpcUri, BrokenRulesAreNotDecoded) {
    const char* cases[] = {
        "303C257BF7194E4000001A85",  // partition 7
        "3036625A03194E4000001A85",  // 10000000 does not fit a 7-digit prefix
        "302072FA6468528000000001",  // item reference 10 in one digit
        "E2003412B802011526500917",  // a chip maker's serialised EPC, no GS1 header
        "3674257BF7194E4000001A85",  // header after the six schemes
        "000000000000000000000000",  // header 0: no EPC written yet
    };
    for (const char* hex : cases) {
        SCOPED_TRACE(hex);
        EXPECT_EQ(Decode(hex), std::nullopt);
    }
    // Only 96-bit EPCs.
    EXPECT_EQ(Decode("3074257BF7194E40"), std::nullopt);
    EXPECT_EQ(DecodeEpcUri(nullptr, 12), std::nullopt);
}

TEST(EpcUri, FromTagIdTexts) {
    EXPECT_EQ(EpcUriOfTagId("30-00-30-74-25-7B-F7-19-4E-40-00-00-1A-85"),
              std::optional<std::string>("urn:epc:id:sgtin:0614141.812345.6789"));
    // The PC's toggle bit says the memory holds an ISO application identifier, not an EPC.
    EXPECT_EQ(EpcUriOfTagId("31-00-30-74-25-7B-F7-19-4E-40-00-00-1A-85"), std::nullopt);
    // 64-bit and 128-bit EPCs are not among the schemes.
    EXPECT_EQ(EpcUriOfTagId("20-00-30-74-25-7B-F7-19-4E-40"), std::nullopt);
    EXPECT_EQ(EpcUriOfTagId("40-00-30-74-25-7B-F7-19-4E-40-00-00-1A-85-00-00"), std::nullopt);
    EXPECT_EQ(EpcUriOfTagId(""), std::nullopt);
}

}  // namespace
}  // namespace quorvan
