/*
 * Shows the controller's selected scan and lets the user rename it or delete its device images.
 * The widgets that display the scan are filled in refresh(), which runs at construction, on each
 * application state update and at both ends of an edit. m_isEditing alone decides whether the name
 * or the input field shows. A rename changes the controller's own record first and stores a copy
 * in the background, while a deletion goes through a confirmation dialog and reports its outcome
 * in a snack bar.
 */
#include "Pages/HistoryEdit.h"

#include "Controllers/MainController.h"
#include "Themes/dark.h"
#include "Utils/history_card_text.h"
#include "controls/DeseaseNameCard.h"
#include "controls/ElidedLabel.h"
#include "controls/HistoryDetail.h"
#include "controls/HistoryDialogs.h"
#include "controls/drawnIcon.h"
#include "controls/snackbars.h"
#include "services/ThumbnailCache.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Two strokes on a 40-unit canvas: the shaft, and a short bar that crosses it at a right angle in
// (28, 12).
QIcon pencilIcon() {
    return drawnIcon(40, [&](QPainter& painter) {
        painter.setPen(QPen(Dark::icon, 3, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(10, 30), QPointF(29, 11));
        painter.drawLine(QPointF(24, 8), QPointF(32, 16));
    });
}

} // namespace

HistoryEdit::HistoryEdit(MainController& controller, QWidget* parent)
    : QWidget(parent), m_controller(controller), m_name(new ElidedLabel(QString(), this)),
      m_pencil(new QToolButton(this)), m_nameField(new QLineEdit(this)),
      m_editButton(new QPushButton(QStringLiteral("Edit"), this)),
      m_abiotic(new DeseaseNameCard(QStringLiteral("Abiotic"), QString(), this)),
      m_diseased(new DeseaseNameCard(QStringLiteral("Deseased"), QString(), this)),
      m_timestamp(new QLabel(this)) {
    setObjectName(QStringLiteral("historyEdit"));
    auto* outer = new QVBoxLayout(this);
    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("historyEditPanel"));
    outer->addWidget(panel);
    // The stretch takes the spare height, so the panel keeps to the top of the page.
    outer->addStretch();
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(20);

    auto* top = new QHBoxLayout;
    m_name->setObjectName(QStringLiteral("scanNameLabel"));
    m_pencil->setObjectName(QStringLiteral("pencilButton"));
    m_pencil->setIcon(pencilIcon());
    m_pencil->setIconSize(QSize(20, 20));
    m_pencil->setAutoRaise(true);
    m_pencil->setCursor(Qt::PointingHandCursor);
    m_nameField->setObjectName(QStringLiteral("newNameField"));
    m_nameField->setFixedSize(150, 35);
    m_nameField->setPlaceholderText(QStringLiteral("Enter new name"));
    m_editButton->setObjectName(QStringLiteral("editButton"));
    // The label with its pencil and the field with its button share this place: a layout gives
    // hidden widgets no room, so each pair closes up when the other shows.
    top->addWidget(m_name);
    top->addWidget(m_pencil);
    top->addWidget(m_nameField);
    top->addWidget(m_editButton);
    top->addStretch();
    top->addWidget(m_abiotic);
    top->addStretch();
    top->addWidget(m_diseased);
    top->addStretch();
    m_timestamp->setObjectName(QStringLiteral("timestampLabel"));
    top->addWidget(m_timestamp);
    column->addLayout(top);

    m_deviceImages = new HistoryDetail(
        QStringLiteral("Device images"), style()->standardIcon(QStyle::SP_DirIcon),
        [this] {
            // Read at the click, not at construction, so the question concerns the scan selected
            // by then. A scan without an id is passed on as 0.
            const History& selected = m_controller.appState().selectedHistory;
            showDeleteAlertDialog(selected.id.value_or(0));
        },
        panel);
    column->addWidget(m_deviceImages);

    connect(m_pencil, &QToolButton::clicked, this, &HistoryEdit::startEditing);
    connect(m_editButton, &QPushButton::clicked, this, &HistoryEdit::rename);
    // Enter in the field confirms the new name, as the "Edit" button does.
    connect(m_nameField, &QLineEdit::returnPressed, this, &HistoryEdit::rename);
    // An update may arrive in the middle of an edit. refresh() leaves the field's text alone, so a
    // half-typed name survives it.
    connect(&m_controller, &MainController::applicationStateUpdated, this, &HistoryEdit::refresh);
    refresh();
}

// Defined here because the header only declares HistoryDetail, and the call needs the whole class.
QPushButton* HistoryEdit::deleteImagesButton() const {
    return m_deviceImages->deleteButton();
}

void HistoryEdit::refresh() {
    const History& selected = m_controller.appState().selectedHistory;
    m_name->setText(selected.scanName);
    m_name->setVisible(!m_isEditing);
    m_pencil->setVisible(!m_isEditing);
    m_nameField->setVisible(m_isEditing);
    m_editButton->setVisible(m_isEditing);
    m_abiotic->setValue(QString::number(selected.totalAbiotic));
    m_diseased->setValue(QString::number(selected.totalDiseased));
    m_timestamp->setText(historyTimestampText(selected.timestamp));
}

// The flag must be set before refresh(), which reads it to choose the visible widgets.
void HistoryEdit::startEditing() {
    m_nameField->setText(m_controller.appState().selectedHistory.scanName);
    m_isEditing = true;
    refresh();
}

void HistoryEdit::rename() {
    m_isEditing = false;
    const QString newName = m_nameField->text();
    qDebug().noquote() << newName;
    // The scan selected now, whichever one the editing began on; the name is stored as typed.
    History& selected = m_controller.appState().selectedHistory;
    // The reference reaches into the controller's state, so the refresh() below finds the new name
    // without a reload. Both fields are set before the copy for the database is taken, so that the
    // stored scan carries them too.
    selected.scanName = newName;
    selected.isSynced = false;
    // Not awaited: the page shows the new name at once and a failed update is not reported.
    [](LocalDbServices localDb, History history) -> QCoro::Task<> {
        // The service and the scan are by-value parameters, not captures: parameters live in the
        // coroutine's frame, whereas captures would die with the lambda object at the end of the
        // statement, while the update may still be running.
        try {
            auto updating = localDb.updateHistory(history);
            co_await updating;
        } catch (const std::exception& error) {
            qWarning() << "renaming the scan failed:" << error.what();
        }
    }(m_localDb, selected);
    refresh();
}

// The id is captured when the dialog opens, so a later change of selection cannot redirect the
// deletion to another scan.
void HistoryEdit::showDeleteAlertDialog(qint64 scanId) {
    DeleteConfirmationDialog::ask(m_deleteDialog, this,
                                  QStringLiteral("Are you sure you want to delete device images?"),
                                  QStringLiteral("Images deleted cannot be recovered"), QString(),
                                  [this, scanId] { return deleteDeviceImages(scanId); });
}

// The page may be destroyed while the deletion runs. The service is therefore a local of the
// coroutine, not the member, and after the await the page is reached only through the guarded
// pointer.
QCoro::Task<bool> HistoryEdit::deleteDeviceImages(qint64 scanId) {
    QPointer<HistoryEdit> self(this);
    LocalDbServices localDb;
    try {
        auto deleting = localDb.deleteImagesForHistory(scanId);
        co_await deleting;
    } catch (const std::exception& error) {
        qWarning() << "deleting the device images failed:" << error.what();
        if (self) {
            showSimpleSnackBar(self, QStringLiteral("failed to delete images"), {SnackBarColors::red});
        }
        co_return false;
    }
    // Reached only after a successful deletion, and run even if the page has gone, as it needs
    // nothing from it.
    removeStaleThumbnails();
    if (self) {
        showSimpleSnackBar(self, QStringLiteral("Device images deleted successfully"),
                           {SnackBarColors::green});
    }
    co_return true;
}
