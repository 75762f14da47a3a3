#include "Themes/app_theme.h"
#include "controls/HistoryDialogs.h"
#include "controls/label_contrast.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace {

// A deletion that reports its outcome at once and counts its runs.
DeleteConfirmationDialog::Deletion countingDeletion(int& runs, bool outcome) {
    return [&runs, outcome]() -> QCoro::Task<bool> {
        ++runs;
        co_return outcome;
    };
}

} // namespace

class TestHistoryDialogs : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { AppTheme::apply(*qApp, AppTheme::dark(), AppTheme::dark()); }

    void buttonLabelsReadOnTheirButtons_data() {
        QTest::addColumn<QString>("button");
        QTest::newRow("Cancel") << QStringLiteral("cancelButton");
        QTest::newRow("Delete") << QStringLiteral("deleteButton");
    }
    void buttonLabelsReadOnTheirButtons() {
        QFETCH(QString, button);
        int runs = 0;
        DeleteConfirmationDialog dialog(QStringLiteral("Are you sure you want to delete this scan?"),
                                        QStringLiteral("This operation is not reversible"),
                                        countingDeletion(runs, true), nullptr);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto* pushButton = dialog.findChild<QPushButton*>(button);
        QVERIFY(pushButton);
        QVERIFY2(label_contrast::ofButton(pushButton) >= 4.5,
                 qPrintable(QString::number(label_contrast::ofButton(pushButton))));
        // The theme's amber ground under a dark label.
        const QImage picture = pushButton->grab().toImage();
        QCOMPARE(QColor(picture.pixel(6, 6)), QColor(0xFF, 0xC1, 0x07));
    }

    void keyboardMovesBetweenTheButtonsAndPressesTheFocusedOne_data() {
        QTest::addColumn<int>("key");
        QTest::newRow("Enter") << int(Qt::Key_Return);
        QTest::newRow("Space") << int(Qt::Key_Space);
    }
    void keyboardMovesBetweenTheButtonsAndPressesTheFocusedOne() {
        QFETCH(int, key);
        int runs = 0;
        DeleteConfirmationDialog dialog(QStringLiteral("Are you sure you want to delete device images?"),
                                        QStringLiteral("Images deleted cannot be recovered"),
                                        countingDeletion(runs, true), nullptr);
        dialog.open();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        // The safe choice first.
        QTRY_VERIFY(dialog.cancelButton()->hasFocus());
        QTest::keyClick(&dialog, Qt::Key_Tab);
        QTRY_VERIFY(dialog.deleteButton()->hasFocus());
        QTest::keyClick(dialog.deleteButton(), Qt::Key(key));
        QTRY_COMPARE(runs, 1);
        QTRY_VERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }

    void aLongSubjectIsCutAndWholeInItsTooltip() {
        int runs = 0;
        const QString name(55, QLatin1Char('W'));
        DeleteConfirmationDialog dialog(QStringLiteral("Are you sure you want to delete this scan?"),
                                        QStringLiteral("This operation is not reversible"),
                                        countingDeletion(runs, true), nullptr);
        DeleteConfirmationDialog plain(QStringLiteral("Are you sure you want to delete this scan?"),
                                       QStringLiteral("This operation is not reversible"),
                                       countingDeletion(runs, true), nullptr);
        dialog.setSubject(name);
        dialog.show();
        plain.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.subject(), name);
        auto* subject = dialog.findChild<QLabel*>(QStringLiteral("deleteDialogSubject"));
        QVERIFY(subject->isVisible());
        QCOMPARE(subject->toolTip(), name);
        // The name does not widen the dialog beyond the subject's room.
        QVERIFY(dialog.width() <= std::max(plain.width(), 420 + 48));
        QVERIFY(plain.findChild<QLabel*>(QStringLiteral("deleteDialogSubject"))->isHidden());
    }
};

QTEST_MAIN(TestHistoryDialogs)
#include "tst_history_dialogs.moc"
