/*
 * Drives the edit page of the history layout through real widgets and then reads the store to see
 * what was kept. It covers renaming a scan, deleting a scan's images, and pressing buttons while a
 * deletion is still running. Cases store their scans before opening the layout, reach the edit
 * page through a row's button, and poll, because writes finish on the store's thread. Failures are
 * produced by refusing deletes on one table for a while, and the refusal has to be lifted again
 * within the case.
 */
#include "Controllers/MainController.h"
#include "HistoryScreenTest.h"
#include "Layouts/HistoryLayout.h"
#include "Pages/HistoryEdit.h"
#include "Pages/HistoryList.h"
#include "controls/snackbars.h"
#include "services/LocalDbServices.h"
#include "services/ObjectStore.h"
#include "services/StoreSession.h"
#include "tst_history_layout_support.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSemaphore>
#include <QTest>
#include <QToolButton>
#include <memory>

using namespace history_test;

namespace {

// Counts the message bars shown in a window, also those another one has replaced since.
class SnackBarCounter : public QObject {
public:
    // Only direct children of the given window are noticed, since Qt sends child events to the
    // parent alone. The filter ends when this object is destroyed.
    explicit SnackBarCounter(QWidget* window) { window->installEventFilter(this); }
    int shown = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // ChildPolished is used because at ChildAdded the child may not be fully constructed, and
        // the cast to SnackBar would then fail.
        if (event->type() == QEvent::ChildPolished &&
            qobject_cast<SnackBar*>(static_cast<QChildEvent*>(event)->child()) != nullptr) {
            ++shown;
        }
        // The event is passed on, so counting does not change how the window behaves.
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

// The base class provides m_controller, which the layout is built on, and the closeScreen hook
// that destroys the layout.
class TestHistoryEdit : public HistoryScreenTest {
    Q_OBJECT
private:
    std::unique_ptr<HistoryLayout> m_layout;

    void closeScreen() override { m_layout.reset(); }

    HistoryEdit* edit() const { return m_layout->editPage(); }

    // The callback is left empty, as no case here needs it. On return the list has finished
    // loading, so rows can be looked up.
    void openLayout() {
        m_layout = std::make_unique<HistoryLayout>(*m_controller, std::function<void()>());
        m_layout->resize(1100, 700);
        m_layout->show();
        QTRY_VERIFY(!m_layout->historyList()->isLoading());
    }

    void chooseEdit(const QString& name) {
        // The row is awaited first, because a click on a name that is not yet in the list would
        // find nothing to press.
        QTRY_VERIFY(rowNamed(m_layout->historyList(), name) >= 0);
        QVERIFY(clickRowButton(m_layout->historyList(), name, HistoryListDelegate::Button::Edit));
    }

    // Reads the store afresh on each call, so it shows what was really written and not what the
    // page holds. Gives nullopt for a scan that is gone; cases that dereference the result
    // directly count on the scan being there.
    static std::optional<History> stored(qint64 id) {
        LocalDbServices local;
        for (const History& history : await(local.getAllHistory())) {
            if (history.id == id) {
                return history;
            }
        }
        return std::nullopt;
    }

private Q_SLOTS:
    // An empty name is accepted as it is, and renaming clears the synced mark while the diagnosis
    // counts stay.
    void emptyNameIsStoredAndASyncedScanBecomesUnsynced() {
        const History scan = storeScan(QStringLiteral("synced scan"), 1, 2, 0, true);
        QVERIFY(stored(*scan.id)->isSynced);
        openLayout();
        chooseEdit(QStringLiteral("synced scan"));
        QVERIFY(!edit()->isEditing());
        edit()->pencilButton()->click();
        QVERIFY(edit()->isEditing());
        QCOMPARE(edit()->nameField()->text(), QStringLiteral("synced scan"));
        edit()->nameField()->clear();
        // Enter in the field confirms, as "Edit" does.
        QTest::keyClick(edit()->nameField(), Qt::Key_Return);
        QVERIFY(!edit()->isEditing());
        // The page leaves its editing state at once but the write ends later, so the name is
        // polled. After that the other fields can be compared directly.
        QTRY_COMPARE(stored(*scan.id)->scanName, QString());
        QCOMPARE(stored(*scan.id)->isSynced, false);
        QCOMPARE(stored(*scan.id)->totalDiseased, 2);
    }

    // The text typed for one scan is applied to another: the target is whichever scan is selected
    // when the edit button is pressed, not the one shown when typing began.
    void theTextLeftInTheFieldRenamesTheScanSelectedAtEdit() {
        const History first = storeScan(QStringLiteral("first"), 1, 0, 0);
        const History second = storeScan(QStringLiteral("second"), 0, 1, 0, true);
        openLayout();
        chooseEdit(QStringLiteral("first"));
        edit()->pencilButton()->click();
        edit()->nameField()->setText(QStringLiteral("renamed"));
        // Two steps back are needed, since the edit page has stack index 2 and the list index 0.
        m_layout->backButton()->click();
        m_layout->backButton()->click();
        QCOMPARE(m_controller->appState().historyStackIndex, 0);
        chooseEdit(QStringLiteral("second"));
        // The page kept its editing state and the text while hidden.
        QVERIFY(edit()->isEditing());
        QCOMPARE(edit()->nameField()->text(), QStringLiteral("renamed"));
        edit()->editButton()->click();
        QTRY_COMPARE(stored(*second.id)->scanName, QStringLiteral("renamed"));
        QCOMPARE(stored(*second.id)->isSynced, false);
        // The scan the text was typed for must keep its old name.
        QCOMPARE(stored(*first.id)->scanName, QStringLiteral("first"));
        // The list shows the new name when it is read again.
        m_layout->backButton()->click();
        m_layout->backButton()->click();
        QTRY_VERIFY(m_layout->historyList()->shownScanNames().contains(QStringLiteral("renamed")));
    }

    // Deleting the images must not touch the counts held in the scan itself: 2 and 1 are still
    // there when no image is left.
    void deletingDeviceImagesKeepsTheScan() {
        const History scan = storeScan(QStringLiteral("with images"), 2, 1, 0);
        storeImage(scan, {2, true});
        storeImage(scan, {1, false, true});
        openLayout();
        chooseEdit(QStringLiteral("with images"));
        edit()->deleteImagesButton()->click();
        QPointer<DeleteConfirmationDialog> dialog = edit()->openDeleteDialog();
        QVERIFY(dialog);
        QCOMPARE(dialog->text(),
                 QStringLiteral(
                     "Are you sure you want to delete device images?\nImages deleted cannot be recovered"));
        dialog->deleteButton()->click();
        QTRY_VERIFY(dialog.isNull());
        QCOMPARE(SnackBar::current(m_layout.get())->message(),
                 QStringLiteral("Device images deleted successfully"));
        QCOMPARE(SnackBar::current(m_layout.get())->backgroundColor(), SnackBarColors::green);
        LocalDbServices local;
        QVERIFY(await(local.getImageSummariesForHistory(*scan.id)).isEmpty());
        const std::optional<History> kept = stored(*scan.id);
        // Checked before the dereferences below, as the result is empty if the scan went with its
        // images.
        QVERIFY(kept);
        QCOMPARE(kept->totalAbiotic, 2);
        QCOMPARE(kept->totalDiseased, 1);
        m_layout->backButton()->click();
        m_layout->backButton()->click();
        QTRY_COMPARE(m_layout->historyList()->shownScanNames(), QStringList{QStringLiteral("with images")});
    }

    // The store refuses the deletion, so the dialog has to stay open for another try and the image
    // has to survive.
    void failedImageDeletionKeepsTheDialog() {
        const History scan = storeScan(QStringLiteral("with images"), 1, 0, 0);
        storeImage(scan, {1, true});
        openLayout();
        chooseEdit(QStringLiteral("with images"));
        refuseDeletes(QStringLiteral("Image"), true);
        edit()->deleteImagesButton()->click();
        QPointer<DeleteConfirmationDialog> dialog = edit()->openDeleteDialog();
        dialog->deleteButton()->click();
        QTRY_VERIFY(SnackBar::current(m_layout.get()) != nullptr);
        // Lifted before the comparisons, because a failing check returns from the function at once
        // and would skip this call.
        refuseDeletes(QStringLiteral("Image"), false);
        QCOMPARE(SnackBar::current(m_layout.get())->message(), QStringLiteral("failed to delete images"));
        QCOMPARE(SnackBar::current(m_layout.get())->backgroundColor(), SnackBarColors::red);
        // The QPointer is tested first, as the dialog could have been destroyed.
        QVERIFY(dialog && dialog->isVisible());
        LocalDbServices local;
        QCOMPARE(await(local.getImageSummariesForHistory(*scan.id)).size(), 1);
        dialog->cancelButton()->click();
        QTRY_VERIFY(dialog.isNull());
    }

    // The four rows combine what is deleted, the images or the whole scan, with whether the store
    // refuses it.
    void pressesWhileADeletionRunsAreIgnored_data() {
        QTest::addColumn<bool>("wholeScan");
        QTest::addColumn<bool>("refused");
        QTest::newRow("device images") << false << false;
        QTest::newRow("device images, refused") << false << true;
        QTest::newRow("scan") << true << false;
        QTest::newRow("scan, refused") << true << true;
    }
    // Holds a deletion in progress, presses everything that could start another one or close the
    // dialog, and then lets it finish. Both dialogs, the list's and the edit page's, go through
    // the same steps.
    void pressesWhileADeletionRunsAreIgnored() {
        QFETCH(bool, wholeScan);
        QFETCH(bool, refused);
        const History scan = storeScan(QStringLiteral("with images"), 1, 0, 0);
        storeImage(scan, {1, true});
        openLayout();
        // The table whose deletes are refused: the scan's own for a whole scan, otherwise that of
        // its images.
        const QString collection = wholeScan ? QStringLiteral("History") : QStringLiteral("Image");
        // The result of the row click is dropped on purpose, since the second press is expected to
        // have no effect.
        const auto pressRowDelete = [&] {
            if (wholeScan) {
                clickRowButton(m_layout->historyList(), QStringLiteral("with images"),
                               HistoryListDelegate::Button::Delete);
            } else {
                edit()->deleteImagesButton()->click();
            }
        };
        const auto openDialog = [&]() -> DeleteConfirmationDialog* {
            return wholeScan ? m_layout->historyList()->openDeleteDialog() : edit()->openDeleteDialog();
        };
        if (wholeScan) {
            QTRY_VERIFY(rowNamed(m_layout->historyList(), QStringLiteral("with images")) >= 0);
        } else {
            chooseEdit(QStringLiteral("with images"));
        }
        refuseDeletes(collection, refused);
        // Installed before the first press, so a bar that is quickly replaced by another still
        // counts.
        SnackBarCounter bars(m_layout->window());
        pressRowDelete();
        QPointer<DeleteConfirmationDialog> dialog = openDialog();
        QVERIFY(dialog);

        // The store's thread is held busy, so the deletion cannot end before the presses below.
        std::shared_ptr<ObjectStore> db = await(LocalDbServices().openDB());
        // Starts at zero, so acquire blocks the store's thread until release is called further
        // down.
        QSemaphore release;
        // Queued before the click on the delete button, which puts the deletion behind it.
        QCoro::Task<int> blocker = db->read([&release](StoreSession&) {
            release.acquire();
            return 0;
        });
        QTest::mouseClick(dialog->deleteButton(), Qt::LeftButton);
        // The deletion waits on the store's thread: everything pressed now must be ignored.
        QVERIFY(dialog->isDeleting());
        QTest::mouseClick(dialog->deleteButton(), Qt::LeftButton);
        QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
        // Escape normally rejects a QDialog; during a deletion it must leave the dialog open.
        QTest::keyClick(dialog, Qt::Key_Escape);
        pressRowDelete();
        // Still the same dialog: the second press on the row must neither replace it nor close it.
        QCOMPARE(openDialog(), dialog.data());
        QVERIFY(dialog->isVisible());
        release.release();
        // The task can only be moved, not copied. Once it ends, the store's thread is free for the
        // deletion.
        await(std::move(blocker));

        if (refused) {
            QTRY_VERIFY(!dialog->isDeleting());
            QVERIFY(dialog->isVisible());
        } else {
            QTRY_VERIFY(dialog.isNull());
        }
        // Whatever a second deletion would show has arrived once the store has done its queue.
        LocalDbServices local;
        // This read queues behind any second deletion, so its return means such a deletion would
        // be over; processEvents then delivers what it posted.
        await(local.getAllHistory());
        QCoreApplication::processEvents();
        // Only a successful scan deletion shows nothing.
        QCOMPARE(bars.shown, wholeScan && !refused ? 0 : 1);
        if (!refused) {
            QVERIFY(await(local.getImageSummariesForHistory(*scan.id)).isEmpty());
            // Deleting the scan removes it together with its images, while deleting only the
            // images leaves the scan in place.
            QCOMPARE(stored(*scan.id).has_value(), !wholeScan);
            return;
        }
        QCOMPARE(SnackBar::current(m_layout.get())->message(),
                 wholeScan ? QStringLiteral("Failed to delete scan")
                           : QStringLiteral("failed to delete images"));
        // After a failure the buttons work again: the next press deletes.
        QVERIFY(dialog->deleteButton()->isEnabled() && dialog->cancelButton()->isEnabled());
        refuseDeletes(collection, false);
        QTest::mouseClick(dialog->deleteButton(), Qt::LeftButton);
        QTRY_VERIFY(dialog.isNull());
        // Holds in both modes: the retry removes the images, alone or along with their scan.
        QVERIFY(await(local.getImageSummariesForHistory(*scan.id)).isEmpty());
    }
};

QTEST_MAIN(TestHistoryEdit)
#include "tst_history_edit.moc"
