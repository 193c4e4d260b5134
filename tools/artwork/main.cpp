// artwork: draws the images the program and the message-box library embed, and the program's
// icon for the desktop's menu, so that they can be regenerated from source.
// Usage: artwork MSGBOX_RESOURCE_DIR WINDOW_IMAGE_DIR [ICON_DIR]
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cstdio>
#include <functional>

namespace {

using Draw = std::function<void(QPainter&, const QRectF&)>;

// Renders one image onto a transparent premultiplied ARGB canvas of width by height. It hands draw
// the painter and the canvas's full rectangle, with origin 0,0, then saves the result as dir/name,
// the format following the name's suffix. A failed write is reported on stderr and returns false,
// so callers can combine results with &= and still draw the remaining images.
bool save(const QString& dir, const QString& name, int width, int height, const Draw& draw)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels; without this fill, whatever a drawing leaves
    // untouched, such as the corners around a round badge, would be garbage rather than
    // transparent.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter, QRectF(0, 0, width, height));
    painter.end();
    const QString path = QDir(dir).filePath(name);
    if (!image.save(path)) {
        std::fprintf(stderr, "artwork: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

// A round badge with a soft top highlight, the shape every message icon shares.
void badge(QPainter& p, const QRectF& r, const QColor& base)
{
    // The disc is inset by 2 so its 1.2-wide outline is not clipped: on 48 by 48 it is 44 wide at
    // 2,2. The gradient's focus sits a quarter of the disc's height above centre, at 24,13 with
    // radius 33, which lights the top.
    const QRectF c = r.adjusted(2, 2, -2, -2);
    QRadialGradient fill(c.center() - QPointF(0, c.height() * 0.25), c.width() * 0.75);
    fill.setColorAt(0, base.lighter(135));
    fill.setColorAt(1, base.darker(115));
    p.setPen(QPen(base.darker(160), 1.2));
    p.setBrush(fill);
    p.drawEllipse(c);
}

// Round caps and joins give the icons' crosses, ticks and chevrons soft ends and corners.
QPen strokePen(const QColor& color, double width)
{
    QPen pen(color, width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

const QColor kBlue(38, 132, 230);
const QColor kRed(214, 62, 62);
const QColor kGreen(52, 168, 90);
const QColor kYellow(242, 186, 40);

// The product mark: a quadcopter seen from above inside a blue ring.
void productMark(QPainter& p, const QRectF& r)
{
    // Every size derives from the width s, so the mark draws alike at 64 pixels, in the 44-pixel
    // logo and inside the icon; the height is taken to equal it. At s = 64 the arms reach 15.36
    // from centre and each rotor disc has radius 7.04.
    const double s = r.width();
    const QPointF c = r.center();
    QRadialGradient ring(c, s / 2);
    ring.setColorAt(0.0, QColor(18, 40, 78));
    ring.setColorAt(0.85, QColor(24, 72, 140));
    ring.setColorAt(1.0, QColor(40, 120, 220));
    p.setPen(QPen(QColor(80, 170, 255), s * 0.03));
    p.setBrush(ring);
    // The ring is inset 4% per side so its 3%-wide outline stays inside r.
    p.drawEllipse(r.adjusted(s * 0.04, s * 0.04, -s * 0.04, -s * 0.04));

    const double arm = s * 0.24;
    p.setPen(strokePen(QColor(220, 235, 255), s * 0.06));
    p.drawLine(c + QPointF(-arm, -arm), c + QPointF(arm, arm));
    p.drawLine(c + QPointF(arm, -arm), c + QPointF(-arm, arm));
    p.setPen(QPen(QColor(120, 200, 255), s * 0.025));
    p.setBrush(QColor(255, 255, 255, 40));
    for (const QPointF& d : {QPointF(-1, -1), QPointF(1, -1), QPointF(-1, 1), QPointF(1, 1)})
        p.drawEllipse(c + d * arm, s * 0.11, s * 0.11);
    // The hub, a square 14% of s wide centred on the cross, is drawn last so it covers where the
    // arms meet.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255));
    p.drawRoundedRect(QRectF(c.x() - s * 0.07, c.y() - s * 0.07, s * 0.14, s * 0.14), s * 0.03,
                      s * 0.03);
}

bool drawMessageBoxImages(const QString& dir)
{
    // Each image is drawn even after an earlier one failed, and the result is false if any failed.
    // The pixel coordinates inside each lambda assume the canvas size passed beside it.
    bool ok = true;
    ok &= save(dir, "veltraspace.png", 64, 64, productMark);
    ok &= save(dir, "informationblue.png", 48, 48, [](QPainter& p, const QRectF& r) {
        badge(p, r, kBlue);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        // The dot and the stem are centred on x = 24, the middle of the 48-pixel canvas.
        p.drawEllipse(QPointF(24, 14.5), 3.2, 3.2);
        p.drawRoundedRect(QRectF(21, 20, 6, 17), 2.5, 2.5);
    });
    ok &= save(dir, "errorred.png", 48, 48, [](QPainter& p, const QRectF& r) {
        badge(p, r, kRed);
        p.setPen(strokePen(Qt::white, 5));
        p.drawLine(QPointF(16, 16), QPointF(32, 32));
        p.drawLine(QPointF(32, 16), QPointF(16, 32));
    });
    ok &= save(dir, "successgreen.png", 48, 48, [](QPainter& p, const QRectF& r) {
        badge(p, r, kGreen);
        p.setPen(strokePen(Qt::white, 5));
        QPainterPath tick(QPointF(14, 25));
        tick.lineTo(21, 32);
        tick.lineTo(34, 17);
        p.setBrush(Qt::NoBrush);
        p.drawPath(tick);
    });
    ok &= save(dir, "questionblue.png", 48, 48, [](QPainter& p, const QRectF& r) {
        badge(p, r, kBlue);
        p.setPen(strokePen(Qt::white, 4.5));
        p.setBrush(Qt::NoBrush);
        QPainterPath hook;
        // The hook starts at 160 degrees on the 14 by 13 ellipse and sweeps 230 degrees clockwise
        // over the top and down the right side. It then curves to the stem's end at 24,29, and the
        // dot sits below at 35.5.
        hook.arcMoveTo(QRectF(17, 11, 14, 13), 160);
        hook.arcTo(QRectF(17, 11, 14, 13), 160, -230);
        hook.quadTo(QPointF(24, 25), QPointF(24, 29));
        p.drawPath(hook);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(24, 35.5), 2.8, 2.8);
    });
    ok &= save(dir, "warningyellow.png", 48, 48, [](QPainter& p, const QRectF&) {
        // This image ignores r and draws no badge: the triangle spans x 4 to 44 and y 5 to 41, and
        // the gradient runs from apex to base.
        QPainterPath triangle;
        triangle.moveTo(24, 5);
        triangle.lineTo(44, 41);
        triangle.lineTo(4, 41);
        triangle.closeSubpath();
        QLinearGradient fill(0, 5, 0, 41);
        fill.setColorAt(0, kYellow.lighter(120));
        fill.setColorAt(1, kYellow.darker(110));
        p.setPen(QPen(kYellow.darker(170), 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(fill);
        p.drawPath(triangle);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(40, 32, 10));
        p.drawRoundedRect(QRectF(21.5, 16, 5, 15), 2, 2);
        p.drawEllipse(QPointF(24, 35.5), 2.7, 2.7);
    });
    // Returns a Draw that captures the two colours by value, so the dark and the red close buttons
    // share one drawing; the cross from 8 to 16 is centred on the 24-pixel canvas.
    auto closeButton = [](const QColor& disc, const QColor& cross) {
        return [disc, cross](QPainter& p, const QRectF& r) {
            p.setPen(Qt::NoPen);
            p.setBrush(disc);
            p.drawEllipse(r.adjusted(1, 1, -1, -1));
            p.setPen(strokePen(cross, 2.2));
            p.drawLine(QPointF(8, 8), QPointF(16, 16));
            p.drawLine(QPointF(16, 8), QPointF(8, 16));
        };
    };
    ok &= save(dir, "closebtnblack.png", 24, 24,
               closeButton(QColor(70, 70, 70), QColor(220, 220, 220)));
    ok &= save(dir, "closebtnwhite.png", 24, 24, closeButton(QColor(214, 62, 62), Qt::white));
    auto chevron = [](const QColor& color) {
        return [color](QPainter& p, const QRectF&) {
            p.setPen(strokePen(color, 3));
            p.setBrush(Qt::NoBrush);
            // A V from 9,13 down to 16,20 and back up to 23,13, centred horizontally on the
            // 32-pixel canvas.
            QPainterPath v(QPointF(9, 13));
            v.lineTo(16, 20);
            v.lineTo(23, 13);
            p.drawPath(v);
        };
    };
    ok &= save(dir, "dropdownarrow.png", 32, 32, chevron(QColor(150, 150, 150)));
    ok &= save(dir, "drop_down_white.png", 32, 32, chevron(Qt::white));
    return ok;
}

// ---- The main window's images ----

const QColor kTitleBlue(8, 142, 210);

QPainterPath roundedRect(const QRectF& r, double radius)
{
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    return path;
}

// A flight-controller board seen from above: a rounded PCB of the family's colour with its
// processor, sensors, pin headers, mounting holes and the family's name.
void board(QPainter& p, const QRectF& r, const QColor& pcb, const QString& name, int variant)
{
    // The board is inset 14 per side, so the 150-pixel canvas gives a 122-pixel board from 14 to
    // 136. Variant 2 rounds its corners with radius 24 and sets the mounting holes 18 in; any
    // other variant uses 10 and 12.
    const QRectF b = r.adjusted(14, 14, -14, -14);
    p.setPen(QPen(pcb.darker(170), 2));
    QLinearGradient fill(b.topLeft(), b.bottomRight());
    fill.setColorAt(0, pcb.lighter(115));
    fill.setColorAt(1, pcb.darker(120));
    p.setBrush(fill);
    p.drawPath(roundedRect(b, variant == 2 ? 24 : 10));

    // Mounting holes in the corners.
    p.setPen(QPen(QColor(230, 200, 120), 2.5));
    p.setBrush(QColor(20, 20, 20));
    const double inset = variant == 2 ? 18 : 12;
    for (const QPointF& c :
         {b.topLeft() + QPointF(inset, inset), b.topRight() + QPointF(-inset, inset),
          b.bottomLeft() + QPointF(inset, -inset), b.bottomRight() + QPointF(-inset, -inset)})
        p.drawEllipse(c, 4.5, 4.5);

    // Traces.
    p.setPen(QPen(pcb.lighter(150), 1.2));
    // Six traces, 8 apart, start 28 below the board's top and end 18 left of centre, which is the
    // chip's left edge: on the 150 canvas they run from x 36 to 57.
    for (int i = 0; i < 6; ++i) {
        const double y = b.top() + 28 + i * 8;
        p.drawLine(QPointF(b.left() + 22, y), QPointF(b.center().x() - 18, y));
    }

    // Processor with pins.
    const QRectF chip(b.center().x() - 18, b.center().y() - 22, 36, 36);
    // The chip is 36 square, centred horizontally and raised 4 above centre, so it spans y 53 to
    // 89 on the 150 canvas. Its pins, six per side, 5.2 apart from 5 in and 4 long, are drawn
    // first and the body is filled after them.
    p.setPen(QPen(QColor(200, 200, 200), 1.5));
    for (int i = 0; i < 6; ++i) {
        const double t = chip.left() + 5 + i * 5.2;
        p.drawLine(QPointF(t, chip.top() - 4), QPointF(t, chip.top()));
        p.drawLine(QPointF(t, chip.bottom()), QPointF(t, chip.bottom() + 4));
        const double u = chip.top() + 5 + i * 5.2;
        p.drawLine(QPointF(chip.left() - 4, u), QPointF(chip.left(), u));
        p.drawLine(QPointF(chip.right(), u), QPointF(chip.right() + 4, u));
    }
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(28, 28, 32));
    p.drawRoundedRect(chip, 3, 3);
    p.setBrush(QColor(70, 70, 80));
    p.drawEllipse(chip.topLeft() + QPointF(6, 6), 2, 2);

    // Sensors and a status light.
    p.setBrush(QColor(50, 50, 56));
    p.drawRect(QRectF(b.right() - 34, b.top() + 22, 14, 14));
    p.drawRect(QRectF(b.right() - 34, b.top() + 42, 10, 10));
    p.setBrush(QColor(90, 240, 120));
    p.drawEllipse(QPointF(b.right() - 26, b.bottom() - 40), 3, 3);

    // Pin header along the bottom.
    p.setBrush(QColor(25, 25, 25));
    // The header is 24 in from each side and 10 high. Gold pins step by 7 from 4 inside its left
    // edge while x < right - 2: on the 150 canvas the header spans 38 to 112, giving ten pins at
    // 42, 49 … 105.
    const QRectF header(b.left() + 24, b.bottom() - 22, b.width() - 48, 10);
    p.drawRect(header);
    p.setBrush(QColor(230, 200, 120));
    for (double x = header.left() + 4; x < header.right() - 2; x += 7)
        p.drawRect(QRectF(x, header.top() + 3, 3, 4));

    // Family name.
    QFont font(QStringLiteral("DejaVu Sans"));
    // The label is centred in a band that reaches 20 beyond the chip on each side, just below it.
    font.setPixelSize(15);
    font.setBold(true);
    p.setFont(font);
    p.setPen(QColor(255, 255, 255, 230));
    p.drawText(QRectF(chip.left() - 20, chip.bottom() + 6, chip.width() + 40, 20), Qt::AlignCenter,
               name);
}

// Airframe silhouettes drawn into a 50 x 55 button, highlighted or dimmed.
void airframeButton(QPainter& p, const QRectF& r, const QString& kind, bool highlighted)
{
    // Plate, outline and ink colours follow highlighted. The drawing's centre is 23 below the top,
    // which leaves the bottom 15 pixels for the kind's text.
    const QColor plate = highlighted ? QColor(8, 142, 210) : QColor(72, 72, 72);
    const QColor ink = highlighted ? QColor(255, 255, 255) : QColor(150, 150, 150);
    p.setPen(QPen(highlighted ? QColor(120, 210, 255) : QColor(90, 90, 90), 1.5));
    p.setBrush(plate);
    p.drawRoundedRect(r.adjusted(1, 1, -1, -1), 8, 8);
    const QPointF c(r.center().x(), r.top() + 23);
    p.setPen(strokePen(ink, 2.6));
    p.setBrush(Qt::NoBrush);
    // MR: four diagonal arms of length 9, each with a rotor circle of radius 5.5 at 11 along its
    // diagonal.
    if (kind == QLatin1String("MR")) {
        for (const QPointF& d : {QPointF(-1, -1), QPointF(1, -1), QPointF(-1, 1), QPointF(1, 1)}) {
            p.drawLine(c, c + d * 9);
            p.drawEllipse(c + d * 11, 5.5, 5.5);
        }
    } else if (kind == QLatin1String("FW") || kind == QLatin1String("QP")) {
        p.drawLine(c + QPointF(0, -14), c + QPointF(0, 13));   // fuselage
        p.drawLine(c + QPointF(-17, -2), c + QPointF(17, -2)); // wing
        p.drawLine(c + QPointF(-7, 12), c + QPointF(7, 12));   // tail
        if (kind == QLatin1String("QP")) {
            // QP adds four thinner rotor circles over the fixed-wing outline.
            p.setPen(strokePen(ink, 1.8));
            for (const QPointF& d :
                 {QPointF(-11, -9), QPointF(11, -9), QPointF(-11, 5), QPointF(11, 5)})
                p.drawEllipse(c + d, 4, 4);
        }
    } else {                                                   // HC
        // Any kind other than MR, FW and QP is drawn as the helicopter.
        p.drawEllipse(QRectF(c.x() - 8, c.y() - 4, 16, 11));   // cabin
        p.drawLine(c + QPointF(8, 2), c + QPointF(19, 0));     // tail boom
        p.drawLine(c + QPointF(19, -4), c + QPointF(19, 4));   // tail rotor
        p.drawLine(c + QPointF(-18, -9), c + QPointF(18, -9)); // main rotor
        p.drawLine(c + QPointF(0, -9), c + QPointF(0, -4));
        p.drawLine(c + QPointF(-9, 11), c + QPointF(9, 11)); // skids
    }
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(10);
    font.setBold(true);
    p.setFont(font);
    p.setPen(ink);
    p.drawText(QRectF(r.left(), r.bottom() - 15, r.width(), 12), Qt::AlignCenter, kind);
}

// Title-strip buttons in their three states: normal, under the mouse, pressed.
void stripButton(QPainter& p, const QRectF& r, int state, bool close, bool minimise)
{
    // State 0 draws only the glyph on transparency. States 1 and 2 add a disc: red and dark red
    // for close, translucent white and black otherwise. Glyph coordinates are measured from 0, not
    // from r's corner, so r must start at the origin, as save gives it.
    if (state > 0) {
        const QColor back = close ? (state == 1 ? QColor(232, 72, 72) : QColor(170, 40, 40))
                                  : (state == 1 ? QColor(255, 255, 255, 70) : QColor(0, 0, 0, 70));
        p.setPen(Qt::NoPen);
        p.setBrush(back);
        p.drawEllipse(r.adjusted(1, 1, -1, -1));
    }
    p.setPen(strokePen(Qt::white, r.width() * 0.1));
    // The glyph spans 30% to 70% of the width with a stroke 10% of it: on a 30-pixel button that
    // is 9 to 21 with width 3. The cross uses the width for both axes, so the button is taken to
    // be square.
    const double a = r.width() * 0.3, b = r.width() * 0.7;
    if (minimise) {
        p.drawLine(QPointF(a, r.height() * 0.55), QPointF(b, r.height() * 0.55));
    } else {
        p.drawLine(QPointF(a, a), QPointF(b, b));
        p.drawLine(QPointF(b, a), QPointF(a, b));
    }
}

// The port-scan button: a refresh arrow around a magnifier, on the blue of the buttons.
void scanButton(QPainter& p, const QRectF& r, int state)
{
    const QColor base = state == 0   ? QColor(0, 170, 255)
                        : state == 1 ? QColor(42, 206, 255)
                                     : QColor(0, 140, 200);
    p.setPen(Qt::NoPen);
    p.setBrush(base);
    p.drawRoundedRect(r.adjusted(1, 1, -1, -1), 10, 10);
    const QPointF c = r.center();
    const double radius = r.height() * 0.28;
    p.setPen(strokePen(QColor(10, 30, 50), 3.5));
    p.setBrush(Qt::NoBrush);
    // drawArc takes sixteenths of a degree: the arc starts at 40 degrees and runs 280
    // counter-clockwise, leaving an 80-degree gap on the right. At height 50 the radius is 14.
    p.drawArc(QRectF(c.x() - radius, c.y() - radius, 2 * radius, 2 * radius), 40 * 16, 280 * 16);
    // cos 40° ≈ 0.77 and sin 40° ≈ 0.64, so the tip is the arc's starting end, with y negated
    // because screen y grows downward. At radius 14 it lies about 10.8 right of centre and 9 above
    // it, where the open arrowhead is drawn.
    const QPointF tip = c + QPointF(radius * 0.77, -radius * 0.64);
    QPainterPath head(tip + QPointF(-7, -3));
    head.lineTo(tip + QPointF(2, 0));
    head.lineTo(tip + QPointF(-1, -9));
    p.drawPath(head);
    p.setBrush(QColor(10, 30, 50));
    p.setPen(Qt::NoPen);
    p.drawEllipse(c, 3.5, 3.5);
}

bool drawWindowImages(const QString& dir)
{
    bool ok = true;
    ok &= save(dir, "logo-small.png", 270, 46, [](QPainter& p, const QRectF& r) {
        productMark(p, QRectF(2, 1, 44, 44));
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(30);
        font.setBold(true);
        font.setLetterSpacing(QFont::AbsoluteSpacing, 3);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(QRectF(56, 0, r.width() - 56, r.height()), Qt::AlignVCenter | Qt::AlignLeft,
                   QStringLiteral("VELTRA"));
    });
    // Each state yields a minimise, a close and a scan image; the strip buttons name state 1
    // streak while the scan button names it hover.
    for (int state = 0; state < 3; ++state) {
        static const char* suffix[] = {"normal", "streak", "select"};
        ok &=
            save(dir, QStringLiteral("small-%1.png").arg(suffix[state]), 30, 30,
                 [state](QPainter& p, const QRectF& r) { stripButton(p, r, state, false, true); });
        ok &=
            save(dir, QStringLiteral("close-%1.png").arg(suffix[state]), 30, 30,
                 [state](QPainter& p, const QRectF& r) { stripButton(p, r, state, true, false); });
        static const char* scanSuffix[] = {"normal", "hover", "select"};
        ok &= save(dir, QStringLiteral("search-load-%1.png").arg(scanSuffix[state]), 74, 50,
                   [state](QPainter& p, const QRectF& r) { scanButton(p, r, state); });
    }
    ok &= save(dir, "arrow_down.png", 16, 16, [](QPainter& p, const QRectF&) {
        p.setPen(strokePen(Qt::white, 2.2));
        QPainterPath v(QPointF(4, 6));
        v.lineTo(8, 10);
        v.lineTo(12, 6);
        p.drawPath(v);
    });
    // A 400 by 2 rule that fades in over its first 15% and out over its last 15%, 60 pixels each.
    ok &= save(dir, "back.png", 400, 2, [](QPainter& p, const QRectF& r) {
        QLinearGradient line(0, 0, r.width(), 0);
        line.setColorAt(0, QColor(120, 120, 120, 0));
        line.setColorAt(0.15, QColor(120, 120, 120, 200));
        line.setColorAt(0.85, QColor(120, 120, 120, 200));
        line.setColorAt(1, QColor(120, 120, 120, 0));
        p.fillRect(r, line);
    });
    // A 52-pixel blue band on top, then a vertical grey gradient over the remaining 673 rows.
    ok &= save(dir, "titleBar.png", 856, 725, [](QPainter& p, const QRectF& r) {
        p.fillRect(QRectF(0, 0, r.width(), 52), kTitleBlue);
        QLinearGradient body(0, 52, 0, r.height());
        body.setColorAt(0, QColor(58, 58, 58));
        body.setColorAt(1, QColor(44, 44, 44));
        p.fillRect(QRectF(0, 52, r.width(), r.height() - 52), body);
    });
    // One board image per entry: file name, PCB colour, printed label and the variant that board
    // reads.
    struct Family
    {
        const char* file;
        QColor pcb;
        const char* name;
        int variant;
    };
    const Family families[] = {
        {"Veltra.png", QColor(30, 110, 170), "HIL", 0},
        {"ORN.png", QColor(40, 120, 70), "R1", 0},
        {"ORN2.png", QColor(30, 90, 60), "R3", 1},
        {"Drovar.png", QColor(140, 40, 40), "R2", 0},
        {"Drovar2.png", QColor(110, 30, 90), "R22", 1},
        {"Keta.png", QColor(160, 110, 20), "ZQ1", 2},
        {"PV.png", QColor(60, 60, 70), "PV", 2},
    };
    for (const Family& f : families) {
        // Capturing f by reference holds because save calls draw before it returns.
        ok &= save(dir, f.file, 150, 150, [&f](QPainter& p, const QRectF& r) {
            board(p, r, f.pcb, QString::fromLatin1(f.name), f.variant);
        });
    }
    // Two files per kind, such as MRFlight_HL.png highlighted and MRFlight_DHL.png dimmed, eight
    // in all.
    for (const char* kind : {"MR", "FW", "QP", "HC"}) {
        for (bool highlighted : {true, false}) {
            ok &= save(dir, QStringLiteral("%1Flight_%2.png").arg(kind, highlighted ? "HL" : "DHL"),
                       50, 55, [kind, highlighted](QPainter& p, const QRectF& r) {
                           airframeButton(p, r, QString::fromLatin1(kind), highlighted);
                       });
        }
    }
    return ok;
}

// The program's icon: the product mark with a green badge holding an upward arrow (an upgrade).
void applicationIcon(QPainter& p, const QRectF& r)
{
    const double s = r.width();
    // The mark is shrunk by 6% toward the top-left to make room for the badge, which is 44% of s
    // and sits 2% from the bottom-right. At s = 48 the mark is 45.12 wide and the badge is 21.12
    // wide at 25.92,25.92.
    productMark(p, r.adjusted(0, 0, -s * 0.06, -s * 0.06));
    const QRectF b(r.right() - s * 0.46, r.bottom() - s * 0.46, s * 0.44, s * 0.44);
    QRadialGradient fill(b.center() - QPointF(0, b.height() * 0.25), b.width() * 0.75);
    fill.setColorAt(0, kGreen.lighter(135));
    fill.setColorAt(1, kGreen.darker(115));
    p.setPen(QPen(Qt::white, s * 0.025));
    p.setBrush(fill);
    p.drawEllipse(b);
    const QPointF c = b.center();
    // The shaft runs a = 26% of the badge width above and below its centre. The head's ends sit
    // slightly below the tip, 80% of a to each side.
    const double a = b.width() * 0.26;
    p.setPen(strokePen(Qt::white, s * 0.055));
    p.setBrush(Qt::NoBrush);
    p.drawLine(c + QPointF(0, a), c - QPointF(0, a));
    QPainterPath head(c + QPointF(-a * 0.8, -a * 0.05));
    head.lineTo(c - QPointF(0, a));
    head.lineTo(c + QPointF(a * 0.8, -a * 0.05));
    p.drawPath(head);
}

// The sizes the hicolor theme's folders are named after, as upgrader-SIZE.png.
bool drawApplicationIcons(const QString& dir)
{
    bool ok = true;
    for (int size : {48, 128, 256})
        ok &= save(dir, QStringLiteral("upgrader-%1.png").arg(size), size, size, applicationIcon);
    return ok;
}

} // namespace

int main(int argc, char* argv[])
{
    // A QGuiApplication must exist before fonts and text are drawn with QPainter.
    QGuiApplication app(argc, argv);
    // Fewer than two directories is a usage error and exits 2; a failed write exits 1, success 0.
    if (argc < 3) {
        std::fprintf(stderr, "usage: artwork MSGBOX_RESOURCE_DIR WINDOW_IMAGE_DIR [ICON_DIR]\n");
        return 2;
    }
    // Creates up to three output directories; one that cannot be made shows up later as a failed
    // save. The && skips the window images once a message-box image has failed, and the icons are
    // drawn only when ICON_DIR is given and the rest succeeded.
    for (int i = 1; i < argc && i <= 3; ++i)
        QDir().mkpath(QString::fromLocal8Bit(argv[i]));
    bool ok = drawMessageBoxImages(QString::fromLocal8Bit(argv[1])) &&
              drawWindowImages(QString::fromLocal8Bit(argv[2]));
    if (ok && argc > 3)
        ok = drawApplicationIcons(QString::fromLocal8Bit(argv[3]));
    return ok ? 0 : 1;
}
