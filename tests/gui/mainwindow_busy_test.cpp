// The main window while a job of the reader session runs on its thread: past the note's delay the
// controls that would start another exchange are disabled, and afterwards they are as they were.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <thread>

#include "session/sessiondriver.h"
#include "window_fixture.h"

namespace quorvan {
namespace {

using namespace std::chrono_literals;
using MainWindow = testing::MainWindow;

// Each test runs a HeldJob through the session's Call on the test's own thread while a QTimer
// looks at the widgets. The timer can fire only if Call turns the event loop while it waits, so
// every check made during the job sits in the timer's callback. An atomic flag joins the two
// sides: the callback sets it to let the job finish, or it is set beforehand so that the job
// returns at once.
constexpr int kLanguageList = 1001;
constexpr int kConnect = 1022;
constexpr int kDisconnect = 1023;
constexpr int kSingleScan = 1030;
constexpr int kContinuousScan = 1012;
constexpr int kPower = 1077;

// A job that holds the session until released (or, should the test go wrong, for ten seconds).
SessionJob HeldJob(const std::atomic<bool>& release) {
    // The flag is captured by reference, so it must outlive the job; both tests keep it in a local
    // that lasts beyond Call.
    return [&release](UHF&, SessionCall&) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!release.load() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        // Release and deadline both end in 1, so the result of Call cannot tell them apart; the
        // first test relies on checked for that.
        return 1;
    };
}

TEST_F(MainWindow, ControlsThatStartExchangesWaitForALongJob) {
    auto* scan = Control<QAbstractButton>(kContinuousScan);
    auto* singleScan = Control<QAbstractButton>(kSingleScan);
    auto* connect = Control<QAbstractButton>(kConnect);
    auto* disconnect = Control<QAbstractButton>(kDisconnect);
    auto* power = Control<QWidget>(kPower);
    auto* language = Control<QComboBox>(kLanguageList);
    QAction* reset = window_->MenuAction(kCommandReset);
    QAction* configuration = window_->ToolbarAction(kCommandReaderConfiguration);
    ASSERT_TRUE(scan->isEnabled() && singleScan->isEnabled() && connect->isEnabled());
    ASSERT_FALSE(disconnect->isEnabled()) << "not connected";

    const QString noteBefore = Pane(kPaneNote);
    std::atomic<bool> release{false};
    // Starts true and is and-ed with each sample, so one disabled sample before the note changes
    // is enough to fail the test.
    bool enabledUntilTheNote = true;
    bool checked = false;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // Ticks can still come between the release and the end of the job; the checks must not run
        // again then.
        if (checked) return;
        if (Pane(kPaneNote) == noteBefore) {
            enabledUntilTheNote = enabledUntilTheNote && scan->isEnabled();
            return;
        }
        checked = true;
        for (QWidget* control : {static_cast<QWidget*>(scan), static_cast<QWidget*>(singleScan),
                                 static_cast<QWidget*>(connect), power}) {
            EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
        }
        EXPECT_FALSE(reset->isEnabled());
        EXPECT_FALSE(configuration->isEnabled());
        EXPECT_TRUE(language->isEnabled()) << "the language list starts no exchange";
        // The window enables a control meanwhile: it waits for the job too.
        disconnect->setEnabled(true);
        EXPECT_FALSE(disconnect->isEnabled());
        // Set last, so that the job still holds the session during all the checks above.
        release = true;
    });
    poll.start();
    EXPECT_EQ(window_->Session().Call(sessionkeys::kSettings, HeldJob(release)), 1);
    poll.stop();

    EXPECT_TRUE(checked) << "the note never showed";
    EXPECT_TRUE(enabledUntilTheNote);
    EXPECT_TRUE(scan->isEnabled());
    EXPECT_TRUE(singleScan->isEnabled());
    EXPECT_TRUE(connect->isEnabled());
    EXPECT_TRUE(power->isEnabled());
    EXPECT_TRUE(reset->isEnabled());
    EXPECT_TRUE(configuration->isEnabled());
    EXPECT_TRUE(disconnect->isEnabled()) << "what the window wanted during the job";
}

TEST_F(MainWindow, AQuickJobDisablesNothing) {
    auto* scan = Control<QAbstractButton>(kContinuousScan);
    // Latches: a control disabled for a single tick still counts after it is enabled again.
    bool everDisabled = false;
    QTimer poll;
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout,
                     [&] { everDisabled = everDisabled || !scan->isEnabled(); });
    poll.start();
    // Already true, so HeldJob skips its waiting loop and returns 1 straight away.
    std::atomic<bool> release{true};
    EXPECT_EQ(window_->Session().Call(sessionkeys::kSettings, HeldJob(release)), 1);
    EXPECT_FALSE(everDisabled);
    EXPECT_TRUE(scan->isEnabled());
}

}  // namespace
}  // namespace quorvan
