#include "Utils/history_search.h"

bool historyMatchesSearch(const History& history, const QString& searchText) {
    const QString query = searchText.toLower();
    if (history.scanName.toLower().contains(query)) {
        return true;
    }
    // The fixed word contains the query, not the reverse: "bio" finds abiotic scans.
    if (history.totalAbiotic > 0 && QStringLiteral("abiotic").contains(query)) {
        return true;
    }
    if (history.totalPest > 0 && QStringLiteral("pest").contains(query)) {
        return true;
    }
    return history.totalDiseased > 0 && QStringLiteral("diseased").contains(query);
}

QList<History> getFilteredHistory(const QList<History>& historyList, const QString& searchText) {
    if (searchText.isEmpty()) {
        return historyList;
    }
    QList<History> matches;
    for (const History& history : historyList) {
        if (historyMatchesSearch(history, searchText)) {
            matches.append(history);
        }
    }
    return matches;
}

QString emptyHistoryFilter(const QString& searchText) {
    if (searchText.isEmpty()) {
        return QStringLiteral("No history available");
    }
    return QStringLiteral("No history matches your search \"%1\"").arg(searchText);
}
