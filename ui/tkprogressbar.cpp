/*
 * Paints a progress bar by hand: an orange rounded fill in proportion to the value against the
 * total, under a line showing either a percentage or a set message, followed by a time-left and
 * resend detail. onRealNum, onResent and the setters only store state; a 500 ms timer started by
 * startRefresh repaints, so values arriving faster are drawn at a steady rate. The clock behind
 * the estimate starts when value 0 or 1 arrives and is invalidated by startRefresh, stopEstimate
 * and resetBar. resetBar leaves the fill to be cleared by the next paint, through clearPending.
 */
#include "tkprogressbar.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>

namespace {
constexpr int kRefreshMs = 500;
const QColor kOrange(255, 153, 0);
} // namespace

TKProgressBar::TKProgressBar(QWidget* parent) : QWidget(parent)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("TKProgressBar"));
    resize(654, 40);
    setStyleSheet(QString());
    auto* layout = new QHBoxLayout(this);
    layout->setObjectName(QStringLiteral("horizontalLayout"));
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    setWindowTitle(QCoreApplication::translate("TKProgressBar", "Form"));
    QMetaObject::connectSlotsByName(this);
    connect(&refreshTimer, &QTimer::timeout, this, &TKProgressBar::onTimerDraw);
}

TKProgressBar::~TKProgressBar() = default;

void TKProgressBar::startRefresh()
{
    // A new upgrade: nothing of the last one's estimate or resends carries over.
    resendCount = 0;
    writeClock.invalidate();
    refreshTimer.start(kRefreshMs);
}

void TKProgressBar::stopEstimate()
{
    writeClock.invalidate();
    resendCount = 0;
    update();
}

void TKProgressBar::resetBar()
{
    // The next paint zeroes the fill and draws none, whatever fillWidth holds by then.
    clearPending = true;
    showText = false;
    fillWidth = 0;
    percent = 0;
    lastValue = 0;
    resendCount = 0;
    writeClock.invalidate();
    update();
    refreshTimer.stop();
}

void TKProgressBar::setTotal(int value)
{
    total = value;
}

void TKProgressBar::setShowText(bool on)
{
    showText = on;
}

void TKProgressBar::onRealNum(tds4 realNum)
{
    // Any value switches the line from the message to the percentage.
    if (showText)
        showText = false;
    // A total of zero would divide by zero below.
    if (total <= 0)
        return; // no scale to measure against
    if (realNum <= 1) {
        // The key is taken (or about to be): the frame rate is measured from here.
        writeClock.start();
        if (realNum == 0)
            resendCount = 0;
    }
    lastValue = realNum;
    percent = realNum * 100 / total;
    // Only a value at or past the total reaches 100: 50 of 200 gives 25.
    if (percent > 99)
        percent = 100;
    // Measured against the width at the time the value arrives: 50 of 200 fills about a quarter.
    fillWidth = realNum * width() / total;
}

void TKProgressBar::onSetText(QString text)
{
    message = text;
}

void TKProgressBar::onTimerDraw()
{
    update();
}

void TKProgressBar::onResent(int count)
{
    resendCount = count;
}

QString TKProgressBar::progressDetail(int value, int total, qint64 elapsedMs, int resends)
{
    QStringList parts;
    const int done = value - 1; // frames acknowledged since the key
    if (value < total && done >= 2 && elapsedMs > 0) {
        // Remaining frames at the average time per acknowledged frame, rounded up to whole
        // seconds: total 100, value 21 and 10000 ms give 79 * 10000 / 20 = 39500 ms, shown as
        // 0:40. At least two frames must be done first.
        const qint64 leftSeconds = (qint64(total - value) * elapsedMs / done + 999) / 1000;
        parts << QCoreApplication::translate("TKProgressBar", "progress_left")
                     .arg(QStringLiteral("%1:%2")
                              .arg(leftSeconds / 60)
                              .arg(leftSeconds % 60, 2, 10, QLatin1Char('0')));
    }
    // Resends are shown only until the value reaches the total.
    if (resends > 0 && value < total)
        parts << QCoreApplication::translate("TKProgressBar", "progress_resent").arg(resends);
    return parts.join(QStringLiteral("   "));
}

QString TKProgressBar::detailShown() const
{
    // While the message is shown only the resend count is added, never a time estimate.
    if (showText)
        return resendCount > 0 ? QCoreApplication::translate("TKProgressBar", "progress_resent")
                                     .arg(resendCount)
                               : QString();
    if (!writeClock.isValid())
        return QString();
    return progressDetail(lastValue, total, writeClock.elapsed(), resendCount);
}

QString TKProgressBar::drawnText() const
{
    const QString shown = showText
                              ? message
                              : QString::number(percent) +
                                    (percent <= 10 ? QStringLiteral("  %") : QStringLiteral(" %"));
    const QString detail = detailShown();
    return detail.isEmpty() ? shown : shown + QStringLiteral("   ") + detail;
}

QPointF TKProgressBar::drawnTextOrigin() const
{
    const int half = width() / 2;
    // The width of the whole line is measured in the same font paintEvent uses, so the centring
    // matches what is drawn.
    if (!detailShown().isEmpty()) {
        // With the details the line is centred as a whole.
        QFont font(QString::fromUtf8("微软雅黑"));
        font.setPixelSize(15);
        return QPointF(half - QFontMetrics(font).horizontalAdvance(drawnText()) / 2, 18.0);
    }
    // Without details, fixed offsets from the centre: 50 pixels left for a message, 10 for a
    // percentage.
    return QPointF(showText ? half - 50 : half - 10, 18.0);
}
void TKProgressBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);

    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(QBrush(kOrange));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Clearing here skips the fill for this paint only; later values draw again.
    if (clearPending) {
        fillWidth = 0;
        clearPending = false;
    } else if (fillWidth > 0) {
        // Roundness 8 of the shorter side, as a rounded rectangle of relative radii.
        painter.drawRoundedRect(QRectF(0, 0, fillWidth, height()), 8, 8, Qt::RelativeSize);
    }
    painter.restore();

    painter.save();
    painter.setPen(QPen(QColor(0, 0, 0, 255), 1));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QFont font(QString::fromUtf8("微软雅黑"));
    font.setPixelSize(15);
    painter.setFont(font);
    // Drawn after the fill, so the text sits above it, with its baseline 18 pixels down.
    painter.drawText(drawnTextOrigin(), drawnText());
    painter.restore();
}
