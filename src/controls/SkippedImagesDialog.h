#pragma once

#include "services/SkippedImage.h"

#include <QDialog>
#include <QList>

class QPlainTextEdit;
class QPushButton;

// The images a scan run did not keep, one line each with why, as text the user can select and copy
// (the "Copy" button takes it all).
class SkippedImagesDialog : public QDialog {
    Q_OBJECT
public:
    SkippedImagesDialog(const QList<SkippedImage>& skipped, QWidget* parent);

    // "PATH: REASON", one line per image, in the run's order.
    static QString listText(const QList<SkippedImage>& skipped);
    QString text() const;
    QPushButton* copyButton() const { return m_copy; }
    QPushButton* closeButton() const { return m_close; }

private:
    QPlainTextEdit* m_list;
    QPushButton* m_copy;
    QPushButton* m_close;
};
