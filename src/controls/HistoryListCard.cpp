/*
 * Builds one row for a scan: its name, three counts, its date and three icon buttons that are
 * drawn in code. The texts are taken from the History once, in the constructor, and nothing here
 * refreshes them, so changed data needs a new card. Each button runs its callback from Actions,
 * and an empty callback makes the press do nothing.
 */
#include "controls/HistoryListCard.h"

#include "Utils/history_card_text.h"
#include "controls/drawnIcon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

enum class Glyph { Eye, Pencil, Bin };

// The shapes are laid out on a 40 by 40 drawing. The lambda captures glyph by reference, so it is
// valid only while this call runs.
QIcon glyphIcon(Glyph glyph) {
    return drawnIcon(40, [&](QPainter& painter) {
        // The bin is red to set the destructive action apart; the other glyphs share a light grey.
        const QColor colour = glyph == Glyph::Bin ? QColor(0xef, 0x53, 0x50) : QColor(0xe0, 0xe0, 0xe0);
        painter.setPen(QPen(colour, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        switch (glyph) {
        case Glyph::Eye: {
            QPainterPath eye;
            eye.moveTo(4, 20);
            // The two curves meet at the corners (4, 20) and (36, 20). A quadratic curve reaches
            // only halfway to its control point, so the lids peak at y = 12 and y = 28, not at 4
            // and 36.
            eye.quadTo(20, 4, 36, 20);
            eye.quadTo(20, 36, 4, 20);
            painter.drawPath(eye);
            // The brush is set after the outline is drawn, so the lids stay hollow and only the
            // pupil is filled.
            painter.setBrush(colour);
            painter.drawEllipse(QPointF(20, 20), 5, 5);
            break;
        }
        case Glyph::Pencil:
            painter.drawLine(QPointF(10, 30), QPointF(29, 11));
            painter.drawLine(QPointF(24, 8), QPointF(32, 16));
            painter.drawLine(QPointF(10, 30), QPointF(8, 33));
            break;
        case Glyph::Bin:
            painter.drawRect(QRectF(11, 13, 18, 21));
            painter.drawLine(QPointF(7, 11), QPointF(33, 11));
            painter.drawLine(QPointF(16, 7), QPointF(24, 7));
            painter.drawLine(QPointF(17, 18), QPointF(17, 29));
            painter.drawLine(QPointF(23, 18), QPointF(23, 29));
            break;
        }
    });
}

// The fixed width keeps the counts in the same columns from row to row, however many digits they
// have.
QWidget* countCard(qint64 value, const QString& label, QWidget* parent) {
    auto* card = new QFrame(parent);
    card->setObjectName(QStringLiteral("countCard"));
    card->setFixedWidth(100);
    // The selector names the card itself, so the background and the rounded corners do not spread
    // to the two labels inside it.
    card->setStyleSheet(QStringLiteral("#countCard { background: #2a2a2a; border-radius: 6px; }"));
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(0);
    auto* number = new QLabel(QString::number(value), card);
    number->setAlignment(Qt::AlignCenter);
    number->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: bold;"));
    auto* caption = new QLabel(label, card);
    caption->setAlignment(Qt::AlignCenter);
    caption->setStyleSheet(QStringLiteral("color: #bdbdbd; font-size: 11px;"));
    layout->addWidget(number);
    layout->addWidget(caption);
    return card;
}

// The button shows only an icon, so the tooltip is its only visible wording.
QToolButton* iconButton(Glyph glyph, const QString& tooltip, const QString& name, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setIcon(glyphIcon(glyph));
    button->setIconSize(QSize(22, 22));
    button->setToolTip(tooltip);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

HistoryListCard::HistoryListCard(const History& history, Actions actions, QWidget* parent)
    : QFrame(parent), m_history(history),
      m_view(iconButton(Glyph::Eye, QStringLiteral("view"), QStringLiteral("viewButton"), this)),
      m_edit(iconButton(Glyph::Pencil, QStringLiteral("edit"), QStringLiteral("editButton"), this)),
      m_delete(iconButton(Glyph::Bin, QStringLiteral("Delete"), QStringLiteral("deleteButton"), this)) {
    setObjectName(QStringLiteral("historyListCard"));
    setStyleSheet(QStringLiteral("#historyListCard { background: #212121; border-radius: 8px; }"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 8, 8, 8);
    layout->setSpacing(16);
    auto* name = new QLabel(this);
    name->setObjectName(QStringLiteral("scanNameLabel"));
    // A fixed width for the name makes the count cards start at the same place in each row.
    name->setFixedWidth(200);
    name->setText(name->fontMetrics().elidedText(history.scanName, Qt::ElideRight, 200));
    // The tooltip carries the whole name, because the label may show it shortened with an
    // ellipsis.
    name->setToolTip(history.scanName);
    name->setStyleSheet(QStringLiteral("font-size: 15px;"));
    layout->addWidget(name);
    layout->addWidget(countCard(history.totalDiseased, QStringLiteral("Diseased"), this));
    layout->addWidget(countCard(history.totalAbiotic, QStringLiteral("Abiotic"), this));
    layout->addWidget(countCard(history.totalPest, QStringLiteral("Pests"), this));
    auto* date = new QLabel(historyTimestampText(history.timestamp), this);
    date->setObjectName(QStringLiteral("timestampLabel"));
    date->setStyleSheet(QStringLiteral("color: #bdbdbd;"));
    layout->addWidget(date);
    // The stretch takes up the spare width and pushes the three buttons to the right edge.
    layout->addStretch();
    layout->addWidget(m_view);
    layout->addWidget(m_edit);
    layout->addWidget(m_delete);
    // Wraps a callback for a button. It is captured by copy because the actions parameter is gone
    // once the constructor returns, and it is tested first because calling an empty std::function
    // throws std::bad_function_call.
    const auto run = [](const std::function<void()>& action) {
        return [action] {
            if (action) {
                action();
            }
        };
    };
    connect(m_view, &QToolButton::clicked, this, run(actions.view));
    connect(m_edit, &QToolButton::clicked, this, run(actions.edit));
    connect(m_delete, &QToolButton::clicked, this, run(actions.remove));
}
