#include "language/ini.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

namespace quorvan {

namespace {

constexpr std::string_view kBlanks = " \t";

// An all-blank text trims to the empty view at its end, so positions stay meaningful.
std::string_view Trim(std::string_view text) {
    text.remove_prefix(std::min(text.find_first_not_of(kBlanks), text.size()));
    return text.substr(0, text.find_last_not_of(kBlanks) + 1);
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// What cannot be read (no file, a folder in its place) reads as nothing; a stream iterator would
// throw out of the read of a folder.
std::string ReadWholeFile(const std::string& path) {
    std::string text;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char chunk[65536];
    for (;;) {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(chunk, static_cast<size_t>(n));
    }
    close(fd);
    return text;
}

std::string LowerAscii(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

// One line of INI text: its content without the line end, and where the next line begins.
struct Line {
    std::string_view content;  // blanks around it removed
    size_t end = 0;            // after the line end
    std::string_view lineEnd;  // "\r\n", "\n", or empty for a last line without one
};

// The line that begins at `begin`; a byte-order mark before the first line is skipped.
Line LineAt(std::string_view text, size_t begin) {
    if (begin == 0 && text.starts_with(kUtf8ByteOrderMark)) begin = kUtf8ByteOrderMark.size();
    Line line;
    const size_t newline = text.find('\n', begin);
    line.end = newline == std::string_view::npos ? text.size() : newline + 1;
    size_t contentEnd = newline == std::string_view::npos ? text.size() : newline;
    if (contentEnd > begin && text[contentEnd - 1] == '\r') --contentEnd;
    line.lineEnd = text.substr(contentEnd, line.end - contentEnd);
    line.content = Trim(text.substr(begin, contentEnd - begin));
    return line;
}

// The name of a section header line, blanks around it removed.
std::optional<std::string_view> SectionName(std::string_view line) {
    if (line.empty() || line.front() != '[') return std::nullopt;
    const size_t close = line.find(']');
    return Trim(line.substr(1, close == std::string_view::npos ? line.npos : close - 1));
}

// Where a key was found in the file text, or where its entry would go.
struct Scan {
    std::optional<size_t> valueBegin;  // the entry's value, blanks excluded
    size_t valueEnd = 0;
    std::optional<size_t> sectionEnd;   // after the last non-blank line of the first section found
    std::string_view lineEnd = "\r\n";  // the first line end in the file, CR LF when there is none
};

Scan Find(std::string_view text, std::string_view section, std::string_view key) {
    Scan scan;
    bool lineEndSeen = false;
    bool inSection = false;
    bool inFirstSection = false;
    for (size_t begin = 0; begin < text.size();) {
        const Line line = LineAt(text, begin);
        if (!lineEndSeen && !line.lineEnd.empty()) {
            scan.lineEnd = line.lineEnd;
            lineEndSeen = true;
        }
        if (const auto name = SectionName(line.content)) {
            inSection = EqualsIgnoringCase(*name, section);
            inFirstSection = inSection && !scan.sectionEnd.has_value();
            if (inFirstSection) scan.sectionEnd = line.end;
        } else if (inSection) {
            if (inFirstSection && !line.content.empty()) scan.sectionEnd = line.end;
            const size_t equals = line.content.find('=');
            if (equals != std::string_view::npos &&
                EqualsIgnoringCase(Trim(line.content.substr(0, equals)), key)) {
                const std::string_view value = Trim(line.content.substr(equals + 1));
                scan.valueBegin = static_cast<size_t>(value.data() - text.data());
                scan.valueEnd = *scan.valueBegin + value.size();
                return scan;
            }
        }
        begin = line.end;
    }
    return scan;
}

// The file a path names once symbolic links are followed; a link whose target does not exist yet
// names that target. Empty with errno ELOOP after too many links.
std::optional<std::string> FollowLinks(const std::string& path) {
    constexpr int kMostLinks = 40;  // as the kernel allows when it resolves a path
    std::string current = path;
    for (int links = 0; links <= kMostLinks; ++links) {
        struct stat status {};
        if (lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return current;
        std::string target(static_cast<size_t>(status.st_size > 0 ? status.st_size : 255) + 1,
                           '\0');
        const ssize_t length = readlink(current.c_str(), target.data(), target.size());
        if (length < 0) return current;
        target.resize(static_cast<size_t>(length));
        if (target.empty() || target.front() != '/') {
            const size_t slash = current.rfind('/');
            target = (slash == std::string::npos ? std::string() : current.substr(0, slash + 1)) +
                     target;
        }
        current = std::move(target);
    }
    errno = ELOOP;
    return std::nullopt;
}

}  // namespace

std::unordered_map<std::string, std::string> ParseIniSection(std::string_view text,
                                                             std::string_view section,
                                                             size_t limit) {
    std::unordered_map<std::string, std::string> entries;
    bool inSection = false;
    for (size_t begin = 0; begin < text.size();) {
        const Line line = LineAt(text, begin);
        begin = line.end;
        if (const auto name = SectionName(line.content)) {
            inSection = EqualsIgnoringCase(*name, section);
            continue;
        }
        const size_t equals = line.content.find('=');
        if (!inSection || equals == std::string_view::npos) continue;
        // emplace keeps the first entry of a key.
        entries.emplace(LowerAscii(Trim(line.content.substr(0, equals))),
                        Trim(line.content.substr(equals + 1)).substr(0, limit));
    }
    return entries;
}

std::string ReadIniString(const std::string& path, std::string_view section, std::string_view key,
                          std::string_view fallback, size_t limit) {
    const std::string text = ReadWholeFile(path);
    const Scan scan = Find(text, section, key);
    std::string_view value = fallback;
    if (scan.valueBegin) {
        value = std::string_view(text).substr(*scan.valueBegin, scan.valueEnd - *scan.valueBegin);
    }
    return std::string(value.substr(0, limit));
}

bool WriteIniString(const std::string& path, std::string_view section, std::string_view key,
                    std::string_view value) {
    std::string text = ReadWholeFile(path);
    const Scan scan = Find(text, section, key);
    if (scan.valueBegin) {
        text.replace(*scan.valueBegin, scan.valueEnd - *scan.valueBegin, value);
    } else {
        const std::string lineEnd(scan.lineEnd);
        const std::string entry = std::string(key) + "=" + std::string(value) + lineEnd;
        const size_t at = scan.sectionEnd.value_or(text.size());
        // A last line without a line end needs one before anything is added behind it.
        const bool lineStart = at == 0 || text[at - 1] == '\n' ||
                               (at == kUtf8ByteOrderMark.size() &&
                                std::string_view(text).starts_with(kUtf8ByteOrderMark));
        std::string added = lineStart ? "" : lineEnd;
        if (!scan.sectionEnd) added.append("[").append(section).append("]").append(lineEnd);
        text.insert(at, added + entry);
    }
    return WriteFileAtomically(path, text);
}

bool WriteFileAtomically(const std::string& link, std::string_view bytes) {
    const std::optional<std::string> target = FollowLinks(link);
    if (!target) return false;
    const std::string& path = *target;
    // The rename would replace a file the operator made read-only; refuse as a plain write would.
    if (access(path.c_str(), F_OK) == 0 && access(path.c_str(), W_OK) != 0) {
        errno = EACCES;
        return false;
    }
    std::string temporary = path + ".XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0) return false;
    // mkstemp creates the file private to its owner; take the old file's mode, or what a plain
    // create would have given.
    struct stat old {};
    mode_t mode = 0;
    if (stat(path.c_str(), &old) == 0) {
        mode = old.st_mode & static_cast<mode_t>(07777);
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        mode = static_cast<mode_t>(0666) & ~mask;
    }
    int error = 0;
    const auto step = [&error](bool done) {
        if (!done && error == 0) error = errno != 0 ? errno : EIO;
        return done;
    };
    bool ok = step(fchmod(fd, mode) == 0);
    for (size_t written = 0; ok && written < bytes.size();) {
        const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) errno = ENOSPC;
        ok = step(n > 0);
        if (ok) written += static_cast<size_t>(n);
    }
    ok = ok && step(fsync(fd) == 0);
    ok = step(close(fd) == 0) && ok;
    ok = ok && step(rename(temporary.c_str(), path.c_str()) == 0);
    if (!ok) {
        unlink(temporary.c_str());
        errno = error;
    }
    return ok;
}

}  // namespace quorvan
