#include "platform/app/SaveFileDialog.h"

#include <QFileDialog>
#include <QPointer>
#include <qcoro/qcorosignal.h>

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
    QPointer<QFileDialog> dialog = new QFileDialog(parent);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    // The caller confirms a replacement in its own words.
    dialog->setOption(QFileDialog::DontConfirmOverwrite);
    dialog->setNameFilters(nameFilters);
    dialog->selectFile(suggestedPath);
    dialog->open();
    auto finished = qCoro(dialog.data(), &QFileDialog::finished);
    const int result = co_await finished;
    if (!dialog) {
        co_return std::nullopt;
    }
    const QStringList chosen = dialog->selectedFiles();
    const int filterIndex =
        static_cast<int>(std::max<qsizetype>(0, nameFilters.indexOf(dialog->selectedNameFilter())));
    dialog->deleteLater();
    if (result != QDialog::Accepted || chosen.isEmpty()) {
        co_return std::nullopt;
    }
    co_return Choice{chosen.first(), filterIndex};
}
