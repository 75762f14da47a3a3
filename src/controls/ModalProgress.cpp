/*
 * Shows a turning arc on a transparent modal window while some work runs. open creates the object
 * at once but shows it only after the delay, and finish closes it and schedules its deletion, so
 * the pointer must not be used after that. m_finished keeps work that ends early from showing the
 * spinner at all.
 */
#include "controls/ModalProgress.h"

#include "Themes/dark.h"

#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QTimerEvent>

ModalProgress::ModalProgress(QWidget* window) : QDialog(window, Qt::FramelessWindowHint | Qt::Dialog) {
    setObjectName(QStringLiteral("modalProgress"));
    setModal(true);
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(96, 96);
    m_timer = startTimer(30);
}

// With a null screen the dialog has no parent and is not positioned.
ModalProgress* ModalProgress::open(QWidget* screen) {
    QWidget* window = screen != nullptr ? screen->window() : nullptr;
    auto* progress = new ModalProgress(window);
    if (window != nullptr) {
        const QPoint centre = window->mapToGlobal(window->rect().center());
        progress->move(centre - QPoint(progress->width() / 2, progress->height() / 2));
    }
    // progress is also the timer's context object, so the callback is dropped if the dialog is
    // deleted first.
    QTimer::singleShot(kShowDelayMs, progress, [progress] {
        // deleteLater leaves the object alive until the event loop gets to it, so the callback can
        // still run after finish.
        if (!progress->m_finished) {
            // The qualified name is needed because the static open hides QDialog::open, which
            // shows the dialog without blocking the caller.
            progress->QDialog::open();
        }
    });
    return progress;
}

void ModalProgress::finish() {
    m_finished = true;
    killTimer(m_timer);
    // done closes the dialog directly and does not pass through the disabled reject.
    done(QDialog::Accepted);
    deleteLater();
}

void ModalProgress::reject() {
    // Escape and the window's close button do nothing: the work it stands for decides.
}

void ModalProgress::timerEvent(QTimerEvent* event) {
    if (event->timerId() == m_timer) {
        // At 12 degrees every 30 ms, a full turn takes 30 ticks, about 0.9 seconds.
        m_angle = (m_angle + 12) % 360;
        update();
    }
}

void ModalProgress::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF ring = QRectF(rect()).adjusted(24, 24, -24, -24);
    QPen track(Dark::progressTrack, 5);
    painter.setPen(track);
    painter.drawEllipse(ring);
    QPen arc(Dark::amber, 5, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(arc);
    // Qt counts sixteenths of a degree anticlockwise from three o'clock, so the negated angle
    // turns the 100-degree arc clockwise; at 90 it starts at six o'clock.
    painter.drawArc(ring, -m_angle * 16, 100 * 16);
}
