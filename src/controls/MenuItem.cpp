/*
 * Paints a menu entry and runs its callback on a click or an activation key. A click is a left
 * press followed by a left release inside the entry, and m_pressed carries the first half from one
 * handler to the other. Running the callback does not change the selection; setSelected has to be
 * called for that.
 */
#include "controls/MenuItem.h"

#include "Themes/dark.h"
#include "controls/focusFrame.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

MenuItem::MenuItem(const QString& label, bool selected, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), m_label(new QLabel(label, this)), m_selected(selected), m_onTap(std::move(onTap)) {
    setCursor(Qt::PointingHandCursor);
    // Tab reaches the entries; a click runs them without taking the focus from the page.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMinimumHeight(52);
    QFont font = m_label->font();
    font.setPixelSize(18);
    m_label->setFont(font);
    // The text lets mouse events through, so a press on it is handled by the entry like a press
    // beside it.
    m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(24, 12, 16, 12);
    layout->addWidget(m_label);
    // m_selected is already set; this call gives the label its matching colour.
    setSelected(selected);
}

QString MenuItem::label() const {
    return m_label->text();
}

void MenuItem::setSelected(bool selected) {
    m_selected = selected;
    QPalette palette = m_label->palette();
    palette.setColor(QPalette::WindowText, selected ? Dark::amber : Dark::text);
    m_label->setPalette(palette);
    update();
}

void MenuItem::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (m_selected) {
        QColor faint = Dark::amber;
        // One tenth opacity lets the menu's own background show through.
        faint.setAlphaF(0.1f);
        painter.fillRect(rect(), faint);
        painter.fillRect(QRect(0, 0, 4, height()), Dark::amber);
    }
    if (hasFocus()) {
        // Inside the amber bar, which stays visible.
        paintFocusFrame(painter, QRectF(rect()).adjusted(5, 0, 0, 0), 4);
    }
}

void MenuItem::keyPressEvent(QKeyEvent* event) {
    if (!isActivationKey(event)) {
        // Other keys go to the base class, which ignores them so that they can travel on to the
        // parent.
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    if (m_onTap) {
        m_onTap();
    }
}

// The base class would ignore the press. Without that call the event stays accepted, and the
// matching release is delivered here.
void MenuItem::mousePressEvent(QMouseEvent* event) {
    m_pressed = event->button() == Qt::LeftButton;
}

void MenuItem::mouseReleaseEvent(QMouseEvent* event) {
    const bool tapped =
        m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    // The press is used up before the action runs. Releasing outside the entry therefore cancels
    // the click for good.
    m_pressed = false;
    if (tapped && m_onTap) {
        m_onTap();
    }
}
