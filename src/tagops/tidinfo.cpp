/*
 * Cuts two 12-bit numbers out of the packed bytes at the start of a TID and turns the first into a
 * maker's name and picture through a linear search of a constant table. Input that is too short
 * becomes zeros, and a zero designer ends at the unknown row, so no step reports an error. Nothing
 * is kept between calls.
 */
#include "tagops/tidinfo.h"

#include <array>
#include <cstdio>

namespace quorvan {
namespace {

constexpr size_t kTidHeaderBytes = 4;
// Designers registered after the original range carry the extended bit; the table holds the
// identifier without it.
constexpr uint16_t kExtendedDesignerBit = 0x800;
constexpr uint16_t kTwelveBits = 0xFFF;

struct VendorRow {
    uint16_t designer;
    Vendor vendor;
};

constexpr std::array<VendorRow, 20> kVendors{{
    {0x001, {"Impinj", "Impinj.png"}},
    {0x002, {"Texas Instruments", "TI.png"}},
    {0x003, {"Alien Technology", "Alien.png"}},
    {0x004, {"Intelleflex", "intelleflex.png"}},
    {0x005, {"Atmel", "Atmel.png"}},
    {0x006, {"NXP Semiconductors", "NXP.png"}},
    {0x007, {"ST Microelectronics", "ST.png"}},
    {0x009, {"Motorola", "Moto.png"}},
    {0x00B, {"EM Microelectronics", "EM.png"}},
    {0x00C, {"Renesas Technology Corp", "Renesas.png"}},
    {0x00D, {"Mstar", "Mstar.png"}},
    {0x00E, {"Tyco International", "TYCO.png"}},
    {0x00F, {"Quanray Electronics(坤锐)", "Quanray.png"}},
    {0x010, {"Fujitsu", "FUJITSU.png"}},
    {0x011, {"LSIS", "LSIS.png"}},
    {0x012, {"CAEN RFID ", "CAEN_RFID.png"}},
    {0x01B, {"Nationz(国民技术)", "GUOMIN.png"}},
    {0x020, {"ORIDAO", "ORIDAO.png"}},
    {0x022, {"扬州稻源", "Daoyuan.png"}},
    {0x023, {"Gate Elektronik", "Gate.png"}},
}};

constexpr Vendor kUnknownVendor{"Unknown vender", "Unknown.png"};

}  // namespace

TidInfo DecodeTid(const uint8_t* data, size_t length) {
    if (data == nullptr || length < kTidHeaderBytes) return {};
    TidInfo info;
    // The third byte is shared: its high half ends the designer, its low half starts the model. E2
    // 80 11 05 gives 0x80 << 4 | 0x1 = 0x801 and 0x1 << 8 | 0x05 = 0x105.
    info.DesignerId = static_cast<uint16_t>(data[1] << 4 | data[2] >> 4);
    info.ModelNumber = static_cast<uint16_t>((data[2] & 0x0F) << 8 | data[3]);
    return info;
}

Vendor VendorFor(uint16_t designerId) {
    const uint16_t base = designerId & kTwelveBits & ~kExtendedDesignerBit;
    // Tested on the identifier as given, not on base: masking alone would turn 0x1001 into 0x001
    // and hand it that row. 0x800 passes here but leaves a base of 0, which no row holds.
    if (designerId != 0 && (designerId & ~kTwelveBits) == 0) {
        for (const VendorRow& row : kVendors)
            if (row.designer == base) return row.vendor;
    }
    return kUnknownVendor;
}

std::string FormatModelNumber(uint16_t modelNumber) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%03X", static_cast<unsigned>(modelNumber));
    return text;
}

}  // namespace quorvan
