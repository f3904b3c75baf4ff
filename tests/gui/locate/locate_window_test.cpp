// The Locate Tag window on Qt's offscreen platform against the simulated AS3992: the meter
// follows the locate tag, closing the window stops the scan, the muted state is remembered.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <cstdlib>

#include "drivers/uhf.h"
#include "gui/locate/locatewindow.h"
#include "gui/locate/signalmeter.h"
#include "language/ini.h"
#include "language/language.h"
#include "readersim/as3992_reader.h"
#include "readersim/pty_line.h"
#include "taglist/taglist.h"

namespace quorvan {
namespace {

using namespace std::chrono_literals;

class LocateWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Points port 41 at the simulator's pseudo terminal. It has to be set before Connect,
        // which opens the port with the same number.
        setenv("KESTAVI_COM41", line_.path().c_str(), 1);
        driver_.SetChipType(kChipAS3992);
        driver_.SetLinkType(kLinkCom);
        ReaderInfo info{};
        info.portNumber = 41;
        info.baudRate = 115200;
        // If this fails, the test body is skipped, but TearDown still runs and calls Disconnect
        // without a connection.
        ASSERT_EQ(driver_.Connect(&info), 1);
        state_.Driver = &driver_;
        // Field appends the locate tag after the demo tags, so the last tag is the one to look
        // for. Its PC and EPC are turned into the text form by which the window is told its tag.
        const auto pcEpc = reader_.WithTags([](auto& f) { return f.tags().back().PcEpc(); });
        tagId_ = QString::fromStdString(TagIdText(pcEpc.data(), static_cast<int>(pcEpc.size())));
    }
    // The driver is shared by the whole process, so a connection left open would reach into the
    // next test.
    void TearDown() override { driver_.Disconnect(nullptr); }

    static readersim::TagPopulation Field() {
        auto field = readersim::TagPopulation::Demo(3);
        field.tags().push_back(readersim::MakeLocateTag(LocateClock::now(), 4000ms));
        return field;
    }

    // The order of these members matters: the line is built on the reader, and members are
    // destroyed in reverse, so the line goes first.
    readersim::As3992Reader reader_{Field()};
    readersim::PtyLine line_{reader_};
    AS3992_COM& driver_ = Drivers().as3992Com;
    MainWindowState state_;
    QString tagId_;
};

TEST_F(LocateWindowTest, TheMeterFollowsTheTagAndClosingStops) {
    // WA_DeleteOnClose makes the window delete itself, so it must come from new. The QPointer
    // turns null at that moment and can still be asked afterwards.
    auto* window = new CLocateWindow(state_, tagId_, {});
    window->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<CLocateWindow> alive(window);
    window->show();
    EXPECT_NE(window->FilterNote()->text().indexOf("select"), -1);
    // Listens before Start, so the first updates are counted too.
    QSignalSpy updates(window, &CLocateWindow::meterUpdated);
    window->Start();
    ASSERT_TRUE(window->Locating());
    QTRY_VERIFY_WITH_TIMEOUT(window->MeterWidget()->ShownLevel() > 0, 3000);
    // The reads reach the drawn meter within the interface's pace; a loose bound for a busy
    // machine.
    QTRY_VERIFY_WITH_TIMEOUT(updates.count() >= 10, 3000);
    for (const auto& args : updates)
        EXPECT_LT(args[0].toLongLong(), 500000);
    window->close();
    // The deletion may still be waiting for the event loop, so both outcomes are valid. The null
    // check must come first, as it guards the call behind it.
    EXPECT_TRUE(alive.isNull() || !alive->Locating());
    // Asks the simulated reader, since the window's own flag would not show a scan that goes on.
    EXPECT_TRUE(reader_.WaitUntilQuiet(2s)) << "closing the window stopped the scan";
}

TEST_F(LocateWindowTest, MutedStateIsRememberedInTheSettingFile) {
    {
        CLocateWindow window(state_, tagId_, {});
        // Unchecking first makes the next line a real change. A box that already started checked
        // would emit nothing on setChecked(true).
        window.MuteBox()->setChecked(false);
        window.MuteBox()->setChecked(true);
    }
    EXPECT_EQ(ReadIniString(AppLanguage().SettingFilePath(), "Setting", "LocateMuted", ""), "1");
    {
        // A new window has only the file to learn the state from. It then clears the box, and the
        // third window must see that too, so both directions are covered.
        CLocateWindow window(state_, tagId_, {});
        EXPECT_TRUE(window.MuteBox()->isChecked());
        window.MuteBox()->setChecked(false);
    }
    CLocateWindow window(state_, tagId_, {});
    EXPECT_FALSE(window.MuteBox()->isChecked());
}

// The main list's scan gives the reader up before the locate scan starts.
TEST_F(LocateWindowTest, StartWaitsForTheMainScanToStop) {
    bool stopped = false;
    int asked = 0;
    // The first hook asks the main scan to stop, the second tells whether it has. It says no three
    // times and yes from the fourth call on, so the window has to keep asking.
    LocateHooks hooks{[&] { stopped = true; }, [&] { return ++asked > 3; }};
    CLocateWindow window(state_, tagId_, hooks);
    window.Start();
    EXPECT_TRUE(stopped);
    EXPECT_FALSE(window.Locating());
    // The macro runs the event loop while it waits, which gives the window the chance to ask again
    // and then start by itself.
    QTRY_VERIFY_WITH_TIMEOUT(window.Locating(), 3000);
    window.Stop();
    EXPECT_FALSE(window.Locating());
}

// The placeholder drivers have no inventory: the window says locate is not supported there,
// rather than promising that every tag answers, and does not start.
TEST_F(LocateWindowTest, ChipsWithoutAnInventoryCannotLocate) {
    const struct {
        UHF* driver;
        int32_t chip, link;
    } placeholders[] = {{&Drivers().as3993, kChipAS3993, kLinkCom},
                        {&Drivers().r500Com, kChipR500, kLinkCom},
                        {&Drivers().r2000Tcp, kChipR2000, kLinkTcp}};
    for (const auto& p : placeholders) {
        p.driver->SetChipType(p.chip);
        p.driver->SetLinkType(p.link);
        // Only the pointer in the window state changes. The fixture's own driver stays connected
        // for the check at the end.
        state_.Driver = p.driver;
        CLocateWindow window(state_, tagId_, {});
        EXPECT_NE(window.FilterNote()->text().indexOf("not supported"), -1)
            << window.FilterNote()->text().toStdString();
        EXPECT_FALSE(window.StartButton()->isEnabled());
        // Calls Start directly, because a disabled button stops only clicks and the method needs
        // its own refusal.
        window.Start();
        EXPECT_FALSE(window.Locating());
    }
    // The counter-check: with the AS3992 back, the note and the button must change, so they follow
    // the driver and are not fixed.
    state_.Driver = &driver_;
    CLocateWindow window(state_, tagId_, {});
    EXPECT_EQ(window.FilterNote()->text().indexOf("not supported"), -1);
    EXPECT_TRUE(window.StartButton()->isEnabled());
}

TEST_F(LocateWindowTest, Screenshots) {
    const char* folder = std::getenv("QUORVAN_SHOTS");
    // Runs only on request: without a folder in the environment the test is skipped, not failed.
    if (folder == nullptr || *folder == '\0') GTEST_SKIP() << "QUORVAN_SHOTS names no folder";
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const auto& [name, suffix] : {std::pair{"English", "en"}, std::pair{"中 文", "zh"}}) {
        // The language is loaded before the window is built, so its texts can be set in that
        // language from the start.
        AppLanguage().LoadLanguage(name);
        CLocateWindow window(state_, tagId_, {});
        window.show();
        window.Start();
        // qWait keeps handling events, so reads arrive and the picture shows a meter at work.
        QTest::qWait(2500);
        window.Refresh();
        EXPECT_TRUE(window.grab().save(QString(folder) + "/locate_" + suffix + ".png"));
        window.Stop();
    }
    // The language is shared by the process; leaving the second one loaded would change the texts
    // other tests look for.
    AppLanguage().LoadLanguage("English");
    Drivers().as3993.SetChipType(kChipAS3993);
    state_.Driver = &Drivers().as3993;
    CLocateWindow unsupported(state_, tagId_, {});
    unsupported.show();
    EXPECT_TRUE(unsupported.grab().save(QString(folder) + "/locate_unsupported_en.png"));
    state_.Driver = &driver_;
}

}  // namespace
}  // namespace quorvan
