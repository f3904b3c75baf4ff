#include "encode/attemptlog.h"

#include <ctime>

namespace quorvan {

std::string FormatLogTime(int64_t timeMs) {
    const time_t seconds = static_cast<time_t>(timeMs / 1000);
    tm local{};
    localtime_r(&seconds, &local);
    char text[40];
    const size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    std::snprintf(text + n, sizeof text - n, ".%03d", static_cast<int>(timeMs % 1000));
    return text;
}

AttemptLog::AttemptLog(const std::string& path) {
    if (path.empty()) return;
    file_ = std::fopen(path.c_str(), "a");
    if (file_ == nullptr) return;
    if (std::ftell(file_) == 0) {
        std::fputs("time,TID,old EPC,new EPC,result\n", file_);
        std::fflush(file_);
    }
}

AttemptLog::~AttemptLog() {
    if (file_ != nullptr) std::fclose(file_);
}

void AttemptLog::Append(const Attempt& attempt) {
    if (file_ == nullptr) return;
    std::fprintf(file_, "%s,%s,%s,%s,%s\n", FormatLogTime(attempt.timeMs).c_str(),
                 attempt.tid.c_str(), attempt.oldEpc.c_str(), attempt.newEpc.c_str(),
                 attempt.result.c_str());
    std::fflush(file_);
}

}  // namespace quorvan
