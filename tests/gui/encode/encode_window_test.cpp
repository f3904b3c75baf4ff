// The Encode Tags window on Qt's offscreen platform against the simulated R2000's field: a short
// SGTIN job with a pair refused in between, the counts and the list of the last attempts.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>

#include "drivers/uhf.h"
#include "gui/encode/encodewindow.h"
#include "language/language.h"
#include "readersim/indy_reader.h"
#include "readersim/pty_line.h"

namespace quorvan {
namespace {

using readersim::TagPopulation;

// Runs a CEncodeWindow against a simulated reader: tags placed in reader_ are reached over the
// pseudo-terminal line_ by driver_, which the window gets through state_. A test fills in the
// form, starts a job, places tags and waits for the outcome in the window's stepped signals before
// it reads the labels and the list. The driver is the shared one from Drivers(), so SetUp connects
// it and TearDown disconnects it around each test.
class EncodeWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The 42 in the name matches info.portNumber below, which is how Connect reaches the
        // simulated line. The last argument overwrites the path an earlier test left, as each
        // fixture has a line of its own.
        setenv("KESTAVI_COM42", line_.path().c_str(), 1);
        driver_.SetChipType(kChipR2000);
        driver_.SetLinkType(kLinkCom);
        ReaderInfo info{};
        info.portNumber = 42;
        info.baudRate = 115200;
        // A failed ASSERT in SetUp skips the test body, so no window is run on an unconnected
        // driver; TearDown still runs.
        ASSERT_EQ(driver_.Connect(&info), 1);
        state_.Driver = &driver_;
    }
    // Must come before the members go: driver_ outlives the fixture, while line_ and reader_ do
    // not.
    void TearDown() override { driver_.Disconnect(nullptr); }

    // The first EPC these values give is 3074257BF7194E4000001A85: its tail 1A85 is serial 6789 in
    // hexadecimal, and the second tag gets 1A86. The name keeps the job and log files of several
    // windows apart in folder_.
    void Fill(CEncodeWindow& window, const QString& name) {
        window.SgtinChoice()->setChecked(true);
        window.Filter()->setValue(3);
        window.CompanyPrefix()->setText("0614141");
        window.ItemReference()->setText("812345");
        window.FirstSerial()->setText("6789");
        window.Count()->setValue(2);
        window.JobPath()->setText(folder_.filePath(name + ".job"));
        window.LogPath()->setText(folder_.filePath(name + ".csv"));
    }
    // Returns what the population's Place gave for each tag, which Remove needs to take the same
    // tags out again.
    std::vector<size_t> Place(size_t count) {
        std::vector<size_t> placed;
        for (size_t i = 0; i < count; ++i)
            placed.push_back(reader_.WithTags([&](TagPopulation& f) {
                return f.Place(readersim::MakeFactoryTag(3, serial_++));
            }));
        return placed;
    }
    void Remove(const std::vector<size_t>& tags) {
        reader_.WithTags([&](TagPopulation& f) {
            for (size_t t : tags)
                f.Remove(t);
            return 0;
        });
    }
    // Places the tags, waits for the outcome, takes them away again.
    void Present(CEncodeWindow& window, size_t count, StepOutcome expected) {
        // Made before the tags are placed, so that no step is missed, and anew for each call, so
        // that an earlier kEncoded cannot pass for this one.
        QSignalSpy steps(&window, &CEncodeWindow::stepped);
        const auto tags = Place(count);
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                // The macro calls this again at each try while events run. It looks through all
                // steps so far, because the expected one need not be the last.
                for (const auto& args : steps)
                    if (args[0].toInt() == static_cast<int>(expected)) return true;
                return false;
            }(),
            10000);
        // A tag left in the field would turn the next single tag into a pair.
        Remove(tags);
    }
    // A job of two tags with a pair refused between them.
    void RunJob(CEncodeWindow& window) {
        QSignalSpy ended(&window, &CEncodeWindow::jobEnded);
        ASSERT_TRUE(window.StartJob()) << window.Status()->text().toStdString();
        Present(window, 1, StepOutcome::kEncoded);
        Present(window, 2, StepOutcome::kTwoTags);
        Present(window, 1, StepOutcome::kEncoded);
        // The job ends by itself once the two tags of Count are encoded; the refused pair does not
        // use up either of them.
        QTRY_VERIFY_WITH_TIMEOUT(ended.count() == 1, 10000);
    }

    // Declared before line_, which is built on it and is destroyed first.
    readersim::IndyReader reader_{TagPopulation()};
    readersim::PtyLine line_{reader_};
    R2000_COM& driver_ = Drivers().r2000Com;
    MainWindowState state_;
    QTemporaryDir folder_;
    // Counts up with every tag made, so the tags of one test differ; a new fixture starts again at
    // 0.
    size_t serial_ = 0;
};

TEST_F(EncodeWindowTest, ASmallJobCountsAndListsItsAttempts) {
    CEncodeWindow window(state_);
    window.show();
    Fill(window, "job");
    RunJob(window);
    EXPECT_FALSE(window.Running());
    EXPECT_NE(window.Counts()->text().indexOf("Done 2"), -1)
        << window.Counts()->text().toStdString();
    EXPECT_NE(window.Counts()->text().indexOf("Left 0"), -1);
    // Newest first: row 0 is the second tag with serial 6790 (1A86), row 1 the pair, row 2 the
    // first tag with 6789 (1A85). The pair has a row but took no serial.
    ASSERT_EQ(window.Recent()->rowCount(), 3);
    EXPECT_EQ(window.Recent()->item(0, 3)->text(), "3074257BF7194E4000001A86");
    EXPECT_EQ(window.Recent()->item(0, 4)->text(), "encoded");
    EXPECT_EQ(window.Recent()->item(1, 4)->text(), "two tags");
    EXPECT_EQ(window.Recent()->item(2, 3)->text(), "3074257BF7194E4000001A85");
}

TEST_F(EncodeWindowTest, APermanentLockIsAskedForAndCanBeDeclined) {
    CEncodeWindow window(state_);
    Fill(window, "locked");
    window.LockChoice()->setCurrentIndex(2);
    int asked = 0;
    // The comma expression counts the question and then answers false, which declines the lock.
    window.SetConfirmPermanent([&] { return ++asked, false; });
    EXPECT_FALSE(window.StartJob());
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(window.Running());
    // The question has to come before the job file is written, or a declined job would leave one
    // behind.
    EXPECT_FALSE(QFile::exists(folder_.filePath("locked.job"))) << "no job begun";
}

// Waits until the window reports the outcome.
bool Reports(QSignalSpy& steps, StepOutcome outcome) {
    // Looks once through the steps recorded so far; the waiting is done by the QTRY macro around
    // the call.
    return [&] {
        for (const auto& args : steps)
            if (args[0].toInt() == static_cast<int>(outcome)) return true;
        return false;
    }();
}

// A tag lifted right after its write leaves the job waiting; "Give up on that tag" marks its EPC
// uncertain, the job goes on with the next EPC and lists the uncertain one at the end.
TEST_F(EncodeWindowTest, ALostTagIsGivenUpAndTheJobGoesOn) {
    CEncodeWindow window(state_);
    Fill(window, "lost");
    QSignalSpy steps(&window, &CEncodeWindow::stepped);
    QSignalSpy ended(&window, &CEncodeWindow::jobEnded);
    ASSERT_TRUE(window.StartJob());
    EXPECT_FALSE(window.GiveUpButton()->isEnabled());
    readersim::Tag lifted = readersim::MakeFactoryTag(3, serial_++);
    // The simulated tag goes away once its EPC is written, so the window cannot confirm the write.
    lifted.liftedAfterEpcWrite = true;
    reader_.WithTags([&](TagPopulation& f) { return f.Place(lifted); });
    // Wait for this first: a click on a disabled button does nothing.
    QTRY_VERIFY_WITH_TIMEOUT(window.GiveUpButton()->isEnabled(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(window.Status()->text().indexOf("give up") != -1, 10000);
    window.GiveUpButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(Reports(steps, StepOutcome::kGivenUp), 10000);
    EXPECT_FALSE(window.GiveUpButton()->isEnabled());
    EXPECT_EQ(window.Recent()->item(0, 3)->text(), "3074257BF7194E4000001A85");
    EXPECT_EQ(window.Recent()->item(0, 4)->text(), "uncertain: check before reuse");
    // One more tag ends the job of two, so the EPC given up counts as used: this tag gets 1A86,
    // not 1A85 again.
    Present(window, 1, StepOutcome::kEncoded);
    QTRY_VERIFY_WITH_TIMEOUT(ended.count() == 1, 10000);
    EXPECT_EQ(window.Recent()->item(0, 3)->text(), "3074257BF7194E4000001A86");
    EXPECT_NE(window.Status()->text().indexOf("3074257BF7194E4000001A85"), -1)
        << window.Status()->text().toStdString();
}

// After a lock that failed, the tag left lying there still reads "lock failed".
TEST_F(EncodeWindowTest, ATagHeldAfterAFailedLockReadsLockFailed) {
    CEncodeWindow window(state_);
    Fill(window, "lockfail");
    window.Password()->setText("12-34-56-78");
    window.LockChoice()->setCurrentIndex(1);
    QSignalSpy steps(&window, &CEncodeWindow::stepped);
    ASSERT_TRUE(window.StartJob());
    readersim::Tag open = readersim::MakeFactoryTag(3, serial_++);
    // The EPC can be written but its memory can no longer be locked, so the encoding succeeds and
    // only the lock fails.
    open.locks[readersim::kEpcMemory] = readersim::kAlwaysAccessible;  // permanently unlocked
    reader_.WithTags([&](TagPopulation& f) { return f.Place(open); });
    QTRY_VERIFY_WITH_TIMEOUT(Reports(steps, StepOutcome::kHeld), 10000);
    // The status shows the latest step, so kHeld must also be the last one before the text is
    // read. The list is not empty here, since the wait above found a step.
    QTRY_VERIFY_WITH_TIMEOUT(steps.last()[0].toInt() == static_cast<int>(StepOutcome::kHeld),
                             10000);
    EXPECT_NE(window.Status()->text().indexOf("lock failed"), -1)
        << window.Status()->text().toStdString();
    // Only one of the two tags was presented, so the job would not end by itself.
    window.StopJob();
}

TEST_F(EncodeWindowTest, TwoTagsWithTheSameEpcAreRefusedWithTheReason) {
    CEncodeWindow window(state_);
    Fill(window, "same");
    QSignalSpy steps(&window, &CEncodeWindow::stepped);
    ASSERT_TRUE(window.StartJob());
    reader_.WithTags([&](TagPopulation& f) {
        // The argument true gives both tags the same EPC despite their different serials; without
        // it a pair is reported as kTwoTags.
        f.Place(readersim::MakeFactoryTag(3, serial_++, true));
        return f.Place(readersim::MakeFactoryTag(3, serial_++, true));
    });
    QTRY_VERIFY_WITH_TIMEOUT(Reports(steps, StepOutcome::kSameEpc), 10000);
    EXPECT_EQ(window.Status()->text(), "Two tags with the same EPC: encode them one at a time.");
    EXPECT_EQ(window.Recent()->item(0, 4)->text(),
              "two tags with the same EPC: encode them one at a time");
    window.StopJob();
}

// Each lock choice says what it protects, the password's part included when there is one.
TEST_F(EncodeWindowTest, EachLockChoiceSaysWhatItProtects) {
    CEncodeWindow window(state_);
    QStringList notes;
    // The notes are collected at index 3 * password + choice: 0 to 2 without a password, 3 to 5
    // with one. So notes[4] is choice 1 with a password; a change to either loop shifts the
    // indexes below.
    for (const char* password : {"", "12-34-56-78"}) {
        window.Password()->setText(password);
        for (int choice = 0; choice < 3; ++choice) {
            window.LockChoice()->setCurrentIndex(choice);
            notes << window.LockNote()->text();
        }
    }
    EXPECT_NE(notes[1].indexOf("only with the access password"), -1) << notes[1].toStdString();
    EXPECT_NE(notes[4].indexOf("password can be read or changed only with itself"), -1);
    EXPECT_NE(notes[5].indexOf("never"), -1);
    EXPECT_EQ(notes[2].indexOf("password"), -1) << "no password, none to protect";
    EXPECT_NE(notes[3].indexOf("anyone"), -1);
}

TEST_F(EncodeWindowTest, Screenshots) {
    const char* shots = std::getenv("QUORVAN_SHOTS");
    if (shots == nullptr || *shots == '\0') GTEST_SKIP() << "QUORVAN_SHOTS names no folder";
    ASSERT_TRUE(QDir().mkpath(shots));
    for (const auto& [name, suffix] : {std::pair{"English", "en"}, std::pair{"中 文", "zh"}}) {
        AppLanguage().LoadLanguage(name);
        CEncodeWindow window(state_);
        window.show();
        Fill(window, suffix);
        // A finished job fills the counts and the list for the picture.
        RunJob(window);
        EXPECT_TRUE(window.grab().save(QString(shots) + "/encode_" + suffix + ".png"));
    }
    // The language belongs to the whole application, and other tests here compare English texts.
    AppLanguage().LoadLanguage("English");
}

}  // namespace
}  // namespace quorvan
