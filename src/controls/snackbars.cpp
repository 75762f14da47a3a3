/*
 * Shows a message bar as a child widget laid over the bottom edge of a window. SnackBar::show()
 * hides the bar that current() finds, builds a new one and stores it in a property of the window,
 * which is how later calls find it again. The constructor starts a single-shot timer whose timeout
 * deletes the bar, and an event filter on the window keeps the bar placed when the window is
 * resized. Changes of text go through placeAtBottom() too, because wrapping alters the height.
 */
#include "controls/snackbars.h"

#include "Themes/dark.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {
const char* const currentBarProperty = "verdalisSnackBar";
}

SnackBar::SnackBar(QWidget* window, const SnackBarContent& content)
    : QFrame(window), m_content(content), m_label(new QLabel(content.message, this)),
      m_detail(new QLabel(this)), m_timer(new QTimer(this)) {
    setObjectName(QStringLiteral("snackBar"));
    // Each message has its own colours: the bar paints its ground, the label takes its text colour.
    QPalette text = m_label->palette();
    text.setColor(QPalette::WindowText, content.textColor);
    m_label->setPalette(text);
    QFont font = m_label->font();
    font.setPixelSize(14);
    m_label->setFont(font);
    m_label->setWordWrap(true);
    m_detail->setObjectName(QStringLiteral("snackBarDetail"));
    m_detail->setPalette(text);
    m_detail->setFont(font);
    m_detail->setWordWrap(true);
    m_detail->hide();
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 14);
    auto* lines = new QVBoxLayout();
    lines->setSpacing(4);
    lines->addWidget(m_label);
    lines->addWidget(m_detail);
    layout->addLayout(lines);
    if (!content.actionLabel.isEmpty()) {
        m_action = new QPushButton(content.actionLabel, this);
        m_action->setObjectName(QStringLiteral("snackBarAction"));
        m_action->setFlat(true);
        m_action->setCursor(Qt::PointingHandCursor);
        QPalette palette = m_action->palette();
        palette.setColor(QPalette::ButtonText, content.textColor);
        m_action->setPalette(palette);
        m_action->setStyleSheet(QStringLiteral("QPushButton { color: %1; font-weight: bold; border: none; "
                                               "padding: 4px 8px; background: transparent; }")
                                    .arg(content.textColor.name()));
        layout->addWidget(m_action);
        connect(m_action, &QPushButton::clicked, this, [this] {
            // The callback is copied out first, so that it no longer depends on the bar. Hiding
            // the bar before the call means that current() does not return it while the action
            // runs.
            const std::function<void()> action = m_content.action;
            hide();
            deleteLater();
            if (action) {
                action();
            }
        });
        setAttribute(Qt::WA_Hover);
        installEventFilter(this);
    }

    m_timer->setSingleShot(true);
    m_timer->setInterval(content.durationMs);
    connect(m_timer, &QTimer::timeout, this, &QObject::deleteLater);
    m_timer->start();

    window->installEventFilter(this);
    placeAtBottom();
    // No layout of the window holds the bar, so it is raised above its siblings explicitly.
    raise();
    // Qualified, since the static show() hides the inherited one.
    QFrame::show();
}

SnackBar* SnackBar::show(QWidget* screen, const SnackBarContent& content) {
    if (screen == nullptr) {
        return nullptr;
    }
    QWidget* window = screen->window();
    if (SnackBar* previous = current(screen)) {
        // Deletion waits for the event loop, so hiding at once keeps two bars from overlapping.
        previous->hide();
        previous->deleteLater();
    }
    auto* bar = new SnackBar(window, content);
    // The QPointer turns null when the timer deletes the bar, so the property never holds a
    // dangling address.
    window->setProperty(currentBarProperty, QVariant::fromValue(QPointer<QObject>(bar)));
    return bar;
}

SnackBar* SnackBar::current(QWidget* screen) {
    if (screen == nullptr) {
        return nullptr;
    }
    const auto stored = screen->window()->property(currentBarProperty).value<QPointer<QObject>>();
    auto* bar = qobject_cast<SnackBar*>(stored.data());
    // A bar hidden but still awaiting deletion does not count as on show.
    return bar != nullptr && bar->isVisible() ? bar : nullptr;
}

QString SnackBar::message() const {
    return m_label->text();
}

void SnackBar::setMessage(const QString& message) {
    m_content.message = message;
    m_label->setText(message);
    placeAtBottom();
    m_timer->start();
}

QString SnackBar::detail() const {
    return m_detail->text();
}

void SnackBar::setDetail(const QString& detail) {
    m_detail->setText(detail);
    m_detail->setVisible(!detail.isEmpty());
    placeAtBottom();
}

bool SnackBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        placeAtBottom();
    }
    // A bar with an action waits for the pointer that went to it.
    if (watched == this && m_action != nullptr) {
        if (event->type() == QEvent::Enter) {
            m_timer->stop();
        } else if (event->type() == QEvent::Leave) {
            // This starts the whole interval again, not the rest of it: a 4000 ms bar left after 3
            // s stays 4 s more.
            m_timer->start();
        }
    }
    return QFrame::eventFilter(watched, event);
}

void SnackBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_content.color);
    painter.drawRoundedRect(QRectF(rect()), 4, 4);
}

void SnackBar::placeAtBottom() {
    QWidget* window = parentWidget();
    const int margin = 0;
    const int width = window->width() - 2 * margin;
    // 32 is the layout's left and right margin of 16 each, and 8 leaves a gap before the button: a
    // window 800 wide gives 768 without an action, 690 with a button 70 wide.
    const int lineWidth = qMax(0, width - 32 - (m_action != nullptr ? m_action->sizeHint().width() + 8 : 0));
    m_label->setFixedWidth(lineWidth);
    m_detail->setFixedWidth(lineWidth);
    // Read after the widths are fixed, because the height of wrapped text depends on them.
    const int height = sizeHint().height();
    setGeometry(margin, window->height() - height - margin, width, height);
}

QColor snackBarColor(MessageTone tone) {
    switch (tone) {
    case MessageTone::Success:
        return SnackBarColors::green;
    case MessageTone::Failure:
        return SnackBarColors::red;
    case MessageTone::Default:
        break;
    }
    // Reached by Default and by a value outside the enumerators.
    return SnackBarColors::blue;
}

SnackBar* showSimpleSnackBar(QWidget* screen, const QString& message,
                             const SimpleSnackBarSettings& settings) {
    // Seconds become milliseconds here: the default 3 gives 3000.
    return SnackBar::show(
        screen, SnackBarContent{message, settings.bgColor, Dark::onStrong, settings.duration * 1000, {}, {}});
}

SnackBarContent Components::snackbar(const QString& message, const QColor& color) {
    return SnackBarContent{message, color, Dark::text, 4000, {}, {}};
}
