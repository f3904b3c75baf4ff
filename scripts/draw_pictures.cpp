// Draws the program's own pictures into a folder: the five chip pictures in colour and grey
// (<chip>.png, <chip>_GRAY.png), the five toolbar icons and the program icon.
//   draw_pictures OUTDIR
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QString>
#include <cmath>
#include <cstdio>

namespace {

// The drawing functions use fixed pixel coordinates that assume these sizes. The board in
// DrawChip, for one, spans x 4 to 156 and y 8 to 112 of the 160 by 120 picture, so a new size here
// needs new coordinates there.
constexpr QSize kChipSize(160, 120);
constexpr QSize kIconSize(45, 42);
constexpr QSize kProgramIconSize(64, 64);

// The name serves twice: it is the text printed on the chip and the stem of both file names.
struct Chip {
    const char* name;
    QColor board;
    QColor accent;
};

const Chip kChips[] = {
    {"AS3991", QColor(34, 120, 72), QColor(240, 190, 60)},
    {"AS3992", QColor(28, 110, 96), QColor(240, 190, 60)},
    {"AS3993", QColor(40, 96, 120), QColor(240, 190, 60)},
    {"R500", QColor(52, 72, 140), QColor(230, 120, 60)},
    {"R2000", QColor(88, 56, 140), QColor(230, 120, 60)},
};

// A new QImage holds uninitialised pixels, so the fill is what makes everything outside the drawn
// shapes transparent.
QImage Blank(QSize size) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// A reader module seen from above: board, antenna meander, the chip with its pins, an LED.
QImage DrawChip(const Chip& chip) {
    QImage image = Blank(kChipSize);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF board(4, 8, 152, 104);
    p.setPen(QPen(chip.board.darker(150), 2));
    p.setBrush(chip.board);
    p.drawRoundedRect(board, 10, 10);
    // Mounting holes.
    p.setBrush(QColor(230, 230, 220));
    p.setPen(QPen(chip.accent, 2));
    for (QPointF hole : {QPointF(16, 20), QPointF(144, 20), QPointF(16, 100), QPointF(144, 100)}) {
        p.drawEllipse(hole, 4, 4);
    }
    // Antenna: a meandering copper trace along the right edge.
    QPainterPath antenna;
    antenna.moveTo(112, 30);
    // Each turn moves the trace 14 pixels down: right to x 138, down 7, back to x 118, down 7.
    // Five turns take it from y 30 to y 100.
    for (int i = 0; i < 5; ++i) {
        const double y = 30 + i * 14;
        antenna.lineTo(138, y);
        antenna.lineTo(138, y + 7);
        antenna.lineTo(118, y + 7);
        antenna.lineTo(118, y + 14);
    }
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(chip.accent, 3, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    p.drawPath(antenna);
    // Traces from the chip to the antenna.
    p.setPen(QPen(chip.accent.darker(120), 2));
    p.drawLine(QPointF(92, 50), QPointF(112, 30));
    p.drawLine(QPointF(92, 70), QPointF(112, 100));
    // The chip with its pins.
    const QRectF body(28, 28, 64, 64);
    p.setPen(QPen(QColor(200, 200, 205), 2));
    // Six pins per side, 9.6 apart: the first is 8 pixels from the corner and the last at 8 + 5 *
    // 9.6 = 56, which leaves 8 of the 64 at the other end.
    for (int i = 0; i < 6; ++i) {
        const double at = body.left() + 8 + i * 9.6;
        p.drawLine(QPointF(at, body.top() - 6), QPointF(at, body.top()));
        p.drawLine(QPointF(at, body.bottom()), QPointF(at, body.bottom() + 6));
        const double y = body.top() + 8 + i * 9.6;
        p.drawLine(QPointF(body.left() - 6, y), QPointF(body.left(), y));
        p.drawLine(QPointF(body.right(), y), QPointF(body.right() + 6, y));
    }
    p.setPen(QPen(QColor(20, 20, 24), 1));
    p.setBrush(QColor(38, 38, 44));
    p.drawRoundedRect(body, 4, 4);
    p.setBrush(QColor(70, 70, 78));
    p.drawEllipse(QPointF(body.left() + 9, body.top() + 9), 3, 3);
    QFont font(QStringLiteral("DejaVu Sans"));
    // Names longer than four characters get the smaller type to fit the 64 pixel body: "R500" is
    // set at 15 pixels, "R2000" and "AS3991" at 13.
    font.setPixelSize(QString::fromUtf8(chip.name).size() > 4 ? 13 : 15);
    font.setBold(true);
    p.setFont(font);
    p.setPen(QColor(235, 235, 240));
    p.drawText(body, Qt::AlignCenter, QString::fromUtf8(chip.name));
    // Status LED.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(90, 230, 90));
    p.drawEllipse(QPointF(40, 104), 4, 4);
    return image;
}

// The same picture without colour, faded: the reader is not connected.
QImage Gray(const QImage& colour) {
    // Drawing happens in a premultiplied format, where half-transparent edge pixels hold darkened
    // colours. Converting to plain ARGB32 first gives qGray the true colour and lets the alpha be
    // copied unchanged. The result is a separate image, so the caller can still use the coloured
    // one.
    QImage gray = colour.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < gray.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(gray.scanLine(y));
        for (int x = 0; x < gray.width(); ++x) {
            const int level = 100 + qGray(line[x]) * 9 / 16;  // 100..243: faded, never white
            line[x] = qRgba(level, level, level, qAlpha(line[x]));
        }
    }
    return gray;
}

// The caller owns the painter and deletes it before returning the image, which ends the painting.
// The image must outlive the painter.
QPainter* Begin(QImage& image) {
    auto* p = new QPainter(&image);
    p->setRenderHint(QPainter::Antialiasing);
    return p;
}

const QColor kInk(40, 72, 120);
const QColor kFill(214, 228, 246);

QImage DrawReset() {
    QImage image = Blank(kIconSize);
    QPainter* p = Begin(image);
    // Sliders being set back: three bars with knobs, and a return arrow.
    p->setPen(QPen(kInk, 2.5, Qt::SolidLine, Qt::RoundCap));
    const double knobs[] = {12, 28, 18};
    // The bars lie at y 10, 21 and 32; each knob is drawn after its bar and so covers it.
    for (int i = 0; i < 3; ++i) {
        const double y = 10 + i * 11;
        p->drawLine(QPointF(6, y), QPointF(30, y));
        p->setBrush(kFill);
        p->drawEllipse(QPointF(knobs[i], y), 3.5, 3.5);
    }
    QPainterPath arrow;
    arrow.moveTo(40, 12);
    // Qt counts angles counter-clockwise from three o'clock, so this half turn starts at the top
    // (35, 12), passes the left side and ends at the bottom (35, 34), where the tip of the arrow
    // head sits. arcTo also joins the start point (40, 12) to the arc with a straight line.
    arrow.arcTo(QRectF(30, 12, 10, 22), 90, 180);
    p->setBrush(Qt::NoBrush);
    p->drawPath(arrow);
    p->setBrush(kInk);
    p->drawPolygon(QPolygonF({QPointF(35, 34), QPointF(41, 29), QPointF(41, 39)}));
    delete p;
    return image;
}

QImage DrawReboot() {
    QImage image = Blank(kIconSize);
    QPainter* p = Begin(image);
    p->setPen(QPen(kInk, 3.5, Qt::SolidLine, Qt::RoundCap));
    const QRectF ring(9.5, 8, 26, 26);
    // drawArc takes sixteenths of a degree. The arc starts at 120 degrees and sweeps 300, ending
    // at 60, so a gap of 60 degrees stays open at the top for the upright bar.
    p->drawArc(ring, 120 * 16, 300 * 16);
    p->drawLine(QPointF(22.5, 4), QPointF(22.5, 20));
    delete p;
    return image;
}

QImage DrawConfiguration() {
    QImage image = Blank(kIconSize);
    QPainter* p = Begin(image);
    const QPointF centre(22.5, 21);
    QPainterPath gear;
    constexpr int kTeeth = 8;
    // Sixteen steps of 22.5 degrees alternate between the tooth radius 17 and the gap radius 13.
    // Each step adds two points, 0.18 rad to either side, which gives flat tooth tops and gap
    // floors. The offset must stay below half a step (about 0.196 rad), or neighbouring points
    // would change order and the outline would cross itself.
    for (int i = 0; i < kTeeth * 2; ++i) {
        const double angle = i * M_PI / kTeeth;
        const double radius = i % 2 == 0 ? 17 : 13;
        for (double d : {-0.18, 0.18}) {
            const QPointF point =
                centre + QPointF(radius * std::cos(angle + d), radius * std::sin(angle + d));
            if (gear.elementCount() == 0) {
                gear.moveTo(point);
            } else {
                gear.lineTo(point);
            }
        }
    }
    gear.closeSubpath();
    // A QPainterPath fills by the odd-even rule unless told otherwise, so this inner circle
    // becomes a hole through the gear.
    gear.addEllipse(centre, 5.5, 5.5);
    p->setPen(QPen(kInk, 2));
    p->setBrush(kFill);
    p->drawPath(gear);
    delete p;
    return image;
}

QImage DrawOperations() {
    QImage image = Blank(kIconSize);
    QPainter* p = Begin(image);
    // A tag (a label with a hole) over a list of records.
    p->setPen(QPen(kInk, 2));
    p->setBrush(kFill);
    p->drawRoundedRect(QRectF(6, 5, 24, 32), 3, 3);
    for (int i = 0; i < 4; ++i) {
        const double y = 12 + i * 6.5;
        p->drawLine(QPointF(11, y), QPointF(25, y));
    }
    // Drawn after the list, so that its opaque fill hides the list's right edge from x 26 on.
    QPainterPath tag;
    tag.moveTo(26, 20);
    tag.lineTo(33, 13);
    tag.lineTo(42, 13);
    tag.lineTo(42, 35);
    tag.lineTo(33, 35);
    tag.lineTo(26, 28);
    tag.closeSubpath();
    p->setBrush(QColor(250, 214, 120));
    p->drawPath(tag);
    p->setBrush(Qt::white);
    p->drawEllipse(QPointF(32, 24), 2.5, 2.5);
    delete p;
    return image;
}

QImage DrawHelp() {
    QImage image = Blank(kIconSize);
    QPainter* p = Begin(image);
    p->setPen(QPen(kInk, 2.5));
    p->setBrush(kFill);
    p->drawEllipse(QPointF(22.5, 21), 17, 17);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(24);
    font.setBold(true);
    p->setFont(font);
    // The rectangle is the whole icon, whose centre (22.5, 21) is also the centre of the circle,
    // so the mark sits in the middle of it.
    p->drawText(QRectF(0, 0, 45, 42), Qt::AlignCenter, QStringLiteral("?"));
    delete p;
    return image;
}

QImage DrawProgramIcon() {
    QImage image = Blank(kProgramIconSize);
    QPainter* p = Begin(image);
    p->setPen(Qt::NoPen);
    p->setBrush(QColor(28, 110, 96));
    p->drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);
    // Radio waves leaving a reader.
    p->setBrush(Qt::NoBrush);
    p->setPen(QPen(QColor(240, 190, 60), 4, Qt::SolidLine, Qt::RoundCap));
    // Quarter circles of radius 10, 20 and 30 around (16, 48), from three o'clock to twelve, so
    // the waves spread to the upper right. The white dot drawn afterwards marks their common
    // centre.
    for (int i = 0; i < 3; ++i) {
        const double r = 10 + i * 10;
        p->drawArc(QRectF(16 - r, 48 - r, 2 * r, 2 * r), 0, 90 * 16);
    }
    p->setPen(Qt::NoPen);
    p->setBrush(Qt::white);
    p->drawEllipse(QPointF(16, 48), 6, 6);
    delete p;
    return image;
}

// Reports a failure and returns false instead of ending the program, so main can go on with the
// remaining pictures.
bool Save(const QImage& image, const QDir& folder, const QString& name) {
    const QString path = folder.filePath(name + QStringLiteral(".png"));
    if (image.save(path)) return true;
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
}

}  // namespace

int main(int argc, char* argv[]) {
    // Must be set before the application object exists, since Qt picks its platform plugin while
    // constructing it. With "offscreen" the program runs without a display; the application object
    // itself is needed for drawing text.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    // Checked after the constructor, which removes the options Qt itself understands from argc and
    // argv.
    if (argc != 2) {
        std::fprintf(stderr, "usage: draw_pictures OUTDIR\n");
        return 2;
    }
    QDir folder(QString::fromLocal8Bit(argv[1]));
    // Creates the folder itself along with any missing parents; an existing folder is fine.
    folder.mkpath(QStringLiteral("."));
    bool ok = true;
    for (const Chip& chip : kChips) {
        const QImage colour = DrawChip(chip);
        // Save stands left of && so that it runs even after an earlier failure; with the operands
        // swapped, the first failed picture would stop all later ones from being written.
        ok = Save(colour, folder, QString::fromUtf8(chip.name)) && ok;
        ok = Save(Gray(colour), folder, QString::fromUtf8(chip.name) + QStringLiteral("_GRAY")) &&
             ok;
    }
    ok = Save(DrawReset(), folder, QStringLiteral("toolbar_reset")) && ok;
    ok = Save(DrawReboot(), folder, QStringLiteral("toolbar_reboot")) && ok;
    ok = Save(DrawConfiguration(), folder, QStringLiteral("toolbar_configuration")) && ok;
    ok = Save(DrawOperations(), folder, QStringLiteral("toolbar_operations")) && ok;
    ok = Save(DrawHelp(), folder, QStringLiteral("toolbar_help")) && ok;
    ok = Save(DrawProgramIcon(), folder, QStringLiteral("quorvan")) && ok;
    return ok ? 0 : 1;
}
