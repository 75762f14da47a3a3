#pragma once

#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>

// The platform's dialog for opening files. The desktop one is used unless another is registered;
// tests register their own to answer it.
class FileDialog {
public:
    virtual ~FileDialog() = default;
    // Lets the user choose several existing files; the name filters ("Images (*.jpg *.jpeg)") are offered
    // in their order, the first one selected. The chosen paths in the dialog's order, or nothing when
    // the user cancels.
    virtual QCoro::Task<std::optional<QStringList>> openFiles(QWidget* parent,
                                                              const QStringList& nameFilters) = 0;

    // The registered dialog; the desktop one when none has been registered.
    static FileDialog& instance();
    // Registers a dialog (not owned); nullptr goes back to the desktop one.
    static void setInstance(FileDialog* dialog);
};

// Qt's file dialog, shown window-modal over the parent without a nested event loop.
class DesktopFileDialog : public FileDialog {
public:
    QCoro::Task<std::optional<QStringList>> openFiles(QWidget* parent,
                                                      const QStringList& nameFilters) override;
};
