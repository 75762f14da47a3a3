/*
 * Checks what the home screen shows when its read of the scans fails. The data directory is
 * pointed below a plain file before the HomeLayout is built, since the load starts with the
 * screen. The test then waits for the failure state and goes through the child labels to find the
 * single visible one.
 */
#include "Layouts/HomeLayout.h"

#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// The store cannot be opened here: its directory is a plain file.
class TestHomeFailedLoad : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void failedLoadShowsOnlyTheMessage() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString blocker = dir.filePath(QStringLiteral("not-a-directory"));
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        qputenv("VERDALIS_DATA_DIR", (blocker + QStringLiteral("/store")).toLocal8Bit());

        HomeLayout home;
        QSignalSpy loaded(&home, &HomeLayout::scansLoaded);
        home.show();
        // The load may already have failed by now, and wait() counts only later signals, so the
        // state is looked at first.
        QVERIFY(home.showing() == HomeLayout::Showing::Failure || loaded.wait(20000));
        QCOMPARE(home.showing(), HomeLayout::Showing::Failure);
        QLabel* shown = nullptr;
        for (QLabel* label : home.findChildren<QLabel*>()) {
            if (label->isVisible()) {
                QVERIFY2(shown == nullptr, qPrintable(label->text()));
                shown = label;
            }
        }
        QVERIFY(shown != nullptr);
        QCOMPARE(shown->text(), QStringLiteral("Something went wrong. Please restart application"));
        QVERIFY(!home.findChild<QWidget*>(QStringLiteral("sideMenu"))->isVisible());
    }
};

QTEST_MAIN(TestHomeFailedLoad)
#include "tst_home_failed_load.moc"
