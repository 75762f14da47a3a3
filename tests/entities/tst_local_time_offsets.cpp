// Local date-times made with the zone's offset kept per span: the same local fields and offset as the
// C library's conversion of each instant, across changes of offset, in any order of instants.

#include "entities/LocalTimeOffsets.h"

#include <QTest>
#include <ctime>

// Qt's own toLocalTime() is the reference. The zone is process-wide state, so each test sets TZ
// and calls tzset() before it converts anything.
class TestLocalTimeOffsets : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanupTestCase() {
        qunsetenv("TZ");
        // The C library goes on using the zone it last read until tzset() reads the environment
        // again.
        tzset();
    }

    void matchesTheLibraryAcrossChanges_data() {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QDateTime>("firstUtc");
        QTest::addColumn<int>("stepMinutes");
        QTest::addColumn<int>("steps");
        // Spring and autumn changes of the year, in steps that land on and beside the change.
        QTest::newRow("Berlin, a year") << QByteArray("Europe/Berlin")
                                        << QDateTime(QDate(2021, 1, 4), QTime(8, 0), Qt::UTC) << 30 << 17520;
        // The change comes at 01:00 UTC, step 30 of 120, where local time jumps from 01:59 to
        // 03:00.
        QTest::newRow("Berlin, spring change by the minute")
            << QByteArray("Europe/Berlin") << QDateTime(QDate(2024, 3, 31), QTime(0, 30), Qt::UTC) << 1
            << 120;
        // Local 01:00 to 01:59 occurs twice, first at -4 h and then at -5 h, so only the offset
        // tells 05:30 UTC from 06:30 UTC.
        QTest::newRow("New York, autumn change by the minute")
            << QByteArray("America/New_York") << QDateTime(QDate(2024, 11, 3), QTime(5, 0), Qt::UTC) << 1
            << 180;
        QTest::newRow("Lord Howe, half-hour changes")
            << QByteArray("Australia/Lord_Howe") << QDateTime(QDate(2023, 1, 1), QTime(0, 0), Qt::UTC) << 45
            << 20000;
        // 9000 steps of 6000 minutes are 37500 days, which carries the instants into 2092, beyond
        // signed 32-bit seconds.
        QTest::newRow("Kolkata, no changes")
            << QByteArray("Asia/Kolkata") << QDateTime(QDate(1990, 1, 1), QTime(0, 0), Qt::UTC) << 6000
            << 9000;
        QTest::newRow("UTC") << QByteArray("UTC") << QDateTime(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC) << 600
                             << 1000;
        // Instants below zero show how milliseconds are rounded: step 1 is -2663999999 ms, which
        // lies in second -2664000, while plain division gives -2663999.
        QTest::newRow("before the epoch")
            << QByteArray("Europe/Berlin") << QDateTime(QDate(1969, 12, 1), QTime(0, 0), Qt::UTC) << 240
            << 400;
    }

    void matchesTheLibraryAcrossChanges() {
        QFETCH(QByteArray, zone);
        QFETCH(QDateTime, firstUtc);
        QFETCH(int, stepMinutes);
        QFETCH(int, steps);
        qputenv("TZ", zone);
        tzset();
        // A new object for each row, so that no offset kept for the previous row's zone can be
        // used.
        LocalTimeOffsets offsets;
        QList<qint64> instants;
        for (int i = 0; i < steps; ++i) {
            // The cast makes the whole product 64-bit, as the Kolkata row would overflow an int.
            // The last term adds 0 to 999 ms to cover fractions of a second.
            instants.append(firstUtc.toMSecsSinceEpoch() + qint64(i) * stepMinutes * 60'000 + (i % 1000));
        }
        // Forwards, then back and forth, so that spans already kept serve out of order too.
        QList<qint64> order = instants;
        for (qsizetype i = instants.size() - 1; i >= 0; i -= 3) {
            order.append(instants[i]);
        }
        for (qint64 instant : std::as_const(order)) {
            const QDateTime expected = QDateTime::fromMSecsSinceEpoch(instant, Qt::UTC).toLocalTime();
            const QDateTime local = offsets.toLocal(instant);
            // Comparing two date-times with != looks at the instant, so the local fields and the
            // offset need checks of their own.
            if (local.date() != expected.date() || local.time() != expected.time() ||
                local.offsetFromUtc() != expected.offsetFromUtc() || local != expected) {
                QFAIL(qPrintable(QStringLiteral("%1: %2 (%3) instead of %4 (%5)")
                                     .arg(instant)
                                     .arg(local.toString(Qt::ISODateWithMs))
                                     .arg(local.offsetFromUtc())
                                     .arg(expected.toString(Qt::ISODateWithMs))
                                     .arg(expected.offsetFromUtc())));
            }
        }
    }

    void keepsLocalDateTimesAndConvertsOthers() {
        qputenv("TZ", "Europe/Berlin");
        tzset();
        LocalTimeOffsets offsets;
        const QDateTime local(QDate(2024, 7, 1), QTime(12, 0), Qt::LocalTime);
        QCOMPARE(offsets.toLocal(local).timeSpec(), Qt::LocalTime);
        const QDateTime utc(QDate(2024, 7, 1), QTime(10, 0), Qt::UTC);
        QCOMPARE(offsets.toLocal(utc).time(), QTime(12, 0));
        // Equal although the time specs differ, because both name the same instant.
        QCOMPARE(offsets.toLocal(utc), utc);
        QVERIFY(!offsets.toLocal(QDateTime()).isValid());
    }
};

QTEST_GUILESS_MAIN(TestLocalTimeOffsets)
#include "tst_local_time_offsets.moc"
