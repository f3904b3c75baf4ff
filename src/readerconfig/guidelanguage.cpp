#include "readerconfig/guidelanguage.h"

#include <cstdint>

namespace quorvan {
namespace {

constexpr std::string_view kChineseWord = "chinese";
// The block of CJK unified ideographs.
constexpr char32_t kFirstIdeograph = 0x4E00;
constexpr char32_t kLastIdeograph = 0x9FFF;

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

// True when some three-byte UTF-8 sequence in the text encodes an ideograph; the text is scanned
// byte by byte, so bytes that form no sequence are passed over.
bool HoldsIdeograph(std::string_view text) {
    for (size_t i = 0; i + 2 < text.size(); ++i) {
        const auto lead = static_cast<uint8_t>(text[i]);
        const auto second = static_cast<uint8_t>(text[i + 1]);
        const auto third = static_cast<uint8_t>(text[i + 2]);
        if ((lead & 0xF0) != 0xE0 || (second & 0xC0) != 0x80 || (third & 0xC0) != 0x80) continue;
        const char32_t code = (lead & 0x0Fu) << 12 | (second & 0x3Fu) << 6 | (third & 0x3Fu);
        if (code >= kFirstIdeograph && code <= kLastIdeograph) return true;
    }
    return false;
}

}  // namespace

GuideLanguage GuideLanguageFor(std::string_view displayName) {
    if (StartsWithIgnoringCase(displayName, kChineseWord) || HoldsIdeograph(displayName)) {
        return GuideLanguage::kChinese;
    }
    return GuideLanguage::kEnglish;
}

}  // namespace quorvan
