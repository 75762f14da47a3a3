#include "platform/app/FileDialog.h"

#include <QFileDialog>
#include <qcoro/qcorosignal.h>

namespace {
FileDialog* registeredDialog = nullptr;
}

FileDialog& FileDialog::instance() {
    static DesktopFileDialog desktop;
    return registeredDialog != nullptr ? *registeredDialog : desktop;
}

void FileDialog::setInstance(FileDialog* dialog) {
    registeredDialog = dialog;
}

QCoro::Task<std::optional<QStringList>> DesktopFileDialog::openFiles(QWidget* parent,
                                                                     const QStringList& nameFilters) {
    QPointer<QFileDialog> dialog = new QFileDialog(parent);
    if (!nameFilters.isEmpty()) {
        dialog->setNameFilters(nameFilters);
    }
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->open();
    auto finished = qCoro(dialog.data(), &QFileDialog::finished);
    const int result = co_await finished;
    if (!dialog) {
        co_return std::nullopt;
    }
    const QStringList chosen = dialog->selectedFiles();
    dialog->deleteLater();
    if (result != QDialog::Accepted) {
        co_return std::nullopt;
    }
    co_return chosen;
}
