/*
 * Paints each scan as one card with its name, three counts, date and three buttons, and answers
 * where each of these parts lies. The static rectangle functions derive every part from the row's
 * rectangle, and painting, tooltips and the list's mouse handling share them, so a button reacts
 * exactly where it is drawn. The delegate handles no clicks: its owner tells it the pointer
 * position and the pressed button and then repaints the row concerned.
 */
#include "Pages/HistoryListDelegate.h"

#include "Themes/dark.h"
#include "Utils/HistoryListModel.h"
#include "Utils/history_card_text.h"
#include "controls/drawnIcon.h"
#include "entities/CheckedClasses.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

namespace {

// Pixel sizes of a row. The gap applies above and below each card, so a row is 56 + 2 * 4 = 64
// high and neighbouring cards stand 8 apart.
constexpr int cardHeight = 56;
constexpr int cardGap = 4;
constexpr int sideMargin = 8;
constexpr int leftPadding = 16;
constexpr int rightPadding = 8;
constexpr int spacing = 16;
constexpr int nameWidth = 200;
constexpr int countWidth = 100;
constexpr int countHeight = 42;
constexpr int dateWidth = 150;
constexpr int buttonSide = 30;
constexpr int iconSide = 22;

QIcon glyphIcon(HistoryListDelegate::Button glyph) {
    return drawnIcon(40, [&](QPainter& painter) {
        const QColor colour = glyph == HistoryListDelegate::Button::Delete ? Dark::danger : Dark::icon;
        painter.setPen(QPen(colour, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        switch (glyph) {
        case HistoryListDelegate::Button::View: {
            // Two mirrored curves form the eye. A curve goes halfway to its control point, so the
            // outline spans y 12 to 28 and leaves room for the pupil, which spans 15 to 25.
            QPainterPath eye;
            eye.moveTo(4, 20);
            eye.quadTo(20, 4, 36, 20);
            eye.quadTo(20, 36, 4, 20);
            painter.drawPath(eye);
            // Set only after the outline is drawn, otherwise the whole eye would be filled.
            painter.setBrush(colour);
            painter.drawEllipse(QPointF(20, 20), 5, 5);
            break;
        }
        case HistoryListDelegate::Button::Edit:
            painter.drawLine(QPointF(10, 30), QPointF(29, 11));
            painter.drawLine(QPointF(24, 8), QPointF(32, 16));
            painter.drawLine(QPointF(10, 30), QPointF(8, 33));
            break;
        case HistoryListDelegate::Button::Delete:
            // The bin's body, then its lid, handle and two ribs.
            painter.drawRect(QRectF(11, 13, 18, 21));
            painter.drawLine(QPointF(7, 11), QPointF(33, 11));
            painter.drawLine(QPointF(16, 7), QPointF(24, 7));
            painter.drawLine(QPointF(17, 18), QPointF(17, 29));
            painter.drawLine(QPointF(23, 18), QPointF(23, 29));
            break;
        }
    });
}

// Drawn once: every row paints the same three pictures.
const QIcon& iconOf(HistoryListDelegate::Button button) {
    // Made at the first call, when the application that pixmaps need is running. The button's
    // value is the array index, so this order must match the enum's.
    static const QIcon icons[] = {glyphIcon(HistoryListDelegate::Button::View),
                                  glyphIcon(HistoryListDelegate::Button::Edit),
                                  glyphIcon(HistoryListDelegate::Button::Delete)};
    return icons[int(button)];
}

// Works on a copy, so the option's font stays as it was for the date. Pixel sizes keep the text
// within the fixed card height.
QFont pixelFont(QFont font, int pixels, bool bold = false) {
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

constexpr HistoryListDelegate::Button allButtons[] = {HistoryListDelegate::Button::View,
                                                      HistoryListDelegate::Button::Edit,
                                                      HistoryListDelegate::Button::Delete};

} // namespace

HistoryListDelegate::HistoryListDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

QRect HistoryListDelegate::cardRect(const QRect& itemRect) {
    return itemRect.adjusted(sideMargin, cardGap, -sideMargin, -cardGap);
}

// For a 56 px card the slot is 40 high, 8 in from the top and bottom.
QRect HistoryListDelegate::nameRect(const QRect& itemRect) {
    const QRect card = cardRect(itemRect);
    return QRect(card.left() + leftPadding, card.top() + 8, nameWidth, card.height() - 16);
}

// The parts follow each other from the left. QRect::right() is the last pixel inside, hence the +
// 1. In a row starting at x 0 the name covers 24 to 223, so the boxes begin at 240, 356 and 472.
QRect HistoryListDelegate::countRect(const QRect& itemRect, int which) {
    const QRect card = cardRect(itemRect);
    const int left = nameRect(itemRect).right() + 1 + spacing + which * (countWidth + spacing);
    // The centre of an even height is rounded down, and the + 1 makes up for it: in a card from y
    // 4 to 59 the centre is 31 and the box covers 11 to 52, with 7 px free on both sides.
    return QRect(left, card.center().y() - countHeight / 2 + 1, countWidth, countHeight);
}

QRect HistoryListDelegate::dateRect(const QRect& itemRect) {
    const QRect card = cardRect(itemRect);
    return QRect(countRect(itemRect, 2).right() + 1 + spacing, card.top() + 8, dateWidth, card.height() - 16);
}

// Buttons are placed from the right edge, so extra width opens between the date and them. In a row
// 900 wide the card ends at x 891: Delete covers 854 to 883, Edit starts at 808 and View at 762.
QRect HistoryListDelegate::buttonRect(const QRect& itemRect, Button button) {
    const QRect card = cardRect(itemRect);
    const int fromRight = 2 - int(button);
    const int right = card.right() - rightPadding - fromRight * (buttonSide + spacing);
    return QRect(right - buttonSide + 1, card.center().y() - buttonSide / 2 + 1, buttonSide, buttonSide);
}

// The buttons do not overlap, so the order of the test does not matter; a point in the space
// between them hits none.
std::optional<HistoryListDelegate::Button> HistoryListDelegate::buttonAt(const QRect& itemRect,
                                                                         QPoint point) {
    for (Button button : allButtons) {
        if (buttonRect(itemRect, button).contains(point)) {
            return button;
        }
    }
    return std::nullopt;
}

// The order must match the counts in paint(), which uses the same index for the number and for its
// class.
QString HistoryListDelegate::countClass(int which) {
    static const QString classes[] = {QStringLiteral("disease"), QStringLiteral("abiotic"),
                                      QStringLiteral("insect")};
    return which >= 0 && which < 3 ? classes[which] : QString();
}

// Empty for a class that was checked, which helpEvent() takes as no tooltip.
QString HistoryListDelegate::countToolTip(const QModelIndex& index, int which) {
    const auto checked = index.data(HistoryListModel::CheckedClassesRole).value<CheckedClasses>();
    const QString className = countClass(which);
    return checked.checks(className) ? QString() : CheckedClasses::notCheckedNotice(className);
}

QString HistoryListDelegate::toolTip(Button button) {
    switch (button) {
    case Button::View:
        return QStringLiteral("view");
    case Button::Edit:
        return QStringLiteral("edit");
    case Button::Delete:
        return QStringLiteral("Delete");
    }
    return {};
}

// The least width at which nothing overlaps: 876, where the date ends at x 737 and the View button
// begins at 738. The scan plays no part, and the list relies on that when it declares uniform row
// sizes.
QSize HistoryListDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    const int width = sideMargin + leftPadding + nameWidth + 4 * spacing + 3 * countWidth + dateWidth +
                      3 * buttonSide + 2 * spacing + rightPadding + sideMargin;
    return QSize(width, cardHeight + 2 * cardGap);
}

void HistoryListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    const History history = index.data(HistoryListModel::HistoryRole).value<History>();
    const auto checked = index.data(HistoryListModel::CheckedClassesRole).value<CheckedClasses>();
    const QRect item = option.rect;
    const QRect card = cardRect(item);
    const bool hovered = option.state.testFlag(QStyle::State_MouseOver);
    const bool focused = option.state.testFlag(QStyle::State_HasFocus);

    // The same painter serves the other rows, so pens, fonts and opacity must not leak out of this
    // one.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(hovered ? Dark::card : Dark::surface);
    // The half-pixel inset puts the one-pixel focus line, drawn on the same path, onto whole
    // pixels inside the card; antialiasing would blur it otherwise.
    painter->drawRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    if (focused) {
        painter->setPen(QPen(Dark::focusFrame, 1));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }

    const QFont nameFont = pixelFont(option.font, 15);
    painter->setFont(nameFont);
    painter->setPen(Dark::text);
    const QRect name = nameRect(item);
    painter->drawText(name, Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(nameFont).elidedText(history.scanName, Qt::ElideRight, name.width()));

    const QFont numberFont = pixelFont(option.font, 16, true);
    const QFont captionFont = pixelFont(option.font, 11);
    // The real font heights are measured, so number and caption can be centred in the box as one
    // block, whatever the font family.
    const int numberHeight = QFontMetrics(numberFont).height();
    const int captionHeight = QFontMetrics(captionFont).height();
    const struct {
        qint64 value;
        const char* label;
    } counts[] = {
        {history.totalDiseased, "Diseased"}, {history.totalAbiotic, "Abiotic"}, {history.totalPest, "Pests"}};
    for (int i = 0; i < 3; ++i) {
        const QRect box = countRect(item, i);
        // A class the scan's service could not see: its 0 is no finding, so the card steps back.
        painter->setOpacity(checked.checks(countClass(i)) ? 1.0 : 0.35);
        painter->setPen(Qt::NoPen);
        painter->setBrush(Dark::raisedCard);
        painter->drawRoundedRect(QRectF(box), 6, 6);
        // With heights adding up to 32 in a box from y 11 to 52, the block starts at 31 - 16 + 1 =
        // 16 and leaves 5 px above and below.
        const int top = box.center().y() - (numberHeight + captionHeight) / 2 + 1;
        painter->setFont(numberFont);
        painter->setPen(Dark::text);
        painter->drawText(QRect(box.left(), top, box.width(), numberHeight), Qt::AlignCenter,
                          QString::number(counts[i].value));
        painter->setFont(captionFont);
        painter->setPen(Dark::secondaryText);
        painter->drawText(QRect(box.left(), top + numberHeight, box.width(), captionHeight), Qt::AlignCenter,
                          QString::fromLatin1(counts[i].label));
    }
    // The last count may have been drawn faded, and the date and buttons would fade with it.
    painter->setOpacity(1.0);

    painter->setFont(option.font);
    painter->setPen(Dark::secondaryText);
    painter->drawText(dateRect(item), Qt::AlignLeft | Qt::AlignVCenter,
                      historyTimestampText(history.timestamp));

    const bool pressedRow = m_pressedButton && m_pressedIndex == index;
    for (Button button : allButtons) {
        const QRect area = buttonRect(item, button);
        const bool pressed = pressedRow && *m_pressedButton == button;
        // The hover position and the button area are both in viewport coordinates, so they compare
        // directly. A pressed button keeps its veil even if the pointer slides off it.
        if (pressed || (hovered && m_hover && area.contains(*m_hover))) {
            QColor veil = Dark::hoverVeil;
            // Pressed doubles the alpha, for example 20 to 40. QColor takes at most 255, so the
            // theme's veil must stay at 127 or below.
            veil.setAlpha(pressed ? veil.alpha() * 2 : veil.alpha());
            painter->setPen(Qt::NoPen);
            painter->setBrush(veil);
            painter->drawRoundedRect(QRectF(area), 4, 4);
        }
        // Centred like the boxes: in a button from x 854 to 883 the icon covers 858 to 879, with 4
        // px on each side.
        const QRect iconArea(area.center().x() - iconSide / 2 + 1, area.center().y() - iconSide / 2 + 1,
                             iconSide, iconSide);
        iconOf(button).paint(painter, iconArea);
    }
    painter->restore();
}

// Looks for the part under the pointer in turn: button, name, then counts. Other help events and
// points outside a row go to the base class.
bool HistoryListDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                    const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (event->type() != QEvent::ToolTip || !index.isValid()) {
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    }
    // The full name on the name slot, where it may be cut; the button's name on a button.
    QString text;
    QRect area;
    if (const std::optional<Button> button = buttonAt(option.rect, event->pos())) {
        text = toolTip(*button);
        area = buttonRect(option.rect, *button);
    } else if (nameRect(option.rect).contains(event->pos())) {
        text = index.data(Qt::DisplayRole).toString();
        area = nameRect(option.rect);
    } else {
        // Ends at the first text found. A count whose class was checked gives none, so no tooltip
        // shows over it.
        for (int which = 0; which < 3 && text.isEmpty(); ++which) {
            if (countRect(option.rect, which).contains(event->pos())) {
                text = countToolTip(index, which);
                area = countRect(option.rect, which);
            }
        }
    }
    // Hides a tooltip left from another part of the row.
    if (text.isEmpty()) {
        QToolTip::hideText();
    } else {
        // The area bounds the tooltip: it goes away once the pointer leaves that part, so the next
        // one can show its own.
        QToolTip::showText(event->globalPos(), text, view->viewport(), area);
    }
    return true;
}
