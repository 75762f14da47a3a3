#include "platform/app/file_dialog_run.h"

#include <QPointer>
#include <qcoro/qcorosignal.h>

QCoro::Task<std::optional<FileDialogAnswer>> runFileDialog(QFileDialog* opened) {
    QPointer<QFileDialog> dialog = opened;
    dialog->open();
    auto finished = qCoro(dialog.data(), &QFileDialog::finished);
    const int result = co_await finished;
    if (!dialog) {
        co_return std::nullopt;
    }
    FileDialogAnswer answer{dialog->selectedFiles(), dialog->selectedNameFilter()};
    dialog->deleteLater();
    if (result != QDialog::Accepted) {
        co_return std::nullopt;
    }
    co_return answer;
}
