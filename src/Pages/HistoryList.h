#pragma once

#include "entities/History.h"
#include "services/LocalDbServices.h"

#include <QList>
#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

class MainController;
class QLabel;
class QProgressBar;
class QScrollArea;
class QVBoxLayout;
#include "controls/HistoryDialogs.h"

// The scan list of the History page: every stored scan that matches the applied search text,
// the most recent first, with its view, edit and delete actions. Each build reads the store again.
class HistoryList : public QWidget {
    Q_OBJECT
public:
    HistoryList(MainController& controller, const QString& searchText, QWidget* parent = nullptr);

    const QString& searchText() const { return m_searchText; }
    // A new build with the given applied search text: reads the store and shows the result.
    void build(const QString& searchText);

    QCoro::Task<QList<History>> readScanHistory();
    QList<History> getFilteredHistory(const QList<History>& list) const;
    QString emptyHistoryFilter() const;
    void initializeHistoryRelatedStateValues(const QList<History>& list);
    void onHistoryItemSelected(const History& history);
    void onEditHistoryItemSelected(const History& history);
    void onDeleteHistoryItemSelected(const History& history);

    // What the page shows now: the names of its rows, top to bottom, or its centred message.
    QStringList shownScanNames() const;
    QString shownMessage() const;
    bool isLoading() const;
    DeleteConfirmationDialog* openDeleteDialog() const { return m_deleteDialog; }

Q_SIGNALS:
    // A build has shown its outcome (rows, message or failure).
    void built();

private:
    QCoro::Task<> load(int generation);
    // True when the scan and its images are gone; a failure has shown its message.
    QCoro::Task<bool> deleteScan(History history);
    void showMessage(const QString& text, const QString& style);
    void showRows(const QList<History>& rows);

    MainController& m_controller;
    LocalDbServices m_localDb;
    QString m_searchText;
    int m_generation = 0;
    QProgressBar* m_progress;
    QLabel* m_message;
    QScrollArea* m_scroll;
    QWidget* m_rows;
    QVBoxLayout* m_rowsLayout;
    QPointer<DeleteConfirmationDialog> m_deleteDialog;
};
