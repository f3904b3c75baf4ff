// A population of Gen2 tags with memory banks, passwords, lock states and a killed flag. The
// simulated readers answer from it as a real field of tags would.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace readersim {

enum Bank { kReserved = 0, kEpc = 1, kTid = 2, kUser = 3 };

// Lock areas and actions as the readers number them.
enum LockArea {
    kKillPassword = 0,
    kAccessPassword = 1,
    kEpcMemory = 2,
    kTidMemory = 3,
    kUserMemory = 4
};
enum LockAction {
    kAccessible = 0,
    kAlwaysAccessible = 1,
    kSecuredAccessible = 2,
    kNeverAccessible = 3
};

enum class Access { kOk, kNoTag, kLocked, kWrongPassword, kOutOfRange };

struct Tag {
    std::array<std::vector<uint8_t>, 4> banks;  // reserved (kill + access password), EPC, TID, user
    std::array<LockAction, 5> locks{};
    bool killed = false;
    int8_t signal = 0x40;

    // PC word followed by the EPC, as an inventory reports them; the EPC length comes from the PC.
    std::vector<uint8_t> PcEpc() const;
    std::vector<uint8_t> Epc() const;
    uint32_t KillPassword() const;
    uint32_t AccessPassword() const;
};

// Builds a tag with a 96-bit EPC, a TID naming mask designer `designer` and model `model`,
// 32 bytes of user memory and zero passwords.
Tag MakeTag(const std::vector<uint8_t>& epc, uint16_t designer, uint16_t model);

class TagPopulation {
  public:
    TagPopulation() = default;
    explicit TagPopulation(std::vector<Tag> tags) : tags_(std::move(tags)) {}
    // count tags with distinct EPCs and TIDs of a few different makers.
    static TagPopulation Demo(size_t count);

    std::vector<Tag>& tags() { return tags_; }
    const std::vector<Tag>& tags() const { return tags_; }
    // Tags that answer an inventory (not killed).
    std::vector<size_t> Visible() const;
    // The live tag whose EPC starts with the given bytes, if any.
    std::optional<size_t> FindByEpc(const uint8_t* epc, size_t length) const;

    // Gen2 access on tag i. Word pointers and counts are in 16-bit words. A non-zero access
    // password must be given to pass a secured lock; the passwords themselves read as locked
    // when their area is locked.
    Access Read(size_t i, int bank, size_t wordPointer, size_t wordCount,
                std::vector<uint8_t>* out) const;
    Access Write(size_t i, int bank, size_t wordPointer, const std::vector<uint8_t>& data,
                 uint32_t password);
    Access Lock(size_t i, int area, int action, uint32_t password);
    Access Kill(size_t i, uint32_t password);

  private:
    bool Secured(size_t i, uint32_t password) const;
    std::vector<Tag> tags_;
};

}  // namespace readersim
