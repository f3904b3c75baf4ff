// The EPC sources, the job file and the attempt log on real files.
#include <gtest/gtest.h>

#include "encode/attemptlog.h"
#include "encode/epcsource.h"
#include "encode/jobfile.h"
#include "temp_folder.h"

namespace quorvan {
namespace {

// Shows what the reader drops on its way to an EPC: the heading, the text after a comma, an empty
// line, a line starting with #, dashes between digits, lower case and the carriage return of a
// CRLF ending.
TEST(EpcSourceCsv, ReadsOneEpcALine) {
    TempFolder folder;
    // Six lines that give three EPCs. The last has 4 bytes and the others 12, so one list may mix
    // lengths.
    const std::string path = folder.Write("epcs.csv",
                                          "EPC,comment\n"
                                          "3074257BF7194E4000001A85,first\n"
                                          "\n"
                                          "# a note\n"
                                          "30-74-25-7b-f7-19-4e-40-00-00-1a-86\r\n"
                                          "E2001234\n");
    std::string error;
    const auto source = EpcSource::FromCsv(path, &error);
    // The assertion has to stop the test here, because the lines below dereference `source`.
    ASSERT_TRUE(source) << error;
    ASSERT_EQ(source->Count(), 3u);
    EXPECT_EQ(HexText(source->At(0)), "3074257BF7194E4000001A85");
    EXPECT_EQ(HexText(source->At(1)), "3074257BF7194E4000001A86");
    EXPECT_EQ(HexText(source->At(2)), "E2001234");
    // An index one past the last gives empty bytes, so a caller can tell the end of the list
    // without a separate range check.
    EXPECT_TRUE(source->At(3).empty());
}

TEST(EpcSourceCsv, RefusesWhatWouldGoWrongOnATag) {
    struct Case {
        const char* name;
        std::string text;
        const char* error;
    };
    const Case cases[] = {
        {"odd number of digits", "3074257BF7194E4000001A8\n", "line 1"},
        {"not a whole word", "AABBCC\n", "line 1"},
        {"more words than a PC counts", std::string(128, 'A') + "\n", "line 1"},
        {"letters beyond hexadecimal", "E200\nE2G0\n", "line 2"},
        {"the same EPC twice", "E200AAAA\nE200BBBB\ne2-00-aa-aa\n", "repeated"},
        {"nothing at all", "EPC\n\n", "no EPC"},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        // Declared inside the loop, so a message left by one case cannot satisfy the next.
        std::string error;
        EXPECT_FALSE(EpcSource::FromCsv(folder.Write("bad.csv", c.text), &error)) << c.name;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
    }
}

// A list saved with a byte-order mark: the mark is skipped before the first line is judged, so a
// first EPC is not taken for a heading, and a heading still is one.
TEST(EpcSourceCsv, AByteOrderMarkIsNoPartOfTheFirstLine) {
    TempFolder folder;
    std::string error;
    // The mark is a literal of its own because a hex escape takes in every hex digit that follows:
    // joined up, \xBF would swallow 3074 and so on, and in the file below also the E of EPC.
    const auto bare = EpcSource::FromCsv(folder.Write("bare.csv",
                                                      "\xEF\xBB\xBF"
                                                      "3074257BF7194E4000001A85\nE2001234\n"),
                                         &error);
    ASSERT_TRUE(bare) << error;
    ASSERT_EQ(bare->Count(), 2u);
    EXPECT_EQ(HexText(bare->At(0)), "3074257BF7194E4000001A85");
    const auto headed = EpcSource::FromCsv(folder.Write("headed.csv",
                                                        "\xEF\xBB\xBF"
                                                        "EPC\r\nE2001234\r\n"),
                                           &error);
    ASSERT_TRUE(headed) << error;
    // One EPC, not two and not a refusal: the heading behind the mark is still recognised, with
    // its carriage return.
    ASSERT_EQ(headed->Count(), 1u);
    EXPECT_EQ(HexText(headed->At(0)), "E2001234");
}

// A range is refused with the field that is wrong; a count near 2^64 does not wrap the check.
TEST(EpcSourceSgtin, ARangeRefusedNamesItsWrongField) {
    struct Case {
        SgtinFields fields;
        size_t count;
        const char* error;
    };
    // In the first case the last serial is 5 + (SIZE_MAX - 3) - 1, which with a 64-bit size_t
    // wraps to 0 and would pass a plain comparison with the maximum. The next two go one past the
    // end, by the count and by the start itself. Filter 8 does not fit the 3 bits SGTIN-96 gives
    // it. A 7-digit company prefix leaves 6 digits for the item reference, so 81234 is one short.
    const Case cases[] = {
        {{1, "0614141", "812345", 5}, SIZE_MAX - 3, "serial runs past 274877906943"},
        {{1, "0614141", "812345", kSgtin96MaxSerial}, 2, "serial runs past 274877906943"},
        {{1, "0614141", "812345", kSgtin96MaxSerial + 1}, 1, "serial runs past 274877906943"},
        {{8, "0614141", "812345", 1}, 1, "filter"},
        {{1, "06141", "812345", 1}, 1, "company prefix"},
        {{1, "06141A1", "812345", 1}, 1, "company prefix"},
        {{1, "0614141", "81234", 1}, 1, "item reference must be 6 digits"},
        {{1, "0614141", "812345", 1}, 0, "count"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(EpcSource::FromSgtin(c.fields, c.count, &error)) << c.error;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.error << ": " << error;
    }
    std::string error;
    // The largest range that still fits: its two serials are the maximum less one and the maximum.
    const auto last =
        EpcSource::FromSgtin({1, "0614141", "812345", kSgtin96MaxSerial - 1}, 2, &error);
    ASSERT_TRUE(last) << error;
    // IndexOf undoes At, also on the very last serial; an EPC outside the range gives a result
    // that tests false.
    EXPECT_EQ(last->IndexOf(last->At(1)), 1u);
    EXPECT_FALSE(last->IndexOf(Bytes(12, 0)));
}

TEST(EpcSourceSgtin, CountsSerialsUpAndStopsAtTheLast) {
    std::string error;
    const auto source = EpcSource::FromSgtin({3, "0614141", "812345", 6789}, 3, &error);
    ASSERT_TRUE(source) << error;
    // The serial fills the low end of the EPC: 6789 is 1A85 in hexadecimal, and index 2 gives
    // 6791, or 1A87.
    EXPECT_EQ(HexText(source->At(0)), "3074257BF7194E4000001A85");
    EXPECT_EQ(HexText(source->At(2)), "3074257BF7194E4000001A87");
    EXPECT_FALSE(EpcSource::FromSgtin({3, "0614141", "812345", kSgtin96MaxSerial}, 2, &error));
    EXPECT_TRUE(EpcSource::FromSgtin({3, "0614141", "812345", kSgtin96MaxSerial}, 1, &error));
    EXPECT_FALSE(EpcSource::FromSgtin({3, "0614141", "81234", 1}, 2, &error));
}

TEST(JobFile, SavesWholeAndLoadsBack) {
    TempFolder folder;
    const std::string path = folder.File("job");
    EncodeJobState state;
    state.sourceKey = "sgtin 3 0614141 812345 1 20";
    // Loading does not weigh the fields against each other: 7 comes back although only two TIDs
    // are listed.
    state.next = 7;
    state.failed = 2;
    state.tidsDone = {"E2801105AA", "E2801105BB"};
    state.pendingTid = "E2801105CC";
    ASSERT_TRUE(SaveJobState(path, state));
    const auto loaded = LoadJobState(path);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->sourceKey, state.sourceKey);
    EXPECT_EQ(loaded->next, 7u);
    EXPECT_EQ(loaded->failed, 2u);
    EXPECT_EQ(loaded->tidsDone, state.tidsDone);
    EXPECT_EQ(loaded->pendingTid, state.pendingTid);
    // A successful save leaves nothing behind under the .tmp name.
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
}

// The job file keeps what a job waits for, what it gave up on and the log lines it still owes;
// a file of the first version, which has none of them, reads as it did.
TEST(JobFile, KeepsTheUnfinishedTheUncertainAndTheOwedLinesAndReadsTheFirstVersion) {
    TempFolder folder;
    const std::string path = folder.File("job");
    EncodeJobState state;
    state.sourceKey = "sgtin 1 0614141 812345 1 20";
    state.next = 3;
    state.tidsDone = {"E2801105AA", "E2801105BB"};
    // The same TID is also in `tidsDone`, so a tag can be listed as done and still have a stage to
    // finish; loading must keep both entries.
    state.unfinished["E2801105BB"] = {FinishStage::kLock, "30740001", "E2000000"};
    state.uncertain = {{"30740002", "E2801105CC"}};
    // The owed line holds commas, spaces and colons, and must come back character for character.
    state.logLines = {"2026-12-16 18:40:12.345,E2801105CC,,30740002,uncertain: check before reuse"};
    ASSERT_TRUE(SaveJobState(path, state));
    const auto loaded = LoadJobState(path);
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->unfinished.size(), 1u);
    EXPECT_EQ(loaded->unfinished.at("E2801105BB").stage, FinishStage::kLock);
    EXPECT_EQ(loaded->unfinished.at("E2801105BB").epc, "30740001");
    EXPECT_EQ(loaded->unfinished.at("E2801105BB").oldEpc, "E2000000");
    ASSERT_EQ(loaded->uncertain.size(), 1u);
    EXPECT_EQ(loaded->uncertain[0].epc, "30740002");
    EXPECT_EQ(loaded->uncertain[0].tid, "E2801105CC");
    EXPECT_EQ(loaded->logLines, state.logLines);

    // Written out by hand over the same path, so the old layout is tested independently of what
    // SaveJobState writes now.
    folder.Write("job",
                 "quorvan encode job 1\nsource csv 2 1\nnext 1\nfailed 2\npending E28011CC\n"
                 "tid E28011AA\nend\n");
    const auto first = LoadJobState(path);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->next, 1u);
    EXPECT_EQ(first->failed, 2u);
    EXPECT_EQ(first->pendingTid, "E28011CC");
    EXPECT_EQ(first->tidsDone, std::set<std::string>{"E28011AA"});
    EXPECT_TRUE(first->unfinished.empty());
    EXPECT_TRUE(first->uncertain.empty());
}

// A file cut short (as a disk full or a crash of another writer leaves it) is no job at all,
// rather than a job that forgot the tags after the cut.
TEST(JobFile, AFileCutShortIsRefused) {
    TempFolder folder;
    const std::string path = folder.File("job");
    EncodeJobState state;
    state.sourceKey = "csv 2 1";
    state.tidsDone = {"AA", "BB"};
    ASSERT_TRUE(SaveJobState(path, state));
    const std::string whole = ReadText(path);
    // The cut falls where the second TID's entry starts, so the text before it still reads well
    // and only the missing rest gives it away. Were "tid BB" not found, substr would return the
    // whole file, which loads, and the test would fail.
    folder.Write("job", whole.substr(0, whole.find("tid BB")));
    EXPECT_FALSE(LoadJobState(path));
    folder.Write("job", "something else\n");
    EXPECT_FALSE(LoadJobState(path));
}

TEST(AttemptLog, HeadingOnceThenOneLineAnAttempt) {
    TempFolder folder;
    const std::string path = folder.File("log.csv");
    {
        // Each log lives in its own block, so the second one opens a file that already has its
        // heading.
        AttemptLog log(path);
        log.Append({0, "E28011", "E200", "3074", kResultEncoded});
    }
    {
        AttemptLog log(path);
        log.Append({0, "E28012", "E200", "3075", kResultFailed});
    }
    const std::string text = ReadText(path);
    EXPECT_EQ(text.find("time,TID,old EPC,new EPC,result\n"), 0u);
    // The search starts at 1 to step over the heading at 0; a second heading would be found.
    EXPECT_EQ(text.find("time,", 1), std::string::npos);
    // Matching from the comma before the TID leaves the time out of the comparison.
    EXPECT_NE(text.find(",E28011,E200,3074,encoded\n"), std::string::npos);
    EXPECT_NE(text.find(",E28012,E200,3075,failed\n"), std::string::npos);
    AttemptLog log(path);
    // The time is 0 as in the Append above, so the formatted line is identical. It is no longer
    // the last line of the file, yet it is found.
    EXPECT_TRUE(log.EndsWithin(FormatLogLine({0, "E28011", "E200", "3074", kResultEncoded})));
    EXPECT_FALSE(log.EndsWithin(FormatLogLine({0, "E28011", "E200", "3075", kResultEncoded})));
    // The tail of a logged line does not count; only a whole line matches.
    EXPECT_FALSE(log.EndsWithin("E200,3074,encoded"));
}

}  // namespace
}  // namespace quorvan
