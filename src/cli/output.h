// Records on standard output or in a file, as JSON lines, CSV or a table. Every record of one
// stream has the same fields in the same order; a line is written whole or not at all.
#pragma once

#include <cerrno>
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
    // Writes to `stream`'s file descriptor (not owned, not closed); `name` is how messages call
    // it.
    RecordWriter(Format format, std::FILE* stream, std::string name = "standard output");
    // Writes to a file: JSON lines and tables are appended; CSV goes to a temporary file beside
    // it that Finish renames into place. Null with *error set when it cannot open.
    static std::unique_ptr<RecordWriter> OpenFile(Format format, const std::string& path,
                                                  std::string* error);
    ~RecordWriter();
    RecordWriter(const RecordWriter&) = delete;
    RecordWriter& operator=(const RecordWriter&) = delete;

    // One record of a stream (a table row, a CSV line after the heading line), kept until Flush.
    // False once the output failed.
    bool Write(const Record& record);
    // A verb's one result: a table shows it as "field: value" lines.
    bool WriteSingle(const Record& record);
    // Hands the kept lines to the system: called after each batch of reads. A write the system
    // takes only in part is cut back to its last whole line where the output is a file, so the
    // output never ends inside a line. False when the output failed (see Closed).
    bool Flush();
    // Lines wait for Flush.
    bool Pending() const { return !pending_.empty(); }
    // Flushes, and for a CSV file renames the finished file into place. A CSV file that cannot
    // be finished stays as its temporary file, and *error names it.
    bool Finish(std::string* error);
    // The output failed because its reader went away (a closed pipe): a quiet end.
    bool Closed() const { return failed_ && error_ == EPIPE; }
    // The failure as a message: what could not be written, and why.
    std::string ErrorText() const;

  private:
    RecordWriter(Format format, int fd, std::string name);
    void WriteHeading(const Record& record);
    std::string Line(const Record& record) const;
    void Fail(int error);

    Format format_;
    int fd_ = -1;
    bool owned_ = false;
    std::string name_;       // for messages
    std::string pending_;    // whole lines not yet written
    std::string finalPath_;  // CSV file: where Finish puts it
    std::string tempPath_;
    bool headed_ = false;
    bool failed_ = false;
    int error_ = 0;
    std::vector<size_t> widths_;  // table columns
};

// A field's value as CSV and the table show it: text as it stands, numbers as JSON writes them,
// null as nothing.
std::string PlainValue(const Record& value);

}  // namespace quorvan::cli
