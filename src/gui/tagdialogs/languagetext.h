// The language text of a key for a control, or an empty text when the file lacks it.
#pragma once

#include <QString>
#include <string_view>

namespace quorvan {

QString LanguageTextOrEmpty(std::string_view key);

}  // namespace quorvan
