#include "controls/HistoryDialogs.h"

#include "controls/DialogButtonRow.h"
#include "controls/ElidedLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

DeleteConfirmationDialog::DeleteConfirmationDialog(const QString& firstLine, const QString& secondLine,
                                                   Deletion deletion, QWidget* parent)
    : QDialog(parent), m_text(firstLine + QLatin1Char('\n') + secondLine), m_deletion(std::move(deletion)),
      m_delete(new QPushButton(QStringLiteral("Delete"), this)),
      m_cancel(new QPushButton(QStringLiteral("Cancel"), this)), m_subject(new ElidedLabel(QString(), this)) {
    setObjectName(QStringLiteral("deleteConfirmationDialog"));
    setWindowTitle(QStringLiteral("Delete"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    auto* title = new QLabel(QStringLiteral("Delete"), this);
    title->setObjectName(QStringLiteral("deleteDialogTitle"));
    layout->addWidget(title);
    // What is about to go, when the caller names it; a long name is cut, its tooltip has it whole.
    m_subject->setObjectName(QStringLiteral("deleteDialogSubject"));
    m_subject->setMaximumWidth(420);
    m_subject->hide();
    layout->addWidget(m_subject);
    auto* text = new QLabel(m_text, this);
    text->setObjectName(QStringLiteral("deleteDialogText"));
    layout->addWidget(text);
    // The theme's raised buttons: amber with near-black labels.
    m_delete->setObjectName(QStringLiteral("deleteButton"));
    layout->addLayout(dialogButtonRow(m_cancel, m_delete));
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_delete, &QPushButton::clicked, this, [this] { runDeletion(); });
}

void DeleteConfirmationDialog::ask(QPointer<DeleteConfirmationDialog>& current, QWidget* owner,
                                   const QString& firstLine, const QString& secondLine,
                                   const QString& subject, Deletion deletion) {
    if (current && current->isDeleting()) {
        return;
    }
    auto* dialog = new DeleteConfirmationDialog(
        firstLine, secondLine,
        [guard = QPointer<QWidget>(owner), deletion = std::move(deletion)] {
            return guard ? deletion() : []() -> QCoro::Task<bool> {
                co_return false;
            }();
        },
        owner->window());
    dialog->setSubject(subject);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    current = dialog;
    dialog->open();
}

void DeleteConfirmationDialog::reject() {
    // Escape and the window's close button too: the deletion runs to its end with the dialog on show.
    if (!m_deleting) {
        QDialog::reject();
    }
}

QCoro::Task<> DeleteConfirmationDialog::runDeletion() {
    if (m_deleting || !m_deletion) {
        co_return;
    }
    QPointer<DeleteConfirmationDialog> self(this);
    setDeleting(true);
    // A copy: the task must not depend on this dialog staying alive.
    const Deletion deletion = m_deletion;
    auto deleting = deletion();
    const bool deleted = co_await deleting;
    if (!self) {
        co_return;
    }
    setDeleting(false);
    // On failure the dialog stays open, so the person can try again or cancel.
    if (deleted) {
        accept();
    }
}

void DeleteConfirmationDialog::setDeleting(bool deleting) {
    m_deleting = deleting;
    m_delete->setEnabled(!deleting);
    m_cancel->setEnabled(!deleting);
}

void DeleteConfirmationDialog::setSubject(const QString& subject) {
    m_subject->setText(subject);
    m_subject->setVisible(!subject.isEmpty());
}

QString DeleteConfirmationDialog::subject() const {
    return m_subject->text();
}

QString DeleteConfirmationDialog::text() const {
    return m_text;
}
