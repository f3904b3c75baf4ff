#include "cli/output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "taglist/export.h"

namespace quorvan::cli {
namespace {

constexpr size_t kColumnGap = 2;

std::string Upper(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

std::string PlainValue(const Record& value) {
    if (value.is_null()) return {};
    if (value.is_string()) return value.get<std::string>();
    return value.dump();
}

RecordWriter::RecordWriter(Format format, std::FILE* stream, std::string name)
    : format_(format), name_(std::move(name)) {
    // Whatever the stream holds goes first; from here on the lines are written whole, without
    // a stdio buffer that could end in the middle of one.
    std::fflush(stream);
    fd_ = ::fileno(stream);
}

RecordWriter::RecordWriter(Format format, int fd, std::string name)
    : format_(format), fd_(fd), owned_(true), name_(std::move(name)) {}

std::unique_ptr<RecordWriter> RecordWriter::OpenFile(Format format, const std::string& path,
                                                     std::string* error) {
    int fd = -1;
    std::string tempPath;
    std::string finalPath = path;
    struct stat info {};
    const bool exists = ::stat(path.c_str(), &info) == 0;
    if (format == Format::kCsv && exists && !S_ISREG(info.st_mode)) {
        // A device or a pipe is written as it stands: a file renamed over it would replace it.
        fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    } else if (format == Format::kCsv) {
        // A symbolic link stays one: the file it points to is replaced.
        if (exists) {
            if (char* real = ::realpath(path.c_str(), nullptr); real != nullptr) {
                finalPath = real;
                std::free(real);
            }
        }
        tempPath = finalPath + ".XXXXXX";
        fd = ::mkostemp(tempPath.data(), O_CLOEXEC);
        if (fd >= 0) {
            ::fchmod(
                fd, 0644 & ~[] {
                    const mode_t mask = ::umask(0);
                    ::umask(mask);
                    return mask;
                }());
        }
    } else {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    }
    if (fd < 0) {
        *error = "cannot write " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    std::unique_ptr<RecordWriter> writer(new RecordWriter(format, fd, path));
    if (!tempPath.empty()) {
        writer->finalPath_ = finalPath;
        writer->tempPath_ = tempPath;
    }
    return writer;
}

RecordWriter::~RecordWriter() {
    if (owned_ && fd_ >= 0) ::close(fd_);
    // A CSV file never finished leaves the earlier file as it was.
    if (!tempPath_.empty()) ::unlink(tempPath_.c_str());
}

void RecordWriter::Fail(int error) {
    if (failed_) return;
    failed_ = true;
    error_ = error;
}

std::string RecordWriter::ErrorText() const {
    return "cannot write " + name_ + ": " + std::strerror(error_);
}

std::string RecordWriter::Line(const Record& record) const {
    std::string line;
    switch (format_) {
        case Format::kJsonl:
            line = record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
            line += '\n';
            break;
        case Format::kCsv: {
            bool first = true;
            for (const auto& item : record.items()) {
                if (!first) line += ',';
                first = false;
                line += CsvField(PlainValue(item.value()));
            }
            line += "\r\n";
            break;
        }
        case Format::kTable: {
            size_t column = 0;
            for (const auto& item : record.items()) {
                std::string cell = PlainValue(item.value());
                const size_t width = column < widths_.size() ? widths_[column] : cell.size();
                if (column + 1 < record.size()) cell.resize(std::max(width, cell.size() + 1), ' ');
                line += cell;
                ++column;
            }
            line += '\n';
            break;
        }
    }
    return line;
}

void RecordWriter::WriteHeading(const Record& record) {
    headed_ = true;
    if (format_ == Format::kJsonl) return;
    std::string line;
    bool first = true;
    for (const auto& item : record.items()) {
        if (format_ == Format::kCsv) {
            if (!first) line += ',';
            line += CsvField(item.key());
        } else {
            // The table keeps each column as wide as its heading or its first value.
            const size_t width =
                std::max(item.key().size(), PlainValue(item.value()).size()) + kColumnGap;
            widths_.push_back(width);
            std::string heading = Upper(item.key());
            heading.resize(width, ' ');
            line += heading;
        }
        first = false;
    }
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    line += format_ == Format::kCsv ? "\r\n" : "\n";
    pending_ += line;
}

bool RecordWriter::Write(const Record& record) {
    if (failed_) return false;
    if (!headed_) WriteHeading(record);
    pending_ += Line(record);
    return true;
}

bool RecordWriter::WriteSingle(const Record& record) {
    if (format_ != Format::kTable) return Write(record);
    if (failed_) return false;
    size_t width = 0;
    for (const auto& item : record.items())
        width = std::max(width, item.key().size());
    for (const auto& item : record.items()) {
        std::string key = item.key() + ":";
        key.resize(width + kColumnGap, ' ');
        pending_ += key + PlainValue(item.value()) + "\n";
    }
    return true;
}

bool RecordWriter::Flush() {
    if (failed_) return false;
    size_t written = 0;
    while (written < pending_.size()) {
        const ssize_t n = ::write(fd_, pending_.data() + written, pending_.size() - written);
        if (n > 0) {
            written += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            Fail(n < 0 ? errno : ENOSPC);
            break;
        }
    }
    if (failed_ && written > 0) {
        // The system took part of a line: a file is cut back to the end of the last whole one.
        const size_t lastEnd = pending_.rfind('\n', written - 1);
        const size_t partial = written - (lastEnd == std::string::npos ? 0 : lastEnd + 1);
        struct stat info {};
        if (partial > 0 && ::fstat(fd_, &info) == 0 && S_ISREG(info.st_mode) &&
            info.st_size >= static_cast<off_t>(partial)) {
            if (::ftruncate(fd_, info.st_size - static_cast<off_t>(partial)) != 0) {
                // Nothing more can be done for the file; the write error is the one to report.
            }
        }
    }
    pending_.clear();
    return !failed_;
}

bool RecordWriter::Finish(std::string* error) {
    Flush();
    if (!failed_ && owned_) {
        // A file system may report a full disk only when the data reaches it.
        if (::fsync(fd_) != 0 && errno != EINVAL && errno != EROFS) Fail(errno);
    }
    if (tempPath_.empty()) {
        if (failed_) *error = ErrorText();
        return !failed_;
    }
    if (::close(fd_) != 0 && !failed_) Fail(errno);
    fd_ = -1;
    if (!failed_ && std::rename(tempPath_.c_str(), finalPath_.c_str()) != 0) Fail(errno);
    if (failed_) {
        // The reads written so far stay where they are, for whoever can free the room.
        *error = "cannot write " + finalPath_ + ": " + std::strerror(error_) +
                 "; the reads written so far are in " + tempPath_;
        tempPath_.clear();
        return false;
    }
    tempPath_.clear();
    return true;
}

}  // namespace quorvan::cli
