// What the list control draws, read back from the grabbed viewport.
#include <QImage>

#include "listtestutil.h"

using namespace ListCtrlEx;
using namespace ListCtrlExTest;

namespace {

// The tests compare these colours exactly, so a painter that changes a shade by one step fails
// them.
constexpr QRgb kBar = qRgb(51, 102, 153);
constexpr QRgb kOutline = qRgb(51, 102, 153);
constexpr QRgb kGrey = qRgb(192, 192, 192);
constexpr QRgb kTick = qRgb(51, 255, 153);
constexpr QRgb kArrow = qRgb(77, 97, 133);

class PaintTest : public testing::Test {
  protected:
    void SetUp() override {
        list.resize(700, 300);
        ShowAndActivate(list);
    }

    QImage Grab() {
        // RGB32 pixels read back with full alpha, which is also what qRgb sets. This lets the
        // tests compare whole QRgb values with ==.
        return list.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    QRgb Colour(QPalette::ColorRole role) const { return list.palette().color(role).rgb(); }
    QRect Cell(int row, int column) const { return list.GetCellRect(row, column).value(); }

    CListCtrlEx list;
};

TEST_F(PaintTest, ProgressBarFillsItsFractionOfTheTrough) {
    list.InsertColumn(0, "Bar", 200, CellType::Progress);
    struct Case {
        std::uint32_t value;
        std::uint32_t maximum;
        bool quarterFilled;
        bool threeQuartersFilled;
    };
    // Row 1 is filled to the half, so the sample at a quarter hits the bar and the one at three
    // quarters the empty trough. The last row has a maximum of 0 and must look full.
    const Case cases[] = {
        {0, 100, false, false}, {50, 100, true, false}, {150, 100, true, true}, {0, 0, true, true}};
    for (int row = 0; row < 4; ++row) {
        list.InsertItem(row, "");
        list.SetCellProgressMax(row, 0, cases[row].maximum);
        list.SetCellProgressValue(row, 0, cases[row].value);
    }
    const QImage image = Grab();
    for (int row = 0; row < 4; ++row) {
        // The trough starts 3 pixels into the cell. The sample points are fractions of the
        // trough's width, not of the cell's.
        const QRect trough = Cell(row, 0).adjusted(3, 0, 0, 0);
        const int y = trough.bottom() - 2;  // below the text, inside the sunken edge
        const auto at = [&](double part) {
            return image.pixel(trough.left() + 1 + int(part * trough.width()), y);
        };
        EXPECT_EQ(at(0.25), cases[row].quarterFilled ? kBar : Colour(QPalette::Button)) << row;
        EXPECT_EQ(at(0.75), cases[row].threeQuartersFilled ? kBar : Colour(QPalette::Button))
            << row;
    }
}

TEST_F(PaintTest, ProgressShowsPercentageInPlaceOfItsTextWhenAsked) {
    list.InsertColumn(0, "Bar", 200, CellType::Progress);
    list.InsertItem(0, "own text");
    // The own text of this row is what value 50 gives as a percentage. No maximum is set, so the
    // test relies on a default of 100.
    list.InsertItem(1, "50.00%");
    for (int row = 0; row < 2; ++row)
        list.SetCellProgressValue(row, 0, 50);
    // Cuts both cells out of one grab. They share a column and a size, so equal contents give
    // equal images.
    const auto cellImages = [&] {
        const QImage image = Grab();
        return std::pair{image.copy(Cell(0, 0)), image.copy(Cell(1, 0))};
    };

    list.SetShowProgressPercent(true);
    const auto [percentShown, percentText] = cellImages();
    // With percentages on, the different own texts must leave no trace in either cell.
    EXPECT_EQ(percentShown, percentText);

    list.SetShowProgressPercent(false);
    const auto [ownShown, percentAsOwnText] = cellImages();
    EXPECT_NE(ownShown, percentShown);
    // Row 1 now draws its own "50.00%", which must match the computed percentage pixel for pixel.
    EXPECT_EQ(percentAsOwnText, percentShown);
    // The switch changes only what is painted; the stored text survives it.
    EXPECT_EQ(list.GetItemText(0, 0), "own text");
}

TEST_F(PaintTest, CheckAndRadioBoxesShowStateAndEnabling) {
    list.InsertColumn(0, "Check", 120, CellType::CheckBox);
    list.InsertColumn(1, "Radio", 120, CellType::RadioBox);
    for (int row = 0; row < 3; ++row)
        list.InsertItem(row, "");
    // Row 0 stays unchecked, row 1 is checked, and row 2 is checked and disabled further down. The
    // expected colours follow this order.
    for (int row = 1; row < 3; ++row) {
        list.SetCellChecked(row, 0, true);
        // Each row gets its own group, 101 and 102, so that checking the radio box of row 2 does
        // not clear the one in row 1.
        list.SetCellRadioGroup(row, 1, 100 + row);
        list.SetCellChecked(row, 1, true);
    }
    for (int column = 0; column < 2; ++column)
        list.SetCellEnabled(2, column, false);
    const QImage image = Grab();

    struct Expect {
        QRgb outline;
        QRgb tick;  // first stroke of the tick, or the box inside when unchecked
        QRgb radioCentre;
    };
    const Expect expects[] = {{kOutline, Colour(QPalette::Base), Colour(QPalette::Base)},
                              {kOutline, kTick, qRgb(0, 0, 0)},
                              {kGrey, kGrey, kGrey}};
    for (int row = 0; row < 3; ++row) {
        const QRect cell = Cell(row, 0);
        // These offsets repeat the painter's geometry and must change with it. In a cell 20 pixels
        // high the box has a side of 16 and q is 4, so the tick is sampled 12 pixels right of and
        // 5 below the box's corner.
        const QRect box(cell.left() + 7, cell.top() + 2, cell.height() - 4, cell.height() - 4);
        const int q = box.width() / 4;
        EXPECT_EQ(image.pixel(box.left(), box.center().y()), expects[row].outline) << row;
        EXPECT_EQ(image.pixel(box.left() + 3 * q, box.top() + q + 1), expects[row].tick) << row;
        const QRect radio = Cell(row, 1);
        // The circle is 2 pixels lower than the cell and starts 7 pixels in. For a height of 20
        // its centre is 7 + 9 = 16 pixels from the left edge.
        const QPoint centre(radio.left() + 7 + (radio.height() - 2) / 2, radio.center().y());
        EXPECT_EQ(image.pixel(centre), expects[row].radioCentre) << row;
    }
}

TEST_F(PaintTest, ComboButtonAndDisabledEditText) {
    list.InsertColumn(0, "Combo", 150, CellType::ComboBox);
    list.InsertColumn(1, "Edit", 150, CellType::EditBox);
    list.InsertItem(0, "WWW");
    list.InsertItem(1, "WWW");
    list.SetItemText(0, 1, "WWW");
    list.SetItemText(1, 1, "WWW");
    list.SetCellEnabled(1, 0, false);
    list.SetCellEnabled(1, 1, false);
    const QImage image = Grab();

    for (int row = 0; row < 2; ++row) {
        const QRect cell = Cell(row, 0);
        const int side = cell.height() - 1;
        // The square button sits at the right end of the cell. With a cell height of 20 the side
        // is 19, and the arrow is sampled 9 pixels right and 9 + 2 - 4 = 7 down from the button's
        // corner. The lower limit of 1 keeps the offset from vanishing in very low cells.
        const QRect button(cell.right() - 1 - side, cell.top() + 1, side, side);
        const int x0 = button.left() + side / 2;
        const int y0 = button.top() + side / 2 + 2 - std::max(side / 4, 1);
        EXPECT_EQ(image.pixel(x0, y0), row == 0 ? kArrow : qRgb(0, 0, 0)) << row;
        if (row == 0) {
            EXPECT_EQ(image.pixel(button.bottomRight()), qRgb(177, 203, 250));
        }
    }

    // Disabled edit text is grey: nothing in the cell is darker than that grey.
    const auto darkest = [&](int row) {
        // Finds the darkest pixel of the whole cell, so the test doesn't depend on where the font
        // puts its strokes.
        int value = 255;
        const QRect cell = Cell(row, 1);
        for (int y = cell.top(); y <= cell.bottom(); ++y)
            for (int x = cell.left(); x <= cell.right(); ++x)
                value = std::min(value, qGray(image.pixel(x, y)));
        return value;
    };
    EXPECT_LT(darkest(0), 100);
    // The grey is 192, so nothing may fall below 184. The margin of 8 leaves room for small
    // differences in how text edges are blended.
    EXPECT_GE(darkest(1), qGray(kGrey) - 8);
}

TEST_F(PaintTest, SelectedRowsUseTheHighlight) {
    list.InsertColumn(0, "Text", 150);
    list.InsertItem(0, "a");
    list.InsertItem(1, "b");
    list.selectRow(1);
    const QImage image = Grab();
    // Samples close to the lower right corner, away from the single letter. Row 0 proves that the
    // highlight stays in the selected row.
    EXPECT_EQ(image.pixel(Cell(0, 0).bottomRight() - QPoint(2, 1)), Colour(QPalette::Base));
    EXPECT_EQ(image.pixel(Cell(1, 0).bottomRight() - QPoint(2, 1)), Colour(QPalette::Highlight));
}

}  // namespace
