// Records on standard output or in a file, as JSON lines, CSV or a table. Every record of one
// stream has the same fields in the same order; a line is written whole or not at all.
#pragma once

#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/options.h"

namespace quorvan::cli {

using Record = nlohmann::ordered_json;

class RecordWriter {
  public:
    // Writes to `stream` (not owned, not closed).
    RecordWriter(Format format, std::FILE* stream);
    // Writes to a file: JSON lines and tables are appended line by line; CSV goes to a temporary
    // file beside it that Finish renames into place. Null with *error set when it cannot open.
    static std::unique_ptr<RecordWriter> OpenFile(Format format, const std::string& path,
                                                  std::string* error);
    ~RecordWriter();
    RecordWriter(const RecordWriter&) = delete;
    RecordWriter& operator=(const RecordWriter&) = delete;

    // One record of a stream (a table row, a CSV line after the heading line). False when the
    // output cannot take it any more (a closed pipe, a full disk).
    bool Write(const Record& record);
    // A verb's one result: a table shows it as "field: value" lines.
    bool WriteSingle(const Record& record);
    // Hands what is buffered to the system: called after each batch of reads.
    bool Flush();
    // Flushes, and for a CSV file renames the finished file into place.
    bool Finish(std::string* error);

  private:
    void WriteHeading(const Record& record);
    std::string Line(const Record& record) const;

    Format format_;
    std::FILE* stream_;
    bool owned_ = false;
    std::string finalPath_;  // CSV file: where Finish puts it
    std::string tempPath_;
    bool headed_ = false;
    bool failed_ = false;
    std::vector<size_t> widths_;  // table columns
};

// A field's value as CSV and the table show it: text as it stands, numbers as JSON writes them,
// null as nothing.
std::string PlainValue(const Record& value);

}  // namespace quorvan::cli
