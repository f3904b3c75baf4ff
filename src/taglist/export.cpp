#include "taglist/export.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>

namespace quorvan {
namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr int64_t kMsPerSecond = 1000;
constexpr long kSecondsPerMinute = 60;
constexpr long kSecondsPerHour = 3600;
constexpr mode_t kFileMode = 0666;  // the umask takes off what the user does not grant
constexpr int kTemporaryAttempts = 16;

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
    line(headings);
    for (const TagSnapshot& tag : tags) {
        line({std::to_string(tag.number), tag.tagId, tag.epcHex, Optional(tag.record.rssi),
              Optional(tag.record.reflected), std::to_string(tag.record.readCount),
              IsoLocalTime(tag.record.firstSeenMs), IsoLocalTime(tag.record.lastSeenMs)});
    }
    return csv;
}

bool WriteFileReplacing(const std::string& path, std::string_view text, std::string* error) {
    auto fail = [&](int code) {
        if (error != nullptr) *error = path + ": " + std::strerror(code);
        return false;
    };
    const std::filesystem::path target(path);
    if (target.filename().empty()) return fail(EISDIR);
    // A name of our own beside the target, created exclusively; the umask applies to its mode.
    static std::atomic<unsigned> sequence{0};
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < kTemporaryAttempts; ++attempt) {
        std::string name(1, '.');
        name.append(target.filename().string())
            .append(1, '.')
            .append(std::to_string(getpid()))
            .append(1, '.')
            .append(std::to_string(sequence++))
            .append(".tmp");
        temporary = (target.parent_path() / name).string();
        fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kFileMode);
        if (fd < 0 && errno != EEXIST) return fail(errno);
    }
    if (fd < 0) return fail(EEXIST);
    int code = 0;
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
    if (code == 0 && std::rename(temporary.c_str(), path.c_str()) != 0) code = errno;
    if (code != 0) {
        unlink(temporary.c_str());
        return fail(code);
    }
    return true;
}

}  // namespace quorvan
