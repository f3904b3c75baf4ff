#include "readersim/tags.h"

#include <algorithm>
#include <cstring>

namespace readersim {
namespace {

constexpr size_t kPcOffset = 2;  // the EPC bank starts with its CRC word
constexpr size_t kEpcOffset = 4;

uint32_t BigEndian32(const std::vector<uint8_t>& bytes, size_t at) {
    return uint32_t{bytes[at]} << 24 | uint32_t{bytes[at + 1]} << 16 |
           uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
}

// The lock area guarding a word of a bank.
int AreaOf(int bank, size_t wordPointer) {
    switch (bank) {
        case kReserved:
            return wordPointer < 2 ? kKillPassword : kAccessPassword;
        case kEpc:
            return kEpcMemory;
        case kTid:
            return kTidMemory;
        default:
            return kUserMemory;
    }
}

}  // namespace

std::vector<uint8_t> Tag::PcEpc() const {
    const auto& epc = banks[kEpc];
    if (epc.size() < kEpcOffset) return {};
    size_t words = epc[kPcOffset] >> 3;
    size_t end = std::min(epc.size(), kEpcOffset + 2 * words);
    return {epc.begin() + kPcOffset, epc.begin() + static_cast<std::ptrdiff_t>(end)};
}

std::vector<uint8_t> Tag::Epc() const {
    auto pcEpc = PcEpc();
    return pcEpc.size() < 2 ? std::vector<uint8_t>{}
                            : std::vector<uint8_t>(pcEpc.begin() + 2, pcEpc.end());
}

uint32_t Tag::KillPassword() const {
    return BigEndian32(banks[kReserved], 0);
}
uint32_t Tag::AccessPassword() const {
    return BigEndian32(banks[kReserved], 4);
}

Tag MakeTag(const std::vector<uint8_t>& epc, uint16_t designer, uint16_t model) {
    Tag tag;
    tag.banks[kReserved].assign(8, 0);
    const uint16_t pc = static_cast<uint16_t>((epc.size() / 2) << 11);
    tag.banks[kEpc] = {0x00, 0x00, static_cast<uint8_t>(pc >> 8), static_cast<uint8_t>(pc)};
    tag.banks[kEpc].insert(tag.banks[kEpc].end(), epc.begin(), epc.end());
    // TID: class E2, 12-bit mask designer, 12-bit model, then a serial number.
    tag.banks[kTid] = {0xE2, static_cast<uint8_t>(designer >> 4),
                       static_cast<uint8_t>((designer & 0x0F) << 4 | (model >> 8)),
                       static_cast<uint8_t>(model)};
    for (size_t i = 0; i < 8; ++i)
        tag.banks[kTid].push_back(static_cast<uint8_t>(epc.back() + i));
    tag.banks[kUser].assign(32, 0);
    return tag;
}

TagPopulation TagPopulation::Demo(size_t count) {
    static constexpr std::array<std::pair<uint16_t, uint16_t>, 3> kChips{
        {{0x801, 0x105}, {0x806, 0x893}, {0x003, 0x412}}};
    std::vector<Tag> tags;
    for (size_t i = 0; i < count; ++i) {
        std::vector<uint8_t> epc{0x30, 0x08, 0x33, 0xB2, 0xDD, 0xD9, 0x01, 0x40, 0x00, 0x00};
        epc.push_back(static_cast<uint8_t>(i >> 8));
        epc.push_back(static_cast<uint8_t>(i));
        auto [designer, model] = kChips[i % kChips.size()];
        tags.push_back(MakeTag(epc, designer, model));
        tags.back().signal = static_cast<int8_t>(0x30 + i % 32);
    }
    return TagPopulation(std::move(tags));
}

std::vector<size_t> TagPopulation::Visible() const {
    std::vector<size_t> visible;
    for (size_t i = 0; i < tags_.size(); ++i)
        if (!tags_[i].killed) visible.push_back(i);
    return visible;
}

std::optional<size_t> TagPopulation::FindByEpc(const uint8_t* epc, size_t length) const {
    for (size_t i : Visible()) {
        auto own = tags_[i].Epc();
        if (own.size() >= length && std::equal(epc, epc + length, own.begin())) return i;
    }
    return std::nullopt;
}

bool TagPopulation::Secured(size_t i, uint32_t password) const {
    uint32_t access = tags_[i].AccessPassword();
    return access == 0 || password == access;
}

Access TagPopulation::Read(size_t i, int bank, size_t wordPointer, size_t wordCount,
                           std::vector<uint8_t>* out) const {
    if (i >= tags_.size() || tags_[i].killed) return Access::kNoTag;
    if (bank < 0 || bank > kUser) return Access::kOutOfRange;
    const auto& memory = tags_[i].banks[bank];
    if (2 * (wordPointer + wordCount) > memory.size()) return Access::kOutOfRange;
    if (bank == kReserved) {
        for (size_t w = wordPointer; w < wordPointer + wordCount; ++w) {
            LockAction lock = tags_[i].locks[AreaOf(bank, w)];
            if (lock == kNeverAccessible || lock == kSecuredAccessible) return Access::kLocked;
        }
    }
    out->assign(memory.begin() + static_cast<std::ptrdiff_t>(2 * wordPointer),
                memory.begin() + static_cast<std::ptrdiff_t>(2 * (wordPointer + wordCount)));
    return Access::kOk;
}

Access TagPopulation::Write(size_t i, int bank, size_t wordPointer,
                            const std::vector<uint8_t>& data, uint32_t password) {
    if (i >= tags_.size() || tags_[i].killed) return Access::kNoTag;
    if (bank < 0 || bank > kUser) return Access::kOutOfRange;
    if (password != 0 && password != tags_[i].AccessPassword()) return Access::kWrongPassword;
    auto& memory = tags_[i].banks[bank];
    const size_t words = data.size() / 2;
    if (bank == kTid || 2 * (wordPointer + words) > memory.size()) return Access::kOutOfRange;
    for (size_t w = wordPointer; w < wordPointer + words; ++w) {
        LockAction lock = tags_[i].locks[AreaOf(bank, w)];
        if (lock == kNeverAccessible || (lock == kSecuredAccessible && !Secured(i, password)))
            return Access::kLocked;
    }
    std::copy(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(2 * words),
              memory.begin() + static_cast<std::ptrdiff_t>(2 * wordPointer));
    return Access::kOk;
}

Access TagPopulation::Lock(size_t i, int area, int action, uint32_t password) {
    if (i >= tags_.size() || tags_[i].killed) return Access::kNoTag;
    if (area < 0 || area > kUserMemory || action < 0 || action > kNeverAccessible)
        return Access::kOutOfRange;
    if (!Secured(i, password)) return Access::kWrongPassword;
    LockAction& lock = tags_[i].locks[area];
    // Permanent states cannot be changed once set.
    if ((lock == kAlwaysAccessible || lock == kNeverAccessible) && lock != action)
        return Access::kLocked;
    lock = static_cast<LockAction>(action);
    return Access::kOk;
}

Access TagPopulation::Kill(size_t i, uint32_t password) {
    if (i >= tags_.size() || tags_[i].killed) return Access::kNoTag;
    // A tag with a zero kill password cannot be killed.
    if (tags_[i].KillPassword() == 0 || password != tags_[i].KillPassword())
        return Access::kWrongPassword;
    tags_[i].killed = true;
    return Access::kOk;
}

}  // namespace readersim
