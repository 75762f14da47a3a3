/*
 * Checks that HistoryListModel shows the same rows as the store, both after a full read and when
 * following the store's change notices. Scans are written through LocalDbServices or a raw
 * ObjectStore transaction; the notices reach the model, and the tests compare its rows and its
 * signals with what the store then holds. Each test starts from the five scans that init() stores,
 * and many expected row numbers depend on their order. A model has to follow notices before it is
 * given the history it read, or a write in between could be missed.
 */
#include "Utils/HistoryListModel.h"
#include "Utils/history_search.h"
#include "services/LocalDbServices.h"
#include "services/ObjectStore.h"
#include "services/StoreSession.h"
#include "support/Await.h"
#include "support/RecordBuilders.h"

#include <QSignalSpy>
#include <QTest>

using support::await;

namespace {

QStringList rowNames(const HistoryListModel& model) {
    QStringList names;
    for (int row = 0; row < model.rowCount(); ++row) {
        names.append(model.index(row).data().toString());
    }
    return names;
}

// What the list must show for a search: the store's scans that match, newest first.
QStringList expectedFromStore(const QString& searchText) {
    // The expected rows come from a fresh read filtered by getFilteredHistory, so a model test
    // fails when the model's own filtering drifts from that function.
    LocalDbServices local;
    QStringList names;
    for (const History& history : getFilteredHistory(await(local.getAllHistory()), searchText)) {
        // The store returns the oldest scan first; prepending turns the list round to newest
        // first, as the model shows it.
        names.prepend(history.scanName);
    }
    return names;
}

// Returns the scan as saved, with the id the store gave it, which later updates, deletes and row
// lookups need.
History storeScan(const QString& name, qint64 abiotic, qint64 diseased, qint64 pest) {
    LocalDbServices local;
    return await(local.saveScan(support::scanRecord(name, abiotic, diseased, pest)));
}

// Every model signal, as "reset", "insert ROW", "remove ROW" or "change ROW".
class ModelSignals : public QObject {
public:
    // Signals are recorded from construction on, so create this after the model is filled, or the
    // reset or inserts of the first fill would be in the list too.
    explicit ModelSignals(HistoryListModel& model) {
        connect(&model, &QAbstractItemModel::modelReset, this,
                [this] { seen.append(QStringLiteral("reset")); });
        connect(&model, &QAbstractItemModel::rowsInserted, this,
                [this](const QModelIndex&, int first, int last) {
                    // A signal that spans several rows gets a "+", so it can't pass for a one-row
                    // change: rows 2 to 4 give "insert 2+", which differs from "insert 2".
                    seen.append(QStringLiteral("insert %1").arg(first) +
                                (last != first ? QStringLiteral("+") : QString()));
                });
        connect(&model, &QAbstractItemModel::rowsRemoved, this,
                [this](const QModelIndex&, int first, int last) {
                    seen.append(QStringLiteral("remove %1").arg(first) +
                                (last != first ? QStringLiteral("+") : QString()));
                });
        connect(&model, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex& first, const QModelIndex& last) {
                    seen.append(QStringLiteral("change %1").arg(first.row()) +
                                (last.row() != first.row() ? QStringLiteral("+") : QString()));
                });
    }
    QStringList seen;
};

} // namespace

class TestHistoryListModel : public QObject {
    Q_OBJECT
private:
    // The scans as saved by init(), oldest first: index 0 is North block, which an unfiltered
    // model shows in its last row, 4.
    QList<History> m_scans;

    // A model that has read the store and follows its notices.
    static void open(HistoryListModel& model, const QString& searchText) {
        LocalDbServices local;
        model.setSearchText(searchText);
        // Following starts before the read, so a write that commits while the read is under way
        // still reaches the model as a notice.
        model.followNotices(local.notices());
        model.setHistory(await(local.getAllHistory()));
    }

private Q_SLOTS:
    void init() {
        LocalDbServices local;
        // Qt Test calls init() before each test function and each data row, so changes made by one
        // case must be cleared here before the next.
        await(local.deleteAllScan());
        // A braced list is evaluated left to right, so the scans are stored in this order and the
        // newest is Abiotic Stress trial. Reordering them changes the row numbers expected below.
        m_scans = {storeScan(QStringLiteral("North block"), 2, 0, 0),
                   storeScan(QStringLiteral("River row"), 0, 3, 0),
                   storeScan(QStringLiteral("Hill"), 0, 0, 1), storeScan(QStringLiteral("Plain"), 0, 0, 0),
                   storeScan(QStringLiteral("Abiotic Stress trial"), 0, 0, 0)};
    }

    void rowsAreTheStoresMatchesNewestFirst_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("all") << QString();
        QTest::newRow("letter e") << QStringLiteral("e");
        QTest::newRow("ABIOTIC") << QStringLiteral("ABIOTIC");
        QTest::newRow("by name only") << QStringLiteral("abiotic stress");
        QTest::newRow("none") << QStringLiteral("zz");
    }
    void rowsAreTheStoresMatchesNewestFirst() {
        QFETCH(QString, text);
        HistoryListModel model;
        open(model, text);
        QCOMPARE(rowNames(model), expectedFromStore(text));
        // The same model searched again in memory agrees with a fresh one.
        HistoryListModel other;
        open(other, QString());
        other.setSearchText(text);
        QCOMPARE(rowNames(other), rowNames(model));
        for (int row = 0; row < model.rowCount(); ++row) {
            // rowOfId must be the inverse of historyAt for the filtered rows, not for positions in
            // the whole history.
            QCOMPARE(model.rowOfId(*model.historyAt(row).id), row);
        }
    }

    // Which classes each scan's service checked: from the read, then from the notices alone, and the
    // row of a scan whose classes are recorded later paints again.
    void checkedClassesFollowTheStore() {
        const CheckedClasses baseline =
            CheckedClasses::fromNames({QStringLiteral("abiotic"), QStringLiteral("disease")});
        LocalDbServices local;
        // Saved before the model exists, so River row's classes can come only from the read, while
        // North block has none recorded.
        await(local.saveCheckedClasses(*m_scans.at(1).id, baseline));
        HistoryListModel model;
        model.followNotices(local.notices());
        const HistoryOverview read = await(local.getHistoryOverview());
        model.setHistory(read.history.records, read.checkedClasses);
        QCOMPARE(model.checkedClassesOf(*m_scans.at(1).id), baseline);
        // A scan without recorded classes counts as having had all of them checked.
        QCOMPARE(model.checkedClassesOf(*m_scans.at(0).id), CheckedClasses::all());
        QCOMPARE(model.index(model.rowOfId(*m_scans.at(1).id))
                     .data(HistoryListModel::CheckedClassesRole)
                     .value<CheckedClasses>(),
                 baseline);

        // Created after the fill, so it records just what the next save causes.
        ModelSignals seen(model);
        await(local.saveCheckedClasses(*m_scans.at(0).id, baseline));
        QTRY_COMPARE(model.checkedClassesOf(*m_scans.at(0).id), baseline);
        // The notice has to repaint North block's row alone; as the oldest of five scans it is row
        // 4.
        QCOMPARE(seen.seen, QStringList{QStringLiteral("change %1").arg(model.rowOfId(*m_scans.at(0).id))});
        await(local.deleteAllScan());
        QTRY_COMPARE(model.rowCount(), 0);
        // Clearing the store must also drop the remembered classes, so River row's id falls back
        // to all().
        QCOMPARE(model.checkedClassesOf(*m_scans.at(1).id), CheckedClasses::all());
    }

    // A committed change reaches the model as a notice and moves one row at most.
    void aChangeMovesOnlyItsRow_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("expectedSignals");
        // Rows with no search: Abiotic Stress trial, Plain, Hill, River row, North block.
        QTest::newRow("rename") << QString() << QStringLiteral("rename Hill to Hilltop")
                                << QStringList{QStringLiteral("change 2")};
        // "row" matches River row alone, so it is row 0 of the filtered list, and losing the match
        // removes that row.
        QTest::newRow("rename out of the search")
            << QStringLiteral("row") << QStringLiteral("rename River row to Delta")
            << QStringList{QStringLiteral("remove 0")};
        // Plain is newer than Hill and already sits in row 0, so the renamed Hill goes in at row
        // 1: a rename keeps the scan's place by age.
        QTest::newRow("rename into the search")
            << QStringLiteral("plain") << QStringLiteral("rename Hill to Plain two")
            << QStringList{QStringLiteral("insert 1")};
        QTest::newRow("rename not shown either way")
            << QStringLiteral("plain") << QStringLiteral("rename Hill to Knoll") << QStringList{};
        QTest::newRow("delete") << QString() << QStringLiteral("delete River row")
                                << QStringList{QStringLiteral("remove 3")};
        QTest::newRow("delete not shown")
            << QStringLiteral("plain") << QStringLiteral("delete North block") << QStringList{};
        // A new scan is the newest, so it goes in at the top.
        QTest::newRow("store new") << QString() << QStringLiteral("store Ridge")
                                   << QStringList{QStringLiteral("insert 0")};
        QTest::newRow("store new not shown")
            << QStringLiteral("plain") << QStringLiteral("store Ridge") << QStringList{};
        QTest::newRow("mark synced") << QString() << QStringLiteral("sync North block")
                                     << QStringList{QStringLiteral("change 4")};
    }
    void aChangeMovesOnlyItsRow() {
        QFETCH(QString, text);
        QFETCH(QString, change);
        QFETCH(QStringList, expectedSignals);
        HistoryListModel model;
        open(model, text);
        // Counts the model's own historyChanged signal, which is apart from the row signals in
        // `seen`.
        QSignalSpy stored(&model, &HistoryListModel::historyChanged);
        ModelSignals seen(model);
        // The change is a small command split at spaces. For "rename River row to Delta", "to" is
        // word 3, so words 1 and 2 form the old name and the words from 4 on the new one.
        const QStringList words = change.split(QLatin1Char(' '));
        const auto scanNamed = [&](const QString& name) {
            for (const History& scan : m_scans) {
                if (scan.scanName == name) {
                    return scan;
                }
            }
            return History();
        };
        LocalDbServices local;
        if (words[0] == QStringLiteral("rename")) {
            const qsizetype to = words.indexOf(QStringLiteral("to"));
            History scan = scanNamed(words.mid(1, to - 1).join(QLatin1Char(' ')));
            scan.scanName = words.mid(to + 1).join(QLatin1Char(' '));
            await(local.updateHistory(scan));
        } else if (words[0] == QStringLiteral("delete")) {
            await(local.deleteScan(scanNamed(words.mid(1).join(QLatin1Char(' ')))));
        } else if (words[0] == QStringLiteral("sync")) {
            await(local.updateHistorySynced(scanNamed(words.mid(1).join(QLatin1Char(' '))), true));
        } else {
            // Stores a scan under a name of one word, since only words[1] is read.
            storeScan(words[1], 0, 0, 0);
        }
        // Compared without waiting first, so the notice must have reached the model by the time
        // the awaited write returns.
        QCOMPARE(seen.seen, expectedSignals);
        // One historyChanged is due even when no row moves, because the whole history changed
        // though the filtered view did not.
        QCOMPARE(stored.count(), 1);
        QCOMPARE(rowNames(model), expectedFromStore(text));
        // allHistory is unfiltered and in the store's order, so it must equal a fresh read
        // whatever the search text is.
        QCOMPARE(model.allHistory(), await(local.getAllHistory()));
    }

    void manyChangesAtOnceAndClearing() {
        HistoryListModel model;
        open(model, QStringLiteral("batch"));
        LocalDbServices local;
        std::shared_ptr<ObjectStore> store = await(local.openDB());
        // One transaction: two hundred new scans, one renamed, one deleted.
        const History renamed = [&] {
            // The copy keeps Plain's id, so putting it updates that scan and does not add another.
            History scan = m_scans[3];
            scan.scanName = QStringLiteral("Plain batch");
            return scan;
        }();
        const qint64 deleted = *m_scans[0].id;
        // The changes are made in a single transaction, so the model gets them as one batch and
        // must sort inserts, a rename and a delete out together.
        await(store->write([renamed, deleted](StoreSession& session) {
            for (int i = 0; i < 200; ++i) {
                session.put(History(QStringLiteral("batch %1").arg(i), 1, 1, 0, 0));
            }
            session.put(renamed);
            session.deleteAll<History>(idEqualTo(deleted), 1);
        }));
        QCOMPARE(rowNames(model), expectedFromStore(QStringLiteral("batch")));
        // 200 new scans plus "Plain batch", which the rename brought into the search; the deleted
        // North block was not shown before.
        QCOMPARE(model.rowCount(), 201);
        QCOMPARE(model.allHistory(), await(local.getAllHistory()));

        ModelSignals seen(model);
        await(local.deleteAllScan());
        QCOMPARE(model.rowCount(), 0);
        QVERIFY(model.allHistory().isEmpty());
        // Clearing must give one reset, not 201 row removals.
        QCOMPARE(seen.seen, QStringList{QStringLiteral("reset")});
    }

    void aWriteRacingTheFirstReadIsShownOnce() {
        HistoryListModel model;
        LocalDbServices local;
        model.followNotices(local.notices());
        // Queued in this order on the store's thread: the write commits before the read runs.
        auto writing = local.saveScan(History(QStringLiteral("racing"), 0, 0, 0, 0));
        auto reading = local.getAllHistory();
        // The spy is in place before setHistory, so the count below covers both the read and the
        // notice of the racing write.
        QSignalSpy changed(&model, &HistoryListModel::historyChanged);
        model.setHistory(await(std::move(reading)));
        await(std::move(writing));
        // Runs the events still pending, so a late notice that added the scan a second time would
        // show up in the checks below.
        QTest::qWait(0);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(rowNames(model), expectedFromStore(QString()));
        QCOMPARE(rowNames(model).count(QStringLiteral("racing")), 1);
    }

    // What one transaction's notice says, however its steps undo one another.
    void oneNoticePerTransaction_data() {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<int>("removed");
        QTest::addColumn<bool>("cleared");
        // The new scan is gone at commit, so it is not in `stored`, but its id is still listed as
        // removed.
        QTest::newRow("store then delete a new scan")
            << QStringLiteral("store,delete new") << QStringList{} << 1 << false;
        // Two puts of one scan leave a single entry holding the last name, "b".
        QTest::newRow("rename twice")
            << QStringLiteral("rename a,rename b") << QStringList{QStringLiteral("b")} << 0 << false;
        // The later put outweighs the delete: the scan is listed as stored and no longer as
        // removed.
        QTest::newRow("delete then store again") << QStringLiteral("delete first,restore first")
                                                 << QStringList{QStringLiteral("North block")} << 0 << false;
        // The clear discards the rename before it, so the notice holds the flag and the one scan
        // stored afterwards.
        QTest::newRow("clear then store")
            << QStringLiteral("rename a,clear,store") << QStringList{QStringLiteral("new")} << 0 << true;
    }
    void oneNoticePerTransaction() {
        QFETCH(QString, steps);
        QFETCH(QStringList, stored);
        QFETCH(int, removed);
        QFETCH(bool, cleared);
        LocalDbServices local;
        std::shared_ptr<ObjectStore> store = await(local.openDB());
        QList<HistoryChanges> notices;
        // Serves as the connection's context. It is declared after `notices` and so destroyed
        // first, which ends the connection before the list the lambda writes to goes away.
        QObject listening;
        connect(local.notices(), &StoreNotices::historyChanged, &listening,
                [&](const HistoryChanges& changes) { notices.append(changes); });
        const History first = m_scans[0];
        // The steps and the scan are captured by value, so the write works on its own copies.
        await(store->write([steps, first](StoreSession& session) {
            // Filled by "store" and dereferenced by "delete new", so a row must store before it
            // deletes the new scan.
            std::optional<qint64> created;
            for (const QString& step : steps.split(QLatin1Char(','))) {
                // Each step starts again from the original scan, so "rename b" does not build on
                // "rename a".
                History renamed = first;
                if (step == QStringLiteral("store")) {
                    created = session.put(History(QStringLiteral("new"), 0, 0, 0, 0));
                } else if (step == QStringLiteral("delete new")) {
                    session.deleteAll<History>(idEqualTo(*created), 1);
                } else if (step.startsWith(QStringLiteral("rename "))) {
                    // Drops the seven characters of "rename ", leaving the new name.
                    renamed.scanName = step.mid(7);
                    session.put(renamed);
                } else if (step == QStringLiteral("delete first")) {
                    session.deleteAll<History>(idEqualTo(*first.id), 1);
                } else if (step == QStringLiteral("restore first")) {
                    session.put(first);
                } else if (step == QStringLiteral("clear")) {
                    session.deleteAll<History>();
                }
            }
        }));
        QCOMPARE(notices.size(), 1);
        QStringList storedNames;
        for (const History& history : notices[0].stored) {
            // A scan created in the transaction must carry its assigned id too, since receivers
            // find rows by id.
            QVERIFY(history.id.has_value());
            storedNames.append(history.scanName);
        }
        QCOMPARE(storedNames, stored);
        QCOMPARE(notices[0].removed.size(), removed);
        QCOMPARE(notices[0].cleared, cleared);
    }

    void failedWritesSendNoNotice() {
        HistoryListModel model;
        open(model, QString());
        LocalDbServices local;
        std::shared_ptr<ObjectStore> store = await(local.openDB());
        ModelSignals seen(model);
        // The put comes before the throw, so there is a change to roll back, and the exception
        // must come out of the awaited write.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, await(store->write([](StoreSession& session) {
                                     session.put(History(QStringLiteral("rolled back"), 0, 0, 0, 0));
                                     throw std::runtime_error("abandoned");
                                 })));
        // Gives a wrongly sent notice the chance to arrive before the test checks that there was
        // none.
        QTest::qWait(0);
        QVERIFY(seen.seen.isEmpty());
        QCOMPARE(rowNames(model), expectedFromStore(QString()));
    }
};

QTEST_GUILESS_MAIN(TestHistoryListModel)
#include "tst_history_list_model.moc"
