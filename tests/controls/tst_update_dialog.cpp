/*
 * Tests the update dialog by itself and then the step that decides whether to show it. The dialog
 * tests open it over a shared window, use its buttons, the area around it or Escape, and wait
 * until it has been deleted. The decision test writes a manifest with the running version, uploads
 * builds to a local S3 peer process and calls offerNewerBuild, which gives a dialog, nothing or an
 * AppError. The peer has to run before the first of these calls, so initTestCase starts it and
 * stops everything if it fails.
 */
#include "Themes/app_theme.h"
#include "Utils/AppError.h"
#include "Utils/config.h"
#include "controls/UpdateDialog.h"
#include "peers/s3/S3PeerProcess.h"
#include "services/DOSpacesServices.h"
#include "services/S3Client.h"
#include "support/Await.h"
#include "support/StoreFiles.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>

using support::await;

namespace {
// Returns nothing because QVERIFY may leave the function it stands in with a bare return. The file
// is closed when it goes out of scope, so the bytes are on disk once the call is over.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}
} // namespace

class TestUpdateDialog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        AppTheme::apply(*qApp, AppTheme::dark(), AppTheme::dark());
        m_peer = std::make_unique<S3PeerProcess>();
        // The peer's own account of what went wrong goes into the test log.
        QVERIFY2(m_peer->isRunning(), qPrintable(m_peer->failure()));
        m_window.resize(1280, 720);
        m_window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m_window));
    }

    void showsTheVersions() {
        QPointer<UpdateDialog> dialog =
            showUpdateDialog(&m_window, QStringLiteral("1.2.0"), QStringLiteral("1.10.0"));
        // The dialog is exposed separately from the window it belongs to, and its size and
        // positions are read below.
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QCOMPARE(dialog->heading(), QStringLiteral("New update available"));
        QVERIFY(dialog->findChild<QLabel*>(QStringLiteral("updateDialogHeading"))->font().bold());
        QCOMPARE(dialog->message(),
                 QStringLiteral("Version 1.10.0 is available to download. Download the latest "
                                "update will to get the latest features and bug fixes."));
        QCOMPARE(dialog->currentVersionText(), QStringLiteral("You are currently using version 1.2.0"));
        QCOMPARE(dialog->laterButton()->text(), QStringLiteral("Later"));
        QCOMPARE(dialog->updateButton()->text(), QStringLiteral("Update"));
        // The window is 1280 wide, so the dialog is held by its maximum and not by lack of room.
        QCOMPARE(dialog->width(), UpdateDialog::kMaximumWidth);
        // Buttons to the right, "Later" before "Update".
        QVERIFY(dialog->laterButton()->x() < dialog->updateButton()->x());
        // The button must end in the last quarter of the dialog, which leaves its exact margin
        // open.
        QVERIFY(dialog->updateButton()->geometry().right() > dialog->width() * 3 / 4);
        // The dimmed line is dimmer than the message.
        const QLabel* current = dialog->findChild<QLabel*>(QStringLiteral("updateDialogCurrent"));
        const QLabel* message = dialog->findChild<QLabel*>(QStringLiteral("updateDialogMessage"));
        // Compared by lightness, not by fixed colours, so the theme may change both as long as the
        // order stays.
        QVERIFY(current->palette().color(QPalette::WindowText).lightness() <
                message->palette().color(QPalette::WindowText).lightness());
        // The "Update" label is amber.
        QCOMPARE(dialog->updateButton()->palette().color(QPalette::ButtonText).name(),
                 QStringLiteral("#ffc107"));

        // Saving a picture does not create folders, so the path is made first.
        QDir().mkpath(QStringLiteral(VERDALIS_BINARY_DIR "/screenshots"));
        QVERIFY(dialog->grab().save(QStringLiteral(VERDALIS_BINARY_DIR "/screenshots/update_dialog.png")));
        dialog->close();
        // Waited for, because the object may be deleted after close() has returned.
        QTRY_VERIFY(dialog.isNull());
    }

    void everyWayOutClosesIt_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("Later") << QStringLiteral("later");
        QTest::newRow("Update") << QStringLiteral("update");
        QTest::newRow("click outside") << QStringLiteral("outside");
        QTest::newRow("Escape") << QStringLiteral("escape");
    }
    void everyWayOutClosesIt() {
        QFETCH(QString, how);
        // A button of the window under the dialog must not see the click that
        // closes it.
        QPushButton underneath(QStringLiteral("underneath"), &m_window);
        // Spans 10 to 129 across and 10 to 49 down, in a corner that the dialog in the middle does
        // not cover.
        underneath.setGeometry(10, 10, 120, 40);
        underneath.show();
        int underneathClicks = 0;
        connect(&underneath, &QPushButton::clicked, this, [&] { ++underneathClicks; });

        QPointer<UpdateDialog> dialog =
            showUpdateDialog(&m_window, QStringLiteral("1.0.0"), QStringLiteral("1.0.1"));
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        // Watched apart from the dialog: if the layer stayed behind, it would go on taking the
        // window's clicks.
        QPointer<QWidget> outside = dialog->outsideLayer();
        QVERIFY(outside);
        if (how == u"later") {
            QTest::mouseClick(dialog->laterButton(), Qt::LeftButton);
        } else if (how == u"update") {
            QTest::mouseClick(dialog->updateButton(), Qt::LeftButton);
        } else if (how == u"outside") {
            // The centre is (69, 29) in the window's coordinates and is used as a point of the
            // layer, so the layer has to start at the window's origin. The click lands right over
            // the button.
            QTest::mouseClick(outside, Qt::LeftButton, {}, underneath.geometry().center());
        } else {
            QTest::keyClick(dialog, Qt::Key_Escape);
        }
        QTRY_VERIFY(dialog.isNull());
        QTRY_VERIFY(outside.isNull());
        // Holds for all four ways out, but it is the click outside that could reach the button.
        QCOMPARE(underneathClicks, 0);
        // With the dialog gone, the window takes clicks again.
        QTest::mouseClick(&underneath, Qt::LeftButton);
        // Exactly one click, the one made after closing; a count of 2 would mean that the earlier
        // one came through late.
        QCOMPARE(underneathClicks, 1);
    }

    // The start-up check's step: running version from the manifest, newest build
    // from the store.
    void offersOnlyANewerBuild_data() {
        QTest::addColumn<QString>("manifestVersion");
        QTest::addColumn<QStringList>("builds");
        QTest::addColumn<QString>("outcome"); // "dialog NEWEST", "none" or "failure"
        // The names matter, not the contents. As text "1.10.0" sorts before "1.2.0", so the newest
        // build is found only if the parts are compared as numbers.
        const QStringList builds{QStringLiteral("verdalis_kernvista_1.2.0.msi"),
                                 QStringLiteral("verdalis_kernvista_1.10.0.msi")};
        QTest::newRow("1.2.0 running, 1.10.0 listed")
            << QStringLiteral("1.2.0+7") << builds << QStringLiteral("dialog 1.10.0");
        // An equal or newer running version is a normal outcome and gives no dialog and no error.
        QTest::newRow("equal versions") << QStringLiteral("1.10.0") << builds << QStringLiteral("none");
        QTest::newRow("running a newer one") << QStringLiteral("2.0.0") << builds << QStringLiteral("none");
        // A pre-release ranks below its release, so 1.10.0-rc.1 is offered 1.10.0.
        QTest::newRow("pre-release of the listed one")
            << QStringLiteral("1.10.0-rc.1") << builds << QStringLiteral("dialog 1.10.0");
        // A store without a usable build is a failure, kept apart from "nothing newer".
        QTest::newRow("no matching key")
            << QStringLiteral("1.0.0") << QStringList{QStringLiteral("notes.txt")}
            << QStringLiteral("failure");
        // Two parts are not enough for a version, and the fault must be reported, not read as
        // 1.2.0.
        QTest::newRow("running version does not parse")
            << QStringLiteral("1.2") << builds << QStringLiteral("failure");
    }
    void offersOnlyANewerBuild() {
        QFETCH(QString, manifestVersion);
        QFETCH(QStringList, builds);
        QFETCH(QString, outcome);

        QTemporaryDir folder;
        const QString manifest = folder.filePath(QStringLiteral("app_manifest.yaml"));
        writeFile(manifest, "name: verdalis_kernvista\nversion: " + manifestVersion.toUtf8() + "\n");
        // Set before offerNewerBuild runs, which takes the running version from this file.
        AppConfig::setManifestPath(manifest);

        DOSpacesSettings settings = m_peer->clientSettings();
        // Each row uploads under a prefix of its own, builds-0, builds-1 and so on. The peer keeps
        // running across the rows, and without this a row would also list the builds of the
        // earlier ones.
        settings.buildKeyPrefix = QStringLiteral("builds-%1").arg(m_row++);
        const S3Client uploader(settings);
        const QString file = folder.filePath(QStringLiteral("build.msi"));
        writeFile(file, "msi");
        // One small file serves for all builds; the key, such as
        // builds-0/verdalis_kernvista_1.10.0.msi, carries the version.
        for (const QString& name : builds) {
            await(uploader.putObject(settings.buildKeyPrefix + QLatin1Char('/') + name, file,
                                     "application/x-msi", {}));
        }
        // The services get the same settings as the uploader, prefix included, so they look where
        // the builds were just put.
        DOSpacesServices::useSettings(settings);

        UpdateDialog* dialog = nullptr;
        bool failed = false;
        // An AppError is one of the expected outcomes. Another exception is not caught here and
        // fails the test.
        try {
            dialog = await(offerNewerBuild(&m_window));
        } catch (const AppError&) {
            failed = true;
        }
        // Searched for in the window as well, so a dialog opened in spite of an error or a null
        // result is noticed.
        const QList<UpdateDialog*> open = m_window.findChildren<UpdateDialog*>();
        if (outcome == u"failure") {
            QVERIFY(failed);
            QVERIFY(open.isEmpty());
        } else if (outcome == u"none") {
            QVERIFY(!failed);
            QVERIFY(dialog == nullptr);
            QVERIFY(open.isEmpty());
        } else {
            QVERIFY(!failed);
            QVERIFY(dialog != nullptr);
            QCOMPARE(open.size(), 1);
            QVERIFY(
                dialog->message().startsWith(QStringLiteral("Version ") + outcome.mid(7) + QLatin1Char(' ')));
            // Build metadata is dropped for display: "1.2.0+7" is shown as 1.2.0, while
            // "1.10.0-rc.1" has no plus and stays whole.
            QCOMPARE(dialog->currentVersionText(), QStringLiteral("You are currently using version ") +
                                                       manifestVersion.section(QLatin1Char('+'), 0, 0));
            QPointer<UpdateDialog> closing = dialog;
            // Closed and waited for, since the window is shared and the next row may expect no
            // dialog in it.
            dialog->close();
            QTRY_VERIFY(closing.isNull());
        }
    }

private:
    std::unique_ptr<S3PeerProcess> m_peer;
    QWidget m_window;
    // Counts the rows run so far, to keep their key prefixes apart.
    int m_row = 0;
};

QTEST_MAIN(TestUpdateDialog)
#include "tst_update_dialog.moc"
