// The extended list control under a tag list's load: filling with memory per row, cell updates
// at 1,000 and 100,000 rows (the cost of one update must not grow with the rows), the same
// updates in batches, finding a row by its item data after a sort, and a sort by a click on a
// heading against std::sort of the same texts.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <QApplication>
#include <QHeaderView>
#include <algorithm>
#include <random>

#include "gui/listctrl/listctrlex.h"

using ListCtrlEx::CellType;
using ListCtrlEx::CListCtrlEx;
using ListCtrlEx::ColumnAlign;
using ListCtrlEx::SortByNumber;

namespace {

constexpr int kReportsPerBatch = 256;

QString TagIdText(std::mt19937& random) {
    QString text = QStringLiteral("30-00");
    for (int i = 0; i < 12; ++i)
        text += QStringLiteral("-%1").arg(random() & 0xFF, 2, 16, QLatin1Char('0')).toUpper();
    return text;
}

// A shown list in the tag list's normal layout, filled with rows.
struct TagList {
    explicit TagList(int rows) {
        const struct {
            const char* heading;
            int width;
            CellType type;
        } columns[] = {{"NO", 100, CellType::Normal},
                       {"Tag ID", 252, CellType::Normal},
                       {"RSSI", 100, CellType::Progress},
                       {"Reflected Power", 122, CellType::Progress},
                       {"Recv Count", 112, CellType::Normal}};
        for (int c = 0; c < 5; ++c)
            list.InsertColumn(c, columns[c].heading, columns[c].width, columns[c].type,
                              ColumnAlign::Centre, SortByNumber);
        list.SetShowProgressPercent(true);
        list.SetSortOnHeaderClick(true);
        list.resize(720, 400);
        list.show();
        Fill(rows);
        QCoreApplication::processEvents();
    }

    void Fill(int rows) {
        std::mt19937 random(1);
        for (int i = 0; i < rows; ++i) {
            const int r = list.InsertItem(list.GetItemCount(), QString::number(i + 1));
            list.SetItemText(r, 1, TagIdText(random));
            list.SetCellProgressMax(r, 2, 255);
            list.SetCellProgressValue(r, 2, random() & 0xFF);
            list.SetCellProgressMax(r, 3, 80);
            list.SetCellProgressValue(r, 3, random() % 80);
            list.SetItemText(r, 4, QStringLiteral("1"));
        }
    }

    CListCtrlEx list;
};

void BM_Fill(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    for (auto _ : state) {
        TagList tags(0);
        const std::size_t before = mallinfo2().uordblks;
        tags.Fill(rows);
        state.counters["bytes_per_row"] =
            double(mallinfo2().uordblks - before) / static_cast<double>(rows);
    }
    state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_Fill)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

// One report of a known tag: a new signal value and a new read count in a random row among the
// first range(1) rows. Over all rows a large list also pays cache misses; over the same 1,000
// rows in both lists only work that grows with the list would show.
void BM_UpdateCell(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    const int touched = static_cast<int>(state.range(1));
    TagList tags(rows);
    std::mt19937 random(2);
    int count = 0;
    for (auto _ : state) {
        const int row = static_cast<int>(random() % touched);
        tags.list.SetCellProgressValue(row, 2, random() & 0xFF);
        tags.list.SetItemText(row, 4, QString::number(++count));
        if ((count & 255) == 0) QCoreApplication::processEvents();  // repaints, as the UI would
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UpdateCell)->Args({1000, 1000})->Args({100000, 1000})->Args({100000, 100000});

// The same reports as BM_UpdateCell, applied as the tag list applies them: 256 to a batch, one
// notification to the view per batch instead of one per cell.
void BM_UpdateCellBatched(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    TagList tags(rows);
    std::mt19937 random(2);
    int count = 0;
    for (auto _ : state) {
        {
            CListCtrlEx::BatchUpdate batch(tags.list);
            for (int i = 0; i < kReportsPerBatch; ++i) {
                const int row = static_cast<int>(random() % rows);
                tags.list.SetCellProgressValue(row, 2, random() & 0xFF);
                tags.list.SetItemText(row, 4, QString::number(++count));
            }
        }
        QCoreApplication::processEvents();
    }
    state.SetItemsProcessed(state.iterations() * kReportsPerBatch);
}
BENCHMARK(BM_UpdateCellBatched)->Arg(100000);

// A report's row found by its item data after a sort has moved every row: the first look-up
// rebuilds the table, the rest are one hash look-up each.
void BM_FindRowAfterSort(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    TagList tags(rows);
    for (int row = 0; row < rows; ++row)
        tags.list.SetItemData(row, static_cast<quintptr>(row));
    emit tags.list.horizontalHeader()->sectionClicked(1);
    std::mt19937 random(3);
    for (auto _ : state)
        benchmark::DoNotOptimize(tags.list.FindItemByData(random() % rows));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FindRowAfterSort)->Arg(100000);

void BM_HeaderClickSort(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    TagList tags(rows);
    QHeaderView* header = tags.list.horizontalHeader();
    for (auto _ : state) {
        state.PauseTiming();
        emit header->sectionClicked(0);  // by NO, which leaves the tag IDs unordered
        state.ResumeTiming();
        emit header->sectionClicked(1);
    }
    state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_HeaderClickSort)->Arg(100000)->Unit(benchmark::kMillisecond);

// The baseline: the same tag ID texts in the same order, sorted by std::sort.
void BM_StdSortTexts(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    std::mt19937 random(1);
    std::vector<QString> texts;
    for (int i = 0; i < rows; ++i) {
        texts.push_back(TagIdText(random));
        random();
        random();
    }
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<QString> copy = texts;
        state.ResumeTiming();
        std::sort(copy.begin(), copy.end());
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_StdSortTexts)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
