#include "controls/SyncDataActionSnackBar.h"

#include "Themes/dark.h"
#include "controls/PopupActionButton.h"
#include "controls/drawnIcon.h"
#include "controls/snackbars.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// Room around the panel for its shadow.
constexpr int kShadow = 12;
constexpr int kCornerRadius = 12;
// Gap to the window's bottom edge, and to a message bar on show below it.
constexpr int kBottomGap = 16;

// A cloud with two turning arrows inside it.
QIcon cloudSyncIcon() {
    return drawnIcon(36, [](QPainter& painter) {
        painter.setPen(QPen(Qt::black, 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        QPainterPath cloud;
        cloud.moveTo(9, 29);
        cloud.arcTo(QRectF(2, 17, 12, 12), 270, -180);
        cloud.arcTo(QRectF(8, 7, 16, 16), 170, -150);
        cloud.arcTo(QRectF(21, 13, 13, 16), 90, -180);
        cloud.closeSubpath();
        painter.drawPath(cloud);
        painter.setPen(QPen(Qt::black, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const QRectF turn(13.5, 16.5, 9, 9);
        painter.drawArc(turn, 20 * 16, 140 * 16);
        painter.drawArc(turn, 200 * 16, 140 * 16);
        painter.drawLine(QPointF(21.7, 18.5), QPointF(22.6, 15.6));
        painter.drawLine(QPointF(14.3, 23.5), QPointF(13.4, 26.4));
    });
}

QIcon closeIcon() {
    return drawnIcon(24, [](QPainter& painter) {
        painter.setPen(QPen(Dark::promptText, 2.2, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(7, 7), QPointF(17, 17));
        painter.drawLine(QPointF(17, 7), QPointF(7, 17));
    });
}

} // namespace

SyncDataActionSnackBar::SyncDataActionSnackBar(QWidget* context, std::function<void()> onSync,
                                               std::function<void()> onDismiss)
    : QWidget(context->window()), m_context(context), m_onSync(std::move(onSync)),
      m_onDismiss(std::move(onDismiss)), m_panel(new QFrame(this)),
      m_heading(new QLabel(QStringLiteral("You're online!"), m_panel)),
      m_text(new QLabel(
          QStringLiteral("Sync your current history data to the cloud to access it from other devices"),
          m_panel)),
      m_dismiss(new PopupActionButton(
          QStringLiteral("Dismiss"), ButttonType::secondary, [this] { closePrompt(); }, m_panel)),
      m_sync(new PopupActionButton(
          QStringLiteral("Sync"), cloudSyncIcon(), ButttonType::primary,
          [this] {
              // Started, not awaited: the prompt closes at once.
              if (const std::function<void()> onSync = m_onSync) {
                  onSync();
              }
              closePrompt();
          },
          m_panel)),
      m_close(new QToolButton(m_panel)), m_timer(new QTimer(this)) {
    setObjectName(QStringLiteral("syncDataActionSnackBar"));
    setAttribute(Qt::WA_TranslucentBackground);
    m_panel->setObjectName(QStringLiteral("syncPromptPanel"));
    m_panel->setGeometry(kShadow, kShadow, kWidth, kPanelHeight);
    m_heading->setObjectName(QStringLiteral("syncPromptHeading"));
    m_text->setObjectName(QStringLiteral("syncPromptText"));
    m_text->setWordWrap(true);

    auto* column = new QVBoxLayout(m_panel);
    column->setContentsMargins(20, 16, 20, 16);
    column->setSpacing(6);
    // The heading leaves the corner to the close icon.
    m_heading->setContentsMargins(0, 0, 28, 0);
    column->addWidget(m_heading);
    column->addWidget(m_text);
    column->addStretch(1);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addStretch(1);
    buttons->addWidget(m_dismiss);
    buttons->addWidget(m_sync);
    column->addLayout(buttons);

    m_close->setObjectName(QStringLiteral("syncPromptClose"));
    m_close->setIcon(closeIcon());
    m_close->setIconSize(QSize(20, 20));
    m_close->setToolTip(QStringLiteral("Close"));
    m_close->setAccessibleName(QStringLiteral("Close"));
    m_close->setCursor(Qt::PointingHandCursor);
    m_close->setFocusPolicy(Qt::StrongFocus);
    m_close->setFixedSize(28, 28);
    m_close->move(kWidth - 8 - m_close->width(), 8);
    connect(m_close, &QToolButton::clicked, this, &SyncDataActionSnackBar::closePrompt);

    setTabOrder(m_dismiss, m_sync);
    setTabOrder(m_sync, m_close);

    setFixedSize(kWidth + 2 * kShadow, kPanelHeight + 2 * kShadow);
    m_timer->setSingleShot(true);
    m_timer->setInterval(kDurationSeconds * 1000);
    connect(m_timer, &QTimer::timeout, this, &SyncDataActionSnackBar::hideAway);
    m_timer->start();

    parentWidget()->installEventFilter(this);
    placeAtBottom();
    raise();
    show();
}

SyncDataActionSnackBar* SyncDataActionSnackBar::current(QWidget* context) {
    if (context == nullptr) {
        return nullptr;
    }
    for (SyncDataActionSnackBar* prompt :
         context->window()->findChildren<SyncDataActionSnackBar*>(Qt::FindDirectChildrenOnly)) {
        if (prompt->isVisible()) {
            return prompt;
        }
    }
    return nullptr;
}

QString SyncDataActionSnackBar::heading() const {
    return m_heading->text();
}

QString SyncDataActionSnackBar::text() const {
    return m_text->text();
}

int SyncDataActionSnackBar::durationMs() const {
    return m_timer->interval();
}

void SyncDataActionSnackBar::hideAway() {
    if (isHidden()) {
        return;
    }
    m_timer->stop();
    hide();
    deleteLater();
    Q_EMIT hidden();
}

void SyncDataActionSnackBar::closePrompt() {
    closeSyncDataActionSnackBar(m_context ? m_context.data() : parentWidget(), m_onDismiss);
}

bool SyncDataActionSnackBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget()) {
        switch (event->type()) {
        case QEvent::Resize:
            placeAtBottom();
            break;
        case QEvent::ChildAdded:
        case QEvent::ChildRemoved:
            // A message bar came or went: keep clear of it once it has its place.
            if (static_cast<QChildEvent*>(event)->child() != this) {
                QTimer::singleShot(0, this, &SyncDataActionSnackBar::placeAtBottom);
            }
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void SyncDataActionSnackBar::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        closePrompt();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SyncDataActionSnackBar::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        m_dragStart = event->globalPosition().toPoint();
        m_dragOffset = 0;
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void SyncDataActionSnackBar::mouseMoveEvent(QMouseEvent* event) {
    if (!m_dragStart || !(event->buttons() & Qt::LeftButton)) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    // It follows the pointer down only; up stays put.
    m_dragOffset = qMax(0, event->globalPosition().toPoint().y() - m_dragStart->y());
    placeAtBottom();
    event->accept();
}

void SyncDataActionSnackBar::mouseReleaseEvent(QMouseEvent* event) {
    if (!m_dragStart || event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    const int moved = qMax(0, event->globalPosition().toPoint().y() - m_dragStart->y());
    m_dragStart.reset();
    m_dragOffset = 0;
    event->accept();
    if (moved >= kSwipeDistance) {
        hideAway();
    } else {
        placeAtBottom();
    }
}

void SyncDataActionSnackBar::paintEvent(QPaintEvent*) {
    // A soft shadow: rings of fading black around the panel, a little lower than it.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QRectF panel = QRectF(m_panel->geometry()).translated(0, 3);
    for (int ring = kShadow; ring > 0; --ring) {
        QColor shade = Dark::shadow;
        shade.setAlphaF(Dark::shadow.alphaF() * 0.12 * (1.0 - double(ring) / (kShadow + 1)));
        painter.setBrush(shade);
        painter.drawRoundedRect(panel.adjusted(-ring, -ring, ring, ring), kCornerRadius + ring,
                                kCornerRadius + ring);
    }
}

void SyncDataActionSnackBar::placeAtBottom() {
    QWidget* window = parentWidget();
    int bottom = window->height() - kBottomGap;
    if (const SnackBar* bar = SnackBar::current(window)) {
        bottom = qMin(bottom, bar->y() - kBottomGap / 2);
    }
    const int y = bottom - height() + kShadow + m_dragOffset;
    const int centre = (window->width() - width()) / 2;
    const QList<QRect> keepClear = m_keepClear ? m_keepClear() : QList<QRect>();
    const auto clear = [&](int x) {
        const QRect panel = m_panel->geometry().translated(x, y);
        return std::none_of(keepClear.cbegin(), keepClear.cend(),
                            [&](const QRect& area) { return area.intersects(panel); });
    };
    int x = centre;
    for (int candidate : {centre, kBottomGap - kShadow, window->width() - width() - kBottomGap + kShadow}) {
        if (clear(candidate)) {
            x = candidate;
            break;
        }
    }
    move(x, y);
}

void SyncDataActionSnackBar::setKeepClear(std::function<QList<QRect>()> areas) {
    m_keepClear = std::move(areas);
    placeAtBottom();
}

SyncDataActionSnackBar* showSyncDataActionSnackBar(QWidget* context, std::function<void()> onSync,
                                                   std::function<void()> onDismiss) {
    if (context == nullptr) {
        return nullptr;
    }
    if (SyncDataActionSnackBar* previous = SyncDataActionSnackBar::current(context)) {
        previous->hideAway();
    }
    return new SyncDataActionSnackBar(context, std::move(onSync), std::move(onDismiss));
}

void closeSyncDataActionSnackBar(QWidget* context, const std::function<void()>& onDismiss) {
    // A copy: the prompt that holds the callback goes away first.
    const std::function<void()> dismiss = onDismiss;
    if (SyncDataActionSnackBar* prompt = SyncDataActionSnackBar::current(context)) {
        prompt->hideAway();
    }
    if (dismiss) {
        dismiss();
    }
}
