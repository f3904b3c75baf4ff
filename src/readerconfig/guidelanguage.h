// Which of the built-in user guides suits the active language file.
#pragma once

#include <string_view>

namespace quorvan {

enum class GuideLanguage { kEnglish, kChinese };

// Chinese for a display name (UTF-8) written in Chinese characters ("中 文") or beginning with
// "Chinese" in any letter case; English for every other name, the empty one included.
GuideLanguage GuideLanguageFor(std::string_view displayName);

}  // namespace quorvan
