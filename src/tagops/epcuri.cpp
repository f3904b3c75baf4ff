/*
 * Converts between the 12 bytes of a 96-bit EPC and the identity they carry. A tag ID text loses
 * its PC word and goes on to DecodeEpcUri, where the header byte chooses the path: GID has fixed
 * field positions, while the five partitioned schemes share one routine driven by tables. Encoding
 * covers SGTIN alone and uses the same partition table and bit offsets as decoding, so a changed
 * row alters both directions. Input that does not fit its scheme ends as nullopt, and no state is
 * kept between calls.
 */
#include "tagops/epcuri.h"

#include <array>
#include <vector>

#include "tagops/hextext.h"

namespace quorvan {
namespace {

constexpr size_t kEpcBytes = 12;
constexpr size_t kPcBytes = 2;
// Bit 8 of the PC word (lowest bit of its first byte): set when the memory holds an ISO
// application identifier instead of an EPC.
constexpr uint8_t kPcToggleBit = 0x01;

constexpr uint8_t kHeaderSgtin96 = 0x30;
constexpr uint8_t kHeaderSscc96 = 0x31;
constexpr uint8_t kHeaderSgln96 = 0x32;
constexpr uint8_t kHeaderGrai96 = 0x33;
constexpr uint8_t kHeaderGiai96 = 0x34;
constexpr uint8_t kHeaderGid96 = 0x35;

constexpr unsigned kHeaderBits = 8;
constexpr unsigned kFilterBits = 3;
constexpr unsigned kPartitionBits = 3;
constexpr unsigned kPartitionedFieldsStart = kHeaderBits + kFilterBits + kPartitionBits;

// The 96 bits, most significant first.
class EpcBits {
  public:
    // Keeps the pointer without copying, so the 12 bytes must outlive this object.
    explicit EpcBits(const uint8_t* bytes) : bytes_(bytes) {}
    // `count` (at most 64) bits from bit `at`.
    uint64_t Take(unsigned at, unsigned count) const {
        // The range is not checked: callers keep at + count within 96, since a larger sum would
        // read past the 12 bytes.
        uint64_t value = 0;
        // Bit 0 is the top bit of byte 0. Take(11, 3) reads byte 1 with shifts 4, 3 and 2, which
        // yields the partition value.
        for (unsigned i = at; i < at + count; ++i)
            value = value << 1 | ((bytes_[i / 8] >> (7 - i % 8)) & 1u);
        return value;
    }

  private:
    const uint8_t* bytes_;
};

// One row of a partition table: the company prefix and the field after it, bits and digits.
struct PartitionRow {
    // The digits limit a value more tightly than the bits: 20 bits reach 1048575, but a 6-digit
    // prefix ends at 999999.
    unsigned prefixBits, prefixDigits, fieldBits, fieldDigits;
};
using PartitionTable = std::array<PartitionRow, 7>;

// The row index is the partition value stored in the EPC, so the rows must keep their order. Each
// row sums to 44 bits and 13 digits, which puts the serial at bit 14 + 44 = 58 whatever the prefix
// length.
constexpr PartitionTable kSgtinPartitions{{{40, 12, 4, 1},
                                           {37, 11, 7, 2},
                                           {34, 10, 10, 3},
                                           {30, 9, 14, 4},
                                           {27, 8, 17, 5},
                                           {24, 7, 20, 6},
                                           {20, 6, 24, 7}}};
// Each row sums to 58 bits and 17 digits, so the fields end at bit 72.
constexpr PartitionTable kSsccPartitions{{{40, 12, 18, 5},
                                          {37, 11, 21, 6},
                                          {34, 10, 24, 7},
                                          {30, 9, 28, 8},
                                          {27, 8, 31, 9},
                                          {24, 7, 34, 10},
                                          {20, 6, 38, 11}}};
// Each row sums to 41 bits and 12 digits. Row 0 has one bit but no digit for the field, so that
// bit must be 0 for the EPC to decode.
constexpr PartitionTable kSglnPartitions{{{40, 12, 1, 0},
                                          {37, 11, 4, 1},
                                          {34, 10, 7, 2},
                                          {30, 9, 11, 3},
                                          {27, 8, 14, 4},
                                          {24, 7, 17, 5},
                                          {20, 6, 21, 6}}};
constexpr PartitionTable kGraiPartitions{{{40, 12, 4, 0},
                                          {37, 11, 7, 1},
                                          {34, 10, 10, 2},
                                          {30, 9, 14, 3},
                                          {27, 8, 17, 4},
                                          {24, 7, 20, 5},
                                          {20, 6, 24, 6}}};
// Each row sums to 82 bits, which fill the 96 after the first 14. The field digits are an upper
// limit here, not a width, because this field is written unpadded.
constexpr PartitionTable kGiaiPartitions{{{40, 12, 42, 13},
                                          {37, 11, 45, 14},
                                          {34, 10, 48, 15},
                                          {30, 9, 52, 16},
                                          {27, 8, 55, 17},
                                          {24, 7, 58, 18},
                                          {20, 6, 62, 19}}};

// How the field after the company prefix is written.
enum class FieldForm { kPadded, kPlain };

struct Scheme {
    uint8_t header;
    const char* name;
    const PartitionTable* partitions;
    FieldForm fieldForm;
    unsigned serialBits;  // a plain decimal field after the partitioned ones; 0: none
};

// GID has no partition, so it is not listed; DecodeEpcUri handles it before searching here.
constexpr std::array<Scheme, 5> kPartitionedSchemes{{
    {kHeaderSgtin96, "sgtin", &kSgtinPartitions, FieldForm::kPadded, 38},
    {kHeaderSscc96, "sscc", &kSsccPartitions, FieldForm::kPadded, 0},
    {kHeaderSgln96, "sgln", &kSglnPartitions, FieldForm::kPadded, 41},
    {kHeaderGrai96, "grai", &kGraiPartitions, FieldForm::kPadded, 38},
    {kHeaderGiai96, "giai", &kGiaiPartitions, FieldForm::kPlain, 0},
}};

constexpr unsigned kGidManagerBits = 28;
constexpr unsigned kGidClassBits = 24;
constexpr unsigned kGidSerialBits = 36;

// The largest use is 19 digits (last GIAI row): 10^19 still fits in 64 bits, 10^20 would wrap.
// Zero digits give 1, a limit that admits only the value 0.
uint64_t PowerOfTen(unsigned digits) {
    uint64_t value = 1;
    for (unsigned i = 0; i < digits; ++i)
        value *= 10;
    return value;
}

// Decimal digits, zero-padded to `width` (0: no padding; a value of 0 with width 0 is "0").
std::string Decimal(uint64_t value, unsigned width) {
    std::string text = std::to_string(value);
    if (text.size() < width) text.insert(0, width - text.size(), '0');
    return text;
}

// The filter bits are skipped because the URI has no place for them: EPCs that differ only in
// their filter give the same text.
std::optional<std::string> DecodePartitioned(const Scheme& scheme, const EpcBits& bits) {
    const auto partition =
        static_cast<size_t>(bits.Take(kHeaderBits + kFilterBits, kPartitionBits));
    // Three bits can hold 7, but the tables end at row 6.
    if (partition >= scheme.partitions->size()) return std::nullopt;
    const PartitionRow& row = (*scheme.partitions)[partition];
    const uint64_t prefix = bits.Take(kPartitionedFieldsStart, row.prefixBits);
    const uint64_t field = bits.Take(kPartitionedFieldsStart + row.prefixBits, row.fieldBits);
    // Decimal pads but never cuts, so without this check a 6-digit prefix of 1048575 would be
    // written with seven digits.
    if (prefix >= PowerOfTen(row.prefixDigits) || field >= PowerOfTen(row.fieldDigits))
        return std::nullopt;
    // The padding restores leading zeros that belong to the number: 614141 in row 5 is written as
    // 0614141.
    std::string uri =
        std::string("urn:epc:id:") + scheme.name + ":" + Decimal(prefix, row.prefixDigits) + ".";
    // A field of no digits (an SGLN or GRAI with a 12-digit prefix) is written as nothing.
    if (row.fieldDigits > 0) {
        uri += scheme.fieldForm == FieldForm::kPadded ? Decimal(field, row.fieldDigits)
                                                      : Decimal(field, 0);
    }
    if (scheme.serialBits > 0) {
        // For SGLN this is 14 + 41 = 55, and the 41 serial bits then end exactly at 96.
        const unsigned at = kPartitionedFieldsStart + row.prefixBits + row.fieldBits;
        uri += '.';
        uri += Decimal(bits.Take(at, scheme.serialBits), 0);
    }
    return uri;
}

std::string DecodeGid(const EpcBits& bits) {
    const uint64_t manager = bits.Take(kHeaderBits, kGidManagerBits);
    const uint64_t objectClass = bits.Take(kHeaderBits + kGidManagerBits, kGidClassBits);
    const uint64_t serial =
        bits.Take(kHeaderBits + kGidManagerBits + kGidClassBits, kGidSerialBits);
    return "urn:epc:id:gid:" + Decimal(manager, 0) + "." + Decimal(objectClass, 0) + "." +
           Decimal(serial, 0);
}

// Writes `count` bits of `value` into the 96 bits from bit `at`, most significant first.
void PutBits(std::array<uint8_t, kEpcBytes>& bytes, unsigned at, unsigned count, uint64_t value) {
    // Bits are set but never cleared, so the target range must be zero beforehand. Bits of the
    // value above `count` are dropped without notice.
    for (unsigned i = 0; i < count; ++i) {
        const unsigned bit = at + i;
        if ((value >> (count - 1 - i)) & 1u)
            bytes[bit / 8] |= static_cast<uint8_t>(0x80 >> bit % 8);
    }
}

// Overflow is not detected: the caller limits the length first, to 12 digits at most. An empty
// text gives 0.
std::optional<uint64_t> DigitsValue(const std::string& digits) {
    uint64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    return value;
}

// A GTIN has 14 digits; the last is a check digit, which the EPC does not carry.
constexpr unsigned kGtinDigitsBeforeCheck = 13;
constexpr unsigned kSgtinSerialBits = 38;

}  // namespace

std::optional<std::array<uint8_t, 12>> EncodeSgtin96(const SgtinFields& fields) {
    // Checked up front because PutBits would silently drop the excess high bits.
    if (fields.filter > 7 || fields.serial > kSgtin96MaxSerial) return std::nullopt;
    const size_t prefixDigits = fields.companyPrefix.size();
    const PartitionRow* row = nullptr;
    size_t partition = 0;
    // A 7-digit prefix stops at row 5, and that index is also the partition value written below.
    for (; partition < kSgtinPartitions.size(); ++partition) {
        if (kSgtinPartitions[partition].prefixDigits == prefixDigits) {
            row = &kSgtinPartitions[partition];
            break;
        }
    }
    // The null test must come first: it proves the prefix has 6 to 12 digits, so the unsigned
    // subtraction cannot wrap. Prefix 0614141 calls for a 6-digit item reference.
    if (row == nullptr || fields.itemReference.size() != kGtinDigitsBeforeCheck - prefixDigits)
        return std::nullopt;
    const auto prefix = DigitsValue(fields.companyPrefix);
    const auto item = DigitsValue(fields.itemReference);
    if (!prefix || !item) return std::nullopt;
    // Starts zeroed, as PutBits needs.
    std::array<uint8_t, kEpcBytes> bytes{};
    bytes[0] = kHeaderSgtin96;
    PutBits(bytes, kHeaderBits, kFilterBits, fields.filter);
    PutBits(bytes, kHeaderBits + kFilterBits, kPartitionBits, partition);
    PutBits(bytes, kPartitionedFieldsStart, row->prefixBits, *prefix);
    PutBits(bytes, kPartitionedFieldsStart + row->prefixBits, row->fieldBits, *item);
    PutBits(bytes, kPartitionedFieldsStart + row->prefixBits + row->fieldBits, kSgtinSerialBits,
            fields.serial);
    return bytes;
}

std::optional<std::string> DecodeEpcUri(const uint8_t* epc, size_t length) {
    if (epc == nullptr || length != kEpcBytes) return std::nullopt;
    const EpcBits bits(epc);
    if (epc[0] == kHeaderGid96) return DecodeGid(bits);
    for (const Scheme& scheme : kPartitionedSchemes)
        if (epc[0] == scheme.header) return DecodePartitioned(scheme, bits);
    return std::nullopt;
}

std::optional<std::string> EpcUriOfTagId(std::string_view tagIdText) {
    // Texts of 41 to 43 characters count as 14 bytes; 14 two-digit bytes with 13 separators take
    // 41.
    const size_t count = TagIdByteCount(tagIdText.size());
    if (tagIdText.empty() || count != kPcBytes + kEpcBytes) return std::nullopt;
    const std::vector<uint8_t> bytes = TagIdBytes(tagIdText, count);
    // Tested before decoding, because an ISO identifier could begin with a byte that equals an EPC
    // header.
    if (bytes[0] & kPcToggleBit) return std::nullopt;
    return DecodeEpcUri(bytes.data() + kPcBytes, kEpcBytes);
}

}  // namespace quorvan
