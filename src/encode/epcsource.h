// Where an encoding job takes its EPCs from: a list read from a CSV file (one EPC a line, in
// hexadecimal) or a range of SGTIN-96 serial numbers.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "encode/tagport.h"
#include "tagops/epcuri.h"

namespace quorvan {

class EpcSource {
  public:
    // The EPCs of a CSV file: the first field of every line, hexadecimal, spaces and dashes
    // between the digits allowed; blank lines and lines starting with '#' skipped, and a first
    // line that is not hexadecimal taken for a heading (after a byte-order mark, if any). Every EPC
    // must be a whole number of words (1 to 31); a line that is not is an error naming the line, as
    // is a repeated EPC, which the job would otherwise write to two tags.
    static std::optional<EpcSource> FromCsv(const std::string& path, std::string* error);
    // `count` SGTIN-96 EPCs from the fields' serial on. Nothing when the fields break the scheme
    // or the range runs past the largest serial; the error names the field that is wrong.
    static std::optional<EpcSource> FromSgtin(const SgtinFields& first, size_t count,
                                              std::string* error);

    size_t Count() const { return count_; }
    Bytes At(size_t index) const;
    // The index of an EPC of the source, or nothing.
    std::optional<size_t> IndexOf(const Bytes& epc) const;
    // Names the source, so a job file is resumed only with the EPCs it was begun with.
    const std::string& Key() const { return key_; }

  private:
    EpcSource() = default;
    std::vector<Bytes> list_;
    std::map<Bytes, size_t> index_;  // of list_
    std::optional<SgtinFields> sgtin_;
    size_t count_ = 0;
    std::string key_;
};

// "3074257BF7194E4000001A85": upper-case hexadecimal without separators.
std::string HexText(const Bytes& bytes);

}  // namespace quorvan
