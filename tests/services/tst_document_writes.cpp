// Document writes gathered into batches, against a scripted store: which writes travel together, and
// what a refused or a failed batch does to each write.

#include "services/DocumentWrites.h"
#include "services/HttpError.h"
#include "support/Await.h"

#include <QTest>
#include <vector>

using support::await;

namespace {

// Each write names what the store does with it: "ok", "refused" (403 for its whole batch) or "busy"
// (503 for its whole batch).
struct ScriptedStore {
    QList<QList<QString>> batches;

    QCoro::Task<QList<FirestoreDocument>> commit(QList<FirestoreWrite> writes) {
        QList<QString> kinds;
        for (const FirestoreWrite& write : writes) {
            kinds.append(write.fields.value(QStringLiteral("kind")).toString());
        }
        batches.append(kinds);
        const QString time = QStringLiteral("2027-01-02T10:00:0%1Z").arg(batches.size());
        if (kinds.contains(QStringLiteral("busy"))) {
            throw HttpError(503, QStringLiteral("Service Unavailable"), {});
        }
        if (kinds.contains(QStringLiteral("refused"))) {
            throw HttpError(403, QStringLiteral("Forbidden"), {});
        }
        QList<FirestoreDocument> written;
        for (const FirestoreWrite& write : writes) {
            written.append({write.documentName, write.fields, QString(), time});
        }
        co_return written;
    }
};

// The write's outcome: its update time, or the status it failed with.
QCoro::Task<QString> outcomeOf(DocumentWrites* writes, QString kind, int index) {
    try {
        QCoro::Task<FirestoreDocument> writing =
            writes->write({QStringLiteral("projects/p/databases/(default)/documents/c/d%1").arg(index),
                           {{QStringLiteral("kind"), kind}},
                           {QStringLiteral("kind")}});
        const FirestoreDocument written = co_await writing;
        co_return written.updateTime;
    } catch (const HttpError& error) {
        co_return QString::number(error.status());
    }
}

QCoro::Task<QStringList> writeAll(DocumentWrites* writes, QStringList kinds) {
    std::vector<QCoro::Task<QString>> running;
    for (int i = 0; i < kinds.size(); ++i) {
        running.push_back(outcomeOf(writes, kinds.at(i), i));
    }
    QStringList outcomes;
    for (QCoro::Task<QString>& task : running) {
        outcomes.append(co_await std::move(task));
    }
    co_return outcomes;
}

} // namespace

class TestDocumentWrites : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void batches_data() {
        QTest::addColumn<QStringList>("kinds");
        QTest::addColumn<int>("maxBatch");
        QTest::addColumn<QList<QList<QString>>>("batches");
        QTest::addColumn<QStringList>("outcomes");
        const QString ok = QStringLiteral("ok");
        const QString refused = QStringLiteral("refused");
        const QString busy = QStringLiteral("busy");
        const auto at = [](int second) {
            return QStringLiteral("2027-01-02T10:00:0%1Z").arg(second);
        };
        QTest::newRow("together") << QStringList{ok, ok, ok} << 10 << QList<QList<QString>>{{ok, ok, ok}}
                                  << QStringList{at(1), at(1), at(1)};
        QTest::newRow("a full batch goes, the rest after")
            << QStringList{ok, ok, ok, ok, ok} << 3 << QList<QList<QString>>{{ok, ok, ok}, {ok, ok}}
            << QStringList{at(1), at(1), at(1), at(2), at(2)};
        // Applied all or none: sent again one by one, only the refused one fails.
        QTest::newRow("one refused") << QStringList{ok, refused, ok} << 10
                                     << QList<QList<QString>>{{ok, refused, ok}, {ok}, {refused}, {ok}}
                                     << QStringList{at(2), QStringLiteral("403"), at(4)};
        QTest::newRow("refused alone") << QStringList{refused} << 10 << QList<QList<QString>>{{refused}}
                                       << QStringList{QStringLiteral("403")};
        // A passing failure (tried again below, by the requests) is the batch's: not divided.
        QTest::newRow("store busy") << QStringList{ok, busy} << 10 << QList<QList<QString>>{{ok, busy}}
                                    << QStringList{QStringLiteral("503"), QStringLiteral("503")};
    }

    void batches() {
        QFETCH(QStringList, kinds);
        QFETCH(int, maxBatch);
        QFETCH(QList<QList<QString>>, batches);
        QFETCH(QStringList, outcomes);
        ScriptedStore store;
        DocumentWrites writes(
            [&store](QList<FirestoreWrite> batch) { return store.commit(std::move(batch)); }, maxBatch,
            std::chrono::milliseconds(20));
        QCOMPARE(await(writeAll(&writes, kinds)), outcomes);
        QCOMPARE(store.batches, batches);
        QCOMPARE(writes.batchesSent(), int(batches.size()));
    }

    // Writes that come one after the other, each once the one before has been answered, go alone.
    void writesAfterAnAnswerStartANewBatch() {
        ScriptedStore store;
        DocumentWrites writes(
            [&store](QList<FirestoreWrite> batch) { return store.commit(std::move(batch)); }, 10,
            std::chrono::milliseconds(0));
        QCOMPARE(await(outcomeOf(&writes, QStringLiteral("ok"), 0)), QStringLiteral("2027-01-02T10:00:01Z"));
        QCOMPARE(await(outcomeOf(&writes, QStringLiteral("ok"), 1)), QStringLiteral("2027-01-02T10:00:02Z"));
        QCOMPARE(store.batches.size(), 2);
    }
};

QTEST_GUILESS_MAIN(TestDocumentWrites)
#include "tst_document_writes.moc"
