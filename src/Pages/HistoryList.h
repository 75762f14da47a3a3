#pragma once

#include "Pages/HistoryListDelegate.h"
#include "controls/HistoryDialogs.h"
#include "entities/History.h"
#include "services/LocalDbServices.h"

#include <QList>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>

class HistoryListModel;
class MainController;
class QLabel;
class QListView;
class QProgressBar;

// The scan list of the History page: every stored scan that matches the applied search text,
// the most recent first, with its view, edit and delete actions. The scans are read once, off the
// UI thread, and then follow the store's change notices; a build applies the search text in memory
// and paints only the rows in view.
class HistoryList : public QWidget {
    Q_OBJECT
public:
    // With the scans of a shared model (the home screen's, which reads them and keeps them current),
    // or, without one, with a model of its own that it fills by its own read.
    HistoryList(MainController& controller, const QString& searchText, QWidget* parent = nullptr,
                HistoryListModel* sharedScans = nullptr);

    const QString& searchText() const { return m_searchText; }
    // A new build with the given applied search text. Reads the store only while no read has
    // succeeded yet, and only once the page has been painted.
    void build(const QString& searchText);

    QCoro::Task<QList<History>> readScanHistory();
    static QString unreadableScansNotice(qsizetype count);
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
    HistoryListModel* model() const { return m_model; }
    QListView* view() const { return m_view; }
    // Where a row's button is, in the view's viewport; empty for a row out of range.
    QRect buttonRect(int row, HistoryListDelegate::Button button) const;

Q_SIGNALS:
    // A build has shown its outcome (rows, message or failure).
    void built();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCoro::Task<> load();
    // True when the scan and its images are gone; a failure has shown its message.
    QCoro::Task<bool> deleteScan(History history);
    void showOutcome();
    void tellUnreadableScans(qsizetype count);
    void showMessage(const QString& text, const QString& tone);
    void runAction(HistoryListDelegate::Button button, const History& history);
    bool handleMouse(QEvent* event);
    void updateRow(const QModelIndex& index);

    MainController& m_controller;
    LocalDbServices m_localDb;
    QString m_searchText;
    bool m_readWanted = false;
    bool m_loading = false;
    bool m_failed = false;
    // The model is the home screen's: it reads the scans and counts them, the list only shows them.
    bool m_sharedScans;
    bool m_unreadableTold = false;
    qsizetype m_unreadableScans = 0;
    // From the read, until the model takes it.
    QHash<qint64, CheckedClasses> m_checkedClasses;
    QProgressBar* m_progress;
    QLabel* m_message;
    HistoryListModel* m_model;
    HistoryListDelegate* m_delegate;
    QListView* m_view;
    // The row and button a press began on; the release on the same button runs it.
    QPersistentModelIndex m_pressedIndex;
    std::optional<HistoryListDelegate::Button> m_pressedButton;
    QPersistentModelIndex m_hoverIndex;
    QPointer<DeleteConfirmationDialog> m_deleteDialog;
};
