/*
 * Checks getFilteredHistory, which keeps a scan when the search text occurs, in any letter case,
 * in its name or in the word of a condition it has a count for, and emptyHistoryFilter, which
 * gives the message for an empty list. Most cases run against one fixture whose scans each match
 * in a different way, and results are compared by name, so the order counts as well.
 */
#include "Utils/history_search.h"

#include "support/RecordBuilders.h"
#include <QTest>

using support::scanRecord;

namespace {

// A fixture that separates the four ways a scan can match.
QList<History> fixture() {
    // The first three scans have a count for one condition each and names without its word, so a
    // hit on "abiotic", "diseased" or "pest" shows whether the counts were used.
    return {
        scanRecord(QStringLiteral("North block"), 2, 0, 0),          // abiotic only
        scanRecord(QStringLiteral("River row"), 0, 3, 0),            // diseased only
        scanRecord(QStringLiteral("Hill"), 0, 0, 1),                 // pest only
        scanRecord(QStringLiteral("Plain"), 0, 0, 0),                // nothing found
        scanRecord(QStringLiteral("Abiotic Stress trial"), 0, 0, 0), // the words only in its name
    };
}

QStringList names(const QList<History>& list) {
    QStringList result;
    for (const History& history : list) {
        result.append(history.scanName);
    }
    return result;
}

} // namespace

class TestHistorySearch : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void filtersByNameAndConditionWords_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("empty keeps all")
            << QString()
            << QStringList{QStringLiteral("North block"), QStringLiteral("River row"), QStringLiteral("Hill"),
                           QStringLiteral("Plain"), QStringLiteral("Abiotic Stress trial")};
        // "e" is in "pest" and "diseased", and in the names River row, Abiotic Stress trial.
        QTest::newRow("letter e") << QStringLiteral("e")
                                  << QStringList{QStringLiteral("River row"), QStringLiteral("Hill"),
                                                 QStringLiteral("Abiotic Stress trial")};
        // North block matches through its abiotic count of 2, the trial through its name although
        // its counts are 0.
        QTest::newRow("ABIOTIC in capitals")
            << QStringLiteral("ABIOTIC")
            << QStringList{QStringLiteral("North block"), QStringLiteral("Abiotic Stress trial")};
        // The text must lie within the condition word, not the other way round: "abiotic stress"
        // is longer than "abiotic", so North block drops out.
        QTest::newRow("abiotic stress only by name")
            << QStringLiteral("abiotic stress") << QStringList{QStringLiteral("Abiotic Stress trial")};
        QTest::newRow("abio") << QStringLiteral("abio")
                              << QStringList{QStringLiteral("North block"),
                                             QStringLiteral("Abiotic Stress trial")};
        // A match may start inside the word, as in a-bio-tic.
        QTest::newRow("bio") << QStringLiteral("bio")
                             << QStringList{QStringLiteral("North block"),
                                            QStringLiteral("Abiotic Stress trial")};
        // "st" is in "pest"; "abiotic" has no "st", but the trial's name has.
        QTest::newRow("st") << QStringLiteral("st")
                            << QStringList{QStringLiteral("Hill"), QStringLiteral("Abiotic Stress trial")};
        // "pests" contains "pest" but is not contained in it, so Hill is not found.
        QTest::newRow("longer than the word") << QStringLiteral("pests") << QStringList{};
        // "seas" lies inside "diseased", and River row has a diseased count of 3.
        QTest::newRow("diseased part") << QStringLiteral("SEAS") << QStringList{QStringLiteral("River row")};
        QTest::newRow("name in other case") << QStringLiteral("hILL") << QStringList{QStringLiteral("Hill")};
        // River row has a space between its two r's, so a search that starts matching at the first
        // must not run on across it.
        QTest::newRow("partial overlap then match") << QStringLiteral("rrow") << QStringList{};
        QTest::newRow("at the end") << QStringLiteral("ROW") << QStringList{QStringLiteral("River row")};
    }
    void filtersByNameAndConditionWords() {
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        QCOMPARE(names(getFilteredHistory(fixture(), text)), expected);
    }

    void keepsTheInputOrder() {
        const QList<History> list{scanRecord(QStringLiteral("b pest"), 0, 0, 0),
                                  scanRecord(QStringLiteral("a pest"), 0, 0, 0)};
        // The names are given out of alphabetical order, so any sorting in the filter would swap
        // them.
        QCOMPARE(names(getFilteredHistory(list, QStringLiteral("pest"))),
                 (QStringList{QStringLiteral("b pest"), QStringLiteral("a pest")}));
    }

    void namesBeyondAscii() {
        const QList<History> list{scanRecord(QStringLiteral("Étang Nord"), 0, 0, 0),
                                  scanRecord(QStringLiteral("Bloc ÉTÉ"), 0, 0, 0)};
        // Case is ignored for accented letters too: "é" has to find "É", which folding ASCII
        // letters alone would miss.
        QCOMPARE(names(getFilteredHistory(list, QStringLiteral("étang"))),
                 QStringList{QStringLiteral("Étang Nord")});
        QCOMPARE(names(getFilteredHistory(list, QStringLiteral("été"))),
                 QStringList{QStringLiteral("Bloc ÉTÉ")});
        QCOMPARE(names(getFilteredHistory(list, QStringLiteral("NORD"))),
                 QStringList{QStringLiteral("Étang Nord")});
    }

    void emptyMessages() {
        QCOMPARE(emptyHistoryFilter(QString()), QStringLiteral("No history available"));
        // The search text holds a "%1" of its own, which must appear as typed and not be taken as
        // a placeholder.
        QCOMPARE(emptyHistoryFilter(QStringLiteral("zz%1")),
                 QStringLiteral("No history matches your search \"zz%1\""));
    }
};

QTEST_GUILESS_MAIN(TestHistorySearch)
#include "tst_history_search.moc"
