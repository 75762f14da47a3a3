/*
 * Checks parsing and ordering of semantic versions. SemVer::parse reports bad text with an empty
 * optional, while parseOrThrow and isNewerVersion raise an AppError. The ordering rows are run in
 * both directions, so a comparison that is right one way round but not the other fails.
 */
#include "Utils/AppError.h"
#include "Utils/semver.h"

#include <QTest>

class TestSemVer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void precedence_data() {
        QTest::addColumn<QString>("lower");
        QTest::addColumn<QString>("higher");
        QTest::newRow("minor compared as a number") << QStringLiteral("1.2.0") << QStringLiteral("1.10.0");
        QTest::newRow("patch compared as a number") << QStringLiteral("1.0.9") << QStringLiteral("1.0.10");
        QTest::newRow("major wins over minor") << QStringLiteral("1.99.99") << QStringLiteral("2.0.0");
        // The release wins although its text is shorter, while between two pre-releases, as in the
        // next row, the one with fewer identifiers is lower.
        QTest::newRow("pre-release below release") << QStringLiteral("1.0.0-rc.1") << QStringLiteral("1.0.0");
        QTest::newRow("alpha below alpha.1")
            << QStringLiteral("1.0.0-alpha") << QStringLiteral("1.0.0-alpha.1");
        QTest::newRow("numeric below alphanumeric")
            << QStringLiteral("1.0.0-alpha.1") << QStringLiteral("1.0.0-alpha.beta");
        QTest::newRow("alphanumeric in ASCII order")
            << QStringLiteral("1.0.0-alpha.beta") << QStringLiteral("1.0.0-beta");
        // As text, 11 would sort before 2; identifiers made of digits have to be compared by
        // value.
        QTest::newRow("numeric identifiers as numbers")
            << QStringLiteral("1.0.0-beta.2") << QStringLiteral("1.0.0-beta.11");
        // Plain ASCII order puts B (66) before a (97); a comparison that ignores case would
        // reverse this row.
        QTest::newRow("upper case before lower case")
            << QStringLiteral("1.0.0-Beta") << QStringLiteral("1.0.0-alpha");
        // The lower number is 2^64, one more than a 64-bit integer holds, so these identifiers
        // cannot be compared by converting them to one.
        QTest::newRow("numbers past 64 bits in pre-release")
            << QStringLiteral("1.0.0-18446744073709551616") << QStringLiteral("1.0.0-99999999999999999999");
    }
    void precedence() {
        QFETCH(QString, lower);
        QFETCH(QString, higher);
        const SemVer a = SemVer::parseOrThrow(lower);
        const SemVer b = SemVer::parseOrThrow(higher);
        QVERIFY(SemVer::comparePrecedence(a, b) < 0);
        QVERIFY(SemVer::comparePrecedence(b, a) > 0);
        QVERIFY(isNewerVersion(higher, lower));
        QVERIFY(!isNewerVersion(lower, higher));
    }

    void equalPrecedence_data() {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::newRow("same text") << QStringLiteral("1.10.0") << QStringLiteral("1.10.0");
        QTest::newRow("build metadata ignored")
            << QStringLiteral("1.0.0+20130313144700") << QStringLiteral("1.0.0+exp.sha.5114f85");
        QTest::newRow("same pre-release, other build")
            << QStringLiteral("1.0.0-rc.1+a") << QStringLiteral("1.0.0-rc.1");
    }
    void equalPrecedence() {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QCOMPARE(SemVer::comparePrecedence(SemVer::parseOrThrow(a), SemVer::parseOrThrow(b)), 0);
        // Equal precedence is not newer in either direction, so a different build alone does not
        // count as an update.
        QVERIFY(!isNewerVersion(a, b));
        QVERIFY(!isNewerVersion(b, a));
    }

    void notAVersion_data() {
        QTest::addColumn<QString>("text");
        // Near misses of the grammar: wrong number of parts, leading zeros, empty identifiers, a
        // second plus, surrounding spaces and characters outside ASCII. The last row starts with a
        // full-width digit, which a Unicode-aware digit test would accept. The row before it has a
        // major number too big for 64 bits, a size that is allowed in a pre-release identifier.
        for (const char* text : {"",
                                 "1",
                                 "1.2",
                                 "1.2.3.4",
                                 "1-2-3",
                                 "1x2x3",
                                 "v1.2.3",
                                 "01.2.3",
                                 "1.02.3",
                                 "1.2.03",
                                 "1.2.3-",
                                 "1.2.3-01",
                                 "1.2.3-a..b",
                                 "1.2.3+",
                                 "1.2.3+a+b",
                                 " 1.2.3",
                                 "1.2.3 ",
                                 "1.2.3-ä",
                                 "99999999999999999999.0.0",
                                 "１.2.3"}) {
            QTest::newRow(text) << QString::fromUtf8(text);
        }
    }
    void notAVersion() {
        QFETCH(QString, text);
        QVERIFY(!SemVer::parse(text).has_value());
        try {
            // The second argument is valid, so the failure must come from the first, and the
            // message has to quote that text.
            isNewerVersion(text, QStringLiteral("1.0.0"));
            QFAIL("no failure");
        } catch (const AppError& error) {
            QCOMPARE(error.kind(), AppError::Kind::Format);
            QVERIFY(error.message().contains(text));
        }
    }

    void parts() {
        // The first hyphen starts the pre-release part, but the one in x-y belongs to its
        // identifier. Identifiers stay strings even when numeric, like the 1 here.
        const SemVer version = SemVer::parseOrThrow(QStringLiteral("10.20.30-rc.1.x-y+build.7"));
        QCOMPARE(version.major(), 10u);
        QCOMPARE(version.minor(), 20u);
        QCOMPARE(version.patch(), 30u);
        QCOMPARE(version.preRelease(),
                 (QStringList{QStringLiteral("rc"), QStringLiteral("1"), QStringLiteral("x-y")}));
        QCOMPARE(version.build(), (QStringList{QStringLiteral("build"), QStringLiteral("7")}));
    }
};

QTEST_GUILESS_MAIN(TestSemVer)
#include "tst_semver.moc"
