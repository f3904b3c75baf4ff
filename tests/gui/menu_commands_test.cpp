// The menu's dialog commands and the tag list's double-click, through the whole main window:
// which dialog opens for which chip, and what it is handed.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QHeaderView>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <functional>
#include <string>

#include "gui/listctrl/listctrlex.h"
#include "gui/scan/scancontroller.h"
#include "readersim/as3992_reader.h"
#include "readersim/pty_line.h"
#include "window_fixture.h"

namespace quorvan {
namespace {

using MainWindow = testing::MainWindow;

constexpr int kChipList = 1015;
constexpr int kConnect = 1022;
constexpr int kPortList = 1020;

// Runs action and closes the first dialog other than the main window that it shows, modal or
// not; returns that dialog's class name, empty when none showed.
std::string DialogShownBy(QWidget* mainWindow, const std::function<void()>& action) {
    std::string seen;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QDialog*>(widget);
            if (dialog == nullptr || dialog == mainWindow || !dialog->isVisible()) continue;
            if (seen.empty()) seen = dialog->metaObject()->className();
            dialog->reject();
        }
    });
    poll.start();
    action();
    // A non-modal window shows after the action has returned.
    QTest::qWait(50);
    return seen;
}

TEST_F(MainWindow, DialogCommandsFollowTheChip) {
    struct Case {
        int chip;
        const char* configuration;
        const char* operations;
    };
    const Case cases[] = {
        {kChipAS3991, "", ""},
        {kChipAS3992, "quorvan::CAS399xDialog", "quorvan::CRecordDialog"},
        {kChipAS3993, "", ""},
        {kChipR500, "", ""},
        {kChipR2000, "quorvan::CIndyDialog", "quorvan::CRecordDialog"},
    };
    for (const Case& c : cases) {
        Select(kChipList, c.chip);
        EXPECT_EQ(
            DialogShownBy(window_.get(),
                          [&] { window_->MenuAction(kCommandReaderConfiguration)->trigger(); }),
            c.configuration)
            << "chip " << c.chip;
        EXPECT_EQ(DialogShownBy(window_.get(),
                                [&] { window_->ToolbarAction(kCommandOperations)->trigger(); }),
                  c.operations)
            << "chip " << c.chip;
    }
}

TEST_F(MainWindow, HelpAndAboutOpenTheirWindows) {
    EXPECT_EQ(DialogShownBy(window_.get(), [&] { window_->MenuAction(kCommandAbout)->trigger(); }),
              "quorvan::CAboutDlg");
    EXPECT_EQ(DialogShownBy(window_.get(), [&] { window_->MenuAction(kCommandHelp)->trigger(); }),
              "quorvan::CUserGuide");
}

TEST_F(MainWindow, OperationsWithAnEmptyListHandsNoTag) {
    window_->State().SelectedEpc = "stale";
    DialogShownBy(window_.get(), [&] { window_->MenuAction(kCommandOperations)->trigger(); });
    EXPECT_EQ(window_->State().SelectedEpc, "");
}

// A scanned tag opened from the list: Tag Access opens on that row's tag ID, and Operations later
// hands the record dialog the same tag.
TEST_F(MainWindow, DoubleClickOpensTagAccessOnTheRow) {
    readersim::As3992Reader reader(readersim::TagPopulation::Demo(3));
    readersim::PtyLine line(reader);
    setenv("KESTAVI_COM3", line.path().c_str(), 1);
    Select(kPortList, 2);
    Click(kConnect);
    ASSERT_TRUE(window_->State().Connected);

    const ScanWidgets& widgets = window_->GetScanWidgets();
    window_->Scan().SingleScan();
    ASSERT_TRUE(QTest::qWaitFor([&] { return widgets.tagList->GetItemCount() == 3; }, 5000));
    const std::optional<QRect> cell = widgets.tagList->GetCellRect(0, 1);
    ASSERT_TRUE(cell.has_value());
    const QString tagId = widgets.tagList->GetItemText(0, 1);

    const std::string shown = DialogShownBy(window_.get(), [&] {
        QTest::mouseDClick(widgets.tagList->viewport(), Qt::LeftButton, {}, cell->center());
        QTest::qWait(50);  // the double-click notification is posted
    });
    EXPECT_EQ(shown, "quorvan::CTagDialog");
    EXPECT_EQ(window_->State().SelectedEpc, tagId.toStdString());

    window_->State().SelectedEpc.clear();
    EXPECT_EQ(
        DialogShownBy(window_.get(), [&] { window_->MenuAction(kCommandOperations)->trigger(); }),
        "quorvan::CRecordDialog");
    EXPECT_EQ(window_->State().SelectedEpc, tagId.toStdString());
}

// Operations hands the record dialog the tag of the row selected now, read from the tag ID column,
// not the row index of the last double-click, which sorting and new rows give to other tags.
TEST_F(MainWindow, OperationsTakesTheSelectedRowAfterASort) {
    readersim::As3992Reader reader(readersim::TagPopulation::Demo(3));
    readersim::PtyLine line(reader);
    setenv("KESTAVI_COM3", line.path().c_str(), 1);
    Select(kPortList, 2);
    Click(kConnect);
    ASSERT_TRUE(window_->State().Connected);
    ListCtrlEx::CListCtrlEx* list = window_->GetScanWidgets().tagList;
    window_->Scan().SingleScan();
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->GetItemCount() == 3; }, 5000));

    const QString first = list->GetItemText(0, 1);
    DialogShownBy(window_.get(), [&] {
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, list->GetCellRect(0, 1)->center());
        QTest::qWait(50);  // the double-click notification is posted
    });
    ASSERT_EQ(window_->State().SelectedEpc, first.toStdString());

    // Sort by the tag ID heading until another tag heads the list.
    QHeaderView* header = list->horizontalHeader();
    const QPoint heading(header->sectionViewportPosition(1) + 5, header->height() / 2);
    for (int i = 0; i < 2 && list->GetItemText(0, 1) == first; ++i)
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, heading);
    ASSERT_NE(list->GetItemText(0, 1), first);

    for (int row : {1, 2, 0}) {
        SCOPED_TRACE(row);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->GetCellRect(row, 1)->center());
        window_->State().SelectedEpc.clear();
        EXPECT_EQ(DialogShownBy(window_.get(),
                                [&] { window_->MenuAction(kCommandOperations)->trigger(); }),
                  "quorvan::CRecordDialog");
        EXPECT_EQ(window_->State().SelectedEpc, list->GetItemText(row, 1).toStdString());
    }
}

}  // namespace
}  // namespace quorvan
