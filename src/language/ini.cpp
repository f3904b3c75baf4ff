#include "language/ini.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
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

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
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
        const size_t newline = text.find('\n', begin);
        const size_t end = newline == std::string_view::npos ? text.size() : newline + 1;
        size_t contentEnd = newline == std::string_view::npos ? text.size() : newline;
        if (contentEnd > begin && text[contentEnd - 1] == '\r') --contentEnd;
        if (!lineEndSeen && newline != std::string_view::npos) {
            scan.lineEnd = text.substr(contentEnd, end - contentEnd);
            lineEndSeen = true;
        }
        const std::string_view line = Trim(text.substr(begin, contentEnd - begin));
        if (!line.empty() && line.front() == '[') {
            const size_t close = line.find(']');
            const std::string_view name =
                Trim(line.substr(1, close == std::string_view::npos ? line.npos : close - 1));
            inSection = EqualsIgnoringCase(name, section);
            inFirstSection = inSection && !scan.sectionEnd.has_value();
            if (inFirstSection) scan.sectionEnd = end;
        } else if (inSection) {
            if (inFirstSection && !line.empty()) scan.sectionEnd = end;
            const size_t equals = line.find('=');
            if (equals != std::string_view::npos &&
                EqualsIgnoringCase(Trim(line.substr(0, equals)), key)) {
                const std::string_view value = Trim(line.substr(equals + 1));
                scan.valueBegin = static_cast<size_t>(value.data() - text.data());
                scan.valueEnd = *scan.valueBegin + value.size();
                return scan;
            }
        }
        begin = end;
    }
    return scan;
}

}  // namespace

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
        const std::string before = at > 0 && text[at - 1] != '\n' ? lineEnd : "";
        const std::string header =
            scan.sectionEnd ? "" : "[" + std::string(section) + "]" + lineEnd;
        text.insert(at, before + header + entry);
    }
    return WriteFileAtomically(path, text);
}

bool WriteFileAtomically(const std::string& path, std::string_view bytes) {
    // The rename would replace a file the operator made read-only; refuse as a plain write would.
    if (access(path.c_str(), F_OK) == 0 && access(path.c_str(), W_OK) != 0) return false;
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
    bool ok = fchmod(fd, mode) == 0;
    for (size_t written = 0; ok && written < bytes.size();) {
        const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) written += static_cast<size_t>(n);
    }
    ok = ok && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    ok = ok && rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) unlink(temporary.c_str());
    return ok;
}

}  // namespace quorvan
