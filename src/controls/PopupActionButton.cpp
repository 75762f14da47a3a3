/*
 * Provides a push button that runs a stored callback, tints its icon to suit its kind and takes
 * the keyboard focus when shown. The kind is fixed at construction, where it decides both the
 * icon's colour and the property read by the style sheet.
 */
#include "controls/PopupActionButton.h"

#include "Themes/dark.h"

#include <QPainter>

namespace {

// Recolours a monochrome icon so that it matches the label.
QIcon tinted(const QIcon& icon, const QColor& colour) {
    // A null icon yields a null pixmap, on which a painter cannot start.
    if (icon.isNull()) {
        return icon;
    }
    QPixmap pixmap = icon.pixmap(QSize(18, 18));
    QPainter painter(&pixmap);
    // SourceIn keeps the transparency of the pixels already there and replaces their colour, so
    // the fill below takes the icon's shape.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), colour);
    // Painting must end before the pixmap is handed to the new icon.
    painter.end();
    return QIcon(pixmap);
}

} // namespace

QString toString(ButttonType type) {
    return type == ButttonType::primary ? QStringLiteral("ButttonType.primary")
                                        : QStringLiteral("ButttonType.secondary");
}

// Delegates with a null icon, which tinted returns unchanged, so the button shows text only.
PopupActionButton::PopupActionButton(const QString& label, ButttonType type, std::function<void()> action,
                                     QWidget* parent)
    : PopupActionButton(label, QIcon(), type, std::move(action), parent) {}

PopupActionButton::PopupActionButton(const QString& label, const QIcon& icon, ButttonType type,
                                     std::function<void()> action, QWidget* parent)
    : QPushButton(label, parent), m_type(type), m_action(std::move(action)) {
    const bool primary = type == ButttonType::primary;
    const QColor foreground = primary ? Dark::onStrong : Dark::amber;
    setIcon(tinted(icon, foreground));
    setIconSize(QSize(18, 18));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setObjectName(QStringLiteral("popupActionButton"));
    // The application's style sheet colours the two kinds by this property.
    setProperty("buttonType", primary ? QStringLiteral("primary") : QStringLiteral("secondary"));
    connect(this, &QPushButton::clicked, this, [this] {
        // An empty callback is allowed; calling it without this test would throw.
        if (m_action) {
            m_action();
        }
    });
}

// The focus is taken at each show, not just the first. When several of these buttons appear
// together, the one shown last ends up with it.
void PopupActionButton::showEvent(QShowEvent* event) {
    QPushButton::showEvent(event);
    setFocus(Qt::OtherFocusReason);
}
