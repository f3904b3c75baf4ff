// The INI files of the program (setting and language files), read and written byte-wise:
//   - section and key names compare without regard to ASCII letter case;
//   - blanks (spaces, tabs) around keys and values are not part of them;
//   - the first entry of a key in its section wins, also across repeated sections;
//   - a missing file reads like an empty one.
// Values are raw bytes (GBK in the language files); nothing is cached between calls.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvan {

// The most bytes of a value a read returns; longer values are cut.
inline constexpr std::size_t kIniValueLimit = 999;

// The value of key in section, or fallback when the key is missing; at most limit bytes.
std::string ReadIniString(const std::string& path, std::string_view section, std::string_view key,
                          std::string_view fallback, std::size_t limit = kIniValueLimit);

// Replaces the file at path with bytes as one step: they go to a temporary file in the same folder,
// which is then renamed over the path, so a write cut short (full disk, power loss) leaves the old
// file whole. A new file gets the permissions the umask allows; a replaced one keeps its own. False
// when the file cannot be written; the old file is then untouched.
bool WriteFileAtomically(const std::string& path, std::string_view bytes);

// Replaces the value of the key's first entry, or appends the entry to the section (creating the
// section and the file as needed). Every other byte of the file stays as it was; added lines take
// the file's line end (CR LF for a new file). The file is replaced atomically; false when it cannot
// be written.
bool WriteIniString(const std::string& path, std::string_view section, std::string_view key,
                    std::string_view value);

}  // namespace quorvan
