/*
 * Loads a language file into its display name and a table of texts, all held as UTF-8. Load bounds
 * the size and reads the bytes, then Parse settles one encoding for the whole file and decodes the
 * name and the texts with it. A file that cannot be read or is too large comes back as an object
 * carrying a problem instead of texts. Lookups afterwards work on the decoded copy and never touch
 * the disk.
 */
#include "language/langfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <utility>

#include "language/gbk.h"
#include "language/ini.h"

namespace quorvan {

namespace {

constexpr std::string_view kSettingSection = "Setting";
constexpr std::string_view kLanguageKey = "language";  // lower case, as ParseIniSection gives
constexpr std::string_view kStringSection = "String";

std::string LowerAscii(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

// The file's bytes, at most limit + 1 of them (one more shows it is too large), or the error.
struct FileBytes {
    std::string bytes;
    int error = 0;
};

FileBytes ReadAtMost(const std::string& path, size_t limit) {
    FileBytes result;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        result.error = errno;
        return result;
    }
    char chunk[65536];
    // Runs until the size passes limit, so the last chunk may overshoot it; the caller tests only
    // for more than limit.
    while (result.bytes.size() <= limit) {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            result.error = errno;
            break;
        }
        if (n == 0) break;
        result.bytes.append(chunk, static_cast<size_t>(n));
    }
    close(fd);
    return result;
}

}  // namespace

LanguageFile LanguageFile::Load(const std::string& path) {
    // The size counts only for a regular file. When stat fails, the read below reports the error,
    // and it also catches a file that grew meanwhile.
    struct stat status {};
    // A size known to be too large is refused before anything is read.
    if (stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
        static_cast<unsigned long long>(status.st_size) > kLanguageFileLimit) {
        LanguageFile file;
        file.path_ = path;
        file.problem_ = Problem::kTooLarge;
        return file;
    }
    FileBytes read = ReadAtMost(path, kLanguageFileLimit);
    if (read.error != 0 || read.bytes.size() > kLanguageFileLimit) {
        LanguageFile file;
        file.path_ = path;
        file.problem_ = read.error != 0 ? Problem::kUnreadable : Problem::kTooLarge;
        file.error_ = read.error;
        return file;
    }
    return Parse(path, read.bytes);
}

LanguageFile LanguageFile::Parse(std::string path, std::string_view bytes) {
    LanguageFile file;
    file.path_ = std::move(path);
    // Plain ASCII counts as UTF-8. A byte-order mark decides alone, even if invalid bytes follow,
    // which is why decode checks each value again.
    file.utf8_ = bytes.starts_with(kUtf8ByteOrderMark) || IsUtf8(bytes);
    const auto decode = [&file](std::string_view raw) -> std::optional<std::string> {
        if (!file.utf8_) return GbkToUtf8Strict(raw);
        if (!IsUtf8(raw)) return std::nullopt;
        return std::string(raw);
    };

    const auto setting = ParseIniSection(bytes, kSettingSection);
    const auto name = setting.find(std::string(kLanguageKey));
    if (name != setting.end() && !name->second.empty()) {
        const std::optional<std::string> decoded = decode(name->second);
        if (decoded) {
            file.nameState_ = Name::kReadable;
            file.displayName_ = *decoded;
            // The limit counts raw bytes before decoding, so the cut can split a character; both
            // branches drop the broken end.
            const std::string_view cut =
                std::string_view(name->second).substr(0, kDisplayNameLimit);
            file.label_ = file.utf8_ ? std::string(WithoutCutUtf8Tail(cut)) : GbkToUtf8(cut);
        } else {
            file.nameState_ = Name::kNotText;
        }
    }

    // Unlike the name, a text with invalid GBK bytes is kept, with U+FFFD in their place.
    for (auto& [key, raw] : ParseIniSection(bytes, kStringSection)) {
        // A value cut at its byte limit may end in half a character; that half is dropped.
        std::string text = file.utf8_ ? std::string(WithoutCutUtf8Tail(raw)) : GbkToUtf8(raw);
        file.texts_.emplace(key, std::move(text));
    }
    return file;
}

std::string LanguageFile::FileName() const {
    const size_t slash = path_.rfind('/');
    return slash == std::string::npos ? path_ : path_.substr(slash + 1);
}

std::string LanguageFile::Label() const {
    return label_.empty() ? FileName() : label_;
}

const std::string* LanguageFile::Find(std::string_view key) const {
    // The table's keys are in lower case, so "OK" finds the entry "ok". The pointer returned
    // refers into texts_ and must not outlive this object; an entry with an empty value gives an
    // empty string, not null.
    const auto it = texts_.find(LowerAscii(key));
    return it == texts_.end() ? nullptr : &it->second;
}

}  // namespace quorvan
