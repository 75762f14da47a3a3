// The command line's JSON lines: strings written as Qt's compact JSON writes them, and timestamps in
// local time through the kept offsets as without them.

#include "cli/HistoryJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <ctime>

class TestHistoryJson : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void stringsAsQtWritesThem_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("plain") << QStringLiteral("Block 7 row 3");
        QTest::newRow("empty") << QString();
        QTest::newRow("quotes and backslashes") << QStringLiteral("a \"b\" \\c\\");
        QTest::newRow("named escapes") << QStringLiteral("\b\f\n\r\t");
        QTest::newRow("other controls") << QString::fromUtf16(u"\u0001\u001f\u0000x\u007f");
        QTest::newRow("slash kept") << QStringLiteral("a/b</script>");
        QTest::newRow("accents and CJK") << QString::fromUtf16(u"Caju\u00e7\u00e1 \u8170\u679c");
        QTest::newRow("pair of surrogates") << QString::fromUtf16(u"\U0001F333 tree");
        QTest::newRow("lone high surrogate") << QString(QChar(0xd83c)) + QStringLiteral("x");
        QTest::newRow("lone low surrogate at the end") << QStringLiteral("x") + QChar(0xdf33);
        QTest::newRow("noncharacter") << QString(QChar(0xfffe));
    }

    void stringsAsQtWritesThem() {
        QFETCH(QString, text);
        // A QJsonDocument holds an array or an object at its top, so the text is wrapped in an
        // array and the two brackets are cut off afterwards. Empty text gives the four bytes [""],
        // and the middle two are the pair of quotes that jsonString must return.
        const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
        QCOMPARE(jsonString(text), array.mid(1, array.size() - 2));
    }

    void timestampThroughOffsetsAsWithout_data() {
        QTest::addColumn<QByteArray>("zone");
        QTest::newRow("Berlin") << QByteArray("Europe/Berlin");
        QTest::newRow("New York") << QByteArray("America/New_York");
        QTest::newRow("UTC") << QByteArray("UTC");
    }

    void timestampThroughOffsetsAsWithout() {
        QFETCH(QByteArray, zone);
        // The C library takes up a changed TZ at tzset, so both calls come before any conversion
        // to local time.
        qputenv("TZ", zone);
        tzset();
        // New for each zone but shared by the whole loop, so later timestamps can meet offsets
        // kept from earlier ones.
        LocalTimeOffsets offsets;
        History history(QStringLiteral("Plot"), 3, 1, 1, 1);
        history.id = 4;
        const QDateTime first(QDate(2024, 3, 9), QTime(23, 0, 0, 7), Qt::UTC);
        // Steps of 7 hours share no factor with 24, so the samples drift through every hour of the
        // day. The 250 days run from 9 March to mid-November 2024 and take in both clock changes
        // of Berlin and New York.
        for (int hour = 0; hour < 24 * 250; hour += 7) {
            history.timestamp = first.addSecs(qint64(hour) * 3600);
            const QByteArray expected =
                history.timestamp.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).toUtf8();
            const QByteArray line = historyJsonLine(history, &offsets);
            const QByteArray field = QByteArray("\"timestamp\":\"") + expected + '"';
            QVERIFY2(line.contains(field), line.constData());
            // The whole line must match, not just the timestamp, when no offsets are passed.
            QCOMPARE(line, historyJsonLine(history));
        }
        qunsetenv("TZ");
        tzset();
    }
};

QTEST_GUILESS_MAIN(TestHistoryJson)
#include "tst_history_json.moc"
