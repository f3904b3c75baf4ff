// The INI files of the program (setting and language files), read and written byte-wise:
//   - section and key names compare without regard to ASCII letter case;
//   - blanks (spaces, tabs) around keys and values are not part of them;
//   - the first entry of a key in its section wins, also across repeated sections;
//   - a missing file reads like an empty one;
//   - a UTF-8 byte-order mark at the start of the file is not part of its first line.
// Values are raw bytes (GBK or UTF-8 in the language files); nothing is cached between calls.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>

namespace quorvan {

// The most bytes of a value a read returns; longer values are cut.
inline constexpr std::size_t kIniValueLimit = 999;

inline constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// The entries of section in INI text (all of its repeats), by key with ASCII letters in lower
// case: the value of each key's first entry, at most limit bytes.
std::unordered_map<std::string, std::string> ParseIniSection(std::string_view text,
                                                             std::string_view section,
                                                             std::size_t limit = kIniValueLimit);

// The value of key in section, or fallback when the key is missing; at most limit bytes.
std::string ReadIniString(const std::string& path, std::string_view section, std::string_view key,
                          std::string_view fallback, std::size_t limit = kIniValueLimit);

// Replaces the file at path with bytes as one step: they go to a temporary file in the same folder,
// which is then renamed over the path, so a write cut short (full disk, power loss) leaves the old
// file whole. A new file gets the permissions the umask allows; a replaced one keeps its own. A
// path that is a symbolic link (or a chain of them) is followed: its target is written, beside
// itself, and the link stays. False with errno set when the file cannot be written (EACCES for an
// existing file the caller may not write); the old file is then untouched.
bool WriteFileAtomically(const std::string& path, std::string_view bytes);

// Replaces the value of the key's first entry, or appends the entry to the section (creating the
// section and the file as needed). Every other byte of the file stays as it was; added lines take
// the file's line end (CR LF for a new file). The file is replaced atomically; false with errno set
// when it cannot be written.
bool WriteIniString(const std::string& path, std::string_view section, std::string_view key,
                    std::string_view value);

}  // namespace quorvan
