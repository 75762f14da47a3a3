#pragma once

#include "entities/History.h"

#include <QList>
#include <QString>

// The History page's search rule, shared by the screen and the command line.
// A scan matches when its name contains the text, or when it has findings of a condition
// whose word ("abiotic", "pest", "diseased") contains the text. Case is ignored; an empty text
// matches every scan.
bool historyMatchesSearch(const History& history, const QString& searchText);

// One search text, prepared once for testing many scans.
class HistorySearch {
public:
    explicit HistorySearch(const QString& searchText);
    bool matches(const History& history) const;
    bool matchesAll() const { return m_text.isEmpty(); }

private:
    QString m_text;
    bool m_inAbiotic;
    bool m_inPest;
    bool m_inDiseased;
    bool m_textIsAscii;
};

// The scans that match, in the input order.
QList<History> getFilteredHistory(const QList<History>& historyList, const QString& searchText);

// The message shown when no scan matches the applied search text.
QString emptyHistoryFilter(const QString& searchText);
