#include "cli/output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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

RecordWriter::RecordWriter(Format format, std::FILE* stream) : format_(format), stream_(stream) {}

std::unique_ptr<RecordWriter> RecordWriter::OpenFile(Format format, const std::string& path,
                                                     std::string* error) {
    std::FILE* stream = nullptr;
    std::string tempPath;
    if (format == Format::kCsv) {
        tempPath = path + ".XXXXXX";
        const int fd = ::mkstemp(tempPath.data());
        if (fd >= 0) {
            ::fchmod(
                fd, 0644 & ~[] {
                    const mode_t mask = ::umask(0);
                    ::umask(mask);
                    return mask;
                }());
            stream = ::fdopen(fd, "w");
        }
    } else {
        stream = std::fopen(path.c_str(), "a");
    }
    if (stream == nullptr) {
        *error = "cannot write " + path + ": " + std::strerror(errno);
        if (!tempPath.empty()) ::unlink(tempPath.c_str());
        return nullptr;
    }
    auto writer = std::make_unique<RecordWriter>(format, stream);
    writer->owned_ = true;
    if (format == Format::kCsv) {
        writer->finalPath_ = path;
        writer->tempPath_ = tempPath;
    }
    return writer;
}

RecordWriter::~RecordWriter() {
    if (owned_ && stream_ != nullptr) std::fclose(stream_);
    // A CSV file never finished leaves the earlier file as it was.
    if (!tempPath_.empty()) ::unlink(tempPath_.c_str());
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
    failed_ = failed_ || std::fwrite(line.data(), 1, line.size(), stream_) != line.size();
}

bool RecordWriter::Write(const Record& record) {
    if (failed_) return false;
    if (!headed_) WriteHeading(record);
    const std::string line = Line(record);
    failed_ = failed_ || std::fwrite(line.data(), 1, line.size(), stream_) != line.size();
    return !failed_;
}

bool RecordWriter::WriteSingle(const Record& record) {
    if (format_ != Format::kTable) return Write(record);
    size_t width = 0;
    for (const auto& item : record.items())
        width = std::max(width, item.key().size());
    std::string text;
    for (const auto& item : record.items()) {
        std::string key = item.key() + ":";
        key.resize(width + kColumnGap, ' ');
        text += key + PlainValue(item.value()) + "\n";
    }
    failed_ = failed_ || std::fwrite(text.data(), 1, text.size(), stream_) != text.size();
    return !failed_;
}

bool RecordWriter::Flush() {
    failed_ = failed_ || std::fflush(stream_) != 0;
    return !failed_;
}

bool RecordWriter::Finish(std::string* error) {
    Flush();
    if (tempPath_.empty()) {
        if (failed_)
            *error = std::string("the output could not be written: ") + std::strerror(errno);
        return !failed_;
    }
    if (!failed_ && ::fsync(::fileno(stream_)) != 0) failed_ = true;
    const bool closed = std::fclose(stream_) == 0;
    stream_ = nullptr;
    if (failed_ || !closed || std::rename(tempPath_.c_str(), finalPath_.c_str()) != 0) {
        *error = "cannot write " + finalPath_ + ": " + std::strerror(errno);
        return false;
    }
    tempPath_.clear();
    return true;
}

}  // namespace quorvan::cli
