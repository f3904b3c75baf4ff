// The colour button's pixels at rest and while pressed.
#include <gtest/gtest.h>
#include <QImage>
#include <QPaintEvent>
#include <QTest>

#include "gui/cmybutton.h"

namespace {

// Grabs the button as an image and checks its pixels by colour, for the states at rest, pressed
// and released. The fixture shows one 40 by 24 button with a known normal colour. LookOf splits a
// grab into the set of frame colours and the set of inner colours, so a one-element set proves an
// area evenly filled. PaintCounter watches paint events to tell a stored colour from a repaint.
constexpr QRgb kRest = qRgb(205, 197, 191);
// Each channel is 255 minus that of kRest: 255 - 205 = 50, 255 - 197 = 58, 255 - 191 = 64.
constexpr QRgb kInverseOfRest = qRgb(50, 58, 64);

// Colours seen on the frame (the outermost pixels) and inside it.
struct Look {
    QSet<QRgb> frame;
    QSet<QRgb> inside;
};

Look LookOf(CMyButton& button) {
    const QImage image = button.grab().toImage().convertToFormat(QImage::Format_RGB32);
    Look look;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const bool edge = x == 0 || y == 0 || x == image.width() - 1 || y == image.height() - 1;
            (edge ? look.frame : look.inside).insert(image.pixel(x, y));
        }
    }
    return look;
}

class CMyButtonTest : public testing::Test {
  protected:
    void SetUp() override {
        button.resize(40, 24);
        button.SetNormalColor(QColor(kRest));
        button.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));
    }

    CMyButton button;
};

TEST_F(CMyButtonTest, RestPressedAndReleased) {
    const Look rest = LookOf(button);
    EXPECT_EQ(rest.frame, QSet<QRgb>{kRest});
    EXPECT_EQ(rest.inside, QSet<QRgb>{kRest});

    // No release follows yet, so the button stays down for both of the next grabs.
    QTest::mousePress(&button, Qt::LeftButton);
    const Look pressed = LookOf(button);
    EXPECT_EQ(pressed.frame, QSet<QRgb>{kInverseOfRest});
    EXPECT_EQ(pressed.inside, QSet<QRgb>{qRgb(0, 0, 0)});  // the pressed colour starts black

    button.SetPressedColor(Qt::blue);
    EXPECT_EQ(LookOf(button).inside, QSet<QRgb>{qRgb(0, 0, 255)});

    QTest::mouseRelease(&button, Qt::LeftButton);
    EXPECT_EQ(LookOf(button).frame, QSet<QRgb>{kRest});
}

// Counts the button's paints.
class PaintCounter : public QObject {
  public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        paints += event->type() == QEvent::Paint;
        // False lets the event go on to the button, which still paints itself.
        return false;
    }
};

TEST_F(CMyButtonTest, ANewColourWaitsForTheNextPaint) {
    // Paints still pending from showing the button are delivered here, before the counter exists.
    QCoreApplication::processEvents();
    PaintCounter counter(&button);
    button.SetNormalColor(Qt::green);
    QCoreApplication::processEvents();
    EXPECT_EQ(counter.paints, 0);
    button.update();
    QCoreApplication::processEvents();
    EXPECT_EQ(counter.paints, 1);
    // This comes after the count because a grab makes the button paint as well.
    EXPECT_EQ(LookOf(button).inside, QSet<QRgb>{qRgb(0, 255, 0)});
}

TEST_F(CMyButtonTest, CaptionIsCentred) {
    button.resize(120, 40);
    button.setText("Lamp");
    const QImage image = button.grab().toImage().convertToFormat(QImage::Format_RGB32);
    QRect ink;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != kRest) ink |= QRect(x, y, 1, 1);
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_NEAR(ink.center().x(), image.width() / 2, 2);
    EXPECT_NEAR(ink.center().y(), image.height() / 2, 3);
}

}  // namespace
