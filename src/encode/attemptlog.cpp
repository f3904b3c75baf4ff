#include "encode/attemptlog.h"

#include <unistd.h>

#include <ctime>
#include <fstream>

namespace quorvan {
namespace {

// How far back a resumed job looks for the lines its job file says it wrote: those lines are the
// last the job wrote but for a few refusals logged behind them.
constexpr std::streamoff kLookBackBytes = 1 << 20;

void WriteThrough(FILE* file) {
    std::fflush(file);
    ::fsync(::fileno(file));
}

}  // namespace

std::string FormatLogTime(int64_t timeMs) {
    const time_t seconds = static_cast<time_t>(timeMs / 1000);
    tm local{};
    localtime_r(&seconds, &local);
    char text[40];
    const size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    std::snprintf(text + n, sizeof text - n, ".%03d", static_cast<int>(timeMs % 1000));
    return text;
}

std::string FormatLogLine(const Attempt& attempt) {
    return FormatLogTime(attempt.timeMs) + "," + attempt.tid + "," + attempt.oldEpc + "," +
           attempt.newEpc + "," + attempt.result;
}

AttemptLog::AttemptLog(const std::string& path) : path_(path) {
    if (path.empty()) return;
    file_ = std::fopen(path.c_str(), "a");
    if (file_ == nullptr) return;
    if (std::ftell(file_) == 0) {
        std::fputs("time,TID,old EPC,new EPC,result\n", file_);
        WriteThrough(file_);
    }
}

AttemptLog::~AttemptLog() {
    if (file_ != nullptr) std::fclose(file_);
}

void AttemptLog::AppendLine(const std::string& line) {
    if (file_ == nullptr) return;
    std::fputs(line.c_str(), file_);
    std::fputc('\n', file_);
    // As the job file: a line the job counts on must survive the power going.
    WriteThrough(file_);
}

bool AttemptLog::EndsWithin(const std::string& line) const {
    std::ifstream in(path_, std::ios::binary | std::ios::ate);
    if (!in) return false;
    const std::streamoff size = in.tellg();
    const std::streamoff from = size > kLookBackBytes ? size - kLookBackBytes : 0;
    in.seekg(from);
    std::string text(static_cast<size_t>(size - from), '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    const std::string whole = "\n" + line + "\n";
    return text.find(whole) != std::string::npos ||
           (from == 0 && text.compare(0, line.size() + 1, line + "\n") == 0);
}

}  // namespace quorvan
