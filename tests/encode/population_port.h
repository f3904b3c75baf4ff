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
            tags.push_back(field_.tags()[i].PcEpc());
        return tags;
    }
    bool Select(const SelectParams& p) override {
        ++calls;
        selects.push_back(p);
        selected_.reset();
        for (size_t i : field_.Visible()) {
            const auto& tag = field_.tags()[i];
            // As the simulated readers take them: the AS3992's mask holds PC and EPC and names
            // the EPC; the R2000's names any bank from a bit pointer (whole bytes here).
            Bytes memory = chip_ == kChipAS3992 ? tag.PcEpc() : tag.banks[p.bank];
            const size_t from = chip_ == kChipAS3992 ? 0 : static_cast<size_t>(p.bitPointer / 8);
            const size_t n = static_cast<size_t>(p.maskLength / 8);
            if (from + n <= memory.size() &&
                std::equal(p.mask, p.mask + n, memory.begin() + from)) {
                selected_ = i;
                return true;
            }
        }
        return false;
    }
    Bytes ReadWords(uint16_t bank, uint16_t at, uint16_t count, uint32_t password) override {
        ++calls;
        Bytes out;
        if (!selected_ ||
            field_.Read(*selected_, bank, at, count, &out) != readersim::Access::kOk ||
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
        if (!selected_) return -4;
        return field_.Write(*selected_, bank, at, data, password) == readersim::Access::kOk ? 0
                                                                                            : -1;
    }
    int32_t Lock(int32_t action, int32_t area, uint32_t password) override {
        ++calls;
        locks.push_back({action, area});
        if (!selected_) return -1;
        return field_.Lock(*selected_, area, action, password) == readersim::Access::kOk ? 0 : -4;
    }

    size_t calls = 0;
    std::vector<SelectParams> selects;
    std::vector<std::pair<int32_t, int32_t>> locks;

  private:
    readersim::TagPopulation& field_;
    int32_t chip_;
    std::optional<size_t> selected_;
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
