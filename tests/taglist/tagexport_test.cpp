// The CSV export: fields, times, a round trip through a parser of the format, and files that
// cannot be written.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "taglist/export.h"

namespace quorvan {
namespace {

namespace fs = std::filesystem;

// Checks the CSV export from single fields up to files on disk. Whole lists go through ParseCsv,
// which undoes the quoting, and where needed through ReadBack, which undoes the text mark. The
// file tests call WriteFileReplacing inside a TempFolder of their own, then look at the content,
// mode, links or leftovers. Tests that set TZ change it for the whole process and unset it at
// their end.
class TempFolder {
  public:
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "quorvan-export-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~TempFolder() {
        std::error_code ignored;
        // Removing entries needs write and search permission on their folder, so the owner gets
        // both back first. The error_code overloads keep the destructor from throwing.
        fs::permissions(path_, fs::perms::owner_all, ignored);
        fs::remove_all(path_, ignored);
    }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A reader of RFC 4180 as a spreadsheet program would read it.
std::vector<std::vector<std::string>> ParseCsv(const std::string& text) {
    // One record is open from the start and each line feed opens the next, so "a,b\r\n" ends as
    // {a, b} and an empty record, which is dropped at the end.
    std::vector<std::vector<std::string>> records(1);
    std::string field;
    // wasQuoted outlives the closing quote: a final "" without a line end leaves the field empty,
    // and only this flag shows that a field was begun.
    bool quoted = false, wasQuoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            // Inside quotes a doubled quote is one literal quote, so both characters are consumed.
            // In "say ""hi""" the last three quotes are such a pair and then the closing quote.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            EXPECT_TRUE(field.empty()) << "a quote inside an unquoted field";
            quoted = wasQuoted = true;
        } else if (c == ',') {
            records.back().push_back(std::exchange(field, {}));
            wasQuoted = false;
        } else if (c == '\r') {
            // For a CR at the very end, text[i + 1] is the string's terminating null, so the check
            // fails without reading outside the string.
            EXPECT_EQ(text[i + 1], '\n') << "lines end in CR LF";
        } else if (c == '\n') {
            records.back().push_back(std::exchange(field, {}));
            records.emplace_back();
            wasQuoted = false;
        } else {
            field += c;
        }
    }
    EXPECT_TRUE(field.empty() && !wasQuoted) << "the last line ends in CR LF";
    records.pop_back();
    return records;
}

// How the README says to read a field back: one leading apostrophe is dropped.
std::string ReadBack(const std::string& field) {
    return !field.empty() && field.front() == '\'' ? field.substr(1) : field;
}

// A comma, a quote, a line feed or a carriage return makes the field quoted, and inner quotes are
// doubled. Other text, including an empty field and Chinese, passes unchanged.
TEST(CsvField, QuotesOnlyWhatNeedsIt) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"plain", "plain"},
        {"", ""},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"cr\r", "\"cr\r\""},
        {"标签ID", "标签ID"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CsvField(c.in), c.out) << c.in;
}

TEST(IsoLocalTime, LocalTimeWithItsOffset) {
    // 1,700,000,000 seconds is 22:13:20 UTC on 14 November, so eight hours ahead the date changes
    // too. tzset makes the C library take up the new TZ.
    setenv("TZ", "Asia/Shanghai", 1);
    tzset();
    EXPECT_EQ(IsoLocalTime(1'700'000'000'123), "2023-11-15T06:13:20.123+08:00");
    setenv("TZ", "America/St_Johns", 1);  // a half-hour offset west of UTC
    tzset();
    // The 5 milliseconds must be padded to three digits, or .005 would read as .5.
    EXPECT_EQ(IsoLocalTime(1'700'000'000'005), "2023-11-14T18:43:20.005-03:30");
    setenv("TZ", "UTC", 1);
    tzset();
    // One millisecond before the epoch belongs to the previous second: -1 is second -1 plus 999
    // ms, where division rounding toward zero would give second 0 and -1 ms.
    EXPECT_EQ(IsoLocalTime(-1), "1969-12-31T23:59:59.999+00:00");
    unsetenv("TZ");
    tzset();
}

TEST(TagListCsv, RoundTripWithQuotesCommasAndChineseHeadings) {
    setenv("TZ", "UTC", 1);
    tzset();
    const std::vector<std::string> headings = {"序号",         "标签ID",   "EPC",
                                               "信号强度",     "反射功率", "接收次数, 合计",
                                               "首次\"读取\"", "最后读取"};
    // The first tag has a signal but no reflected power, the second the reverse, so each empty
    // cell shows that a missing value is not written as 0.
    TagSnapshot a;
    a.number = 2;
    a.tagId = "30-00-E2-01";
    a.epcHex = "E201";
    a.record.rssi = 51;
    a.record.readCount = 7;
    a.record.firstSeenMs = 1'700'000'000'000;
    a.record.lastSeenMs = 1'700'000'001'500;
    TagSnapshot b;
    b.number = 1;
    b.tagId = "34-00";
    b.record.reflected = 145;
    b.record.readCount = 1;
    const std::string csv = TagListCsv(headings, {a, b});
    const auto records = ParseCsv(csv);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0], headings);
    // ParseCsv undoes only the quoting, so the apostrophes before the tag ID and the EPC are still
    // there, while the signal and the count have none.
    EXPECT_EQ(records[1], (std::vector<std::string>{"2", "'30-00-E2-01", "'E201", "51", "", "7",
                                                    "2023-11-14T22:13:20.000+00:00",
                                                    "2023-11-14T22:13:21.500+00:00"}));
    EXPECT_EQ(records[2][2], "") << "no EPC after a PC word alone";
    EXPECT_EQ(records[2][3], "") << "no signal was ever read";
    EXPECT_EQ(records[2][4], "145");
    unsetenv("TZ");
    tzset();
}

// A spreadsheet opening the file takes a cell starting with =, +, - or @ for a formula and an
// EPC such as 1E10 or 0001234 for a number. Those cells carry the leading apostrophe that marks
// text, and dropping one leading apostrophe gives every field back as it was.
TEST(TagListCsv, CellsASpreadsheetWouldEvaluateAreMarkedAsText) {
    // Only the first character counts, so "a=b" stays as it is. "'quoted" gets a second
    // apostrophe, since dropping one on reading would otherwise lose its own.
    const std::vector<std::string> headings = {"NO",  "=HYPERLINK(\"x\")", "+1",  "-2",
                                               "@A1", "'quoted",           "a=b", ""};
    const std::vector<std::string> written = {"NO",   "'=HYPERLINK(\"x\")", "'+1", "'-2",
                                              "'@A1", "''quoted",           "a=b", ""};
    const struct {
        const char* tagId;
        const char* epc;
    } tags[] = {{"30-00-1E-10", "1E10"},
                {"30-00-00-00-12-34", "00001234"},
                {"34-00-12-E5", "12E5"},
                {"30-00", ""}};
    std::vector<TagSnapshot> snapshots;
    for (const auto& t : tags) {
        TagSnapshot tag;
        // Numbering from 1 makes record i + 1 hold number i + 1, as record 0 is the headings.
        tag.number = static_cast<uint32_t>(snapshots.size() + 1);
        tag.tagId = t.tagId;
        tag.epcHex = t.epc;
        snapshots.push_back(tag);
    }
    const auto records = ParseCsv(TagListCsv(headings, snapshots));
    ASSERT_EQ(records.size(), 1 + std::size(tags));
    EXPECT_EQ(records[0], written);
    std::vector<std::string> readBack;
    for (const std::string& field : records[0])
        readBack.push_back(ReadBack(field));
    EXPECT_EQ(readBack, headings);
    for (size_t i = 0; i < std::size(tags); ++i) {
        SCOPED_TRACE(tags[i].tagId);
        EXPECT_EQ(records[i + 1][1], std::string("'") + tags[i].tagId);
        EXPECT_EQ(ReadBack(records[i + 1][1]), tags[i].tagId);
        EXPECT_EQ(ReadBack(records[i + 1][2]), tags[i].epc);
        EXPECT_EQ(records[i + 1][0], std::to_string(i + 1)) << "numbers stay numbers";
    }
    EXPECT_EQ(records[4][2], "") << "no EPC is an empty cell";
}

TEST(WriteFileReplacing, WritesAndReplacesWholeFiles) {
    TempFolder folder;
    const std::string path = folder / "tags.csv";
    std::string error;
    ASSERT_TRUE(WriteFileReplacing(path, "first\r\n", &error)) << error;
    // The first call creates the file; this one has to replace it, leaving no trace of the first
    // text.
    ASSERT_TRUE(WriteFileReplacing(path, "second\r\n", &error)) << error;
    EXPECT_EQ(ReadAll(path), "second\r\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1)
        << "no temporary file is left behind";
    const auto mode = fs::status(path).permissions();
    EXPECT_NE(mode & fs::perms::owner_write, fs::perms::none);
}

TEST(WriteFileReplacing, ReportsAFileItCannotWrite) {
    TempFolder folder;
    fs::create_directory(folder / "a folder");
    const struct {
        const char* name;
        // The path is a std::string because the folder's operator/ returns a temporary, whose
        // characters a const char* would outlive.
        std::string path;
    } cases[] = {
        {"missing folder", folder / "missing/tags.csv"},
        {"a folder in the way", folder / "a folder"},
        {"no file name", folder.path().string() + "/"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(WriteFileReplacing(c.path, "x", &error)) << c.name;
        EXPECT_NE(error.find(c.path), std::string::npos) << c.name << ": " << error;
    }
    // The failed write must not have replaced the folder that bore the target's name.
    EXPECT_TRUE(fs::is_directory(folder / "a folder"));
}

// Replacing a file keeps its mode: a private file stays private.
TEST(WriteFileReplacing, ReplacedFileKeepsItsMode) {
    TempFolder folder;
    // The modes are 0600 and 0666. Under a umask of 022 a newly created file cannot come out as
    // 0666, so the second case passes only if the mode is set explicitly.
    for (const fs::perms mode :
         {fs::perms::owner_read | fs::perms::owner_write,
          fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
              fs::perms::group_write | fs::perms::others_read | fs::perms::others_write}) {
        const std::string path = folder / "tags.csv";
        { std::ofstream(path) << "old"; }
        fs::permissions(path, mode);
        std::string error;
        ASSERT_TRUE(WriteFileReplacing(path, "new", &error)) << error;
        EXPECT_EQ(ReadAll(path), "new");
        EXPECT_EQ(fs::status(path).permissions(), mode);
    }
}

// A symbolic link stays a link and its target gets the text, wherever the target lies (a
// relative target is taken from the link's folder); a link to no file yet creates the file.
TEST(WriteFileReplacing, WritesThroughSymbolicLinks) {
    TempFolder folder;
    fs::create_directory(folder / "real");
    const std::string target = folder / "real/tags.csv";
    { std::ofstream(target) << "old"; }
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
    fs::create_symlink("real/tags.csv", folder / "relative.csv");
    // This link leads to relative.csv, which leads to real/tags.csv, so the writer has to follow
    // more than one step.
    fs::create_symlink(folder / "relative.csv", folder / "chain.csv");
    fs::create_symlink(folder / "real/new.csv", folder / "dangling.csv");
    std::string error;
    ASSERT_TRUE(WriteFileReplacing(folder / "chain.csv", "through two links", &error)) << error;
    EXPECT_TRUE(fs::is_symlink(folder / "chain.csv"));
    EXPECT_TRUE(fs::is_symlink(folder / "relative.csv"));
    EXPECT_EQ(ReadAll(target), "through two links");
    EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_TRUE(WriteFileReplacing(folder / "dangling.csv", "created", &error)) << error;
    EXPECT_TRUE(fs::is_symlink(folder / "dangling.csv"));
    EXPECT_EQ(ReadAll(folder / "real/new.csv"), "created");
    // The two entries are tags.csv and new.csv; a temporary file left beside the targets would be
    // a third.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder / "real"), fs::directory_iterator()), 2)
        << "no temporary file is left behind";

    // The two links point at each other, so following them never reaches a file and the write has
    // to fail.
    fs::create_symlink(folder / "loop-b", folder / "loop-a");
    fs::create_symlink(folder / "loop-a", folder / "loop-b");
    EXPECT_FALSE(WriteFileReplacing(folder / "loop-a", "x", &error));
    EXPECT_NE(error.find("loop-a"), std::string::npos) << error;
}

// A name of 249 bytes is legal (the limit is 255); the temporary name must not depend on it.
TEST(WriteFileReplacing, LongestNamesWork) {
    TempFolder folder;
    for (const size_t length : {249, 255}) {
        // 245 letters and ".csv" make 249 bytes, 251 make 255. Adding a suffix to the longer name
        // would exceed the limit.
        const std::string path = folder / (std::string(length - 4, 'n') + ".csv");
        std::string error;
        ASSERT_TRUE(WriteFileReplacing(path, "first", &error)) << length << ": " << error;
        ASSERT_TRUE(WriteFileReplacing(path, "second", &error)) << length << ": " << error;
        EXPECT_EQ(ReadAll(path), "second");
    }
}

// A file the user made read-only is refused as writing into it would be, although the folder
// would let the rename replace it. Root writes anyway, so the writer runs in a child that has
// dropped to an unprivileged user.
TEST(WriteFileReplacing, ReadOnlyFileIsRefused) {
    TempFolder folder;
    const std::string path = folder / "tags.csv";
    { std::ofstream(path) << "old"; }
    // Anyone may create and rename files in the folder, so only the file's own mode can be the
    // ground for a refusal.
    fs::permissions(folder.path(), fs::perms::all);
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        constexpr uid_t kNobody = 65534;
        // The group goes first, because a process that has given up root may no longer change it.
        if (getuid() == 0 && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(3);
        std::string error;
        const bool written = WriteFileReplacing(path, "new", &error);
        // _exit ends the child without running destructors; otherwise its copy of folder would
        // delete the directory the parent still examines.
        _exit(written ? 1 : (error == path + ": Permission denied" ? 0 : 2));
    }
    int status = 0;
    waitpid(child, &status, 0);
    // The exit code means something only if the child ended normally, not by a signal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: replaced anyway, 2: another message, 3: no drop";
    EXPECT_EQ(ReadAll(path), "old");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1)
        << "no temporary file is left behind";
}

// A folder the user may not write to: the old file stays as it was. Root writes anywhere, so
// the writer runs in a child that has dropped to an unprivileged user.
TEST(WriteFileReplacing, ReadOnlyFolderKeepsTheOldFile) {
    TempFolder folder;
    const std::string path = folder / "tags.csv";
    { std::ofstream(path) << "old"; }
    // This is mode 0755: users other than the owner can list and enter the folder but not create a
    // temporary file or rename within it.
    fs::permissions(folder.path(), fs::perms::owner_all | fs::perms::group_read |
                                       fs::perms::group_exec | fs::perms::others_read |
                                       fs::perms::others_exec);
    // The file itself is writable by anyone, so a refusal can only come from the folder.
    fs::permissions(path, fs::perms::all);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        constexpr uid_t kNobody = 65534;
        if (getuid() == 0 && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(3);
        std::string error;
        const bool written = WriteFileReplacing(path, "new", &error);
        // Here the reason may stand anywhere in the message, while the read-only file test
        // compares the whole text.
        _exit(written ? 1 : (error.find("Permission denied") != std::string::npos ? 0 : 2));
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: written anyway, 2: another reason, 3: no drop";
    EXPECT_EQ(ReadAll(path), "old");
}

}  // namespace
}  // namespace quorvan
