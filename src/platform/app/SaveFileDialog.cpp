#include "platform/app/SaveFileDialog.h"

#include "platform/app/file_dialog_run.h"

#include <algorithm>

namespace {
SaveFileDialog* registeredDialog = nullptr;
}

SaveFileDialog& SaveFileDialog::instance() {
    static DesktopSaveFileDialog desktop;
    return registeredDialog != nullptr ? *registeredDialog : desktop;
}

void SaveFileDialog::setInstance(SaveFileDialog* dialog) {
    registeredDialog = dialog;
}

QCoro::Task<std::optional<SaveFileDialog::Choice>>
DesktopSaveFileDialog::saveFile(QWidget* parent, const QString& suggestedPath,
                                const QStringList& nameFilters) {
    auto* dialog = new QFileDialog(parent);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    // The caller confirms a replacement in its own words.
    dialog->setOption(QFileDialog::DontConfirmOverwrite);
    dialog->setNameFilters(nameFilters);
    dialog->selectFile(suggestedPath);
    const std::optional<FileDialogAnswer> answer = co_await runFileDialog(dialog);
    if (!answer || answer->files.isEmpty()) {
        co_return std::nullopt;
    }
    const int filterIndex = static_cast<int>(std::max<qsizetype>(0, nameFilters.indexOf(answer->nameFilter)));
    co_return Choice{answer->files.first(), filterIndex};
}
