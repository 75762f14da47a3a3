/*
 * Shows how far a scan has come: a painted ring with the percentage inside, and lines for the wait
 * text, the image count and the time left. The free functions turn numbers into texts and the
 * setters put those into the labels. setPercentage and the count setters are independent, so the
 * caller keeps them in step. setImageCounts and setStoringCounts write to the same two labels, so
 * the later call decides what is shown.
 */
#include "controls/ScanProgress.h"

#include "Themes/dark.h"
#include "Utils/RepeatingAnimation.h"
#include "controls/textAnimation.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

using namespace std::chrono_literals;

namespace {
// These sizes are shared by the layout's top margin, the ring's rectangle and the painting, so a
// change here moves all of them together.
constexpr int ringDiameter = 120;
constexpr int ringWidth = 10;
constexpr int ringTop = 16;
} // namespace

// One decimal is always shown and the value is rounded, so 99.96 reads "100.0%".
QString scanProgressPercentageText(double percentage) {
    return QString::number(percentage, 'f', 1) + QLatin1Char('%');
}

// A total of zero or less gives 0 and avoids the division. With 8 images and 2 to go, 6 are done
// and the result is 75.
double scanProgressPercentage(int totalImages, int imagesToGo) {
    if (totalImages <= 0) {
        return 0.0;
    }
    // The clamp covers an imagesToGo that is negative or above the total. The double makes the
    // division below a fractional one.
    const double done = std::clamp(totalImages - imagesToGo, 0, totalImages);
    return done / totalImages * 100.0;
}

QString scanProgressDoneText(int done, int total) {
    return QStringLiteral("%1 of %2 images done").arg(done).arg(total);
}

QString scanProgressStoringText(int stored, int total) {
    return QStringLiteral("Storing %1 of %2").arg(stored).arg(total);
}

QString scanProgressRemainingText(std::chrono::milliseconds remaining) {
    // Rounds up to whole seconds, so 1 ms still reads 1 s and 59001 ms becomes 60 s, shown as "1
    // min 00 s". A negative time counts as 0.
    const qint64 seconds = std::max<qint64>(0, (remaining.count() + 999) / 1000);
    if (seconds < 60) {
        return QStringLiteral("About %1 s remaining").arg(seconds);
    }
    if (seconds < 3600) {
        return QStringLiteral("About %1 min %2 s remaining")
            .arg(seconds / 60)
            .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    }
    // Minutes are rounded up before they are split into hours, so the minute part stays below 60:
    // 7150 s gives 120 minutes and reads "2 h 00 min".
    const qint64 minutes = (seconds + 59) / 60;
    return QStringLiteral("About %1 h %2 min remaining")
        .arg(minutes / 60)
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

ScanProgress::ScanProgress(double percentage, QWidget* parent)
    : QWidget(parent), m_percentage(percentage), m_animation(new RepeatingAnimation(3s, this)),
      m_percentageLabel(new QLabel(this)), m_waitText(nullptr), m_doneLabel(new QLabel(this)),
      m_remainingLabel(new QLabel(this)) {
    setObjectName(QStringLiteral("scanProgress"));
    m_waitText = new textAnimation(QStringLiteral("Please wait. running tests..."), 11, m_animation, this);

    auto* column = new QVBoxLayout(this);
    // The top margin of 16 + 120 + 12 = 148 keeps the labels below the ring, which the layout
    // knows nothing about.
    column->setContentsMargins(16, ringTop + ringDiameter + 12, 16, 12);
    column->setSpacing(4);
    // The percentage sits in the ring's centre; the ring is painted by the box itself.
    m_percentageLabel->setObjectName(QStringLiteral("scanProgressPercentage"));
    m_percentageLabel->setAlignment(Qt::AlignCenter);
    m_waitText->setAlignment(Qt::AlignCenter);
    for (QLabel* label : {m_doneLabel, m_remainingLabel}) {
        label->setAlignment(Qt::AlignCenter);
    }
    m_doneLabel->setObjectName(QStringLiteral("scanProgressDone"));
    m_remainingLabel->setObjectName(QStringLiteral("scanProgressRemaining"));
    // Hidden until setImageCounts brings an estimate.
    m_remainingLabel->hide();
    column->addWidget(m_waitText);
    column->addWidget(m_doneLabel);
    column->addWidget(m_remainingLabel);
    column->addStretch(1);

    // The initialiser stored the raw value; the setter limits it to the valid range and fills the
    // label.
    setPercentage(percentage);
    m_animation->start();
}

ScanProgress::~ScanProgress() {
    // The animation is a child object, deleted only after this body, so the pointer is still valid
    // here.
    m_animation->stop();
}

void ScanProgress::setPercentage(double percentage) {
    // NaN would pass through std::clamp unchanged, hence the separate test; infinite values also
    // become 0.
    m_percentage = std::isfinite(percentage) ? std::clamp(percentage, 0.0, 100.0) : 0.0;
    m_percentageLabel->setText(scanProgressPercentageText(m_percentage));
    update();
}

void ScanProgress::setImageCounts(int done, int total, std::optional<std::chrono::milliseconds> remaining) {
    m_doneLabel->setText(scanProgressDoneText(done, total));
    // Without an estimate the line is emptied and hidden.
    m_remainingLabel->setText(remaining ? scanProgressRemainingText(*remaining) : QString());
    m_remainingLabel->setVisible(remaining.has_value());
}

void ScanProgress::setStoringCounts(int stored, int total) {
    m_doneLabel->setText(scanProgressStoringText(stored, total));
    m_remainingLabel->clear();
    m_remainingLabel->setVisible(false);
}

QString ScanProgress::percentageText() const {
    return m_percentageLabel->text();
}

QString ScanProgress::doneText() const {
    return m_doneLabel->text();
}

QString ScanProgress::remainingText() const {
    // isVisibleTo gives the label's state within this widget, so the text can be read even when
    // the widget itself is not on screen.
    return m_remainingLabel->isVisibleTo(this) ? m_remainingLabel->text() : QString();
}

QRect ScanProgress::ringRect() const {
    return QRect((width() - ringDiameter) / 2, ringTop, ringDiameter, ringDiameter);
}

void ScanProgress::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The percentage label is not in the layout, so it has to be moved along with the ring at each
    // resize.
    m_percentageLabel->setGeometry(ringRect());
}

void ScanProgress::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    const QRect ring = ringRect();

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen paints half its width on either side of the line, so moving the line in by 5 keeps the
    // 10-wide ring inside its rectangle.
    const QRectF arc =
        QRectF(ring).adjusted(ringWidth / 2.0, ringWidth / 2.0, -ringWidth / 2.0, -ringWidth / 2.0);
    painter.setPen(QPen(Dark::progressTrack, ringWidth));
    painter.drawEllipse(arc);
    QPen fill(Dark::amber, ringWidth);
    fill.setCapStyle(Qt::RoundCap);
    painter.setPen(fill);
    // From twelve o'clock, clockwise; Qt counts sixteenths of a degree, anticlockwise.
    const int span = -static_cast<int>(std::lround(m_percentage / 100.0 * 360.0 * 16));
    painter.drawArc(arc, 90 * 16, span);
}
