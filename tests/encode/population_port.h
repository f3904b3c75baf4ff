// A reader without a line: a TagPort that answers straight from a simulated tag population, as
// the simulated readers do, so engine tests can stop a job between any two exchanges cheaply.
#pragma once

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "encode/tagport.h"
#include "readersim/tags.h"

namespace quorvan {

class PopulationPort : public TagPort {
  public:
    PopulationPort(readersim::TagPopulation& field, int32_t chip) : field_(field), chip_(chip) {}

    int32_t ChipType() const override { return chip_; }
    std::vector<Bytes> InventoryRound() override {
        ++calls;
        std::vector<Bytes> tags;
        for (size_t i : field_.Visible())
            if (field_.tags()[i].answerChance > 0)  // a tag that keeps out of every round
                tags.push_back(field_.tags()[i].PcEpc());
        return tags;
    }
    bool Select(const SelectParams& p) override {
        ++calls;
        selects.push_back(p);
        named_.clear();
        for (size_t i : field_.Visible()) {
            const auto& tag = field_.tags()[i];
            // As the simulated readers take them: the AS3992's mask holds PC and EPC and names
            // the EPC; the R2000's names any bank from a bit pointer (whole bytes here).
            Bytes memory = chip_ == kChipAS3992 ? tag.PcEpc() : tag.banks[p.bank];
            const size_t from = chip_ == kChipAS3992 ? 0 : static_cast<size_t>(p.bitPointer / 8);
            const size_t n = static_cast<size_t>(p.maskLength / 8);
            if (from + n <= memory.size() && std::equal(p.mask, p.mask + n, memory.begin() + from))
                named_.push_back(i);
        }
        return !named_.empty();
    }
    Bytes ReadWords(uint16_t bank, uint16_t at, uint16_t count, uint32_t password) override {
        ++calls;
        Bytes out;
        const auto selected = Selected();
        if (bank == readersim::kTid && count == 6 && failTidReads > 0) {
            --failTidReads;  // a weak tag that misses a read
            return {};
        }
        if (!selected || field_.Read(*selected, bank, at, count, &out) != readersim::Access::kOk ||
            out.size() < 2u * count)
            return {};
        (void)password;
        return out;
    }
    int32_t WriteWords(uint8_t bank, uint16_t at, const std::vector<uint16_t>& words,
                       uint32_t password) override {
        ++calls;
        Bytes data;
        for (uint16_t w : words) {
            data.push_back(static_cast<uint8_t>(w >> 8));
            data.push_back(static_cast<uint8_t>(w));
        }
        const auto selected = Selected();
        if (!selected) return -4;
        return field_.Write(*selected, bank, at, data, password) == readersim::Access::kOk ? 0 : -1;
    }
    int32_t Lock(int32_t action, int32_t area, uint32_t password) override {
        ++calls;
        locks.push_back({action, area});
        const auto selected = Selected();
        if (!selected) return -1;
        if (chip_ != kChipR2000)
            return field_.Lock(*selected, area, action, password) == readersim::Access::kOk ? 0
                                                                                            : -4;
        // The R2000's two-bit fields, each area the mask names.
        for (int a = 0; a < 5; ++a) {
            if (((area >> (2 * a)) & 3) == 0) continue;
            if (field_.Lock(*selected, a, (action >> (2 * a)) & 3, password) !=
                readersim::Access::kOk)
                return -4;
        }
        return 0;
    }

    size_t calls = 0;
    int failTidReads = 0;  // whole-TID reads still to fail
    std::vector<SelectParams> selects;
    std::vector<std::pair<int32_t, int32_t>> locks;

  private:
    // As the simulated readers: of the tags the select named, whichever wins the slot.
    std::optional<size_t> Selected() { return field_.Winner(named_, random_); }

    readersim::TagPopulation& field_;
    int32_t chip_;
    std::vector<size_t> named_;
    std::mt19937 random_{7};
};

// Stops the job as a crash would: call number `after` (from 0) reaches the reader, then throws
// before the engine hears its answer, and the engine is gone.
struct Crash : std::runtime_error {
    Crash() : std::runtime_error("crash") {}
};

class CrashingPort : public TagPort {
  public:
    CrashingPort(TagPort& inner, size_t after) : inner_(inner), left_(after) {}
    int32_t ChipType() const override { return inner_.ChipType(); }
    std::vector<Bytes> InventoryRound() override { return Tick(inner_.InventoryRound()); }
    bool Select(const SelectParams& p) override { return Tick(inner_.Select(p)); }
    Bytes ReadWords(uint16_t b, uint16_t at, uint16_t n, uint32_t pw) override {
        return Tick(inner_.ReadWords(b, at, n, pw));
    }
    int32_t WriteWords(uint8_t b, uint16_t at, const std::vector<uint16_t>& w,
                       uint32_t pw) override {
        return Tick(inner_.WriteWords(b, at, w, pw));
    }
    int32_t Lock(int32_t a, int32_t m, uint32_t pw) override { return Tick(inner_.Lock(a, m, pw)); }

  private:
    template <typename T>
    T Tick(T answer) {
        if (left_ == 0) throw Crash();
        --left_;
        return answer;
    }
    TagPort& inner_;
    size_t left_;
};

}  // namespace quorvan
