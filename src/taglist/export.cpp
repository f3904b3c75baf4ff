#include "taglist/export.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>

namespace quorvan {
namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr int64_t kMsPerSecond = 1000;
constexpr long kSecondsPerMinute = 60;
constexpr long kSecondsPerHour = 3600;
constexpr mode_t kFileMode = 0666;  // the umask takes off what the user does not grant
constexpr mode_t kModeBits = 07777;
constexpr int kTemporaryAttempts = 16;
// Links followed before giving up, as the kernel does.
constexpr int kMaxLinks = 40;
// The spreadsheet's own mark for "this cell is text", and what makes a cell a formula.
constexpr char kTextMark = '\'';
constexpr std::string_view kFormulaStarts = "=+-@'";

std::string Optional(const std::optional<uint32_t>& value) {
    return value ? std::to_string(*value) : std::string();
}

}  // namespace

std::string CsvField(std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

std::string SpreadsheetTextField(std::string_view text) {
    if (text.empty() || text.find_first_of(kFormulaStarts) != 0) return std::string(text);
    return kTextMark + std::string(text);
}

std::string IdentifierTextField(std::string_view text) {
    if (text.empty()) return {};
    return kTextMark + std::string(text);
}

std::string IsoLocalTime(int64_t msSinceEpoch) {
    // Floor division, so times before 1970 keep their millisecond part positive.
    int64_t seconds = msSinceEpoch / kMsPerSecond;
    int64_t ms = msSinceEpoch % kMsPerSecond;
    if (ms < 0) {
        ms += kMsPerSecond;
        --seconds;
    }
    const auto time = static_cast<std::time_t>(seconds);
    std::tm local{};
    localtime_r(&time, &local);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    const long offset = local.tm_gmtoff;
    const long magnitude = offset < 0 ? -offset : offset;
    char text[64];
    std::snprintf(text, sizeof text, "%s.%03d%c%02ld:%02ld", date, static_cast<int>(ms),
                  offset < 0 ? '-' : '+', magnitude / kSecondsPerHour,
                  magnitude % kSecondsPerHour / kSecondsPerMinute);
    return text;
}

std::string TagListCsv(const std::vector<std::string>& headings,
                       const std::vector<TagSnapshot>& tags) {
    std::string csv;
    auto line = [&csv](const std::vector<std::string>& fields) {
        for (size_t i = 0; i < fields.size(); ++i) {
            if (i > 0) csv += ',';
            csv += CsvField(fields[i]);
        }
        csv += kLineEnd;
    };
    std::vector<std::string> headingFields;
    for (const std::string& heading : headings)
        headingFields.push_back(SpreadsheetTextField(heading));
    line(headingFields);
    for (const TagSnapshot& tag : tags) {
        line({std::to_string(tag.number), IdentifierTextField(tag.tagId),
              IdentifierTextField(tag.epcHex), Optional(tag.record.rssi),
              Optional(tag.record.reflected), std::to_string(tag.record.readCount),
              IsoLocalTime(tag.record.firstSeenMs), IsoLocalTime(tag.record.lastSeenMs)});
    }
    return csv;
}

namespace {

// The file a path names once every symbolic link on its last component is followed (a link to a
// file not there yet gives that file). Nothing, with *error set, for a loop or an unreadable link.
std::optional<std::string> ResolveLinks(const std::string& path, int* error) {
    std::filesystem::path resolved(path);
    for (int links = 0;; ++links) {
        struct stat info {};
        if (lstat(resolved.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) break;
        if (links == kMaxLinks) {
            *error = ELOOP;
            return std::nullopt;
        }
        std::error_code code;
        const std::filesystem::path target = std::filesystem::read_symlink(resolved, code);
        if (code) {
            *error = code.value();
            return std::nullopt;
        }
        resolved = target.is_absolute() ? target : resolved.parent_path() / target;
    }
    return resolved.string();
}

}  // namespace

bool WriteFileReplacing(const std::string& path, std::string_view text, std::string* error) {
    auto fail = [&](int code) {
        if (error != nullptr) *error = path + ": " + std::strerror(code);
        return false;
    };
    // A link stays a link: its target is the file replaced.
    int linkError = 0;
    const std::optional<std::string> resolved = ResolveLinks(path, &linkError);
    if (!resolved) return fail(linkError);
    const std::filesystem::path target(*resolved);
    if (target.filename().empty()) return fail(EISDIR);
    // The rename would replace a file the operator made read-only; refuse it as writing into the
    // file would. An existing file also keeps its mode.
    struct stat old {};
    const bool replacing = stat(target.c_str(), &old) == 0;
    if (replacing && S_ISDIR(old.st_mode)) return fail(EISDIR);
    if (replacing && faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return fail(errno);
    // A short name of our own beside the target, created exclusively: a target name near the
    // longest a folder takes leaves no room for a suffix. The umask applies to a new file's mode.
    static std::atomic<unsigned> sequence{0};
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < kTemporaryAttempts; ++attempt) {
        const std::string name =
            ".qv" + std::to_string(getpid()) + "-" + std::to_string(sequence++) + ".tmp";
        temporary = (target.parent_path() / name).string();
        fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kFileMode);
        if (fd < 0 && errno != EEXIST) return fail(errno);
    }
    if (fd < 0) return fail(EEXIST);
    int code = 0;
    if (replacing && fchmod(fd, old.st_mode & kModeBits) != 0) code = errno;
    size_t written = 0;
    while (code == 0 && written < text.size()) {
        const ssize_t n = write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            code = n < 0 ? errno : EIO;
        } else {
            written += static_cast<size_t>(n);
        }
    }
    if (code == 0 && fsync(fd) != 0) code = errno;
    if (close(fd) != 0 && code == 0) code = errno;
    if (code == 0 && std::rename(temporary.c_str(), target.c_str()) != 0) code = errno;
    if (code != 0) {
        unlink(temporary.c_str());
        return fail(code);
    }
    return true;
}

}  // namespace quorvan
