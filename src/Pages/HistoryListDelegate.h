#pragma once

#include <QPersistentModelIndex>
#include <QPoint>
#include <QStyledItemDelegate>
#include <optional>

struct History;

// Paints one row of the scan list as a card: the name in a 200 px slot cut with an ellipsis, the
// three count cards, the date and the view, edit and delete buttons. The buttons are places in the
// painted row, not widgets: the list maps the pointer to them with buttonAt().
class HistoryListDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    enum class Button { View, Edit, Delete };

    explicit HistoryListDelegate(QObject* parent = nullptr);

    // Where each part is drawn inside the rectangle the view gives a row.
    static QRect cardRect(const QRect& itemRect);
    static QRect nameRect(const QRect& itemRect);
    static QRect countRect(const QRect& itemRect, int which);
    // The condition class counted by each card: "disease", "abiotic", "insect".
    static QString countClass(int which);
    static QRect dateRect(const QRect& itemRect);
    static QRect buttonRect(const QRect& itemRect, Button button);
    static std::optional<Button> buttonAt(const QRect& itemRect, QPoint point);
    static QString toolTip(Button button);
    // The tooltip of a count card: why it is dimmed, for a class the scan's service did not check.
    static QString countToolTip(const QModelIndex& index, int which);

    // The pointer's place in the view and the button held down, for the look of the buttons.
    void setHoverPosition(std::optional<QPoint> position) { m_hover = position; }
    void setPressed(const QModelIndex& index, std::optional<Button> button) {
        m_pressedIndex = index;
        m_pressedButton = button;
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

private:
    std::optional<QPoint> m_hover;
    QPersistentModelIndex m_pressedIndex;
    std::optional<Button> m_pressedButton;
};
