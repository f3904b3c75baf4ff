// The few reader exchanges an encoding job and a locate scan need, over the current driver. The
// engines see the reader only through this interface, so they run unchanged whether the driver
// answers on the calling thread or through a session that queues its calls.
#pragma once

#include <cstdint>
#include <vector>

#include "drivers/uhf.h"
#include "kestavi/kestavi.h"

namespace quorvan {

using Bytes = std::vector<uint8_t>;

class TagPort {
  public:
    virtual ~TagPort() = default;
    virtual int32_t ChipType() const = 0;
    // One inventory round: the PC and EPC of every report, so a tag is there as often as it
    // answered (two tags with the same EPC twice).
    virtual std::vector<Bytes> InventoryRound() = 0;
    // True when the reader took the select.
    virtual bool Select(const SelectParams& params) = 0;
    // The words read, most significant byte first; empty when fewer than `count` words came back.
    virtual Bytes ReadWords(uint16_t bank, uint16_t wordPointer, uint16_t count,
                            uint32_t accessPassword) = 0;
    // The reader's access result (0 success). Some readers report 0 whatever the tag did, so a
    // caller that must know reads the words back.
    virtual int32_t WriteWords(uint8_t bank, uint16_t wordPointer,
                               const std::vector<uint16_t>& words, uint32_t accessPassword) = 0;
    // The driver's lock code (0 success).
    virtual int32_t Lock(int32_t action, int32_t areaOrMask, uint32_t accessPassword) = 0;
};

class DriverTagPort : public TagPort {
  public:
    explicit DriverTagPort(UHF& driver) : driver_(driver) {}
    int32_t ChipType() const override { return driver_.GetChipType(); }
    std::vector<Bytes> InventoryRound() override;
    bool Select(const SelectParams& params) override;
    Bytes ReadWords(uint16_t bank, uint16_t wordPointer, uint16_t count,
                    uint32_t accessPassword) override;
    int32_t WriteWords(uint8_t bank, uint16_t wordPointer, const std::vector<uint16_t>& words,
                       uint32_t accessPassword) override;
    int32_t Lock(int32_t action, int32_t areaOrMask, uint32_t accessPassword) override;

  private:
    UHF& driver_;
};

// Whether the chip's select can name a tag by any bank and bit position (the R2000's Gen2 select)
// or only by its EPC (the AS3992's select command carries the EPC alone).
bool SelectsByTid(int32_t chipType);
// Whether the chip has a select at all that a scan can be narrowed with.
bool HasSelect(int32_t chipType);

// A select on the EPC of a PC+EPC, in the form the chip takes (see BuildTagSelect).
SelectParams EpcSelect(const Bytes& pcEpc, int32_t chipType);
// A select on the whole of a TID, read from word 0 of the TID bank.
SelectParams TidSelect(const Bytes& tid);

}  // namespace quorvan
