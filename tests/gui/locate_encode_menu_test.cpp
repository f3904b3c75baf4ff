// The main window's doors to Locate Tag and Encode Tags: Ctrl+L on a scanned row opens the
// locate window on that tag, nothing without a row, and menu Config opens the encode window.
#include <gtest/gtest.h>

#include <QMenuBar>

#include "gui/encode/encodewindow.h"
#include "gui/listctrl/listctrlex.h"
#include "gui/locate/locatewindow.h"
#include "gui/scan/scancontroller.h"
#include "readersim/as3992_reader.h"
#include "readersim/pty_line.h"
#include "window_fixture.h"

namespace quorvan::testing {
namespace {

constexpr int kConnect = 1022;
constexpr int kPortList = 1020;

TEST_F(MainWindow, LocateAndEncodeHaveTheirMenuEntries) {
    EXPECT_EQ(window_->LocateAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_L));
    EXPECT_EQ(window_->LocateAction()->text(), "Locate Tag...");
    EXPECT_EQ(window_->EncodeAction()->text(), "Encode Tags...");
    // Runs the action and answers the message box it opens. The result is empty if no box
    // appeared, so it is checked before its text is read.
    const auto seen = AnswerMessageBox([&] { window_->LocateAction()->trigger(); });
    ASSERT_TRUE(seen) << "no row chosen: the operator is told";
    EXPECT_EQ(seen->text, "Choose a tag in the list first.");
    window_->EncodeAction()->trigger();
    // The main window owns the encode window as a child, which is how the test gets hold of it
    // without an accessor.
    auto* encode = window_->findChild<CEncodeWindow*>();
    ASSERT_NE(encode, nullptr);
    EXPECT_TRUE(encode->isVisible());
    encode->close();
}

TEST_F(MainWindow, CtrlLLocatesTheChosenRow) {
    readersim::As3992Reader reader(readersim::TagPopulation::Demo(3));
    readersim::PtyLine line(reader);
    // Must come before the click on connect. The index 2 chosen below counts from 0 and so stands
    // for COM3.
    setenv("KESTAVI_COM3", line.path().c_str(), 1);
    Select(kPortList, 2);
    Click(kConnect);
    ASSERT_TRUE(window_->State().Connected);
    const ScanWidgets& widgets = window_->GetScanWidgets();
    window_->Scan().SingleScan();
    // The scan delivers its rows through the event loop, so the test waits for all three demo tags
    // before it selects one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return widgets.tagList->GetItemCount() == 3; }, 5000));
    widgets.tagList->selectRow(1);
    // Column 1 holds the tag's id; it is read from the list so that the test needs no knowledge of
    // the demo tags or their order.
    const QString tagId = widgets.tagList->GetItemText(1, 1);
    CLocateWindow* locate = window_->OpenLocateWindow();
    ASSERT_NE(locate, nullptr);
    EXPECT_NE(locate->findChildren<QLabel*>().size(), 0);
    // Searches all labels for the id, so the test holds wherever the window places it.
    bool shown = false;
    for (QLabel* label : locate->findChildren<QLabel*>())
        shown = shown || label->text() == tagId;
    EXPECT_TRUE(shown) << "the window names the row's tag";
    locate->Start();
    // A rate above 0 proves that the locate scan really reads tags, which gives the checks after
    // it their meaning.
    QTRY_VERIFY_WITH_TIMEOUT(locate->Meter().ReadsPerSecond(LocateClock::now()) > 0, 3000);
    const int rows = widgets.tagList->GetItemCount();
    locate->close();
    EXPECT_EQ(widgets.tagList->GetItemCount(), rows) << "locating put nothing into the list";
    // Closing the window must also end the traffic at the reader, not just hide the window.
    EXPECT_TRUE(reader.WaitUntilQuiet(std::chrono::seconds(2)));
}

}  // namespace
}  // namespace quorvan::testing
