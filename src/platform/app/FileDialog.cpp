#include "platform/app/FileDialog.h"

#include "platform/app/file_dialog_run.h"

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
    auto* dialog = new QFileDialog(parent);
    if (!nameFilters.isEmpty()) {
        dialog->setNameFilters(nameFilters);
    }
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    const std::optional<FileDialogAnswer> answer = co_await runFileDialog(dialog);
    if (!answer) {
        co_return std::nullopt;
    }
    co_return answer->files;
}
