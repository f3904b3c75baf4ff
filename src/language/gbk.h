// Conversion between the GBK text of the language files (code page 936) and the UTF-8 the rest of
// the program uses, through the platform's iconv.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvan {

// Bytes that form no GBK character become U+FFFD; a lead byte cut off at the end is dropped.
std::string GbkToUtf8(std::string_view gbk);

// Empty when the text is not valid UTF-8 or holds a character GBK cannot express.
std::optional<std::string> Utf8ToGbk(std::string_view utf8);

// Empty when the text holds a byte sequence that is no GBK character (also one cut at the end).
std::optional<std::string> GbkToUtf8Strict(std::string_view gbk);

// Whether text is well-formed UTF-8: no stray or missing continuation bytes, no overlong forms,
// no surrogates, nothing above U+10FFFF.
bool IsUtf8(std::string_view text);

// The text without an incomplete UTF-8 sequence at its end (left by a cut after n bytes).
std::string_view WithoutCutUtf8Tail(std::string_view text);

}  // namespace quorvan
