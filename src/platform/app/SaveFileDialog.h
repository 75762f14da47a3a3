#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>

// The platform's dialog for naming a file to write. The desktop one is used unless another is
// registered; tests register their own to answer it.
class SaveFileDialog {
public:
    struct Choice {
        QString path;
        int filterIndex = 0; // which of the name filters was selected
    };

    virtual ~SaveFileDialog() = default;
    // Offers the name filters in their order with the first selected, starting at suggestedPath.
    // It does not ask about replacing an existing file: the caller does that itself.
    virtual QCoro::Task<std::optional<Choice>> saveFile(QWidget* parent, const QString& suggestedPath,
                                                        const QStringList& nameFilters) = 0;

    static SaveFileDialog& instance();
    // Registers a dialog (not owned); nullptr goes back to the desktop one.
    static void setInstance(SaveFileDialog* dialog);
};

// Qt's file dialog, window-modal over the parent without a nested event loop.
class DesktopSaveFileDialog : public SaveFileDialog {
public:
    QCoro::Task<std::optional<Choice>> saveFile(QWidget* parent, const QString& suggestedPath,
                                                const QStringList& nameFilters) override;
};
