/*
 * Lays a shaded layer with a centred panel over a whole window. The layer is a plain child widget
 * outside any layout, so it sizes itself: once when shown, and again through an event filter each
 * time the window is resized. OK exits the application with code 0, while a press beside the panel
 * merely rejects the dialog and leaves the application running.
 */
#include "Pages/Setup/SetupRestartDialog.h"

#include "Themes/dark.h"
#include "platform/core/SetupPlatform.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

// Takes any widget and climbs to its window, so the layer covers more than the widget passed in.
// With null there is no parent, and the covering and filtering steps are skipped.
SetupRestartDialog::SetupRestartDialog(QWidget* over)
    : QDialog(over != nullptr ? over->window() : nullptr, Qt::Widget), m_panel(new QWidget(this)),
      m_ok(new QPushButton(QStringLiteral("OK"), m_panel)) {
    setObjectName(QStringLiteral("setupRestartDialog"));
    setWindowTitle(titleText);
    // A child of the window rather than a window of its own, so that a click beside the panel reaches
    // it and closes it, as a barrier does.
    setWindowFlags(Qt::Widget);
    // Qt does not fill the background first; paintEvent() does the shading alone.
    setAttribute(Qt::WA_NoSystemBackground);

    auto* outer = new QVBoxLayout(this);
    m_panel->setObjectName(QStringLiteral("setupRestartPanel"));
    m_panel->setAttribute(Qt::WA_StyledBackground);
    m_panel->setFixedWidth(420);
    outer->addWidget(m_panel, 0, Qt::AlignCenter);
    auto* column = new QVBoxLayout(m_panel);
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(14);
    auto* title = new QLabel(titleText, m_panel);
    title->setObjectName(QStringLiteral("setupRestartTitle"));
    column->addWidget(title);
    auto* message = new QLabel(messageText, m_panel);
    message->setObjectName(QStringLiteral("setupRestartText"));
    message->setWordWrap(true);
    column->addWidget(message);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    m_ok->setObjectName(QStringLiteral("okButton"));
    m_ok->setCursor(Qt::PointingHandCursor);
    buttons->addWidget(m_ok);
    column->addLayout(buttons);

    connect(m_ok, &QPushButton::clicked, this, [] { SetupPlatform::instance().exitApplication(0); });
    if (parentWidget() != nullptr) {
        parentWidget()->installEventFilter(this);
    }
}

void SetupRestartDialog::coverWindow() {
    if (parentWidget() != nullptr) {
        // rect() and not geometry(): a child is placed in its parent's coordinates. A window of
        // 800 by 600 at (200, 100) gives (0, 0, 800, 600), whereas geometry() would shift the
        // layer by the window's position.
        setGeometry(parentWidget()->rect());
        raise();
    }
}

// The filter reacts to resizes only, so the first fit has to happen here.
void SetupRestartDialog::showEvent(QShowEvent* event) {
    coverWindow();
    QDialog::showEvent(event);
}

bool SetupRestartDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        coverWindow();
    }
    // The event is passed on rather than consumed, so the window still handles its own resize.
    return QDialog::eventFilter(watched, event);
}

void SetupRestartDialog::mousePressEvent(QMouseEvent* event) {
    // Both the panel's geometry and the event position are in the dialog's coordinates, so they
    // compare directly.
    if (!m_panel->geometry().contains(event->position().toPoint())) {
        reject();
        return;
    }
    QDialog::mousePressEvent(event);
}

void SetupRestartDialog::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.fillRect(rect(), Dark::shadow);
}
