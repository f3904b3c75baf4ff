// The program's language files in a temporary program folder, English or Chinese active.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "language/language.h"

namespace quorvan::testing {

// Points the language code at a fresh folder under the system's temporary path for as long as a
// ProgramFolder lives. The constructor calls Start before a test can call UseChinese or
// UseEnglish, which pick a language by its display name.
inline constexpr char kChineseDisplayName[] = "中 文";

inline std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ProgramFolder {
  public:
    ProgramFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quorvan-XXXXXX").string();
        // mkdtemp overwrites the trailing XXXXXX in place, so the pattern has to be a writable
        // string.
        path_ = mkdtemp(pattern.data());
        AppLanguage().Start(path_ / "quorvan");
    }
    ~ProgramFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    // A copy would remove the same folder a second time, while the other object still uses it.
    ProgramFolder(const ProgramFolder&) = delete;
    ProgramFolder& operator=(const ProgramFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    void UseChinese() const { AppLanguage().LoadLanguage(kChineseDisplayName); }
    void UseEnglish() const { AppLanguage().LoadLanguage("English"); }

  private:
    std::filesystem::path path_;
};

}  // namespace quorvan::testing
