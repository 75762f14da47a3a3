#pragma once

#include <QFileDialog>
#include <QString>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>

// What the user chose in an accepted file dialog.
struct FileDialogAnswer {
    QStringList files;
    QString nameFilter;
};

// Opens a prepared dialog window-modal (no nested event loop), awaits its end and deletes it. Nothing
// when the user cancels or the dialog went with its parent.
QCoro::Task<std::optional<FileDialogAnswer>> runFileDialog(QFileDialog* dialog);
