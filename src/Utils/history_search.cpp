#include "Utils/history_search.h"

namespace {

char16_t asciiLower(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
}

bool isAscii(QStringView text) {
    for (QChar c : text) {
        if (c.unicode() >= 0x80) {
            return false;
        }
    }
    return true;
}

// Whether text contains the lower-case query, ignoring case. ASCII texts (nearly every scan name)
// take a plain loop; any other text goes through Qt's full case folding.
bool containsIgnoringCase(QStringView text, QStringView lowerQuery, bool queryIsAscii) {
    if (!queryIsAscii || !isAscii(text)) {
        return text.contains(lowerQuery, Qt::CaseInsensitive);
    }
    const qsizetype n = text.size();
    const qsizetype m = lowerQuery.size();
    const char16_t first = lowerQuery[0].unicode();
    for (qsizetype i = 0; i + m <= n; ++i) {
        if (asciiLower(text[i].unicode()) != first) {
            continue;
        }
        qsizetype j = 1;
        while (j < m && asciiLower(text[i + j].unicode()) == lowerQuery[j].unicode()) {
            ++j;
        }
        if (j == m) {
            return true;
        }
    }
    return false;
}

// The search text and which condition words contain it, worked out once per search.
struct SearchQuery {
    explicit SearchQuery(const QString& searchText)
        : text(searchText.toLower()), inAbiotic(QStringLiteral("abiotic").contains(text)),
          inPest(QStringLiteral("pest").contains(text)),
          inDiseased(QStringLiteral("diseased").contains(text)), textIsAscii(isAscii(text)) {}

    bool matches(const History& history) const {
        // The fixed word contains the query, not the reverse: "bio" finds abiotic scans.
        if ((inAbiotic && history.totalAbiotic > 0) || (inPest && history.totalPest > 0) ||
            (inDiseased && history.totalDiseased > 0)) {
            return true;
        }
        // Without making a lower-case copy of every name.
        return text.isEmpty() || containsIgnoringCase(history.scanName, text, textIsAscii);
    }

    QString text;
    bool inAbiotic;
    bool inPest;
    bool inDiseased;
    bool textIsAscii;
};

} // namespace

bool historyMatchesSearch(const History& history, const QString& searchText) {
    return SearchQuery(searchText).matches(history);
}

QList<History> getFilteredHistory(const QList<History>& historyList, const QString& searchText) {
    if (searchText.isEmpty()) {
        return historyList;
    }
    const SearchQuery query(searchText);
    QList<History> matches;
    matches.reserve(historyList.size());
    for (const History& history : historyList) {
        if (query.matches(history)) {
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
