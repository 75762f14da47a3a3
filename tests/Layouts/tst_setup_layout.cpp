// The first-run setup screens as a user meets them on Windows, through the platform layer: the sign-in
// screen sends a fresh store to the consent screen, "Continue" installs the runtime and asks for a
// restart, the next start finds the runtime, checks the libraries and completes, and the sign-in screen
// then stays. The interpreter, the installer and pip are fake programs that really run.
#include "Controllers/SetupLibraries.h"
#include "Controllers/SetupProcess.h"
#include "Layouts/AuthLayout.h"
#include "Layouts/SetupLayout.h"
#include "Pages/Setup/ConfirmSetup.h"
#include "Pages/Setup/Setup.h"
#include "Pages/Setup/SetupRestartDialog.h"
#include "Themes/app_theme.h"
#include "app/Navigator.h"
#include "entities/SettingsKeys.h"
#include "peers/fake_python/FakePython.h"
#include "services/LocalDbServices.h"
#include "services/ObjectStore.h"
#include "support/Await.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

using support::await;

namespace {

// The macro has to be a string literal, since it joins the literal beside it at compile time. The
// pictures are for looking at; no check depends on their being saved.
const QString screenshotsDir = QStringLiteral(VERDALIS_BINARY_DIR "/screenshots");

// Reads the store directly and gives the value of each record under the key, an empty list if
// there is none. Comparing the result with a one-element list therefore checks two things: the
// value, and that no second record was written.
QStringList recorded(const QString& key) {
    LocalDbServices store;
    std::shared_ptr<ObjectStore> db = await(store.openDB());
    QStringList values;
    for (const Settings& setting : await(
             db->read([key](StoreSession& session) { return session.findAll<Settings>(keyEqualTo(key)); }))) {
        values.append(setting.value);
    }
    return values;
}

// Searches at every depth and takes hidden labels too. Callers use contains() on the list, so a
// label's whole text has to match, not a part of it.
QStringList labelTexts(QWidget* widget) {
    QStringList texts;
    for (QLabel* label : widget->findChildren<QLabel*>()) {
        texts.append(label->text());
    }
    return texts;
}

} // namespace

// The tests form one story and depend on their order: Qt Test runs the slots as declared, and each
// test starts from the store, page and platform the one before left. A test run alone, moved or
// added in between changes what the later ones find.
class TestSetupLayout : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Registered by address, so it has to outlive its registration. An exit asked for by a screen
    // ends up in exitCodes instead of ending the test run, and fields changed between tests take
    // effect without registering again.
    fake_python::Platform m_platform;
    // The search path as it was before the tests, put back at the end.
    QByteArray m_path;
    // Owns the navigator and, through it, the pages; m_navigator is a plain pointer that is valid
    // only until this is reset.
    std::unique_ptr<QWidget> m_window;
    Navigator* m_navigator = nullptr;
    // Routes in the order the navigator reported them, since the start or the last clear().
    QStringList m_routes;

    // Null while another kind of page is shown. The pointer is good only until the next
    // navigation, so the tests ask again after each one.
    SetupLayout* setupLayout() const { return qobject_cast<SetupLayout*>(m_navigator->currentPage()); }

    // Keeps the event loop running while it waits, as the screens work asynchronously. False after
    // 20 seconds; at once true if the route is already the current one.
    bool awaitRoute(const QString& route) {
        return QTest::qWaitFor([&] { return m_navigator->currentRoute() == route; }, 20000);
    }

    // The steps one pass of the progress screen goes through, from "Continue" on.
    void continueAndTrack(SetupLayout* layout, QList<int>& steps) {
        // The click has to create the progress screen before it returns, because the next line
        // reads it. If there is none, nothing is tracked and the caller's own check of setupPage()
        // reports it.
        QTest::mouseClick(layout->confirmSetup()->continueButton(), Qt::LeftButton);
        Setup* setup = layout->setupPage();
        if (setup == nullptr) {
            return;
        }
        // Setup is the context object, so the connection ends with the screen. The lambda writes
        // through a reference into the caller's list, which has to live as long as changes can
        // arrive.
        connect(setup->process(), &SetupProcess::changed, setup, [&steps, process = setup->process()] {
            // A step can report several changes, and only a new number is kept: with the list at
            // {0}, reports of 1, 1, 2 give {0, 1, 2}.
            if (steps.isEmpty() || steps.last() != process->step()) {
                steps.append(process->step());
            }
        });
    }

private Q_SLOTS:
    // The store's folder, the platform and the search path are all set before the first page is
    // created, so no screen sees the machine's real ones.
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        AppTheme::apply(*qApp, AppTheme::dark(), AppTheme::dark());
        QVERIFY2(!fake_python::realPython().isEmpty(), "no python3 to run the fakes");
        // A store of this run's own: the first start finds no record.
        qputenv("VERDALIS_DATA_DIR", m_dir.filePath(QStringLiteral("store")).toUtf8());
        m_platform.systemValue = SetupPlatform::System::Windows;
        m_platform.documents = m_dir.filePath(QStringLiteral("Documents"));
        m_platform.installer = m_dir.filePath(QStringLiteral("python-installer.exe"));
        QVERIFY(QDir().mkpath(m_platform.documents));
        // The runtime that the fake installer lays down already has every required library, so the
        // start after the installation can complete without installing one.
        const QStringList twelve = SetupLibraries::requiredLibraries();
        QVERIFY(fake_python::installInstaller(
            m_platform.installer,
            {{QStringLiteral("exit"), 0},
             {QStringLiteral("runtime"),
              QJsonObject{{QStringLiteral("present"), QJsonArray::fromStringList(twelve)},
                          {QStringLiteral("delay"), 0.15}}}}));
        SetupPlatform::setInstance(&m_platform);
        // No "python" on the search path: only the installed runtime can be found.
        m_path = qgetenv("PATH");
        // This folder becomes the whole search path. It holds no interpreter until the last test
        // puts a python3 in it.
        QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("bin"))));
        qputenv("PATH", m_dir.filePath(QStringLiteral("bin")).toUtf8());
        QDir().mkpath(screenshotsDir);

        m_window = std::make_unique<QWidget>();
        m_window->resize(1280, 720);
        auto* layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        m_navigator = new Navigator({GetPage{QStringLiteral("/AUTH_LAYOUT"),
                                             [] {
                                                 return static_cast<QWidget*>(new AuthLayout());
                                             }},
                                     GetPage{QStringLiteral("/HOME_PAGE"),
                                             [] {
                                                 // A bare widget in place of the home screen; no test
                                                 // here expects to reach it.
                                                 auto* home = new QWidget();
                                                 home->setObjectName(QStringLiteral("home"));
                                                 return home;
                                             }},
                                     GetPage{QStringLiteral("/SETUP_LAYOUT"),
                                             [] {
                                                 return static_cast<QWidget*>(new SetupLayout());
                                             }}},
                                    m_window.get());
        layout->addWidget(m_navigator);
        // Connected before the first navigation, so the first entry is the first sign-in screen.
        // The count of four in the "Later" test relies on this.
        connect(m_navigator, &Navigator::routeChanged, this,
                [this](const QString& route) { m_routes.append(route); });
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    // The window goes first, so that its pages are destroyed while the platform they were given is
    // still registered.
    void cleanupTestCase() {
        m_window.reset();
        SetupPlatform::setInstance(nullptr);
        qputenv("PATH", m_path);
    }

    void freshStoreShowsTheConsentScreen() {
        m_navigator->offNamed(QStringLiteral("AUTH_LAYOUT"));
        QVERIFY(awaitRoute(QStringLiteral("/SETUP_LAYOUT")));
        // One "false" and not an empty list: the way through the sign-in screen has written the
        // record by now.
        QCOMPARE(recorded(QString(SettingsKeys::setUpComplete)), QStringList{QStringLiteral("false")});

        ConfirmSetup* confirm = setupLayout()->confirmSetup();
        QCOMPARE(confirm->panel()->size(), QSize(650, 300));
        const QStringList texts = labelTexts(confirm);
        QVERIFY(texts.contains(QStringLiteral("Welcome to Verdalis KERNVISTA")));
        QVERIFY(texts.contains(
            QStringLiteral("Before we get started, please note that certain packages need to be installed to "
                           "use this app. To "
                           "install these packages, an internet connection is required. Please make sure you "
                           "have a stable internet "
                           "connection with at least 100 MB of data available for download. Thank you!")));
        QCOMPARE(confirm->laterButton()->text(), QStringLiteral("Later"));
        QCOMPARE(confirm->continueButton()->text(), QStringLiteral("Continue"));
    }

    void laterEndsTheApplicationAndAsksAgainNextTime() {
        QTest::mouseClick(setupLayout()->confirmSetup()->laterButton(), Qt::LeftButton);
        QCOMPARE(m_platform.exitCodes, QList<int>{0});
        QCOMPARE(recorded(QString(SettingsKeys::setUpComplete)), QStringList{QStringLiteral("false")});
        // Emptied because the next test first expects no exit at all and then exactly one.
        m_platform.exitCodes.clear();
        // The next start.
        m_navigator->offNamed(QStringLiteral("AUTH_LAYOUT"));
        // Two starts give four entries: sign-in, setup, sign-in, setup. The count keeps the setup
        // route of the first start from passing for that of the second.
        QVERIFY(QTest::qWaitFor(
            [&] { return m_routes.size() >= 4 && m_routes.last() == QStringLiteral("/SETUP_LAYOUT"); },
            20000));
    }

    void installingTheRuntimeAsksForARestart() {
        SetupLayout* layout = setupLayout();
        QVERIFY(layout != nullptr);
        // Tracking begins only after the click, so the starting step 0 is entered by hand.
        QList<int> steps{0};
        continueAndTrack(layout, steps);
        Setup* setup = layout->setupPage();
        QVERIFY(setup != nullptr && setup->isVisible());
        QCOMPARE(setup->panel()->size(), QSize(400, 450));
        const QStringList texts = labelTexts(setup);
        QVERIFY(texts.contains(QStringLiteral("Setup")));
        QVERIFY(
            texts.contains(QStringLiteral("Setup has begun. This may take a few minutes, please wait...")));

        SetupRestartDialog* dialog = nullptr;
        QVERIFY(QTest::qWaitFor(
            [&] {
                // The dialog is looked up anew on each poll and has to be visible as well as
                // present; the pointer found last stays in use after the wait.
                return (dialog = m_window->findChild<SetupRestartDialog*>()) != nullptr &&
                       dialog->isVisible();
            },
            30000));
        QCOMPARE(steps, (QList<int>{0, 1, 2}));
        QCOMPARE(setup->statusText(), QStringLiteral("Python has been installed successfully."));
        QCOMPARE(setup->percentText(), QStringLiteral("50.0%"));
        // Turns the bar's value into whole quarters, whatever its range: 50 of 100 gives 200 / 100
        // = 2. Multiplying first matters, as 50 / 100 would already be 0 in integers.
        QCOMPARE(setup->progressBar()->value() * 4 / setup->progressBar()->maximum(), 2);
        QCOMPARE(fake_python::calls(m_platform.installer).size(), 1);
        // The folder comes from the host, the rest has Windows separators; the record has to hold
        // exactly this string.
        const QString runtime = m_platform.documents + QStringLiteral("\\Python310\\python.exe");
        QCOMPARE(recorded(QString(SettingsKeys::pythonCommand)), QStringList{runtime});
        // The library step waits for the next start.
        QVERIFY(fake_python::calls(runtime).isEmpty());

        QVERIFY(labelTexts(dialog).contains(QStringLiteral("Application Setup")));
        QVERIFY(labelTexts(dialog).contains(
            QStringLiteral("Restart the application to complete the setup process")));
        // The dialog covers the whole window, so the click at (20, 20) further down lands on it,
        // yet outside its centre panel.
        QCOMPARE(dialog->geometry(), m_window->rect());
        // Waits out the page fade, with a margin, so that the picture shows no half-blended page.
        QTest::qWait(m_navigator->fadeDurationMs() + 100);
        m_window->grab().save(screenshotsDir + QStringLiteral("/setup_restart.png"));

        // A click beside the panel closes only the dialog.
        QPointer<SetupRestartDialog> shown(dialog);
        QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(20, 20));
        // Closing may hide the dialog or delete it as well; either counts.
        QVERIFY(QTest::qWaitFor([&] { return shown.isNull() || !shown->isVisible(); }, 5000));
        QVERIFY(m_platform.exitCodes.isEmpty());
        QCOMPARE(m_navigator->currentRoute(), QStringLiteral("/SETUP_LAYOUT"));
        QCOMPARE(layout->setupPage(), setup);
        QCOMPARE(setup->percentText(), QStringLiteral("50.0%"));

        // "OK" ends the application.
        setup->showAlertDialog();
        QVERIFY(QTest::qWaitFor(
            [&] {
                // The dialog closed above can still be found until it is deleted, so visibility
                // tells the new one from it.
                return (dialog = m_window->findChild<SetupRestartDialog*>()) != nullptr &&
                       dialog->isVisible();
            },
            5000));
        QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
        QCOMPARE(m_platform.exitCodes, QList<int>{0});
        QCOMPARE(recorded(QString(SettingsKeys::setUpComplete)), QStringList{QStringLiteral("false")});
    }

    void theNextStartCompletesTheSetup() {
        // Emptied so that the whole route list of this start can be compared below.
        m_routes.clear();
        m_navigator->offNamed(QStringLiteral("AUTH_LAYOUT"));
        QVERIFY(awaitRoute(QStringLiteral("/SETUP_LAYOUT")));
        SetupLayout* layout = setupLayout();
        QList<int> steps{0};
        continueAndTrack(layout, steps);
        QPointer<Setup> setup(layout->setupPage());
        QVERIFY(setup);
        // 75.0% is three of the four steps. The screen closes itself on completion, hence the
        // guarded pointer here and the second look before the picture is taken.
        QVERIFY(
            QTest::qWaitFor([&] { return setup && setup->percentText() == QStringLiteral("75.0%"); }, 20000));
        QTest::qWait(400);
        if (setup) {
            m_window->grab().save(screenshotsDir + QStringLiteral("/setup_progress.png"));
        }
        QVERIFY(awaitRoute(QStringLiteral("/AUTH_LAYOUT")));
        QCOMPARE(steps, (QList<int>{0, 1, 2, 3, 4}));
        // Completion closed the progress screen, then the sign-in screen took the setup's place and stayed.
        QVERIFY(setup.isNull() || !setup->isVisible());
        // Leaves time for an unwanted return to the setup, which would show as a fourth route.
        QTest::qWait(300);
        QCOMPARE(m_routes, (QStringList{QStringLiteral("/AUTH_LAYOUT"), QStringLiteral("/SETUP_LAYOUT"),
                                        QStringLiteral("/AUTH_LAYOUT")}));
        QCOMPARE(recorded(QString(SettingsKeys::setUpComplete)), QStringList{QStringLiteral("true")});
        const QString runtime = m_platform.documents + QStringLiteral("\\Python310\\python.exe");
        // The installing pass and this one keep one record.
        QCOMPARE(recorded(QString(SettingsKeys::pythonCommand)), QStringList{runtime});
        // Still the single call from the earlier test: this start found the recorded runtime and
        // did not install again.
        QCOMPARE(fake_python::calls(m_platform.installer).size(), 1);
        // The one exit is the "OK" of the test before, which leaves the list as it is; completing
        // the setup adds none.
        QVERIFY(m_platform.exitCodes.size() == 1);
    }

    // Last: it turns the machine into one whose system provides Python. Without a network pip fails:
    // the screen says so per library, names the cause and what helps, and shows no raw tool output.
    void linuxSetupWithoutANetworkNamesTheCause() {
        m_platform.systemValue = SetupPlatform::System::Other;
        // The test before left the flag at "true", with which the sign-in screen would stay and
        // the setup would not be reached.
        await(LocalDbServices().updateSettingValue(QString(SettingsKeys::setUpComplete),
                                                   QStringLiteral("false")));
        // Placed in the only folder on the search path. Only pandas is present, so the other
        // libraries go to the install call, which exits with 1 and prints this text.
        QVERIFY(fake_python::install(
            m_dir.filePath(QStringLiteral("bin/python3")),
            {{QStringLiteral("version"), QStringLiteral("Python 3.11.2")},
             {QStringLiteral("prefix"), QStringLiteral("/usr")},
             {QStringLiteral("present"), QJsonArray{QStringLiteral("pandas")}},
             {QStringLiteral("installExit"), 1},
             {QStringLiteral("installStderr"),
              QStringLiteral(
                  "WARNING: Retrying (Retry(total=4)) after connection broken by "
                  "'NewConnectionError('Failed to establish a new connection: [Errno -3] Temporary "
                  "failure in name resolution')'\nERROR: No matching distribution found for flask")}}));
        m_routes.clear();
        m_navigator->offNamed(QStringLiteral("AUTH_LAYOUT"));
        QVERIFY(awaitRoute(QStringLiteral("/SETUP_LAYOUT")));
        SetupLayout* layout = setupLayout();
        QTest::mouseClick(layout->confirmSetup()->continueButton(), Qt::LeftButton);
        QPointer<Setup> setup(layout->setupPage());
        QVERIFY(setup);
        // 100.0% means that the pass is over, not that it succeeded: the flag checked below is
        // still "false".
        QVERIFY(QTest::qWaitFor([&] { return setup && setup->percentText() == QStringLiteral("100.0%"); },
                                20000));
        const QString shown = setup->statusText();
        QVERIFY2(shown.startsWith(QLatin1String("Installing Python libs failed\n")), qPrintable(shown));
        QVERIFY2(shown.contains(QLatin1String("pandas: present")), qPrintable(shown));
        QVERIFY2(shown.contains(QLatin1String("flask: failed: no network")), qPrintable(shown));
        QVERIFY2(shown.contains(QLatin1String("for want of a network connection")), qPrintable(shown));
        QVERIFY2(shown.contains(QLatin1String("sudo apt install python3-flask")), qPrintable(shown));
        // The first two are field names in pip's package listing, the others occur in the error
        // text given to the fake above.
        for (const char* raw : {"Version:", "Location:", "ERROR:", "WARNING:", "NewConnectionError"}) {
            QVERIFY2(!shown.contains(QLatin1String(raw)), qPrintable(shown));
        }
        QCOMPARE(recorded(QString(SettingsKeys::setUpComplete)), QStringList{QStringLiteral("false")});
        // For the picture: the end of it, with the cause and what helps.
        auto* scroll = setup->findChild<QScrollArea*>(QStringLiteral("setupStatusScroll"));
        QVERIFY(scroll);
        // Lets the layout settle first, so that the scroll bar's maximum takes in the whole text.
        QTest::qWait(300);
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        m_window->grab().save(screenshotsDir + QStringLiteral("/setup_no_network.png"));
    }
};

// Creates the QApplication that the widgets need and runs the slots in order. The moc file is
// included after it because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_MAIN(TestSetupLayout)
#include "tst_setup_layout.moc"
