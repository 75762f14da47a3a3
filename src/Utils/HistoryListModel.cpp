/*
 * Keeps all scans sorted by id and shows those that match the search as rows, highest id first.
 * m_rows holds positions into m_all in strictly descending order, so lookups in both are binary
 * searches. setHistory() and setSearchText() reset the model, while notices go through
 * applyChanges(), which edits single rows with removeOne() and storeOne() or resets everything
 * with applyInBulk(). Whatever inserts into or removes from m_all must shift or rebuild m_rows
 * before a view reads it again.
 */
#include "Utils/HistoryListModel.h"

#include "Utils/history_search.h"

#include <QSet>
#include <algorithm>
#include <functional>

namespace {

// Beyond this many changes in one notice, rebuilding the rows is cheaper than moving them one by one.
constexpr qsizetype bulkChanges = 64;

bool idLess(const History& history, qint64 id) {
    return history.id.value_or(0) < id;
}

} // namespace

HistoryListModel::HistoryListModel(QObject* parent) : QAbstractListModel(parent) {}

void HistoryListModel::setHistory(QList<History> all, QHash<qint64, CheckedClasses> checkedClasses) {
    beginResetModel();
    m_all = std::move(all);
    m_checked.clear();
    for (auto it = checkedClasses.cbegin(); it != checkedClasses.cend(); ++it) {
        if (!it->isAll()) {
            m_checked.insert(it.key(), *it);
        }
    }
    // The store hands them over in id order; a list from elsewhere is put in that order here.
    if (!std::is_sorted(m_all.cbegin(), m_all.cend(),
                        [](const History& a, const History& b) { return a.id < b.id; })) {
        std::stable_sort(m_all.begin(), m_all.end(),
                         [](const History& a, const History& b) { return a.id < b.id; });
    }
    m_hasHistory = true;
    rebuildRows();
    endResetModel();
    Q_EMIT historyChanged();
}

void HistoryListModel::followNotices(StoreNotices* notices) {
    // The earlier connection goes first, so the model follows one store at a time; passing null
    // just stops the following.
    disconnect(m_noticesConnection);
    if (notices) {
        m_noticesConnection =
            connect(notices, &StoreNotices::historyChanged, this, &HistoryListModel::applyChanges);
    }
}

void HistoryListModel::setSearchText(const QString& searchText) {
    if (searchText == m_searchText) {
        return;
    }
    beginResetModel();
    m_searchText = searchText;
    rebuildRows();
    endResetModel();
}

// Replaces the rows without telling the views, so it must run between beginResetModel() and
// endResetModel().
void HistoryListModel::rebuildRows() {
    m_rows.clear();
    const HistorySearch search(m_searchText);
    if (search.matchesAll()) {
        m_rows.resize(size_t(m_all.size()));
        for (qsizetype i = 0; i < m_all.size(); ++i) {
            // Three scans give the rows 2, 1, 0.
            m_rows[size_t(i)] = m_all.size() - 1 - i;
        }
        return;
    }
    for (qsizetype i = m_all.size() - 1; i >= 0; --i) {
        if (search.matches(m_all[i])) {
            m_rows.push_back(i);
        }
    }
}

int HistoryListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant HistoryListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(m_rows.size())) {
        return {};
    }
    const History& history = historyAt(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return history.scanName;
    case HistoryRole:
        return QVariant::fromValue(history);
    case CheckedClassesRole:
        return QVariant::fromValue(checkedClassesOf(history.id.value_or(0)));
    default:
        return {};
    }
}

qsizetype HistoryListModel::positionOfId(qint64 id) const {
    return std::lower_bound(m_all.cbegin(), m_all.cend(), id, idLess) - m_all.cbegin();
}

int HistoryListModel::rowOfId(qint64 id) const {
    const qsizetype position = positionOfId(id);
    if (position == m_all.size() || m_all[position].id != id) {
        return -1;
    }
    // std::greater fits the descending order. With rows 5, 3, 0, position 3 is found at row 1;
    // position 4 also stops there, and the equality test turns that into -1.
    const auto found = std::lower_bound(m_rows.cbegin(), m_rows.cend(), position, std::greater<>());
    return found != m_rows.cend() && *found == position ? int(found - m_rows.cbegin()) : -1;
}

// Removals run before stores on both paths, so an id that is in both lists of one notice ends up
// stored. historyChanged() comes once, after the rows have settled.
void HistoryListModel::applyChanges(const HistoryChanges& changes) {
    if (!m_hasHistory || changes.isEmpty()) {
        return;
    }
    // Before the rows change, so that a row shown for a new scan paints with its classes.
    if (changes.cleared) {
        m_checked.clear();
    }
    for (qint64 id : changes.removed) {
        m_checked.remove(id);
    }
    for (auto it = changes.checkedClasses.cbegin(); it != changes.checkedClasses.cend(); ++it) {
        if (it->isAll()) {
            m_checked.remove(it.key());
        } else {
            m_checked.insert(it.key(), *it);
        }
    }
    // 64 stored and removed scans together are still applied one by one; 65, or a clear, reset the
    // model.
    if (changes.cleared || changes.stored.size() + changes.removed.size() > bulkChanges) {
        applyInBulk(changes);
    } else {
        for (qint64 id : changes.removed) {
            removeOne(id);
        }
        for (const History& history : changes.stored) {
            storeOne(history);
        }
        // Classes recorded for a scan stored earlier: its row paints them anew.
        for (auto it = changes.checkedClasses.cbegin(); it != changes.checkedClasses.cend(); ++it) {
            const bool stored = std::any_of(changes.stored.cbegin(), changes.stored.cend(),
                                            [&](const History& history) { return history.id == it.key(); });
            // A scan in the stored list was already announced by storeOne(), with its new classes
            // in place; a scan hidden by the search has no row to repaint.
            if (const int row = rowOfId(it.key()); row >= 0 && !stored) {
                Q_EMIT dataChanged(index(row), index(row));
            }
        }
    }
    Q_EMIT historyChanged();
}

void HistoryListModel::applyInBulk(const HistoryChanges& changes) {
    beginResetModel();
    if (changes.cleared) {
        m_all.clear();
    }
    if (!changes.removed.isEmpty()) {
        const QSet<qint64> removed(changes.removed.cbegin(), changes.removed.cend());
        m_all.removeIf([&](const History& history) { return removed.contains(history.id.value_or(0)); });
    }
    // New scans wait here until the loop ends, because appending them to m_all meanwhile would
    // break the id order that positionOfId() searches by. Replacing a known scan moves nothing.
    QList<History> added;
    for (const History& history : changes.stored) {
        const qsizetype position = positionOfId(history.id.value_or(0));
        if (position < m_all.size() && m_all[position].id == history.id) {
            m_all[position] = history;
        } else {
            added.append(history);
        }
    }
    if (!added.isEmpty()) {
        // New scans mostly have the highest ids: appending and merging keeps this linear.
        std::stable_sort(added.begin(), added.end(),
                         [](const History& a, const History& b) { return a.id < b.id; });
        const qsizetype middle = m_all.size();
        m_all.append(added);
        // Both parts are sorted by now: ids 1, 4 followed by the added 2, 5 become 1, 2, 4, 5.
        std::inplace_merge(m_all.begin(), m_all.begin() + middle, m_all.end(),
                           [](const History& a, const History& b) { return a.id < b.id; });
    }
    rebuildRows();
    endResetModel();
}

void HistoryListModel::removeOne(qint64 id) {
    const qsizetype position = positionOfId(id);
    if (position == m_all.size() || m_all[position].id != id) {
        return;
    }
    const auto found = std::lower_bound(m_rows.begin(), m_rows.end(), position, std::greater<>());
    // For a hidden scan this is the number of rows that show later ones. With rows 3, 2, 0,
    // deleting position 1 gives row 2: the first two become 2 and 1, and the last stays 0.
    const int row = int(found - m_rows.begin());
    const bool shown = found != m_rows.end() && *found == position;
    if (shown) {
        beginRemoveRows({}, row, row);
        m_rows.erase(found);
    }
    m_all.removeAt(position);
    // The rows above show later scans, whose positions move down by one.
    for (int i = 0; i < row; ++i) {
        --m_rows[size_t(i)];
    }
    // The removal is closed only after m_all and the positions above agree again, since views may
    // read rows as soon as it ends.
    if (shown) {
        endRemoveRows();
    }
}

void HistoryListModel::storeOne(const History& history) {
    const qint64 id = history.id.value_or(0);
    const bool matches = HistorySearch(m_searchText).matches(history);
    const qsizetype position = positionOfId(id);
    if (position < m_all.size() && m_all[position].id == history.id) {
        m_all[position] = history;
        const auto found = std::lower_bound(m_rows.begin(), m_rows.end(), position, std::greater<>());
        const int row = int(found - m_rows.begin());
        const bool shown = found != m_rows.end() && *found == position;
        // A scan stored again under its id keeps its position, so no other row shifts. Its own row
        // is repainted, removed or inserted, depending on whether it was shown and whether its new
        // content matches the search.
        if (shown && matches) {
            Q_EMIT dataChanged(index(row), index(row));
        } else if (shown) {
            beginRemoveRows({}, row, row);
            m_rows.erase(found);
            endRemoveRows();
        } else if (matches) {
            beginInsertRows({}, row, row);
            // found is where this position belongs in the descending order, so inserting there
            // keeps the rows searchable.
            m_rows.insert(found, position);
            endInsertRows();
        }
        return;
    }
    // A new scan: the rows showing it and later scans move up by one position.
    const auto after = std::partition_point(m_rows.begin(), m_rows.end(),
                                            [position](qsizetype shown) { return shown >= position; });
    // With rows 4, 2, 0 and a new scan at position 2, row is 2: the first two become 5 and 3, and
    // the new one goes in after them, giving 5, 3, 2, 0. A scan that does not match shifts the
    // positions just the same.
    const int row = int(after - m_rows.begin());
    if (matches) {
        beginInsertRows({}, row, row);
    }
    m_all.insert(position, history);
    for (int i = 0; i < row; ++i) {
        ++m_rows[size_t(i)];
    }
    if (matches) {
        m_rows.insert(m_rows.begin() + row, position);
        endInsertRows();
    }
}
