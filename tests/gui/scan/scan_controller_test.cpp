// The scan controller on real widgets offscreen, with a scripted driver: the counters, bars,
// lamps, clears, the TID layout, sorting while reports arrive, the double-click and the export.
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <fstream>
#include <mutex>
#include <thread>

#include "gui/listctrl/progress.h"
#include "scan_rig.h"
#include "support/stdout_capture.h"
#include "taglist/export.h"

namespace quorvan {
namespace {

using namespace std::chrono_literals;
using testing::ScanWindow;
using testing::Spin;
using testing::WaitUntil;

// Runs CScanController on real widgets against a ScriptedReader, which hands out prepared reports
// in place of a device. The reports go from the reader's callback through the controller into the
// tag list, the counters, the bars and the lamps. A single scan is finished when the call returns;
// a continuous one runs Inventory on a worker thread and needs the event loop, which WaitUntil and
// Spin keep turning, to apply its reports. Tests therefore script the reader, scan, stop, and wait
// for the worker to be idle before they compare exact counts. The last test saves pictures of the
// filled list on request.
TagReport Report(std::vector<uint8_t> pcEpc, uint8_t signal = 0, int16_t rssi = 0) {
    TagReport report{};
    report.length = static_cast<uint8_t>(pcEpc.size());
    std::copy(pcEpc.begin(), pcEpc.end(), report.data);
    report.signal = signal;
    report.rssi = rssi;
    return report;
}

// A reader of the given chip: a single scan reports `once`; a continuous scan reports `stream`
// every millisecond until StopInventory.
class ScriptedReader : public UHF {
  public:
    explicit ScriptedReader(int32_t chip) { SetChipType(chip); }
    // Hands all scripted reports to the callback in one batch before it returns. With nothing
    // scripted the callback is not called at all, as for a field without tags.
    int32_t InventoryOnce(int32_t, InventoryCallback callback) override {
        std::vector<TagReport> reports = Once();
        if (!reports.empty()) callback(reports.data(), static_cast<int32_t>(reports.size()));
        return 1;
    }
    // Blocks its thread until StopInventory is called, so it has to run on the worker. Each round
    // takes the script afresh, which lets a test change it with SetStream while the scan goes on.
    int32_t Inventory(int32_t, InventoryCallback callback) override {
        inside = true;
        // Reads and clears the stop request in one step. A stop that comes before this call is
        // entered still ends it before the first report, and the cleared flag lets the next scan
        // start normally.
        while (!stopped.exchange(false)) {
            std::vector<TagReport> reports = Stream();
            // The pointer refers to a vector that dies at the end of the round, so the receiver
            // has to copy what it wants to keep.
            if (!reports.empty()) callback(reports.data(), static_cast<int32_t>(reports.size()));
            // Counted after the callback has returned, and never reset, so across several scans it
            // holds the sum of all continuous reports. Single scans do not add to it.
            delivered += static_cast<int>(reports.size());
            std::this_thread::sleep_for(1ms);
        }
        // Cleared as the last act before returning, so a test that sees false knows the loop has
        // been left.
        inside = false;
        return 0;
    }
    // Only raises the flag and returns at once. Inventory notices it at the top of its next round,
    // after the 1 ms sleep at the latest once the current callback is done.
    int32_t StopInventory() override {
        stopped = true;
        return 1;
    }
    // May be called from the test thread at any time. The lock keeps the scan from copying a
    // vector that is being replaced.
    void SetOnce(std::vector<TagReport> reports) {
        std::lock_guard lock(mutex_);
        once_ = std::move(reports);
    }
    void SetStream(std::vector<TagReport> reports) {
        std::lock_guard lock(mutex_);
        stream_ = std::move(reports);
    }

    std::atomic<bool> stopped{false};
    std::atomic<bool> inside{false};
    std::atomic<int> delivered{0};

  private:
    // Returns a copy that is made while the lock is still held. The callback then runs without the
    // lock, so it cannot block a test that wants to set new reports.
    std::vector<TagReport> Once() {
        std::lock_guard lock(mutex_);
        return once_;
    }
    std::vector<TagReport> Stream() {
        std::lock_guard lock(mutex_);
        return stream_;
    }
    // Guards the two vectors below; the three public members above are atomics and need no lock.
    std::mutex mutex_;
    std::vector<TagReport> once_, stream_;
};

// Owns everything the controller refers to. The member order matters: quiet comes before the
// readers so that it captures what their constructors print, and scan comes last because it uses
// the readers, the widgets and the state.
class ScanControllerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        quiet.Text();  // ends the capture: test failures print to the standard output too
        testing::UseLanguage("English");
        // The driver has to be in place before the controller starts. A test for the other chip
        // replaces the pointer while no scan is running.
        state.Driver = &as3992;
        scan = std::make_unique<CScanController>(state, rig.widgets, nullptr,
                                                 ScanWorkerOptions{0ms, false});
        // The columns are set up before the worker starts, so the list has its layout before the
        // first report can arrive.
        scan->SetUpTagList();
        scan->StartWorker();
        rig.window.show();
    }
    // Ends the worker while the reader, the widgets and the state still exist.
    void TearDown() override { scan.reset(); }

    ListCtrlEx::CListCtrlEx& List() { return *rig.widgets.tagList; }
    QString Cell(int row, int column) { return List().GetItemText(row, column); }
    // Works out the text with the list's own functions from the stored value and maximum, without
    // reading pixels: 60 of 255 gives "23.53%".
    QString Percent(int row, int column) {
        const auto& cell = List().GetCellData(row, column);
        return ListCtrlEx::ProgressPercentText(
            ListCtrlEx::ProgressFraction(cell.progressValue, cell.progressMax));
    }
    // Runs a continuous scan until `reads` reports have been applied, and stops it.
    void ScanFor(uint32_t reads) {
        const uint32_t start = scan->TotalCount();
        scan->StartContinuous();
        ASSERT_TRUE(WaitUntil([&] { return scan->TotalCount() >= start + reads; }));
        StopAndWait();
    }
    // StopContinuous returns before the worker is done, so the counts may still rise until
    // WorkerIdle is true. Exact comparisons and the next single scan come after this wait.
    void StopAndWait() {
        scan->StopContinuous();
        ASSERT_TRUE(WaitUntil([&] { return scan->WorkerIdle(); }));
    }

    StdoutCapture quiet;  // the drivers' constructor traces
    ScriptedReader as3992{kChipAS3992};
    ScriptedReader r2000{kChipR2000};
    ScanWindow rig;
    MainWindowState state;
    std::unique_ptr<CScanController> scan;
};

TEST_F(ScanControllerTest, TagListSetUpInBothLanguages) {
    EXPECT_EQ(List().GetColumnCount(), 5);
    EXPECT_EQ(List().model()->headerData(3, Qt::Horizontal).toString(), "Reflected Power");
    EXPECT_GE(List().horizontalHeader()->sectionSize(1), 252);
    EXPECT_EQ(List().horizontalHeader()->sectionSize(0), 100);
    EXPECT_EQ(List().GetColumnType(2), ListCtrlEx::CellType::Progress);
    EXPECT_EQ(List().GetColumnSortMethod(4), ListCtrlEx::SortByNumber);
    EXPECT_TRUE(List().IsShowProgressPercent());
    EXPECT_TRUE(List().IsSortOnHeaderClick());
    EXPECT_EQ(List().selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_EQ(List().font().pixelSize(), 13);
    EXPECT_EQ(rig.widgets.delayLabel->text(), "1 s");
    // The delay slider holds negated seconds, so -7 reads as "7 s", and the "1 s" at the start
    // belongs to -1.
    rig.widgets.delay->setValue(-7);
    EXPECT_EQ(rig.widgets.delayLabel->text(), "7 s");

    testing::UseLanguage("中 文");
    // Headings already in the list do not follow a change of language by themselves; the
    // controller has to be told to write them again.
    scan->RetranslateHeadings();
    EXPECT_EQ(List().model()->headerData(1, Qt::Horizontal).toString(), "标签ID");
    testing::UseLanguage("English");
    scan->RetranslateHeadings();
}

TEST_F(ScanControllerTest, SingleScanFillsTheListAndTheFigures) {
    // Three reports from two tags: the first tag comes twice, so its row counts 2, the total is 3
    // and the unique count is 2. Its bar shows the later signal, 60, and not the 51 before it.
    as3992.SetOnce({Report({0x30, 0x00, 0xE2, 0x01}, 51), Report({0x30, 0x00, 0xE2, 0x02}, 0),
                    Report({0x30, 0x00, 0xE2, 0x01}, 60)});
    scan->SingleScan();
    EXPECT_EQ(List().GetItemCount(), 2);
    EXPECT_EQ(Cell(0, 0), "1");
    EXPECT_EQ(Cell(0, 1), "30-00-E2-01");
    EXPECT_EQ(Cell(0, 4), "2");
    EXPECT_EQ(Cell(1, 4), "1");
    EXPECT_EQ(rig.widgets.total->text(), "3");
    EXPECT_EQ(rig.widgets.unique->text(), "2");
    EXPECT_EQ(List().GetCellData(0, 2).progressMax, 255u);
    EXPECT_EQ(Percent(0, 2), "23.53%") << "the last signal, 60 of 255";
    EXPECT_EQ(Percent(1, 2), "0.00%") << "a signal of 0 leaves the bar";
    EXPECT_TRUE(rig.widgets.speed->text().endsWith("/s"));

    as3992.SetOnce({Report({0x30, 0x00, 0xE2, 0x03}, 51)});
    scan->SingleScan();
    EXPECT_EQ(Percent(2, 2), "20.00%") << "signal 51 of 255";
}

TEST_F(ScanControllerTest, R2000BarsOfReflectedPower) {
    state.Driver = &r2000;
    // The expected bars fit 100 - rssi / 10 in integer arithmetic, where the division drops the
    // fraction towards zero. 305 / 10 is 30 and gives 70, just as 300 does; -455 / 10 is -45 and
    // gives 145, just as -450 does.
    r2000.SetOnce({Report({0x30, 0x01}, 0, 300), Report({0x30, 0x02}, 0, 305),
                   Report({0x30, 0x03}, 0, -450), Report({0x30, 0x04}, 0, -455)});
    scan->SingleScan();
    ASSERT_EQ(List().GetItemCount(), 4);
    const uint32_t expected[] = {70, 70, 145, 145};
    for (int row = 0; row < 4; ++row) {
        EXPECT_EQ(List().GetCellData(row, 3).progressValue, expected[row]) << row;
        // The maximum is a property of the bar, not a limit on the value stored in it: 145 stays
        // in the cell, and only the drawn fraction is capped. The signal column has 100 as its
        // maximum for this chip, against 255 for the AS3992.
        EXPECT_EQ(List().GetCellData(row, 3).progressMax, 80u);
        EXPECT_EQ(List().GetCellData(row, 2).progressMax, 100u);
    }
    EXPECT_EQ(Percent(2, 3), "100.00%") << "145 against 80 is a full bar";
}

TEST_F(ScanControllerTest, ContinuousScanAppliesReportsAndShowsTheFigureAtTheStop) {
    as3992.SetStream({Report({0x30, 0x00, 0x01}, 40), Report({0x30, 0x00, 0x02}, 41)});
    // The spy is created before the scan so that it cannot miss a signal.
    QSignalSpy paused(scan.get(), &CScanController::workerPaused);
    scan->StartContinuous();
    EXPECT_TRUE(scan->Scanning());
    EXPECT_FALSE(rig.widgets.singleScan->isEnabled()) << "one thread on the link at a time";
    EXPECT_EQ(rig.widgets.continuousScan->text(), "Stop Scan");
    ASSERT_TRUE(WaitUntil([&] { return scan->TotalCount() >= 200; }));
    EXPECT_EQ(List().GetItemCount(), 2);
    scan->StopContinuous();
    EXPECT_EQ(rig.widgets.continuousScan->text(), "Continuous Scan");
    // wait() reacts only to a signal that comes after it is called. The count covers the case that
    // the worker paused earlier.
    ASSERT_TRUE(paused.wait(10000) || paused.count() > 0);
    EXPECT_FALSE(as3992.inside);
    EXPECT_TRUE(rig.widgets.singleScan->isEnabled());
    // Everything the reader delivered is applied, and nothing more comes.
    EXPECT_EQ(static_cast<int>(scan->TotalCount()), as3992.delivered.load());
    EXPECT_TRUE(rig.widgets.speed->text().endsWith("/s"));
    EXPECT_NE(rig.widgets.speed->text(), "0/s");
    const int total = static_cast<int>(scan->TotalCount());
    Spin(100);
    EXPECT_EQ(static_cast<int>(scan->TotalCount()), total);
    EXPECT_EQ(rig.widgets.total->text(), QString::number(total));
    // Two tags share all reads, so their row counts must add up to the total.
    EXPECT_EQ(Cell(0, 4).toInt() + Cell(1, 4).toInt(), total);
}

TEST_F(ScanControllerTest, TheButtonsDoTheSame) {
    as3992.SetStream({Report({0x30, 0x00, 0x01}, 40)});
    // The same button starts and stops, and the second click takes effect only because a scan is
    // running. The wait in between makes sure reports came through.
    rig.widgets.continuousScan->click();
    ASSERT_TRUE(WaitUntil([&] { return scan->TotalCount() >= 10; }));
    rig.widgets.continuousScan->click();
    ASSERT_TRUE(WaitUntil([&] { return scan->WorkerIdle(); }));
    rig.widgets.clearTags->click();
    EXPECT_EQ(List().GetItemCount(), 0);
}

TEST_F(ScanControllerTest, ClearTagsWhileIdle) {
    as3992.SetOnce({Report({0x30, 0x00, 0x01}), Report({0x30, 0x00, 0x02})});
    scan->SingleScan();
    scan->ClearTags();
    EXPECT_EQ(List().GetItemCount(), 0);
    EXPECT_EQ(rig.widgets.total->text(), "0");
    EXPECT_EQ(rig.widgets.unique->text(), "0");
    EXPECT_EQ(rig.widgets.speed->text(), "0/s");
    // The reader still holds the same two reports, so this scan finds the same tags and must list
    // them as new ones from number 1.
    scan->SingleScan();
    EXPECT_EQ(Cell(0, 0), "1") << "numbering starts again";
    EXPECT_EQ(Cell(1, 0), "2");
}

// During a scan the list clears at once: what was read before the click and still waits is
// dropped, what the reader reports after it counts from one; the total keeps counting.
TEST_F(ScanControllerTest, ClearTagsDuringAScan) {
    as3992.SetStream({Report({0x30, 0x00, 0x01})});
    scan->StartContinuous();
    ASSERT_TRUE(WaitUntil([&] { return scan->TotalCount() >= 20; }));
    // The window is busy a moment: reports pile up in the hand-over meanwhile.
    std::this_thread::sleep_for(30ms);
    // Nothing waiting has been applied yet, so this is the total exactly at the click. Reports
    // dropped by the clear do not enter the total either, which is why the row's count later
    // equals the difference.
    const uint32_t atClick = scan->TotalCount();
    scan->ClearTags();
    EXPECT_EQ(List().GetItemCount(), 0) << "cleared at the click, not at the stop";
    EXPECT_EQ(scan->UniqueCount(), 0u);
    ASSERT_TRUE(WaitUntil([&] { return scan->TotalCount() > atClick + 20; }));
    StopAndWait();
    ASSERT_EQ(List().GetItemCount(), 1) << "reports after the click are listed";
    EXPECT_EQ(Cell(0, 4).toUInt(), scan->TotalCount() - atClick)
        << "the row counts exactly the reads applied after the click";
    as3992.SetOnce({Report({0x30, 0x00, 0x09})});
    scan->SingleScan();
    // The clear restarted the numbering for the scan, and it goes on from there: the streamed tag
    // has number 1, so the next new tag gets 2.
    EXPECT_EQ(Cell(1, 0), "2");
}

TEST_F(ScanControllerTest, ClearBeforeInventoryRestartsTheCounts) {
    as3992.SetOnce({Report({0x30, 0x00, 0x05}), Report({0x30, 0x00, 0x06})});
    scan->SingleScan();
    // The box is ticked only after the single scan has put two tags in the list, so the clear at
    // the start of the continuous scan has rows to remove. Tag 05 is not read again and must be
    // gone.
    rig.widgets.clearBeforeInventory->setChecked(true);
    as3992.SetStream({Report({0x30, 0x00, 0x06})});
    ScanFor(5);
    EXPECT_EQ(List().GetItemCount(), 1);
    EXPECT_EQ(Cell(0, 0), "1");
    EXPECT_EQ(Cell(0, 1), "30-00-06");
    EXPECT_EQ(static_cast<int>(scan->TotalCount()), Cell(0, 4).toInt())
        << "the total restarted at 0 with the scan";
}

TEST_F(ScanControllerTest, TidLayoutDuringAScan) {
    as3992.SetStream({Report({0x30, 0x00, 0x01}), Report({0x30, 0x00, 0x02})});
    scan->StartContinuous();
    ASSERT_TRUE(WaitUntil([&] { return List().GetItemCount() == 2; }));
    rig.widgets.tid->click();
    EXPECT_EQ(List().GetColumnCount(), 4);
    EXPECT_EQ(List().model()->headerData(2, Qt::Horizontal).toString(), "TID");
    EXPECT_EQ(List().horizontalHeader()->sectionSize(2), 350);
    // The change of layout empties the list, but the reader keeps reporting, so any number of rows
    // from none to both tags is right at this moment.
    EXPECT_LE(List().GetItemCount(), 2);
    // The read count has moved from column 4 to column 3, since this layout has only four columns.
    // Waiting for more than 3 reads shows that reports go on landing in the new layout.
    ASSERT_TRUE(WaitUntil([&] { return List().GetItemCount() == 2 && Cell(1, 3).toInt() > 3; }));
    StopAndWait();
    EXPECT_EQ(Cell(0, 0), "1");
    EXPECT_EQ(Cell(1, 0), "2");
    EXPECT_EQ(Cell(0, 2), "") << "nothing fills the TID column during an inventory";
    EXPECT_GT(Cell(0, 3).toInt(), 0) << "the read count goes to Recv Count";
    testing::UseLanguage("中 文");
    // The headings must be rewritten for the layout in use: column 2 stays the TID column and does
    // not fall back to the normal layout.
    scan->RetranslateHeadings();
    EXPECT_EQ(List().model()->headerData(2, Qt::Horizontal).toString(), "TID存储区");
    testing::UseLanguage("English");
}

// Reports after a sort land in their own tags' rows.
TEST_F(ScanControllerTest, ReportsAfterASortFindTheirRows) {
    std::vector<TagReport> tags;
    for (uint8_t i = 1; i <= 5; ++i)
        tags.push_back(Report({0x30, 0x00, i}, static_cast<uint8_t>(10 * i)));
    as3992.SetOnce(tags);
    scan->SingleScan();
    // Emits the header's own signal, which does the same as a click on the heading without the
    // need for coordinates.
    List().horizontalHeader()->sectionClicked(0);  // by NO, descending: 5, 4, 3, 2, 1
    ASSERT_EQ(Cell(0, 1), "30-00-05");
    // Two more reads of tag 01 and one of tag 05. With the one read each tag has already, 01 ends
    // at 3, 05 at 2 and the other three at 1, wherever the sort has put their rows.
    as3992.SetOnce({tags[0], tags[0], tags[4]});
    scan->SingleScan();
    for (int row = 0; row < 5; ++row) {
        const QString id = Cell(row, 1);
        const int expected = id == "30-00-01" ? 3 : id == "30-00-05" ? 2 : 1;
        EXPECT_EQ(Cell(row, 4).toInt(), expected) << id.toStdString();
    }
    as3992.SetStream({Report({0x30, 0x00, 0x07}, 1)});  // a new tag appended after the sort
    ScanFor(10);
    // A new tag goes to the end and is not sorted in, although the list is in descending order.
    // Its number is the next free one, 6.
    EXPECT_EQ(Cell(5, 1), "30-00-07");
    EXPECT_EQ(Cell(5, 0), "6");
    // The two single scans account for 5 + 3 = 8 reads, so all the rest of the total belongs to
    // the new tag.
    EXPECT_EQ(Cell(5, 4).toInt(), static_cast<int>(scan->TotalCount()) - 8);
}

TEST_F(ScanControllerTest, DoubleClickSetsTheSelectedTag) {
    as3992.SetOnce({Report({0x30, 0x00, 0xAA}), Report({0x30, 0x00, 0xBB})});
    scan->SingleScan();
    // Gives the list enough height for empty space below its two rows, which the second
    // double-click needs.
    rig.window.resize(760, 460);
    QSignalSpy opened(scan.get(), &CScanController::tagOpened);
    QTest::mouseDClick(List().viewport(), Qt::LeftButton, {}, List().GetCellRect(1, 0)->center());
    ASSERT_TRUE(opened.wait(2000));
    EXPECT_EQ(state.SelectedEpc, "30-00-BB");
    // A double-click on empty space still sends the signal, but it has to clear the tag chosen
    // before, so that nobody goes on working with the old one.
    QTest::mouseDClick(List().viewport(), Qt::LeftButton, {},
                       QPoint(10, List().viewport()->height() - 5));
    ASSERT_TRUE(opened.wait(2000));
    EXPECT_EQ(state.SelectedEpc, "") << "below the last row";
}

TEST_F(ScanControllerTest, LampsFlickerWhileReportsArriveAndRestWhenIdle) {
    as3992.SetStream({Report({0x30, 0x00, 0x01})});
    scan->StartContinuous();
    int changes = 0;
    bool last = false;
    QElapsedTimer timer;
    timer.start();
    // The controller shows the lamps through CMyButton's colour; watch one by grabbing it.
    auto lit = [&] {
        const QImage image = rig.widgets.lamps[0]->grab().toImage();
        return image.pixelColor(image.width() / 2, image.height() / 2) == QColor(0, 255, 0);
    };
    while (timer.elapsed() < 1000) {
        // The event loop has to run between two looks, or no report would be applied and no lamp
        // redrawn.
        Spin(20);
        const bool now = lit();
        if (now != last) ++changes;
        last = now;
    }
    EXPECT_GE(changes, 4) << "the lamps alternate while reports arrive";
    StopAndWait();
    ASSERT_TRUE(WaitUntil([&] { return !lit(); }, 3000)) << "idle after two idle checks";
}

TEST_F(ScanControllerTest, ExportWritesTheListAsShownAndReportsFailures) {
    as3992.SetOnce({Report({0x30, 0x00, 0xE2, 0x01}, 51), Report({0x30, 0x00, 0xE2, 0x02})});
    scan->SingleScan();
    List().horizontalHeader()->sectionClicked(0);  // NO descending
    // mkdtemp writes the folder's name over the X characters, so it needs an array that can be
    // changed and not a string literal.
    char pattern[] = "/tmp/quorvan-export-XXXXXX";
    const std::string folder = mkdtemp(pattern);
    // The name has Chinese characters and a space, so the path must survive the conversion from
    // QString intact.
    const QString path = QString::fromStdString(folder + "/标签 list.csv");
    // An empty optional stands for success; otherwise it holds the reason as text, as the write
    // into an absent folder further down shows.
    ASSERT_EQ(scan->ExportTagListTo(path), std::nullopt);
    std::ifstream in(path.toStdString(), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(
        text.rfind("NO,Tag ID,EPC,RSSI,Reflected Power,Recv Count,First Seen,Last Seen\r\n", 0), 0u)
        << text;
    // The EPC column leaves out the first two bytes and the dashes: 30-00-E2-02 becomes E202. A
    // signal of 0 gives an empty RSSI field, where the other row has 51. The text stops before the
    // times, which change from run to run.
    const size_t second = text.find("2,'30-00-E2-02,'E202,,,1,");
    const size_t first = text.find("1,'30-00-E2-01,'E201,51,,1,");
    EXPECT_NE(second, std::string::npos) << text;
    EXPECT_LT(second, first) << "rows in the order the list shows them";

    const auto error = scan->ExportTagListTo(QString::fromStdString(folder + "/missing/x.csv"));
    ASSERT_TRUE(error.has_value());
    EXPECT_NE(error->find("No such file"), std::string::npos) << *error;
    EXPECT_EQ(List().GetItemCount(), 2) << "the list loses nothing";
    std::filesystem::remove_all(folder);
}

// The menu's way: a file dialog, and a message naming the reason when the file cannot be written.
TEST_F(ScanControllerTest, ExportThroughTheDialogShowsWhyItFailed) {
    as3992.SetOnce({Report({0x30, 0x00, 0x01})});
    scan->SingleScan();
    char pattern[] = "/tmp/quorvan-dialog-XXXXXX";
    const QString folder = QString::fromLocal8Bit(mkdtemp(pattern));
    // A folder with the file's name stands in the way. The write fails for any user, even one whom
    // no file permission would stop.
    const QString blocker = folder + "/in the way.csv";
    ASSERT_TRUE(QDir().mkdir(blocker));
    QString message;
    int dialogs = 0;
    QTimer answer;
    answer.setInterval(20);
    // ExportTagList does not return while its dialogs are open, so they are answered from a timer
    // that fires inside their event loops. Each tick deals with whichever dialog is in front at
    // that moment.
    QObject::connect(&answer, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* files = qobject_cast<QFileDialog*>(modal)) {
            ++dialogs;
            EXPECT_EQ(files->acceptMode(), QFileDialog::AcceptSave);
            // The name of a folder that is in the way: the write must fail.
            files->setDirectory(folder);
            // The object name that Qt's own file dialog gives its name field; a native dialog
            // would have no such child.
            auto* name = files->findChild<QLineEdit*>("fileNameEdit");
            ASSERT_NE(name, nullptr);
            name->setText("in the way.csv");
            // done() is protected in QFileDialog but public in QDialog, hence the cast. It also
            // goes round accept(), which would enter a folder of that name and not return it as
            // the chosen file.
            static_cast<QDialog*>(files)->done(QDialog::Accepted);
        } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            message = box->text();
            box->done(QMessageBox::Ok);
        }
    });
    answer.start();
    EXPECT_FALSE(scan->ExportTagList(&rig.window));
    answer.stop();
    // The failure is shown once and the export gives up; the user is not asked for another file.
    EXPECT_EQ(dialogs, 1);
    EXPECT_TRUE(message.startsWith("The tag list could not be written to the file."))
        << message.toStdString();
    EXPECT_TRUE(message.contains(blocker)) << message.toStdString();
    // Hidden files are counted too, so a leftover temporary file would show. The blocking folder
    // is not a file and does not count.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 0)
        << "nothing left behind";
    QDir(folder).removeRecursively();
    EXPECT_EQ(List().GetItemCount(), 1);
}

// Closing the window during a scan stops the reader and ends the worker before returning.
TEST_F(ScanControllerTest, DestroyedWhileScanning) {
    as3992.SetStream({Report({0x30, 0x00, 0x01})});
    scan->StartContinuous();
    ASSERT_TRUE(WaitUntil([&] { return scan->TotalCount() > 10; }));
    // The destructor has to stop the reader and wait for Inventory to return. The reader is a
    // member of the fixture and outlives the controller, so its flag can still be read afterwards.
    scan.reset();
    EXPECT_FALSE(as3992.inside);
}

}  // namespace
}  // namespace quorvan

namespace quorvan {
namespace {

// Pictures of the scan widgets after a scan, in English and in Chinese, into the folder named by
// QUORVAN_SHOTS (skipped without it): scan_list_en.png, scan_list_zh.png.
TEST(ScanScreenshots, FilledListInBothLanguages) {
    const QString folder = qEnvironmentVariable("QUORVAN_SHOTS");
    if (folder.isEmpty()) GTEST_SKIP() << "set QUORVAN_SHOTS to a folder for the pictures";
    for (const auto& [language, file] :
         {std::pair{"English", "scan_list_en.png"}, std::pair{"中 文", "scan_list_zh.png"}}) {
        testing::UseLanguage(language);
        StdoutCapture quiet;
        ScriptedReader reader(kChipAS3992);
        // Ends the capture once the reader's constructor has printed its traces, so that failures
        // further down stay visible.
        quiet.Text();
        ScanWindow rig;
        MainWindowState state;
        state.Driver = &reader;
        // Declared after the reader, the widgets and the state, so it is destroyed before them at
        // the end of each round. Each language gets a fresh set of all of them.
        CScanController scan(state, rig.widgets, nullptr, ScanWorkerOptions{0ms, false});
        scan.SetUpTagList();
        scan.StartWorker();
        rig.window.show();
        std::vector<TagReport> field;
        for (uint8_t i = 0; i < 24; ++i) {
            // The tags differ in their last two bytes. The signals run from 90 to 90 + 6 * 23 =
            // 228, which still fits into the 8-bit field and gives bars of different lengths.
            field.push_back(Report({0x30, 0x00, 0xE2, 0x80, 0x11, 0x70, 0x00, 0x00, 0x02, 0x0C,
                                    0x1A, 0x2B, static_cast<uint8_t>(0x10 + i), i},
                                   static_cast<uint8_t>(90 + 6 * i)));
        }
        reader.SetStream(field);
        scan.StartContinuous();
        // A few seconds, so the rate graph has bars; the field thins out on the way.
        for (size_t keep = field.size(); keep > 12; keep -= 4) {
            Spin(700);
            field.resize(keep);
            reader.SetStream(field);
        }
        scan.StopContinuous();
        ASSERT_TRUE(WaitUntil([&] { return scan.WorkerIdle(); }));
        // Selects a row so that the picture shows the highlight too, then lets the event loop
        // paint it before the grab.
        rig.widgets.tagList->selectRow(2);
        Spin(50);
        const QString path = folder + "/" + file;
        ASSERT_TRUE(rig.window.grab().save(path)) << path.toStdString();
    }
    testing::UseLanguage("English");
}

}  // namespace
}  // namespace quorvan
