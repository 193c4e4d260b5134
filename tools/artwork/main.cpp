// artwork: draws the images the program and the message-box library embed, so that they can be
// regenerated from source. Usage: artwork MSGBOX_RESOURCE_DIR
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

bool save(const QString& dir, const QString& name, int width, int height, const Draw& draw)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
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
    const QRectF c = r.adjusted(2, 2, -2, -2);
    QRadialGradient fill(c.center() - QPointF(0, c.height() * 0.25), c.width() * 0.75);
    fill.setColorAt(0, base.lighter(135));
    fill.setColorAt(1, base.darker(115));
    p.setPen(QPen(base.darker(160), 1.2));
    p.setBrush(fill);
    p.drawEllipse(c);
}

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
    const double s = r.width();
    const QPointF c = r.center();
    QRadialGradient ring(c, s / 2);
    ring.setColorAt(0.0, QColor(18, 40, 78));
    ring.setColorAt(0.85, QColor(24, 72, 140));
    ring.setColorAt(1.0, QColor(40, 120, 220));
    p.setPen(QPen(QColor(80, 170, 255), s * 0.03));
    p.setBrush(ring);
    p.drawEllipse(r.adjusted(s * 0.04, s * 0.04, -s * 0.04, -s * 0.04));

    const double arm = s * 0.24;
    p.setPen(strokePen(QColor(220, 235, 255), s * 0.06));
    p.drawLine(c + QPointF(-arm, -arm), c + QPointF(arm, arm));
    p.drawLine(c + QPointF(arm, -arm), c + QPointF(-arm, arm));
    p.setPen(QPen(QColor(120, 200, 255), s * 0.025));
    p.setBrush(QColor(255, 255, 255, 40));
    for (const QPointF& d : {QPointF(-1, -1), QPointF(1, -1), QPointF(-1, 1), QPointF(1, 1)})
        p.drawEllipse(c + d * arm, s * 0.11, s * 0.11);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255));
    p.drawRoundedRect(QRectF(c.x() - s * 0.07, c.y() - s * 0.07, s * 0.14, s * 0.14), s * 0.03,
                      s * 0.03);
}

bool drawMessageBoxImages(const QString& dir)
{
    bool ok = true;
    ok &= save(dir, "veltraspace.png", 64, 64, productMark);
    ok &= save(dir, "informationblue.png", 48, 48, [](QPainter& p, const QRectF& r) {
        badge(p, r, kBlue);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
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
        hook.arcMoveTo(QRectF(17, 11, 14, 13), 160);
        hook.arcTo(QRectF(17, 11, 14, 13), 160, -230);
        hook.quadTo(QPointF(24, 25), QPointF(24, 29));
        p.drawPath(hook);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(24, 35.5), 2.8, 2.8);
    });
    ok &= save(dir, "warningyellow.png", 48, 48, [](QPainter& p, const QRectF&) {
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

} // namespace

int main(int argc, char* argv[])
{
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: artwork MSGBOX_RESOURCE_DIR\n");
        return 2;
    }
    QDir().mkpath(QString::fromLocal8Bit(argv[1]));
    return drawMessageBoxImages(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
}
