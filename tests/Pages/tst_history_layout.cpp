/*
 * Runs the history layout as a user would, checking the list with its messages, the search field,
 * the back arrow and the deletion of a scan. Typed text reaches the list only after a pause and
 * only while the list page is showing, so search checks poll for the applied text or wait longer
 * than the pause. Page changes go through the stack index in the controller's state: 0 is the
 * list, 1 the details and 2 the edit page. Scans are stored before the list is built, because it
 * shows what it read at that time.
 */
#include "Controllers/MainController.h"
#include "HistoryScreenTest.h"
#include "Layouts/HistoryLayout.h"
#include "Pages/HistoryEdit.h"
#include "Pages/HistoryList.h"
#include "controls/SearchInputField.h"
#include "controls/snackbars.h"
#include "tst_history_layout_support.h"

#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>
#include <memory>

using namespace history_test;

// Relies on the base class for m_controller, and gives it closeScreen so that the layout can be
// destroyed between cases.
class TestHistoryLayout : public HistoryScreenTest {
    Q_OBJECT
private:
    std::unique_ptr<HistoryLayout> m_layout;

    void closeScreen() override { m_layout.reset(); }

    HistoryList* list() const { return m_layout->historyList(); }
    // The inner line edit is what receives the simulated keys; the field around it adds the clear
    // button.
    QLineEdit* searchEdit() const { return m_layout->searchField()->lineEdit(); }

    // Waits for the first read of the list to end, so a case starts from a settled page.
    void openLayout() {
        m_layout = std::make_unique<HistoryLayout>(*m_controller, std::function<void()>());
        m_layout->resize(1100, 700);
        m_layout->show();
        QTRY_VERIFY(!list()->isLoading());
    }

    // The result is false if the click could not be made, so callers wrap it in QVERIFY.
    bool click(const QString& name, HistoryListDelegate::Button button) const {
        return clickRowButton(list(), name, button);
    }

    // Builds the expected list for when exactly one name is shown; comparing with it also proves
    // that no other row is there.
    static QStringList all(const QString& text) { return QStringList{text}; }

private Q_SLOTS:
    // An empty store and a search without matches have different messages, and clearing the search
    // must bring the first one back.
    void emptyStoreMessages() {
        openLayout();
        QCOMPARE(list()->shownMessage(), QStringLiteral("No history available"));
        QTest::keyClicks(searchEdit(), QStringLiteral("zz"));
        QTRY_COMPARE(list()->shownMessage(), QStringLiteral("No history matches your search \"zz\""));
        // The clear button empties the field, which applies "" again.
        QVERIFY(m_layout->searchField()->clearButton()->isVisible());
        m_layout->searchField()->clearButton()->click();
        // The button hides as soon as the field is empty, while the list follows after the pause
        // and is therefore polled.
        QVERIFY(!m_layout->searchField()->clearButton()->isVisible());
        QTRY_COMPARE(list()->shownMessage(), QStringLiteral("No history available"));
    }

    // Expected names stand in reverse order of storing, newest first. A scan matches by its name
    // or by a word for a count above zero: "bio" finds "North block" only through its first count
    // of 2, and "Plain", with no counts, appears only for the empty search.
    void searchRuleOnTheList_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("empty, newest first")
            << QString()
            << QStringList{QStringLiteral("Abiotic Stress trial"), QStringLiteral("Plain"),
                           QStringLiteral("Hill"), QStringLiteral("River row"),
                           QStringLiteral("North block")};
        QTest::newRow("e") << QStringLiteral("e")
                           << QStringList{QStringLiteral("Abiotic Stress trial"), QStringLiteral("Hill"),
                                          QStringLiteral("River row")};
        // Case is ignored, for the name as well as for the count's word.
        QTest::newRow("ABIOTIC") << QStringLiteral("ABIOTIC")
                                 << QStringList{QStringLiteral("Abiotic Stress trial"),
                                                QStringLiteral("North block")};
        // "North block" is absent because its word is "abiotic" alone, which does not contain the
        // longer text.
        QTest::newRow("abiotic stress")
            << QStringLiteral("abiotic stress") << all(QStringLiteral("Abiotic Stress trial"));
        QTest::newRow("abio") << QStringLiteral("abio")
                              << QStringList{QStringLiteral("Abiotic Stress trial"),
                                             QStringLiteral("North block")};
        QTest::newRow("bio") << QStringLiteral("bio")
                             << QStringList{QStringLiteral("Abiotic Stress trial"),
                                            QStringLiteral("North block")};
        // "Hill" has nothing but its third count, so "st" must be part of the word for that count.
        QTest::newRow("st") << QStringLiteral("st")
                            << QStringList{QStringLiteral("Abiotic Stress trial"), QStringLiteral("Hill")};
        // The text has to be contained in the word, not the other way round, so one letter too
        // many finds nothing.
        QTest::newRow("longer than the word") << QStringLiteral("abiotics") << QStringList{};
    }
    void searchRuleOnTheList() {
        QFETCH(QString, text);
        QFETCH(QStringList, shown);
        storeScan(QStringLiteral("North block"), 2, 0, 0);
        storeScan(QStringLiteral("River row"), 0, 3, 0);
        storeScan(QStringLiteral("Hill"), 0, 0, 1);
        storeScan(QStringLiteral("Plain"), 0, 0, 0);
        storeScan(QStringLiteral("Abiotic Stress trial"), 0, 0, 0);
        // The list is built directly with the text, without the layout, so no typing pause is
        // involved.
        HistoryList page(*m_controller, text);
        page.show();
        QTRY_VERIFY(!page.isLoading());
        QCOMPARE(page.shownScanNames(), shown);
        if (shown.isEmpty()) {
            QCOMPARE(page.shownMessage(), QStringLiteral("No history matches your search \"%1\"").arg(text));
        }
    }

    // Three quick keys must lead to one applied text, "pes", with the shorter ones never reaching
    // the list.
    void debounceAppliesOnlyTheLastText() {
        storeScan(QStringLiteral("pest block"), 0, 0, 0);
        storeScan(QStringLiteral("other"), 0, 0, 0);
        openLayout();
        QStringList applied;
        // Records the search text at each build, so an intermediate text would be caught even if
        // it was soon replaced.
        connect(list(), &HistoryList::built, this, [&] { applied.append(list()->searchText()); });
        QElapsedTimer sinceLastKey;
        QTest::keyClick(searchEdit(), Qt::Key_P);
        QTest::keyClick(searchEdit(), Qt::Key_E);
        QTest::keyClick(searchEdit(), Qt::Key_S);
        sinceLastKey.start();
        // Checked right after the keys: nothing may be applied before the pause is over.
        QCOMPARE(m_layout->appliedSearchText(), QString());
        QTRY_COMPARE(m_layout->appliedSearchText(), QStringLiteral("pes"));
        // The clock starts after the third key was handled, so it may read slightly less than the
        // real pause. A pause counted from the first key could end too early for this bound.
        QVERIFY(sinceLastKey.elapsed() >= 290);
        QTRY_COMPARE(list()->shownScanNames(), all(QStringLiteral("pest block")));
        QVERIFY(!applied.contains(QStringLiteral("p")));
        QVERIFY(!applied.contains(QStringLiteral("pe")));
    }

    // Text typed while the details are showing stays in the field but is not applied, not even on
    // the way back to the list.
    void searchIsIgnoredWhileTheDetailsShow() {
        const History scan = storeScan(QStringLiteral("North block"), 2, 0, 0);
        openLayout();
        m_controller->updateSelectedHistory(scan);
        m_controller->updateHistoryStackIndex(1);
        QCOMPARE(m_layout->pages()->currentIndex(), 1);
        QTest::keyClicks(searchEdit(), QStringLiteral("zz"));
        // Longer than the typing pause, so an update that was wrongly scheduled would have
        // happened by now.
        QTest::qWait(450);
        QCOMPARE(m_layout->appliedSearchText(), QString());
        m_layout->backButton()->click();
        QCOMPARE(m_layout->pages()->currentIndex(), 0);
        QTRY_COMPARE(list()->shownScanNames(), all(QStringLiteral("North block")));
        // The next change on the list applies the field's text.
        QTest::keyClick(searchEdit(), Qt::Key_Z);
        // The field still held "zz", so one more key applies "zzz" and not "z".
        QTRY_COMPARE(m_layout->appliedSearchText(), QStringLiteral("zzz"));
    }

    // Back lowers the index by one each time, 2 to 1 to 0, even though Edit jumped straight from 0
    // to 2. The selected scan is kept on the first step, so the details have something to show.
    void backArrowFromEachPage() {
        const History scan = storeScan(QStringLiteral("North block"), 2, 0, 0);
        openLayout();
        QTRY_VERIFY(rowNamed(list(), QStringLiteral("North block")) >= 0);
        QVERIFY(click(QStringLiteral("North block"), HistoryListDelegate::Button::Edit));
        QCOMPARE(m_controller->appState().historyStackIndex, 2);
        QCOMPARE(m_layout->pages()->currentWidget(), m_layout->editPage());
        QCOMPARE(m_controller->appState().selectedHistory.id, scan.id);
        m_layout->backButton()->click();
        QCOMPARE(m_controller->appState().historyStackIndex, 1);
        QCOMPARE(m_controller->appState().selectedHistory.id, scan.id);
        m_layout->backButton()->click();
        QCOMPARE(m_controller->appState().historyStackIndex, 0);
        // At 0 the arrow leaves the index as it is.
        m_layout->backButton()->click();
        QCOMPARE(m_controller->appState().historyStackIndex, 0);
        QVERIFY(click(QStringLiteral("North block"), HistoryListDelegate::Button::View));
        QCOMPARE(m_layout->pages()->currentIndex(), 1);
    }

    // After a deletion the list, the totals and the images must all agree with the store again.
    void deletingAScanReadsTheListAgain() {
        const History kept = storeScan(QStringLiteral("kept"), 1, 0, 0);
        const History gone = storeScan(QStringLiteral("gone"), 2, 3, 0);
        storeImage(gone, {});
        storeImage(gone, {});
        storeImage(kept, {});
        openLayout();
        // The first total counts scans, not images: two scans give 2 although three images are
        // stored. The second adds up the counts of the scans, 1 + 2 + 3 = 6, and falls to 1 once
        // "gone" is deleted.
        QTRY_COMPARE(m_controller->appState().totalDiagnosis, std::optional<qint64>(2));
        QCOMPARE(m_controller->appState().totalCropStress, 6);
        QVERIFY(click(QStringLiteral("gone"), HistoryListDelegate::Button::Delete));
        QVERIFY(list()->openDeleteDialog());
        QCOMPARE(
            list()->openDeleteDialog()->text(),
            QStringLiteral("Are you sure you want to delete this scan?\nThis operation is not reversible"));
        list()->openDeleteDialog()->deleteButton()->click();
        QTRY_COMPARE(list()->shownScanNames(), all(QStringLiteral("kept")));
        QTRY_VERIFY(list()->openDeleteDialog() == nullptr);
        QTRY_COMPARE(m_controller->appState().totalDiagnosis, std::optional<qint64>(1));
        QCOMPARE(m_controller->appState().totalCropStress, 1);
        LocalDbServices local;
        // The images of the deleted scan went with it, while the other scan keeps its one.
        QVERIFY(await(local.getImageSummariesForHistory(*gone.id)).isEmpty());
        QCOMPARE(await(local.getImageSummariesForHistory(*kept.id)).size(), 1);
        // A new search must not find the deleted scan either.
        QTest::keyClicks(searchEdit(), QStringLiteral("gone"));
        QTRY_COMPARE(list()->shownMessage(), QStringLiteral("No history matches your search \"gone\""));
    }

    // Makes the read fail for real by renaming the table away, then shows that the failure does
    // not stick to the page.
    void failedReadShowsTheMessageAndTheNextBuildReadsAgain() {
        storeScan(QStringLiteral("North block"), 2, 0, 0);
        LocalDbServices local;
        std::shared_ptr<ObjectStore> store = await(local.openDB());
        const auto renameTable = [&](const QString& from, const QString& to) {
            const QString sql = QStringLiteral("ALTER TABLE \"%1\" RENAME TO \"%2\"").arg(from, to);
            // Awaited, so the table has its new name before the next step runs.
            await(store->write([sql](StoreSession& session) { session.connection().exec(sql); }));
        };
        renameTable(QStringLiteral("History"), QStringLiteral("History_away"));
        {
            HistoryList page(*m_controller, QString());
            page.show();
            QTRY_VERIFY(!page.isLoading());
            // Put back before the comparisons, so that a failing check cannot leave the store
            // without its table.
            renameTable(QStringLiteral("History_away"), QStringLiteral("History"));
            QCOMPARE(page.shownMessage(), QStringLiteral("Something went wrong"));
            QCOMPARE(page.shownScanNames(), QStringList());
            // The same page is built again, and this time the read succeeds.
            page.build(QString());
            QTRY_COMPARE(page.shownScanNames(), all(QStringLiteral("North block")));
        }
    }

    // A scan with a wrong checksum must not spoil the whole read: the others are listed and a
    // notice counts what is left out.
    void damagedScanIsLeftOutWithANotice() {
        storeScan(QStringLiteral("readable"), 1, 0, 0);
        const History damaged = storeScan(QStringLiteral("damaged"), 0, 1, 0);
        LocalDbServices local;
        std::shared_ptr<ObjectStore> store = await(local.openDB());
        const QString sql =
            QStringLiteral("UPDATE \"History\" SET checksum = checksum + 1 WHERE id = %1").arg(*damaged.id);
        // Done before the layout opens, because the list reads the scans while it is being built.
        await(store->write([sql](StoreSession& session) { session.connection().exec(sql); }));
        openLayout();
        QTRY_COMPARE(list()->shownScanNames(), all(QStringLiteral("readable")));
        QTRY_VERIFY(SnackBar::current(m_layout.get()) != nullptr);
        QCOMPARE(SnackBar::current(m_layout.get())->message(),
                 QStringLiteral("1 scan could not be read and is not shown"));
    }

    // When the store refuses to delete a scan, its row and the dialog both stay, and Cancel still
    // closes the dialog.
    void failedScanDeletionKeepsTheDialog() {
        storeScan(QStringLiteral("stays"), 1, 0, 0);
        openLayout();
        refuseDeletes(QStringLiteral("History"), true);
        QVERIFY(click(QStringLiteral("stays"), HistoryListDelegate::Button::Delete));
        QPointer<DeleteConfirmationDialog> dialog = list()->openDeleteDialog();
        QCOMPARE(dialog->subject(), QStringLiteral("stays"));
        dialog->deleteButton()->click();
        QTRY_VERIFY(SnackBar::current(m_layout.get()) != nullptr);
        // Lifted ahead of the checks, any of which would end the function on failure.
        refuseDeletes(QStringLiteral("History"), false);
        QCOMPARE(SnackBar::current(m_layout.get())->message(), QStringLiteral("Failed to delete scan"));
        QCOMPARE(SnackBar::current(m_layout.get())->backgroundColor(), SnackBarColors::red);
        QVERIFY(dialog && dialog->isVisible());
        QCOMPARE(list()->shownScanNames(), all(QStringLiteral("stays")));
        dialog->cancelButton()->click();
        QTRY_VERIFY(dialog.isNull());
    }
};

QTEST_MAIN(TestHistoryLayout)
#include "tst_history_layout.moc"
