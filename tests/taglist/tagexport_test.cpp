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

class TempFolder {
  public:
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "quorvan-export-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~TempFolder() {
        std::error_code ignored;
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
    std::vector<std::vector<std::string>> records(1);
    std::string field;
    bool quoted = false, wasQuoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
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
    setenv("TZ", "Asia/Shanghai", 1);
    tzset();
    EXPECT_EQ(IsoLocalTime(1'700'000'000'123), "2023-11-15T06:13:20.123+08:00");
    setenv("TZ", "America/St_Johns", 1);  // a half-hour offset west of UTC
    tzset();
    EXPECT_EQ(IsoLocalTime(1'700'000'000'005), "2023-11-14T18:43:20.005-03:30");
    setenv("TZ", "UTC", 1);
    tzset();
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
    EXPECT_EQ(records[1], (std::vector<std::string>{"2", "30-00-E2-01", "E201", "51", "", "7",
                                                    "2023-11-14T22:13:20.000+00:00",
                                                    "2023-11-14T22:13:21.500+00:00"}));
    EXPECT_EQ(records[2][2], "") << "no EPC after a PC word alone";
    EXPECT_EQ(records[2][3], "") << "no signal was ever read";
    EXPECT_EQ(records[2][4], "145");
    unsetenv("TZ");
    tzset();
}

TEST(WriteFileReplacing, WritesAndReplacesWholeFiles) {
    TempFolder folder;
    const std::string path = folder / "tags.csv";
    std::string error;
    ASSERT_TRUE(WriteFileReplacing(path, "first\r\n", &error)) << error;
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
    EXPECT_TRUE(fs::is_directory(folder / "a folder"));
}

// A folder the user may not write to: the old file stays as it was. Root writes anywhere, so
// the writer runs in a child that has dropped to an unprivileged user.
TEST(WriteFileReplacing, ReadOnlyFolderKeepsTheOldFile) {
    TempFolder folder;
    const std::string path = folder / "tags.csv";
    { std::ofstream(path) << "old"; }
    fs::permissions(folder.path(), fs::perms::owner_all | fs::perms::group_read |
                                       fs::perms::group_exec | fs::perms::others_read |
                                       fs::perms::others_exec);
    fs::permissions(path, fs::perms::all);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        constexpr uid_t kNobody = 65534;
        if (getuid() == 0 && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(3);
        std::string error;
        const bool written = WriteFileReplacing(path, "new", &error);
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
