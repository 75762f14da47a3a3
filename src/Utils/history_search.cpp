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

} // namespace

HistorySearch::HistorySearch(const QString& searchText)
    : m_text(searchText.toLower()), m_inAbiotic(QStringLiteral("abiotic").contains(m_text)),
      m_inPest(QStringLiteral("pest").contains(m_text)),
      m_inDiseased(QStringLiteral("diseased").contains(m_text)), m_textIsAscii(isAscii(m_text)) {}

bool HistorySearch::matches(const History& history) const {
    // The fixed word contains the query, not the reverse: "bio" finds abiotic scans.
    if ((m_inAbiotic && history.totalAbiotic > 0) || (m_inPest && history.totalPest > 0) ||
        (m_inDiseased && history.totalDiseased > 0)) {
        return true;
    }
    // Without making a lower-case copy of every name.
    return m_text.isEmpty() || containsIgnoringCase(history.scanName, m_text, m_textIsAscii);
}

bool historyMatchesSearch(const History& history, const QString& searchText) {
    return HistorySearch(searchText).matches(history);
}

QList<History> getFilteredHistory(const QList<History>& historyList, const QString& searchText) {
    if (searchText.isEmpty()) {
        return historyList;
    }
    const HistorySearch query(searchText);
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
