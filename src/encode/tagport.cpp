/*
 * Passes the reader exchanges of an encoding job on to the driver and turns what comes back into
 * byte vectors and result codes. An inventory round gathers its reports in a sink installed for
 * the length of the call. The free functions tell what selects a chip can take and build the
 * parameters for them.
 */
#include "encode/tagport.h"

#include <algorithm>
#include <cstring>

#include "inventory/worker.h"
#include "taglist/taglist.h"
#include "tagops/tagselect.h"

namespace quorvan {
namespace {

class RoundSink : public ReportSink {
  public:
    void OnReports(const TagReport* reports, uint16_t count) override {
        for (uint16_t i = 0; i < count; ++i) {
            // Some readers report the CRC behind the EPC; the PC says where the EPC ends.
            size_t length = reports[i].length;
            // The top five bits of the PC count the EPC's words. A first byte of 0x30 gives 6, so
            // 2 + 12 = 14 bytes are kept and a 16-byte report loses its CRC. The minimum keeps a
            // short report from being read past its end.
            if (length >= 2) length = std::min(length, size_t{2} + 2 * (reports[i].data[0] >> 3));
            // Every report is kept: two tags with the same EPC answer twice.
            if (length > 0) tags.emplace_back(reports[i].data, reports[i].data + length);
        }
    }
    std::vector<Bytes> tags;
};

constexpr int32_t kSelectTarget = 4;
constexpr uint16_t kTidBankNumber = 2;

}  // namespace

std::vector<Bytes> DriverTagPort::InventoryRound() {
    RoundSink sink;
    // Declared after the sink and so destroyed before it.
    ScopedReportSink scope(sink);
    // The R2000's inventory is one round that ends when the reader falls silent; the AS3992 has a
    // single round of its own.
    if (driver_.GetChipType() == kChipR2000)
        driver_.Inventory(0, &ThreadInventoryCallback);
    else
        driver_.InventoryOnce(0, &ThreadInventoryCallback);
    // tags is a member of a local, which return would copy without the explicit move.
    return std::move(sink.tags);
}

bool DriverTagPort::Select(const SelectParams& params) {
    return driver_.Select(params) != 0;
}

Bytes DriverTagPort::ReadWords(uint16_t bank, uint16_t wordPointer, uint16_t count,
                               uint32_t accessPassword) {
    TagReport out{};
    const int32_t result = driver_.Read(bank, wordPointer, count, accessPassword, &out);
    // A short read counts as a failure even with result 0; bytes beyond the requested words are
    // cut off.
    if (result != 0 || out.length < 2u * count) return {};
    return Bytes(out.data, out.data + 2u * count);
}

int32_t DriverTagPort::WriteWords(uint8_t bank, uint16_t wordPointer,
                                  const std::vector<uint16_t>& words, uint32_t accessPassword) {
    // The count is passed as one byte, so words may hold at most 255 entries.
    return driver_.Write(bank, wordPointer, static_cast<uint8_t>(words.size()), words.data(),
                         accessPassword);
}

int32_t DriverTagPort::Lock(int32_t action, int32_t areaOrMask, uint32_t accessPassword) {
    return driver_.Lock(action, areaOrMask, accessPassword);
}

bool SelectsByTid(int32_t chipType) {
    return chipType == kChipR2000;
}
bool HasSelect(int32_t chipType) {
    return chipType == kChipAS3992 || chipType == kChipR2000;
}

SelectParams EpcSelect(const Bytes& pcEpc, int32_t chipType) {
    return BuildTagSelect(TagIdText(pcEpc.data(), static_cast<int>(pcEpc.size())), chipType)
        .value_or(SelectParams{});
}

SelectParams TidSelect(const Bytes& tid) {
    SelectParams params{};
    params.bank = kTidBankNumber;
    params.bitPointer = 0;
    // A TID longer than the mask is cut to fit. The length is in bits: 12 bytes compared make 96.
    const size_t n = std::min(tid.size(), sizeof(params.mask));
    params.maskLength = static_cast<int32_t>(8 * n);
    std::memcpy(params.mask, tid.data(), n);
    params.target = kSelectTarget;
    return params;
}

}  // namespace quorvan
