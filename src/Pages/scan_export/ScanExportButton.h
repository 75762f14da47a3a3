#pragma once

#include "Utils/export/ExportFormat.h"

#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <qcoro/qcorotask.h>

class MainController;

// The "Export" action beside the detail tabs: asks where to write the selected scan (the file type
// by the dialog's filter), asks before replacing an existing file, exports off the UI thread while
// showing its progress, and tells the outcome in a message bar.
class ScanExportButton : public QPushButton {
    Q_OBJECT
public:
    explicit ScanExportButton(MainController& controller, QWidget* parent = nullptr);

    bool isExporting() const { return m_exporting; }
    // The question about replacing a file while it is on show.
    QMessageBox* replaceQuestion() const { return m_replaceQuestion; }

    // A file name from a scan name: the characters that no file system takes become "_".
    static QString fileNameFor(const QString& scanName);

    // What the save dialog offers, in its order: each type, and the CSV with the byte order mark
    // (first, so that spreadsheet programs read its names right) and without it.
    struct Choice {
        ExportFormat format;
        bool csvByteOrderMark = false;
        QString filter;
    };
    static QList<Choice> choices();

Q_SIGNALS:
    void exportFinished(bool succeeded, const QString& message);

private:
    QCoro::Task<> startExport();
    void setExporting(bool exporting);

    MainController& m_controller;
    bool m_exporting = false;
    QPointer<QMessageBox> m_replaceQuestion;
};
