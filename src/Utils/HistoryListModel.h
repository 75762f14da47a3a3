#pragma once

#include "entities/CheckedClasses.h"
#include "entities/History.h"
#include "services/StoreNotices.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <vector>

// The rows of the History list: the stored scans that match the applied search text, the most
// recently stored first. Every scan is held once, as read from the store; from then on the store's
// change notices keep it current, so a scan stored, renamed or deleted changes its own row only.
// The matching scans are a vector of positions into that list, rebuilt in memory on each search.
class HistoryListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { HistoryRole = Qt::UserRole + 1, CheckedClassesRole };

    explicit HistoryListModel(QObject* parent = nullptr);

    // Every stored scan in ascending id order, as the store returns them, with the classes checked for
    // those that have a record of them (the others checked all three).
    void setHistory(QList<History> all, QHash<qint64, CheckedClasses> checkedClasses = {});
    bool hasHistory() const { return m_hasHistory; }
    // How many stored scans the read could not take (damaged records, left in the store).
    void setUnreadableScans(qsizetype count) { m_unreadableScans = count; }
    qsizetype unreadableScans() const { return m_unreadableScans; }
    const QList<History>& allHistory() const { return m_all; }

    // Follows one store's notices. Notices that come before setHistory() are left out: the read
    // that follows them sees their changes already.
    void followNotices(StoreNotices* notices);
    void applyChanges(const HistoryChanges& changes);

    void setSearchText(const QString& searchText);
    const QString& searchText() const { return m_searchText; }

    const History& historyAt(int row) const { return m_all[m_rows[size_t(row)]]; }
    CheckedClasses checkedClassesOf(qint64 id) const { return m_checked.value(id, CheckedClasses::all()); }
    // The row showing the scan, or -1.
    int rowOfId(qint64 id) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

Q_SIGNALS:
    // The stored scans changed (a read or a notice), not only which of them are shown.
    void historyChanged();

private:
    qsizetype positionOfId(qint64 id) const;
    void rebuildRows();
    void applyInBulk(const HistoryChanges& changes);
    void removeOne(qint64 id);
    void storeOne(const History& history);

    QList<History> m_all;
    // Only the scans whose service did not check all three classes.
    QHash<qint64, CheckedClasses> m_checked;
    // Positions in m_all of the matching scans, in row order (descending).
    std::vector<qsizetype> m_rows;
    QString m_searchText;
    bool m_hasHistory = false;
    qsizetype m_unreadableScans = 0;
    QMetaObject::Connection m_noticesConnection;
};
