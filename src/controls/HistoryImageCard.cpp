/*
 * Builds a fixed-height card for one picture with its position, condition and date, and reports
 * button presses as signals that carry the card's index. The picture is loaded on demand: the
 * first paint without one sets m_asked and emits shown, and the picture comes in later through
 * setPicture. releasePicture drops it and clears m_asked, so the next paint asks again. The texts
 * are set once in the constructor; only the picture and the card's size change afterwards.
 */
#include "controls/HistoryImageCard.h"

#include "Themes/dark.h"
#include "Utils/config.h"
#include "Utils/history_card_text.h"
#include "Utils/map_position.h"
#include "controls/drawnIcon.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The pin is one closed outline on a 40 by 40 drawing: from the tip at (20, 37) up the left side
// to (8, 15), over the top and back down the right side.
QIcon locationPinIcon() {
    return drawnIcon(40, [&](QPainter& painter) {
        QPainterPath pin;
        pin.moveTo(20, 37);
        pin.cubicTo(16, 28, 8, 22, 8, 15);
        // The arc's box is centred on (20, 15), so 180 degrees is exactly where the left curve
        // ended; the negative sweep goes clockwise over the top to (32, 15).
        pin.arcTo(QRectF(8, 3, 24, 24), 180, -180);
        pin.cubicTo(32, 22, 24, 28, 20, 37);
        QPainterPath hole;
        hole.addEllipse(QPointF(20, 15), 4.5, 4.5);
        // The hole is cut out of the path rather than painted over it, so whatever lies behind the
        // icon shows through.
        painter.fillPath(pin.subtracted(hole), Dark::locationGreen);
    });
}

QIcon menuIcon() {
    return drawnIcon(32, [&](QPainter& painter) {
        painter.setPen(QPen(Dark::icon, 3, Qt::SolidLine, Qt::RoundCap));
        for (int y : {9, 16, 23}) {
            painter.drawLine(6, y, 26, y);
        }
    });
}

// The button keeps its 30 by 30 size whatever icon side is passed, so buttons made here line up in
// a row.
QToolButton* squareButton(const QIcon& icon, int iconSide, const QString& name, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setIcon(icon);
    button->setIconSize(QSize(iconSide, iconSide));
    button->setFixedSize(30, 30);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

HistoryImageLoader::HistoryImageLoader(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

// A null image is allowed and brings the neutral box back.
void HistoryImageLoader::setImage(const QImage& image) {
    m_image = image;
    update();
}

void HistoryImageLoader::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (m_image.isNull()) {
        painter.fillRect(rect(), Dark::raisedCard);
        return;
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The picture is scaled up or down until one side fills the box, and is then centred. A 400 by
    // 300 image in a 300 by 300 box becomes 300 by 225, with its top at (300 - 225) / 2 = 37.
    const QSize fitted = m_image.size().scaled(size(), Qt::KeepAspectRatio);
    const QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    painter.drawImage(target, m_image);
}

HistoryImageCard::HistoryImageCard(int index, const Image& image, const QString& conditionLabel,
                                   int cardSizeIncrease, QWidget* parent)
    : QFrame(parent), m_index(index), m_image(image), m_picture(new HistoryImageLoader(this)),
      m_enlarge(squareButton(QIcon(AppConfig::assetPath(QStringLiteral("assets/expand.png"))), 20,
                             QStringLiteral("enlargeButton"), this)),
      m_location(squareButton(locationPinIcon(), 20, QStringLiteral("locationButton"), this)),
      m_condition(new QLabel(conditionLabel, this)), m_position(new QLabel(this)),
      m_copy(new QToolButton(this)), m_date(new QLabel(this)) {
    setObjectName(QStringLiteral("historyImageCard"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Sets m_preferred, which sizeHint returns, before a layout can ask for it.
    setCardSizeIncrease(cardSizeIncrease);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    // The picture is the only stretching item in the column, so it gets the height that the button
    // row and the date line leave over.
    column->addWidget(m_picture, 1);

    auto* row = new QHBoxLayout;
    m_condition->setObjectName(QStringLiteral("conditionLabel"));
    m_position->setObjectName(QStringLiteral("positionText"));
    m_position->setTextFormat(Qt::RichText);
    // The leading :: is needed because the member positionText hides the free function of the same
    // name. The label holds markup, which is why the member builds its plain text from the
    // coordinates and does not read the label.
    m_position->setText(
        QStringLiteral("%1<br/><span style=\"font-size: 90%;\">%2</span>")
            .arg(::positionText(image.latCoordinates), ::positionText(image.longCoordinates)));
    // A drop-down that shows its one entry as its value.
    m_copy->setObjectName(QStringLiteral("copyMenuButton"));
    m_copy->setIcon(menuIcon());
    m_copy->setIconSize(QSize(16, 16));
    m_copy->setText(QStringLiteral("Copy"));
    m_copy->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_copy->setAutoRaise(true);
    m_copy->setCursor(Qt::PointingHandCursor);
    // A press opens the menu at once; the copying is done by the menu's entry, not by the button.
    m_copy->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(m_copy);
    QAction* copy = menu->addAction(QStringLiteral("Copy"));
    copy->setObjectName(QStringLiteral("copyAction"));
    m_copy->setMenu(menu);
    connect(copy, &QAction::triggered, this, [this] { QApplication::clipboard()->setText(copyText()); });
    auto* position = new QHBoxLayout;
    position->setSpacing(10);
    position->addWidget(m_position);
    position->addWidget(m_copy);
    row->addWidget(m_enlarge);
    row->addStretch();
    row->addWidget(m_location);
    row->addStretch();
    row->addWidget(m_condition);
    row->addStretch();
    row->addLayout(position);
    column->addLayout(row);

    m_date->setObjectName(QStringLiteral("dateLine"));
    m_date->setText(convertStringToDateTime(image.imageDate));
    m_date->setAlignment(Qt::AlignLeft);
    m_date->setWordWrap(true);
    column->addWidget(m_date);

    connect(m_enlarge, &QToolButton::clicked, this, [this] { Q_EMIT enlargeRequested(m_index); });
    connect(m_location, &QToolButton::clicked, this, [this] { Q_EMIT locationRequested(m_index); });
}

// The same increase is added to both sides, so 100 gives a card of 550 by 450. The width is only a
// maximum while the height is fixed, and updateGeometry makes the surrounding layout read the new
// sizeHint.
void HistoryImageCard::setCardSizeIncrease(int increase) {
    // The sizes are the card's preferred ones: in a narrower pane it narrows, and its text wraps.
    m_preferred = QSize(450 + increase, 350 + increase);
    setMaximumWidth(m_preferred.width());
    setFixedHeight(m_preferred.height());
    updateGeometry();
}

QSize HistoryImageCard::sizeHint() const {
    return m_preferred;
}

void HistoryImageCard::setPicture(const QImage& picture) {
    m_picture->setImage(picture);
}

bool HistoryImageCard::hasPicture() const {
    return m_picture->hasImage();
}

// m_asked is cleared even when no picture has arrived, so a request that was never answered is
// also repeated at the next paint.
void HistoryImageCard::releasePicture() {
    m_asked = false;
    if (m_picture->hasImage()) {
        m_picture->setImage(QImage());
    }
}

QString HistoryImageCard::positionText() const {
    return ::positionText(m_image.latCoordinates) + QLatin1Char('\n') +
           ::positionText(m_image.longCoordinates);
}

QString HistoryImageCard::dateLine() const {
    return m_date->text();
}

QString HistoryImageCard::conditionText() const {
    return m_condition->text();
}

QString HistoryImageCard::copyText() const {
    return copiedCoordinatesText(m_image.latCoordinates, m_image.longCoordinates);
}

void HistoryImageCard::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    // The picture is asked for when the card is drawn without it, that is when it scrolls into view.
    if (!m_asked && !m_picture->hasImage()) {
        // The flag is set before the signal, so a directly connected slot already sees
        // wantsPicture() as true, and repaints before the picture arrives do not emit again.
        m_asked = true;
        Q_EMIT shown(m_index);
    }
}
