// quorvan-cli against simulated readers: an AS3992 and an R2000 on pseudo-terminals, an AS3992
// over TCP as the reader the program dials and as the reader that dials the program's service.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "cli_process.h"
#include "readersim/as3992_reader.h"
#include "readersim/indy_reader.h"
#include "readersim/pty_line.h"
#include "readersim/tcp_line.h"
#include "support/loopback_port.h"

namespace quorvan::cli::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Both kinds of simulated reader get this same seed, so a failing run can be repeated with the
// same input to their random choices.
constexpr uint32_t kSeed = 4711;

// Two upper-case digits a byte with no separators, the form the program prints EPCs, PCs and bank
// data in, so the results compare as plain text: the bytes 0x0B and 0xAD give "0BAD". The buffer
// holds the two digits and the closing null.
std::string Hex(const std::vector<uint8_t>& bytes) {
    std::string text;
    char digits[3];
    for (uint8_t b : bytes) {
        std::snprintf(digits, sizeof digits, "%02X", b);
        text += digits;
    }
    return text;
}

// The tags of a population by EPC text, with their PC text.
std::map<std::string, std::string> PcByEpc(const readersim::TagPopulation& field) {
    // Keyed by EPC because a read is looked up by the EPC it names. The PC is the first two bytes
    // of PcEpc(), so it becomes four digits.
    std::map<std::string, std::string> tags;
    for (const auto& tag : field.tags()) {
        const auto pcEpc = tag.PcEpc();
        tags[Hex(tag.Epc())] = Hex({pcEpc[0], pcEpc[1]});
    }
    return tags;
}

// A chip and a link together. SimulatedReader builds its parts by this value, and the
// parameterized suite below runs its tests once for each.
enum class Link { kSerialAs3992, kSerialR2000, kTcpAs3992 };

// One simulated reader on the link under test, and the arguments that reach it.
class SimulatedReader {
  public:
    // Builds one chip simulation and one line to it, and leaves the other pointers null; the
    // methods below tell the cases apart by those nulls. field_ is declared before the
    // simulations, so it is filled by the time they are made from it.
    explicit SimulatedReader(Link link) : link_(link), field_(readersim::TagPopulation::Demo(12)) {
        if (link == Link::kSerialR2000) {
            indy_ = std::make_unique<readersim::IndyReader>(field_);
            indy_->SetSeed(kSeed);
            indy_->SetStreamUntilAbort(true);
            indy_->SetPacketPeriod(1ms);
            pty_ = std::make_unique<readersim::PtyLine>(*indy_);
            return;
        }
        as3992_ = std::make_unique<readersim::As3992Reader>(field_);
        as3992_->SetSeed(kSeed);
        // One tag in a report and a report every 2 ms make nominally 500 reads a second, so a run
        // with --count 40 is over in about 80 ms of scanning. The tests that ask for a minimum
        // number of rows in a short scan depend on this pace.
        as3992_->SetTagsPerReport(1);
        as3992_->SetReportPeriod(2ms);
        if (link == Link::kTcpAs3992) {
            // Set before Listen opens the port, so a program that connects finds the simulation
            // already reporting in this way.
            as3992_->SetTcpReports(true);
            tcp_ = readersim::TcpLine::Listen(*as3992_);
        } else {
            pty_ = std::make_unique<readersim::PtyLine>(*as3992_);
        }
    }

    std::vector<std::string> Args() const {
        // tcp_ is set for kTcpAs3992 alone, and in the other two cases pty_ is, so past this line
        // pty_ can be used without a check.
        if (tcp_) return {"--tcp", "127.0.0.1:" + std::to_string(tcp_->port())};
        std::vector<std::string> args{"--device", pty_->path()};
        // Only the R2000 is named to the program; for an AS3992 the tests rely on what the program
        // does without --chip.
        if (link_ == Link::kSerialR2000) args.insert(args.end(), {"--chip", "r2000"});
        return args;
    }
    // The name the program gives the reader: a pseudo-terminal /dev/pts/N is "pts-N".
    std::string Name() const {
        // Over TCP the expected name is the same address and port that Args passes to --tcp.
        if (tcp_) return "127.0.0.1:" + std::to_string(tcp_->port());
        return "pts-" + pty_->path().substr(pty_->path().rfind('/') + 1);
    }
    bool IsR2000() const { return link_ == Link::kSerialR2000; }
    const readersim::TagPopulation& field() const { return field_; }
    // Null when the link is kSerialR2000, so only tests that chose an AS3992 may use the result.
    readersim::As3992Reader* as3992() { return as3992_.get(); }
    // Null on both serial links; the tests that drop the link construct the reader with
    // kTcpAs3992.
    readersim::TcpLine* tcp() { return tcp_.get(); }
    // The reader sends nothing more within a while.
    bool Quiet() const { return indy_ ? indy_->WaitUntilIdle(3s) : as3992_->WaitUntilQuiet(3s); }
    // The reader was told to stop and sends nothing more.
    bool Stopped() const { return Quiet() && (indy_ || !as3992_->Streaming()); }

  private:
    Link link_;
    // The order of these members matters. They are destroyed from the last to the first, so the
    // line goes before the simulation it was made from, and the simulation before the field.
    readersim::TagPopulation field_;
    std::unique_ptr<readersim::As3992Reader> as3992_;
    std::unique_ptr<readersim::IndyReader> indy_;
    std::unique_ptr<readersim::PtyLine> pty_;
    std::unique_ptr<readersim::TcpLine> tcp_;
};

// Takes the first list by value, so the caller's own list stays as it was. Calls can be nested to
// keep the order link arguments, then options, then the verb with its own options, as in
// With(reader.Args(), With(c.args, {"inventory"})).
std::vector<std::string> With(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Every read names a tag of the field with its PC, the reader, and a count that goes up by one
// for each read of the same tag. An R2000's reads carry the signal in dBm as well, which its
// simulation reports as the signal figure less 100.
void ExpectReadsOfField(const std::vector<json>& reads, const SimulatedReader& reader) {
    const auto field = PcByEpc(reader.field());
    // A missing entry starts at 0 and is raised before it is compared, so reads of the tags A, B,
    // A must carry the counts 1, 1, 2. The list must therefore start with the first read of a scan
    // and leave none out; a lost, doubled or reordered read of a tag shows up here.
    std::map<std::string, int> seen;
    for (const json& read : reads) {
        // The six members are ts, reader, epc, pc, rssi and count, and rssi_dbm is the seventh for
        // an R2000. An ASSERT in this helper returns from the helper only; the calling test goes
        // on with its next check.
        ASSERT_EQ(read.size(), reader.IsR2000() ? 7u : 6u) << read;
        if (reader.IsR2000()) {
            ASSERT_TRUE(read["rssi"].is_number()) << read;
            // A signal figure of 40 must come with -60 dBm.
            EXPECT_DOUBLE_EQ(read["rssi_dbm"].get<double>(), read["rssi"].get<double>() - 100)
                << read;
        }
        EXPECT_EQ(read["reader"], reader.Name());
        const std::string epc = read["epc"];
        ASSERT_TRUE(field.count(epc)) << "not in the field: " << epc;
        EXPECT_EQ(read["pc"], field.at(epc));
        EXPECT_EQ(read["count"], ++seen[epc]) << epc;
        // Null stands for a read without a signal figure. An R2000's read has already been held to
        // a number above, so null can pass for an AS3992 only.
        EXPECT_TRUE(read["rssi"].is_number() || read["rssi"].is_null());
        const std::string ts = read["ts"];
        // Date, T and time with milliseconds take 23 characters and the offset 6. A stamp that
        // ended in Z, or one without milliseconds, would have another length.
        EXPECT_EQ(ts.size(), 29u) << ts;  // 2026-12-16T10:15:02.123+01:00
    }
}

// The fixture holds no state. Each test builds its own SimulatedReader from GetParam(), so no
// reader is shared between tests.
class CliOnEachLink : public ::testing::TestWithParam<Link> {};

TEST_P(CliOnEachLink, JsonLinesParseAndMatchTheField) {
    SimulatedReader reader(GetParam());
    // Returns once the program has ended, so the check for quiet at the end looks at a reader
    // nobody is connected to any more: what it would still send is a scan that was not stopped.
    const CliResult r = RunCli(With(reader.Args(), {"inventory", "--count", "40"}));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 40u) << r.out;
    std::vector<json> reads;
    for (const auto& line : lines)
        reads.push_back(json::parse(line));
    ExpectReadsOfField(reads, reader);
    EXPECT_NE(r.err.find("40 reads"), std::string::npos) << r.err;
    EXPECT_TRUE(reader.Quiet()) << "the reader still sends after the program ended";
}

TEST_P(CliOnEachLink, UniqueShowsEachTagOnce) {
    SimulatedReader reader(GetParam());
    // The duration has to be long enough for every tag of the field to be read at least once, as
    // the last check wants them all. Without --unique the same time would give many reads of each
    // tag.
    const CliResult r = RunCli(With(reader.Args(), {"inventory", "--unique", "--duration", "1.5"}));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::set<std::string> epcs;
    for (const auto& line : Lines(r.out)) {
        const json read = json::parse(line);
        EXPECT_EQ(read["count"], 1);
        // insert reports false in second when the EPC was there already, which is how a repeated
        // tag is caught.
        EXPECT_TRUE(epcs.insert(read["epc"]).second) << "twice: " << read["epc"];
    }
    EXPECT_EQ(epcs.size(), reader.field().tags().size());
}

INSTANTIATE_TEST_SUITE_P(Links, CliOnEachLink,
                         ::testing::Values(Link::kSerialAs3992, Link::kSerialR2000,
                                           Link::kTcpAs3992),
                         [](const auto& info) {
                             // These texts end the test names, as in
                             // Links/CliOnEachLink.UniqueShowsEachTagOnce/SerialR2000. GoogleTest
                             // takes only letters, digits and underscores there, and each name
                             // must be different.
                             switch (info.param) {
                                 case Link::kSerialAs3992:
                                     return "SerialAs3992";
                                 case Link::kSerialR2000:
                                     return "SerialR2000";
                                 default:
                                     return "TcpAs3992";
                             }
                         });

// A minimal RFC 4180 reader: quoted fields, doubled quotes, CR LF line ends.
std::vector<std::vector<std::string>> ParseCsv(const std::string& text) {
    // There is always a row to append to: parsing starts with one empty row, and each CR LF closes
    // a row and opens the next. A cell enters its row only at a comma or at CR LF, so a text that
    // breaks off in "a,b" yields a row holding just a, and a row cut short is seen by its number
    // of cells.
    std::vector<std::vector<std::string>> rows(1);
    std::string field;
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            // Looks one character ahead, because a quote inside a quoted field either is half of a
            // pair or ends the field. "dock ""4"", east" becomes dock "4", east: both pairs give
            // one quote each, and the comma is kept since the field is still open.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            rows.back().push_back(field);
            field.clear();
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            rows.back().push_back(field);
            field.clear();
            rows.emplace_back();
            ++i;
        } else {
            // A CR without LF behind it, or an LF alone, also lands here and becomes part of the
            // cell, so a file with plain LF line ends does not split into rows and fails the row
            // counts of the tests.
            field += c;
        }
    }
    // The CR LF after the last row has opened one more row, which is dropped here. An empty text
    // gives no rows at all.
    if (rows.back().empty()) rows.pop_back();
    return rows;
}

class TempDir {
  public:
    TempDir() {
        // mkdtemp writes the folder's name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char path[] = "/tmp/quorvan-cli-test.XXXXXX";
        if (::mkdtemp(path) == nullptr) std::abort();
        path_ = path;
    }
    // Runs also when an ASSERT leaves the test early, and takes along whatever the program left in
    // the folder.
    ~TempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

std::string ReadFile(const std::string& path) {
    // Binary, so that the CR LF ends which the CSV checks look for arrive unchanged. A file that
    // cannot be opened reads as an empty text, which then fails the caller's check of its size or
    // number of lines.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(CliOutput, CsvFileRoundTripsTheReads) {
    SimulatedReader reader(Link::kSerialAs3992);
    TempDir dir;
    const std::string file = dir.path() + "/reads.csv";
    // An earlier file is replaced whole.
    std::ofstream(file) << "old contents\n";
    // The name holds a quote and a comma, the two characters that force quoting in CSV, so a
    // writer that left them bare would split or garble the reader column.
    const CliResult r =
        RunCli(With(reader.Args(), {"--format", "csv", "--output", file, "--name",
                                    "dock \"4\", east", "inventory", "--count", "25"}));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "");
    const auto rows = ParseCsv(ReadFile(file));
    // The header and 25 reads.
    ASSERT_EQ(rows.size(), 26u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"ts", "reader", "epc", "pc", "rssi", "count"}));
    std::vector<json> reads;
    for (size_t i = 1; i < rows.size(); ++i) {
        ASSERT_EQ(rows[i].size(), 6u);
        EXPECT_EQ(rows[i][1], "dock \"4\", east");
        // Turns the row back into the JSON form so that ExpectReadsOfField can check it. The
        // reader column was compared with the --name text just above, so the reader's own name is
        // put in its place, which is what the helper expects. An empty rssi cell becomes null.
        json read{{"ts", rows[i][0]},
                  {"reader", reader.Name()},
                  {"epc", rows[i][2]},
                  {"pc", rows[i][3]},
                  {"rssi", rows[i][4].empty() ? json() : json(std::stoi(rows[i][4]))},
                  {"count", std::stoi(rows[i][5])}};
        reads.push_back(read);
    }
    ExpectReadsOfField(reads, reader);
    // Only the finished file is left in the folder.
    int entries = 0;
    // Counts every entry that is not a folder, so a temporary file left beside reads.csv would
    // make it two.
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        entries += !e.is_directory();
    EXPECT_EQ(entries, 1);
}

TEST(CliOutput, JsonLinesFileIsAppended) {
    SimulatedReader reader(Link::kTcpAs3992);
    TempDir dir;
    const std::string file = dir.path() + "/reads.jsonl";
    // Two runs one after the other against the same reader. 5 and 7 reads add up to 12 lines only
    // if the second run keeps what the first one wrote, and each line parses only if the first run
    // ended its last line.
    ASSERT_EQ(RunCli(With(reader.Args(), {"--output", file, "inventory", "--count", "5"})).exitCode,
              0);
    ASSERT_EQ(RunCli(With(reader.Args(), {"--output", file, "inventory", "--count", "7"})).exitCode,
              0);
    const auto lines = Lines(ReadFile(file));
    ASSERT_EQ(lines.size(), 12u);
    for (const auto& line : lines)
        EXPECT_NO_THROW(json::parse(line)) << line;
}

// A tmpfs of 64 KiB of the test's own: a disk that runs full within a second of reads.
class SmallDisk {
  public:
    SmallDisk() {
        // Mounting needs root. A failure is kept as text instead of ending the test run, and the
        // test that wants the disk skips itself with that reason.
        if (::mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, "size=64k") != 0) {
            reason_ = std::string("cannot mount a tmpfs (needs root): ") + std::strerror(errno);
            return;
        }
        mounted_ = true;
    }
    ~SmallDisk() {
        // This body runs before dir_ is destroyed, so the folder is no longer a mount point when
        // TempDir removes it. MNT_DETACH lets the unmount succeed even while a file on the disk is
        // still open somewhere.
        if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    const std::string& reason() const { return reason_; }
    const std::string& path() const { return dir_.path(); }
    // The * stands outside the quotes so that the shell expands it; -f keeps rm silent when the
    // disk is empty already, as it is before the first case.
    void Empty() const { std::system(("rm -f '" + dir_.path() + "'/*").c_str()); }
    // Lists what is there instead of asking for a known name, since the test cannot know what the
    // program calls its temporary CSV file.
    std::vector<std::string> Files() const {
        std::vector<std::string> files;
        for (const auto& e : std::filesystem::directory_iterator(dir_.path()))
            files.push_back(e.path().string());
        return files;
    }

  private:
    TempDir dir_;
    bool mounted_ = false;
    std::string reason_;
};

// Any write error but a closed pipe stops the scan (the reader is told), says what could not be
// written and why, and exits 1; what reached the disk ends on a whole line, and a CSV that could
// not be finished stays as its temporary file, named on standard error.
TEST(CliOutput, AFullDiskStopsTheScanAndExitsOneOnAWholeLine) {
    SmallDisk disk;
    if (!disk.mounted()) GTEST_SKIP() << disk.reason();
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool toStandardOutput;
        const char* says;
    };
    // These two strings have to outlive the cases, whose says members point into them.
    const std::string jsonl = disk.path() + "/reads.jsonl";
    const std::string csv = disk.path() + "/reads.csv";
    const std::vector<Case> cases = {
        {"jsonl file", {"--output", jsonl}, false, jsonl.c_str()},
        {"csv file", {"--format", "csv", "--output", csv}, false, csv.c_str()},
        {"table on standard output", {"--format", "table"}, true, "standard output"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Gives each case the whole 64 KiB again, and makes the one file found after the run the
        // one this case wrote.
        disk.Empty();
        SimulatedReader reader(Link::kSerialAs3992);
        const std::string out = disk.path() + "/stdout.txt";
        // The 30 seconds are only an upper bound: the disk is full long before, and a program that
        // went on after the failed write would have to do so against the check of its exit code
        // and message.
        const CliResult r =
            RunCli(With(reader.Args(), With(c.args, {"inventory", "--duration", "30"})), {}, false,
                   c.toStandardOutput ? out : "");
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_NE(r.err.find(std::string("cannot write ") + c.says + ": No space left on device"),
                  std::string::npos)
            << r.err;
        EXPECT_TRUE(reader.Stopped()) << "the reader still sends after the program ended";
        const auto files = disk.Files();
        ASSERT_EQ(files.size(), 1u);
        const std::string text = ReadFile(files[0]);
        // Makes sure that reads did reach the disk; on an almost empty file the checks for whole
        // lines below would prove little.
        ASSERT_GT(text.size(), 1000u);
        if (c.args[0] == "--format" && c.args[1] == "csv") {
            // The temporary file stays, named, and holds whole rows.
            EXPECT_NE(files[0], csv);
            EXPECT_NE(r.err.find("the reads written so far are in " + files[0]), std::string::npos)
                << r.err;
            // A CSV row ends in CR LF, so the text must end in both characters, and every row up
            // to the last must have its six cells.
            EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
            const auto rows = ParseCsv(text);
            for (const auto& row : rows)
                EXPECT_EQ(row.size(), 6u);
        } else {
            EXPECT_EQ(text.back(), '\n');
            for (const auto& line : Lines(text)) {
                if (c.toStandardOutput) {
                    // A JSON line proves itself whole by parsing, which a table row cannot do, so
                    // its length is checked instead.
                    EXPECT_GE(line.size(), 40u) << "a row cut short: " << line;
                } else {
                    EXPECT_NO_THROW(json::parse(line)) << line;
                }
            }
        }
    }
}

// /dev/full fails every write with "No space left on device". This needs no mount and no root, so
// the test also runs where the one with the small disk is skipped.
TEST(CliOutput, DevFullStopsTheScanAndExitsOne) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string stdoutFile;
        const char* says;
    };
    const std::vector<Case> cases = {
        {"--output /dev/full", {"--output", "/dev/full"}, "", "/dev/full"},
        {"standard output on /dev/full", {}, "/dev/full", "standard output"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatedReader reader(Link::kSerialAs3992);
        const CliResult r =
            RunCli(With(reader.Args(), With(c.args, {"inventory", "--duration", "30"})), {}, false,
                   c.stdoutFile);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_NE(r.err.find(std::string("cannot write ") + c.says + ": No space left on device"),
                  std::string::npos)
            << r.err;
        EXPECT_TRUE(reader.Stopped());
    }
}

// A CSV written to a pipe (or a device) goes into it: a temporary file renamed over it would
// replace the pipe with a plain file.
TEST(CliOutput, CsvIntoANamedPipeIsWrittenThrough) {
    SimulatedReader reader(Link::kSerialAs3992);
    TempDir dir;
    const std::string fifo = dir.path() + "/reads";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Without O_NONBLOCK this open would wait for a writer, and the program that will write is not
    // started yet. With the reading end already open, the program's own open does not have to wait
    // either.
    const int in = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(in, 0);
    CliProcess cli(
        With(reader.Args(), {"--format", "csv", "--output", fifo, "inventory", "--count", "5"}));
    std::string text;
    // WaitFor calls this condition again at least about every 100 ms, and each call also drains
    // the pipe. A read of 0 (no writer yet) or -1 (nothing there at the moment) is passed over.
    // Six line ends are the header and five reads.
    const bool ended = cli.WaitFor(
        [&] {
            char buffer[4096];
            const ssize_t n = ::read(in, buffer, sizeof buffer);
            if (n > 0) text.append(buffer, static_cast<size_t>(n));
            return std::count(text.begin(), text.end(), '\n') >= 6;
        },
        20s);
    // The reading end stays open until the program has ended, so its last writes do not meet a
    // pipe without a reader.
    const CliResult r = cli.Finish(20s);
    ::close(in);
    EXPECT_TRUE(ended) << r.err;
    EXPECT_EQ(r.exitCode, 0) << r.err;
    struct stat info {};
    ASSERT_EQ(::lstat(fifo.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode)) << "the pipe was replaced";
    EXPECT_EQ(ParseCsv(text).size(), 6u) << text;
}

// `| head`: the reader of the output went away, which is no failure.
TEST(CliOutput, AClosedPipeIsAQuietEnd) {
    SimulatedReader reader(Link::kSerialAs3992);
    CliProcess cli(With(reader.Args(), {"inventory"}));
    ASSERT_TRUE(cli.WaitFor([&] { return cli.OutLines() >= 5; }, 20s)) << cli.err();
    // The next write of the program now meets a pipe without a reader. Finish copes with the
    // closed end, as poll skips a negative descriptor, and goes on collecting standard error. Were
    // the program killed by SIGPIPE, exitCode would stay -1 and the check for 0 would fail.
    cli.CloseOut();
    const CliResult r = cli.Finish(20s);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err.find("cannot write"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(" reads, "), std::string::npos) << r.err;
    EXPECT_TRUE(reader.Stopped());
}

// Milliseconds since midnight of a read's time stamp, 2026-12-16T10:15:02.123+01:00.
int64_t MillisecondsOfDay(const std::string& ts) {
    int hours = 0, minutes = 0, seconds = 0, millis = 0;
    // The offset 11 skips the date and the T. For the stamp above, 10 hours and 15 minutes are 615
    // minutes, with 2 seconds 36902 seconds, and with the milliseconds 36902123.
    std::sscanf(ts.c_str() + 11, "%d:%d:%d.%d", &hours, &minutes, &seconds, &millis);
    return ((hours * 60 + minutes) * 60 + seconds) * 1000 + millis;
}

// The scan ends when the duration does, not at the next quarter second.
TEST(CliOutput, DurationIsHonouredToTheTenMilliseconds) {
    SimulatedReader reader(Link::kSerialAs3992);
    const CliResult r = RunCli(With(reader.Args(), {"inventory", "--duration", "0.33"}));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto lines = Lines(r.out);
    ASSERT_GT(lines.size(), 20u);
    // Measured between the first and the last read, so the time the program takes to start and
    // connect does not count. The first read comes a little after the scan begins, which is why
    // the lower bound stays well under 330 ms.
    const int64_t span = MillisecondsOfDay(json::parse(lines.back())["ts"]) -
                         MillisecondsOfDay(json::parse(lines.front())["ts"]);
    EXPECT_GT(span, 250) << r.err;
    EXPECT_LT(span, 450) << "a quarter-second step would end at 500 ms";
}

// The rows and the live status line share the terminal: each row starts on a line of its own,
// and the status line is whole wherever it shows.
TEST(CliTerminal, RowsAndTheStatusLineDoNotRunIntoEachOther) {
    SimulatedReader reader(Link::kSerialAs3992);
    int master = -1;
    const std::vector<std::string> args =
        With(reader.Args(), {"--format", "table", "inventory", "--duration", "1.5"});
    // forkpty gives the child a pseudo-terminal as standard input, output and error, so the
    // program behaves as on a screen and draws its status line. CliProcess connects pipes, which
    // would not bring that about.
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) ExecCli(args);
    std::string screen;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{master, POLLIN, 0};
        // A wait without output only leads back to the check of the deadline.
        if (::poll(&p, 1, 100) <= 0) continue;
        char buffer[4096];
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0) break;  // EIO once the program has ended
        screen.append(buffer, static_cast<size_t>(n));
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(master);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << screen;
    ASSERT_NE(screen.find("reads/s"), std::string::npos) << "no status line was shown";

    // What the terminal shows: carriage return, erase to the end of the line, line feed.
    std::vector<std::string> shown;
    // The line under the cursor, as a screen would hold it. A carriage return moves the cursor
    // back but erases nothing, so "abcdef", CR, "xy" shows xycdef; this is how a row written over
    // a longer status line without an erase would come to light.
    std::string line;
    size_t column = 0;
    for (size_t i = 0; i < screen.size(); ++i) {
        const char c = screen[i];
        if (c == '\r') {
            column = 0;
        } else if (c == '\n') {
            shown.push_back(line);
            line.clear();
            column = 0;
        } else if (c == '\033' && screen.compare(i, 3, "\033[K") == 0) {
            // The column is at most the length of the line, so this only ever cuts. The 2 added to
            // i, with the loop's own step, passes over the three characters of the sequence.
            line.resize(column);
            i += 2;
        } else {
            if (column < line.size())
                line[column] = c;
            else
                line += c;
            ++column;
        }
    }
    // What stands after the last line feed was not pushed yet.
    shown.push_back(line);
    // Both patterns must match a line from end to end, so a row with a rest of the status line
    // behind it matches neither. A row is time stamp, reader, EPC, PC, signal and count; a status
    // line looks like "12 tags  345 reads  230 reads/s".
    const std::regex row(R"(^\d{4}-\d\d-\d\dT[^ ]+ +pts-\d+ +[0-9A-F]+ +[0-9A-F]{4} +\d+ +\d+$)");
    const std::regex statusLine(R"(^\d+ tags  \d+ reads  \d+ reads/s$)");
    size_t rows = 0;
    for (const auto& text : shown) {
        // Blank lines, the table's header and the program's own messages are neither rows nor
        // status lines.
        if (text.empty() || text.rfind("TS ", 0) == 0 || text.rfind("quorvan-cli: ", 0) == 0)
            continue;
        const bool isRow = std::regex_match(text, row);
        rows += isRow;
        EXPECT_TRUE(isRow || std::regex_match(text, statusLine)) << "run together: " << text;
    }
    // Keeps the test from passing on a screen that showed hardly any rows.
    EXPECT_GT(rows, 50u);
}

class CliStops : public ::testing::TestWithParam<int> {};

TEST_P(CliStops, SignalEndsOnAWholeLineWithSummaryAndStopsTheReader) {
    SimulatedReader reader(Link::kSerialAs3992);
    CliProcess cli(With(reader.Args(), {"inventory"}));
    // The signal must arrive in the middle of a scan, not while the program still starts up.
    ASSERT_TRUE(cli.WaitFor([&] { return cli.OutLines() >= 20; }, 20s)) << cli.err();
    cli.Signal(GetParam());
    const CliResult r = cli.Finish(20s);
    // Finish sets exitCode only for a program that ended by itself, so one killed by the signal
    // would leave -1 here.
    EXPECT_EQ(r.exitCode, 0) << r.err;
    ASSERT_FALSE(r.out.empty());
    EXPECT_EQ(r.out.back(), '\n');
    std::vector<json> reads;
    for (const auto& line : Lines(r.out))
        reads.push_back(json::parse(line));
    ExpectReadsOfField(reads, reader);
    // The summary has to agree with the lines really written: 57 lines on the output need "57
    // reads" on standard error.
    EXPECT_NE(r.err.find(std::to_string(reads.size()) + " reads"), std::string::npos) << r.err;
    EXPECT_TRUE(reader.Quiet());
    EXPECT_FALSE(reader.as3992()->Streaming());
}

// SIGHUP comes when the terminal or SSH session closes.
INSTANTIATE_TEST_SUITE_P(Signals, CliStops, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& info) {
                             return std::string(info.param == SIGINT    ? "Interrupt"
                                                : info.param == SIGTERM ? "Terminate"
                                                                        : "HangUp");
                         });

TEST(CliVerbs, InfoPowerReadAndWrite) {
    SimulatedReader reader(Link::kSerialAs3992);
    readersim::As3992Reader& sim = *reader.as3992();
    sim.SetVersions("HW-T 9", "SW-T 7.1");
    auto settings = sim.Settings();
    settings.rfPower = 5;         // 5 steps below full power: 22 dBm on the slider
    settings.sensitivity = 0xBB;  // -69 dBm
    sim.SetSettings(settings);

    CliResult r = RunCli(With(reader.Args(), {"info"}));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    json info = json::parse(r.out);
    EXPECT_EQ(info["hardware"], "HW-T 9");
    EXPECT_EQ(info["software"], "SW-T 7.1");
    EXPECT_EQ(info["rf_power_dbm"], 22);
    EXPECT_EQ(info["sensitivity_dbm"], -69);

    r = RunCli(With(reader.Args(), {"power", "--set", "20"}));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(json::parse(r.out)["rf_power_dbm"], 20);
    // The setting counts steps below full power. 5 steps gave 22 dBm above, so full power is 27
    // dBm and 20 dBm is 7 steps down.
    EXPECT_EQ(sim.Settings().rfPower, 7);

    const auto& tag = reader.field().tags()[3];
    const std::string epc = Hex(tag.Epc());
    r = RunCli(With(reader.Args(),
                    {"read", "--epc", epc, "--bank", "tid", "--addr", "0", "--words", "4"}));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    json read = json::parse(r.out);
    EXPECT_EQ(read["result"], "Read success");
    // Addresses and lengths are in words of 16 bits, so 4 words from address 0 are the first 8
    // bytes of the TID bank, which is banks[2].
    EXPECT_EQ(read["data"], Hex({tag.banks[2].begin(), tag.banks[2].begin() + 8}));

    r = RunCli(With(reader.Args(), {"write", "--epc", epc, "--bank", "user", "--addr", "1",
                                    "--data", "BEEF0042"}));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(json::parse(r.out)["result"], "Write success");
    // Taken from the simulation after the write, and returned by value, so the checks work on a
    // copy. Word address 1 is byte 2 and the two words of data fill the bytes 2 to 5, hence at
    // least 6 bytes.
    const auto user = sim.WithTags([](auto& tags) { return tags.tags()[3].banks[3]; });
    ASSERT_GE(user.size(), 6u);
    EXPECT_EQ(Hex({user.begin() + 2, user.begin() + 6}), "BEEF0042");

    // Here the reader answers but the tag operation fails. That is exit code 1, with the result
    // still on the output and the reason on standard error, unlike the exit code 3 of a reader
    // that cannot be reached.
    r = RunCli(
        With(reader.Args(), {"--format", "table", "read", "--epc", "0BADC0DE", "--words", "2"}));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("result:"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("Read select error"), std::string::npos) << r.err;
}

TEST(CliVerbs, R2000InfoNamesItsSerialNumber) {
    readersim::IndyReader indy;
    indy.SetSerialNumber("R2K-TEST-17");
    readersim::PtyLine line(indy);
    const CliResult r = RunCli({"--device", line.path(), "--chip", "r2000", "info"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const json info = json::parse(r.out);
    EXPECT_EQ(info["serial"], "R2K-TEST-17");
    EXPECT_TRUE(info["rf_power_dbm"].is_null());
}

TEST(CliFailures, UnreachableReadersExitThreeWithTheReason) {
    // A pseudo-terminal nobody answers on.
    int master = -1, slave = -1;
    // openpty puts the path of the terminal here, and the program opens it as its device. Nothing
    // reads from or writes to the master, so the program gets no answer and runs into its
    // time-out.
    char silent[64] = {};
    ASSERT_EQ(::openpty(&master, &slave, silent, nullptr, nullptr), 0);
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::string> env;
        const char* says;
    };
    // Each case fails at another step: the device is missing, the COM number is mapped by the
    // environment to a missing device, the connection is refused, the reader stays silent, or no
    // reader dials in. --listen-wait keeps the last one to half a second.
    const std::vector<Case> cases = {
        {"missing device", {"--device", "/dev/ttyQUORVAN9", "info"}, {}, "no such device"},
        {"nothing behind the COM number",
         {"--port", "COM17", "info"},
         {"KESTAVI_COM17=/dev/ttyQUORVAN9"},
         "no serial device behind COM17"},
        {"refused",
         {"--tcp", "127.0.0.1:" + std::to_string(quorvan::testing::ClosedLoopbackPort()), "info"},
         {},
         "refused"},
        {"silent reader", {"--device", silent, "inventory"}, {}, "time-out"},
        {"nobody dials the service",
         {"--listen", "127.0.0.1:" + std::to_string(quorvan::testing::ClosedLoopbackPort()),
          "--listen-wait", "0.5", "inventory"},
         {},
         "time-out"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CliResult r = RunCli(c.args, c.env);
        EXPECT_EQ(r.exitCode, 3) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    ::close(master);
    ::close(slave);
}

TEST(CliFailures, PermissionDeniedGivesTheDialoutHint) {
    // 127: the program or its library could not be loaded, e.g. a checkout in a folder only its
    // owner may enter (mktemp -d makes such folders).
    if (RunCli({"--help"}, {}, /*dropRights=*/true).exitCode == 127)
        GTEST_SKIP() << "the unprivileged user cannot reach " << QUORVAN_CLI_PATH;
    TempDir dir;
    ::chmod(dir.path().c_str(), 0755);
    // mkdtemp makes a folder for its owner only, so it was opened to all above: uid 65534 must get
    // as far as the file, and the file's own mode 0600 is then what refuses it.
    const std::string device = dir.path() + "/ttyLOCKED";
    std::ofstream(device) << "";
    ::chmod(device.c_str(), 0600);
    const CliResult r = RunCli({"--device", device, "info"}, {}, /*dropRights=*/true);
    EXPECT_EQ(r.exitCode, 3) << r.err;
    EXPECT_NE(r.err.find("permission denied"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("usermod -aG dialout"), std::string::npos) << r.err;
}

TEST(CliFailures, BadArgumentsExitTwoWithNothingOnTheOutput) {
    // No reader is set up, since the port number is turned down before one is needed. A wrong
    // argument gives exit code 2, apart from the 3 of an unreachable reader.
    const CliResult r = RunCli({"--port", "COM99", "inventory"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("COM1 to COM19"), std::string::npos) << r.err;
}

// Whether something listens on the 127.0.0.1 port, as the kernel's table says.
bool Listening(uint16_t port) {
    // Reads the table instead of connecting, because a connection would be taken for the reader
    // the program is waiting for.
    std::ifstream table("/proc/net/tcp");
    std::string line;
    char wanted[16];
    std::snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        // State 0A is a listening socket. Connections on the same port have other states and do
        // not count. The table's heading line passes through the same split and matches nothing.
        if (local == wanted && state == "0A") return true;
    }
    return false;
}

// A stop asked while the service waits for a reader to dial is a stop, not a reader out of reach:
// inventory ends as a stopped scan does, another verb as the signal ends a program.
TEST(CliFailures, SignalWhileTheServiceWaitsEndsLikeAStop) {
    for (const std::string verb : {"inventory", "info"}) {
        SCOPED_TRACE(verb);
        const uint16_t port = quorvan::testing::ClosedLoopbackPort();
        CliProcess cli({"--listen", "127.0.0.1:" + std::to_string(port), verb});
        ASSERT_TRUE(cli.WaitFor([&] { return Listening(port); }, 20s)) << cli.err();
        cli.Signal(SIGTERM);
        const CliResult r = cli.Finish(20s);
        // For info the program has to exit by itself with 128 + 15 = 143, the code a shell reports
        // for SIGTERM. If the signal killed it outright, exitCode would be -1.
        EXPECT_EQ(r.exitCode, verb == "inventory" ? 0 : 128 + SIGTERM) << r.err;
        EXPECT_EQ(r.err.find("cannot reach"), std::string::npos) << r.err;
        if (verb == "inventory") {
            EXPECT_NE(r.err.find("0 reads"), std::string::npos) << r.err;
        }
    }
}

TEST(CliFailures, LinkLostMidScanExitsFour) {
    SimulatedReader reader(Link::kTcpAs3992);
    CliProcess cli(With(reader.Args(), {"inventory"}));
    // Lines on the output prove that the scan runs, so the drop that follows is a link lost and
    // not a reader that could not be reached.
    ASSERT_TRUE(cli.WaitFor([&] { return cli.OutLines() >= 10; }, 20s)) << cli.err();
    reader.tcp()->Drop();
    const CliResult r = cli.Finish(30s);
    EXPECT_EQ(r.exitCode, 4) << r.err;
    EXPECT_NE(r.err.find("was lost"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.back(), '\n');
}

TEST(CliFailures, ReconnectCarriesOnAfterALostLink) {
    SimulatedReader reader(Link::kTcpAs3992);
    CliProcess cli(With(reader.Args(), {"--reconnect", "inventory"}));
    ASSERT_TRUE(cli.WaitFor([&] { return cli.OutLines() >= 10; }, 20s)) << cli.err();
    reader.tcp()->Drop();
    ASSERT_TRUE(cli.WaitFor([&] { return cli.err().find("is back") != std::string::npos; }, 30s))
        << cli.err();
    // Counted after the message that the link is back, so the ten further lines asked for next
    // show that the scan goes on.
    const size_t before = cli.OutLines();
    ASSERT_TRUE(cli.WaitFor([&] { return cli.OutLines() >= before + 10; }, 20s)) << cli.err();
    cli.Signal(SIGINT);
    const CliResult r = cli.Finish(20s);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("reconnecting"), std::string::npos) << r.err;
}

TEST(CliLinks, ServiceTakesTheReaderThatDials) {
    readersim::As3992Reader sim(readersim::TagPopulation::Demo(5));
    sim.SetTcpReports(true);
    sim.SetTagsPerReport(1);
    sim.SetReportPeriod(2ms);
    const uint16_t port = quorvan::testing::ClosedLoopbackPort();
    CliProcess cli({"--listen", "127.0.0.1:" + std::to_string(port), "inventory", "--count", "10"});
    std::unique_ptr<readersim::TcpLine> line;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!line && std::chrono::steady_clock::now() < deadline) {
        // The program needs a moment before it listens, and until then Dial throws. It is tried
        // again every 50 ms for up to 20 seconds, and line stays null if no try succeeds.
        try {
            line = readersim::TcpLine::Dial(sim, port);
        } catch (const std::runtime_error&) {
            std::this_thread::sleep_for(50ms);
        }
    }
    ASSERT_TRUE(line);
    const CliResult r = cli.Finish(30s);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const auto lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 10u);
    // A reader that dialled in is named after the port of the service, not after its own address.
    EXPECT_EQ(json::parse(lines[0])["reader"], "service-" + std::to_string(port));
}

TEST(CliLinks, DemoReadersInsideTheProgram) {
    // The program brings its own readers here, so no simulation is set up and no link is named;
    // the first read comes from the one called COM1.
    const CliResult r = RunCli({"--demo", "inventory", "--count", "5"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Lines(r.out).size(), 5u);
    EXPECT_EQ(json::parse(Lines(r.out)[0])["reader"], "COM1");
}

}  // namespace
}  // namespace quorvan::cli::test
