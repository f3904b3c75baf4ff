// One language file, read and parsed once: its display name and its texts, as UTF-8.
//
// A file is UTF-8 when it starts with a UTF-8 byte-order mark or when all of it is well-formed
// UTF-8 (as editors save it); otherwise it is GBK, as the delivered files are. GBK text of Chinese
// is practically never well-formed UTF-8, and ASCII reads the same either way.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>

namespace quorvan {

// Language files larger than this are not read.
inline constexpr std::size_t kLanguageFileLimit = 1024 * 1024;
// The language list shows at most this many bytes of a display name, as the file holds them.
inline constexpr std::size_t kDisplayNameLimit = 99;

class LanguageFile {
  public:
    enum class Problem {
        kNone,
        kTooLarge,    // over kLanguageFileLimit: not read
        kUnreadable,  // cannot be opened or read; Error() tells why
    };
    enum class Name {
        kReadable,
        kMissing,  // no entry, or an empty one
        kNotText,  // bytes that are no text in the file's encoding
    };

    LanguageFile() = default;
    // Reads and parses the file at path.
    static LanguageFile Load(const std::string& path);
    // Parses bytes as the content of a file at path.
    static LanguageFile Parse(std::string path, std::string_view bytes);

    const std::string& Path() const { return path_; }
    // The path's last component.
    std::string FileName() const;
    Problem GetProblem() const { return problem_; }
    int Error() const { return error_; }
    bool Usable() const { return problem_ == Problem::kNone; }

    Name NameState() const { return nameState_; }
    // Empty unless NameState() is kReadable.
    const std::string& DisplayName() const { return displayName_; }
    // What the language list shows: the display name cut after kDisplayNameLimit bytes of the
    // file, or the file name when there is no readable display name.
    std::string Label() const;

    // The text of key in section "String" (letter case ignored), at most 999 bytes of the file;
    // null when the file has no such entry.
    const std::string* Find(std::string_view key) const;
    // The keys of section "String", in lower case.
    const std::unordered_map<std::string, std::string>& Texts() const { return texts_; }

  private:
    std::string path_;
    Problem problem_ = Problem::kNone;
    int error_ = 0;
    bool utf8_ = false;
    Name nameState_ = Name::kMissing;
    std::string displayName_;
    std::string label_;  // cut display name; empty when the file name stands in
    std::unordered_map<std::string, std::string> texts_;
};

}  // namespace quorvan
