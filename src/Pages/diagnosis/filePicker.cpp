/*
 * Takes a new image selection by click, key or drop and hands it to the shared controller; the
 * text and background are read back from there. Both ways run as coroutines on the UI thread that
 * continue after the event handler has returned, so each one checks that the widget still exists
 * before touching it. A finished signal marks the end of each.
 */
#include "Pages/diagnosis/filePicker.h"

#include "Controllers/MainController.h"
#include "Themes/dark.h"
#include "Utils/image_selection.h"
#include "controls/focusFrame.h"
#include "platform/app/FileDialog.h"
#include "platform/core/LocalFileName.h"

#include <QDropEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

namespace {
constexpr double cornerRadius = 12.0;
} // namespace

filePicker::filePicker(MainController& controller, QWidget* parent)
    : QWidget(parent), m_controller(controller), m_label(new QLabel(this)) {
    setObjectName(QStringLiteral("filePicker"));
    setAcceptDrops(true);
    setCursor(Qt::PointingHandCursor);
    // Tab reaches the area, and Enter or Space opens the file dialog as a click does.
    setFocusPolicy(Qt::TabFocus);
    m_label->setObjectName(QStringLiteral("filePickerText"));
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setWordWrap(true);
    // The label covers most of the area; clicks on it have to reach the picker itself.
    m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->addWidget(m_label);
    refresh();
}

void filePicker::refresh() {
    const qsizetype count = m_controller.selectedFilesList()->size();
    m_label->setText(count == 0 ? QStringLiteral("Drag and drop / select images from your computer")
                                : QStringLiteral("%1 images selected").arg(count));
    update();
}

QStringList filePicker::nameFilters() {
    // JPEG first, as the form's notice asks; any other file stays one choice away.
    return {QStringLiteral("Images (*.jpg *.jpeg)"), QStringLiteral("All files (*)")};
}

QString filePicker::text() const {
    return m_label->text();
}

QColor filePicker::backgroundColor() const {
    return m_controller.isFileDropped() ? Dark::pickerDropped : Dark::pickerEmpty;
}

void filePicker::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen border(Dark::amber, 2, Qt::DashLine);
    painter.setPen(border);
    painter.setBrush(backgroundColor());
    // A 2 pixel pen is centred on its path, so an inset of 1 keeps the whole border inside the
    // widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), cornerRadius, cornerRadius);
    if (hasFocus()) {
        paintFocusFrame(painter, QRectF(rect()).adjusted(4, 4, -4, -4), cornerRadius - 3);
    }
}

void filePicker::keyPressEvent(QKeyEvent* event) {
    if (!isActivationKey(event)) {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    // The flag keeps a second key press or click from opening another dialog while one is waiting.
    if (!m_dialogOpen) {
        chooseFiles();
    }
}

void filePicker::mousePressEvent(QMouseEvent* event) {
    m_pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void filePicker::mouseReleaseEvent(QMouseEvent* event) {
    // A click needs press and release of the left button with the release inside the area, so
    // dragging out before letting go cancels it.
    const bool clicked =
        m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    event->accept();
    if (clicked && !m_dialogOpen) {
        chooseFiles();
    }
}

QCoro::Task<> filePicker::chooseFiles() {
    QPointer<filePicker> self(this);
    m_dialogOpen = true;
    QCoro::Task<std::optional<QStringList>> dialog =
        FileDialog::instance().openFiles(window(), nameFilters());
    const std::optional<QStringList> chosen = co_await dialog;
    if (!self) {
        co_return;
    }
    m_dialogOpen = false;
    // No value leaves the previous selection as it is; dialogHandled is still sent.
    if (chosen) {
        m_controller.updateSelectedFilesList(std::make_shared<QStringList>(*chosen));
    }
    Q_EMIT dialogHandled();
}

// Any drag is accepted here, since without this no drop would arrive; dropEvent() sorts out what
// is usable.
void filePicker::dragEnterEvent(QDragEnterEvent* event) {
    event->acceptProposedAction();
}

void filePicker::dragMoveEvent(QDragMoveEvent* event) {
    event->acceptProposedAction();
}

void filePicker::dropEvent(QDropEvent* event) {
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls()) {
        // URLs that are not local files are skipped, so the list can end up empty.
        if (url.isLocalFile()) {
            paths.append(LocalFileName::ofLocalUrl(url));
        }
    }
    event->acceptProposedAction();
    takeDrop(paths);
}

QCoro::Task<> filePicker::takeDrop(QStringList paths) {
    QPointer<filePicker> self(this);
    // Each drop takes the next number. If drop 1 is still being listed when drop 2 arrives, the
    // counter is 2 and the first result, holding 1, is discarded without dropHandled.
    const int generation = ++m_dropGeneration;
    // Listing a folder reads the disk: off the UI thread.
    QFuture<std::optional<QStringList>> listing = QtConcurrent::run(selectionFromDrop, paths);
    const std::optional<QStringList> selection = co_await listing;
    if (!self || generation != m_dropGeneration) {
        co_return;
    }
    if (selection) {
        // The selection is stored before the drop flag is updated.
        m_controller.updateSelectedFilesList(std::make_shared<QStringList>(*selection));
        m_controller.updateFileDropped();
    }
    Q_EMIT dropHandled();
}
