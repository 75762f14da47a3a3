// A scan from start to end in the real program under Xvfb, driven as a user drives it: name typed, images
// chosen in the file dialog, Scan clicked, the History page awaited. Once with the AI service double the
// program starts from its settings, once with the reference service, started as scripts/run.sh starts it.
#include "Controllers/SetupDone.h"
#include "peers/CloudEmulators.h"
#include "peers/SignedInUser.h"
#include "runner/tst_runner_window_screen.h"
#include "runner/tst_runner_window_x11.h"
#include "services/AIServiceSettings.h"
#include "services/AccountFlows.h"
#include "services/FirebaseAuthClient.h"
#include "services/FirestoreClient.h"
#include "services/LocalDbServices.h"
#include "support/AiServiceDouble.h"
#include "support/Await.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <cstdio>
#include <signal.h>
#include <unistd.h>

using program_screen::isAmber;
using program_screen::selectedMenuEntry;
using support::await;

namespace {

const QString programPath = QStringLiteral(VERDALIS_BINARY_DIR "/verdalis_kernvista");
const QString samplesDir = QStringLiteral(VERDALIS_SOURCE_DIR "/ai-service/samples");
const QString screenshotsDir = QStringLiteral(VERDALIS_BINARY_DIR "/screenshots");
const QString pageRules = QStringLiteral("verdalis.pages.*.info=true");
constexpr QRect windowGeometry(10, 10, 1280, 720);
constexpr QSize pickerSize(520, 260);
// Where the scan progress draws its ring inside the image area it replaces.
constexpr int ringTop = 16;
constexpr int ringDiameter = 120;
constexpr int ringWidth = 10;

QString sha1(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex());
}

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The stored scans with their images, as JSON: run as `--scans` in a process of its own, since a
// process opens one database only, the first it is asked for.
int printScans() {
    LocalDbServices store;
    QJsonArray scans;
    for (const History& history : await(store.getAllHistory())) {
        QJsonArray images;
        for (const Image& image : await(store.getImagesForHistory(history.id.value_or(0)))) {
            images.append(QJsonObject{{QStringLiteral("lat"), image.latCoordinates},
                                      {QStringLiteral("lon"), image.longCoordinates},
                                      {QStringLiteral("conditions"), image.conditionsCount},
                                      {QStringLiteral("sha1"), sha1(image.scanImage)}});
        }
        scans.append(QJsonObject{{QStringLiteral("id"), history.id.value_or(0)},
                                 {QStringLiteral("name"), history.scanName},
                                 {QStringLiteral("conditions"), history.totalConditionsCount},
                                 {QStringLiteral("abiotic"), history.totalAbiotic},
                                 {QStringLiteral("diseased"), history.totalDiseased},
                                 {QStringLiteral("pest"), history.totalPest},
                                 {QStringLiteral("images"), images}});
    }
    std::fputs(QJsonDocument(scans).toJson(QJsonDocument::Compact).constData(), stdout);
    return 0;
}

// One setting into the store of the data directory, in a process of its own (`--setting KEY VALUE`).
int storeSetting(const QString& key, const QString& value) {
    LocalDbServices store;
    await(store.addSetting(Settings{std::nullopt, key, value}));
    return 0;
}

bool writeSetting(const QString& dataDir, QLatin1String key, const QString& value) {
    QProcess writer;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VERDALIS_DATA_DIR"), dataDir);
    writer.setProcessEnvironment(environment);
    writer.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--setting"), QString(key), value});
    return writer.waitForFinished(60000) && writer.exitStatus() == QProcess::NormalExit &&
           writer.exitCode() == 0;
}

QJsonArray storedScans(const QString& dataDir) {
    QProcess reader;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VERDALIS_DATA_DIR"), dataDir);
    reader.setProcessEnvironment(environment);
    reader.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--scans")});
    if (!reader.waitForFinished(60000) || reader.exitCode() != 0) {
        return {};
    }
    return QJsonDocument::fromJson(reader.readAllStandardOutput()).array();
}

// The program in a process group of its own, so that nothing it starts outlives the test even when the
// program fails to stop it. Its standard output and error are kept.
class ProgramRun {
public:
    enum class Start { SignedIn, Fresh };

    ProgramRun(const QString& display, const QString& home, const QString& workingDirectory,
               const QProcessEnvironment& extra = {}, Start start = Start::SignedIn) {
        QProcessEnvironment environment = program_screen::programEnvironment(display, home);
        const QString rules = environment.value(QStringLiteral("QT_LOGGING_RULES"));
        environment.insert(QStringLiteral("QT_LOGGING_RULES"),
                           rules.isEmpty() ? pageRules : rules + QLatin1Char(';') + pageRules);
        for (const QString& name : extra.keys()) {
            environment.insert(name, extra.value(name));
        }
        m_process.setProcessEnvironment(environment);
        // Signed in before, as the person running a scan would be; or a machine the program never ran on.
        m_userStored = start == Start::Fresh || signed_in_user::store(environment);
        m_process.setWorkingDirectory(workingDirectory);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.setChildProcessModifier([] { ::setpgid(0, 0); });
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, &m_process,
                         [this] { m_output += QString::fromUtf8(m_process.readAllStandardOutput()); });
        m_process.start(programPath, {});
    }

    ~ProgramRun() {
        if (m_group <= 0) {
            return;
        }
        ::kill(-m_group, SIGTERM);
        m_process.waitForFinished(10000);
        for (int i = 0; i < 50 && ::kill(-m_group, 0) == 0; ++i) {
            QTest::qWait(100);
        }
        if (::kill(-m_group, 0) == 0) {
            ::kill(-m_group, SIGKILL);
        }
    }

    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    bool started() {
        if (!m_userStored || !m_process.waitForStarted(30000)) {
            return false;
        }
        m_group = static_cast<pid_t>(m_process.processId());
        return true;
    }
    QProcess& process() { return m_process; }
    const QString& output() const { return m_output; }

private:
    QProcess m_process;
    QString m_output;
    pid_t m_group = 0;
    bool m_userStored = false;
};

// The image area of the Diagnose page before anything is chosen: the box of the amber dashes right of the
// menu and below the app bar with its amber avatar (the Scan button is grey until a scan can start).
QRect pickerArea(const QImage& screen) {
    QRect box;
    for (int y = windowGeometry.top() + 80; y <= windowGeometry.bottom(); ++y) {
        for (int x = windowGeometry.left() + 300; x <= windowGeometry.right(); ++x) {
            if (isAmber(screen.pixel(x, y))) {
                box |= QRect(x, y, 1, 1);
            }
        }
    }
    return box;
}

bool isPicker(const QRect& area) {
    return qAbs(area.width() - pickerSize.width()) <= 4 && qAbs(area.height() - pickerSize.height()) <= 4;
}

// The middle of the Scan button below the image area once it is amber (enabled), or nothing.
std::optional<QPoint> enabledScanButton(const QImage& screen, const QRect& picker) {
    for (int y = picker.bottom() + 8; y < picker.bottom() + 160; ++y) {
        int amber = 0;
        for (int x = picker.left(); x <= picker.right(); ++x) {
            amber += isAmber(screen.pixel(x, y)) ? 1 : 0;
        }
        if (amber > picker.width() * 8 / 10) {
            return QPoint(picker.center().x(), y + 12);
        }
    }
    return std::nullopt;
}

// The point of the progress ring at the given clock hour (12 at the top, clockwise), in the middle of
// its stroke.
QPoint ringPoint(const QRect& picker, int hour) {
    const double radius = (ringDiameter - ringWidth) / 2.0;
    const QPointF centre(picker.left() + pickerSize.width() / 2.0,
                         picker.top() + ringTop + ringDiameter / 2.0);
    const double angle = hour * M_PI / 6.0;
    return QPointF(centre.x() + radius * std::sin(angle), centre.y() - radius * std::cos(angle)).toPoint();
}

bool isAmberAround(const QImage& screen, const QPoint& at) {
    for (int dy = -2; dy <= 2; ++dy) {
        for (int dx = -2; dx <= 2; ++dx) {
            if (isAmber(screen.pixel(at.x() + dx, at.y() + dy))) {
                return true;
            }
        }
    }
    return false;
}

QString quotedNames(const QStringList& names) {
    QStringList quoted;
    for (const QString& name : names) {
        quoted.append(QLatin1Char('"') + name + QLatin1Char('"'));
    }
    return quoted.join(QLatin1Char(' '));
}

} // namespace

class TestRunnerScan : public QObject {
    Q_OBJECT

    QProcess m_xvfb;
    QString m_display;
    std::unique_ptr<XDisplay> m_x;

    // Waits for the window and the Diagnose page on it; returns the image area.
    QRect awaitDiagnosePage(ProgramRun& program) {
        const bool shown = QTest::qWaitFor(
            [&] {
                return m_x->findWindow(QStringLiteral("verdalis_kernvista")) != 0 &&
                       selectedMenuEntry(m_x->grabScreen(), windowGeometry.topLeft()) == 0;
            },
            30000);
        if (!shown) {
            qWarning().noquote() << "program output:" << program.output();
            return {};
        }
        QRect picker;
        if (!QTest::qWaitFor([&] { return isPicker(picker = pickerArea(m_x->grabScreen())); }, 10000)) {
            keepScreen(QStringLiteral("failed_diagnose_page"));
            qWarning() << "amber box right of the menu:" << picker;
        }
        return picker;
    }

    // What the screen showed when a step went wrong, for the one who reads the failure.
    void keepScreen(const QString& name) const {
        m_x->grabScreen().save(screenshotsDir + QLatin1Char('/') + name + QStringLiteral(".png"));
    }

    // Types the scan name and chooses the images in the file dialog, as text in its file name field.
    bool nameAndChoose(const QRect& picker, const QString& name, const QString& typedFiles) {
        // The name field sits just above the image area.
        m_x->click(QPoint(picker.center().x(), picker.top() - 26));
        m_x->typeText(name);
        m_x->click(picker.center());
        QString title;
        if (!QTest::qWaitFor(
                [&] {
                    for (const QString& shown : m_x->windowTitles()) {
                        if (shown != QStringLiteral("verdalis_kernvista")) {
                            title = shown;
                        }
                    }
                    return !title.isNull();
                },
                15000)) {
            qWarning() << "no file dialog; windows:" << m_x->windowTitles();
            return false;
        }
        // Without a window manager the keys go where the pointer is.
        m_x->movePointer(m_x->windowGeometry(m_x->findWindow(title)).center());
        QTest::qWait(300);
        m_x->typeText(typedFiles);
        m_x->pressKey(QStringLiteral("Return"));
        return QTest::qWaitFor([&] { return m_x->findWindow(title) == 0; }, 15000);
    }

    // Clicks Scan once the service is online (after one poll period) and the form is complete.
    bool startScan(const QRect& picker) {
        std::optional<QPoint> button;
        if (!QTest::qWaitFor(
                [&] { return (button = enabledScanButton(m_x->grabScreen(), picker)).has_value(); }, 45000)) {
            return false;
        }
        m_x->click(*button);
        return true;
    }

    // Waits until the History page shows the details of the named scan; returns its id, or -1.
    qint64 awaitScanDetails(ProgramRun& program, const QString& name, int timeoutMs) {
        const QRegularExpression shown(
            QStringLiteral("verdalis\\.pages\\.history: showing the details of scan "
                           "(\\d+) %1\\n")
                .arg(QRegularExpression::escape(name)));
        QRegularExpressionMatch match;
        const bool done = QTest::qWaitFor(
            [&] {
                match = shown.match(program.output());
                return match.hasMatch() &&
                       selectedMenuEntry(m_x->grabScreen(), windowGeometry.topLeft()) == 1;
            },
            timeoutMs);
        if (!done) {
            qWarning().noquote() << "program output:" << program.output();
            return -1;
        }
        return match.captured(1).toLongLong();
    }

    void closeAndExpectZero(ProgramRun& program) {
        m_x->closeWindow(m_x->findWindow(QStringLiteral("verdalis_kernvista")));
        QVERIFY(program.process().waitForFinished(30000));
        QCOMPARE(program.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.process().exitCode(), 0);
    }

private Q_SLOTS:
    void initTestCase() {
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
            QFAIL("Xvfb or xdotool is missing; scripts/setup.sh installs them");
        }
        const std::optional<QString> display = program_screen::startXvfb(m_xvfb);
        QVERIFY2(display, "Xvfb did not start");
        m_display = *display;
        m_x = std::make_unique<XDisplay>(m_display);
        QVERIFY2(m_x->isOpen(), qPrintable(m_display));
        QDir().mkpath(screenshotsDir);
    }

    void cleanupTestCase() {
        m_x.reset();
        m_xvfb.terminate();
        m_xvfb.waitForFinished(10000);
    }

    void scansWithTheServiceDouble() {
        const QString python = ai_double::python();
        QVERIFY2(!python.isEmpty(), "no python3 with Flask; scripts/setup.sh installs it");
        QTemporaryDir home;
        ai_double::Double service;
        QVERIFY(home.isValid() && service.isValid());

        // Three drone images with a position; each answer takes a while, so the run can be watched.
        const QStringList names{QStringLiteral("orchard_02_yellowing.jpg"),
                                QStringLiteral("orchard_03_lesions.jpg"),
                                QStringLiteral("orchard_04_mixed.jpg")};
        const QString images = home.filePath(QStringLiteral("images"));
        QVERIFY(QDir().mkpath(images));
        QSet<QString> annotated;
        for (const QString& name : names) {
            QVERIFY(QFile::copy(samplesDir + QLatin1Char('/') + name, images + QLatin1Char('/') + name));
            annotated.insert(
                sha1(fileBytes(images + QLatin1Char('/') + name) + "\n#annotated-by-ai-double\n"));
        }
        service.setScript(QJsonObject{
            {QStringLiteral("images"),
             QJsonObject{{names.at(0), ai_double::image({QStringLiteral("abiotic")}, 2500)},
                         {names.at(1), ai_double::image({QStringLiteral("disease")}, 2500)},
                         {names.at(2),
                          ai_double::image({QStringLiteral("abiotic"), QStringLiteral("insect")}, 2500)}}}});

        // The program's settings, where it takes the service's folder, address and interpreter from.
        const QString dataDir = home.filePath(QStringLiteral("store"));
        qputenv("VERDALIS_DATA_DIR", dataDir.toUtf8());
        LocalDbServices store;
        await(ai_double::pointSettingsAt(store, service, python));
        setup_done::record();

        // Started in the images' folder, where the file dialog opens.
        ProgramRun program(m_display, home.path(), images);
        QVERIFY(program.started());
        const QRect picker = awaitDiagnosePage(program);
        QVERIFY2(isPicker(picker), "no image area on the Diagnose page");
        QVERIFY(nameAndChoose(picker, QStringLiteral("North block"), quotedNames(names)));
        QVERIFY2(startScan(picker), "the Scan button was not enabled");

        // Once the first image is answered the ring shows a third: amber at twelve and three o'clock, not
        // yet at nine (a loaded machine may be one image further by the time of the picture).
        QVERIFY(
            QTest::qWaitFor([&] { return service.requests(QStringLiteral("diagnose")).size() >= 2; }, 20000));
        QImage screen;
        const bool ring = QTest::qWaitFor(
            [&] {
                screen = m_x->grabScreen();
                return isAmberAround(screen, ringPoint(picker, 0)) &&
                       isAmberAround(screen, ringPoint(picker, 3));
            },
            2000);
        screen.copy(windowGeometry).save(screenshotsDir + QStringLiteral("/diagnose_running.png"));
        QVERIFY2(ring, "no progress ring where the image area was");
        QVERIFY2(!isAmberAround(screen, ringPoint(picker, 9)), "the ring shows more than is done");
        QCOMPARE(selectedMenuEntry(screen, windowGeometry.topLeft()), 0);

        const qint64 shownId = awaitScanDetails(program, QStringLiteral("North block"), 30000);
        QVERIFY2(shownId > 0, "the History page did not open on the new scan");
        closeAndExpectZero(program);
        if (QTest::currentTestFailed()) {
            return;
        }

        QStringList posted;
        for (const QJsonObject& request : service.requests(QStringLiteral("diagnose"))) {
            posted.append(request.value(QLatin1String("imagePath")).toString());
        }
        QStringList expected;
        for (const QString& name : names) {
            expected.append(QDir(images).canonicalPath() + QLatin1Char('/') + name);
        }
        std::sort(posted.begin(), posted.end());
        QCOMPARE(posted, expected);

        const QJsonArray scans = storedScans(dataDir);
        QCOMPARE(scans.size(), 1);
        const QJsonObject scan = scans.at(0).toObject();
        QCOMPARE(scan.value(QLatin1String("id")).toInteger(), shownId);
        QCOMPARE(scan.value(QLatin1String("name")).toString(), QStringLiteral("North block"));
        QCOMPARE(scan.value(QLatin1String("conditions")).toInteger(), 4);
        QCOMPARE(scan.value(QLatin1String("abiotic")).toInteger(), 2);
        QCOMPARE(scan.value(QLatin1String("diseased")).toInteger(), 1);
        QCOMPARE(scan.value(QLatin1String("pest")).toInteger(), 1);
        QSet<QString> stored;
        for (const QJsonValue& image : scan.value(QLatin1String("images")).toArray()) {
            stored.insert(image[QLatin1String("sha1")].toString());
            QVERIFY(qAbs(image[QLatin1String("lat")].toDouble() - 5.656) < 0.002);
            QVERIFY(qAbs(image[QLatin1String("lon")].toDouble() + 0.158) < 0.002);
        }
        QCOMPARE(stored, annotated);
        // The double's annotated folders are gone once read.
        QVERIFY(service.outputFolders().isEmpty());
    }

    void scansWithTheReferenceService() {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        const QString dataDir = home.filePath(QStringLiteral("store"));
        // The program starts the service in its working directory, on a free port that the test gives
        // it through the aiServiceAddress setting (Flask's 5000 may be taken by another program).
        const quint16 port = ai_double::freePort();
        QVERIFY(writeSetting(dataDir, AIServiceSettings::addressKey,
                             QStringLiteral("http://127.0.0.1:%1/").arg(port)));
        // scripts/run.sh without its setup and build steps, which ctest must not run (they would build
        // every target, and install packages): Debian's Python first on PATH, the service's folder as
        // working directory.
        // The local stand-ins of the cloud, as the run command starts them, with an account registered.
        cloud_peers::AuthEmulator auth;
        cloud_peers::FirestoreEmulator firestore;
        QVERIFY2(auth.start(), qPrintable(auth.failure()));
        QVERIFY2(firestore.start(), qPrintable(firestore.failure()));
        qputenv("FIREBASE_AUTH_EMULATOR_HOST", auth.host().toUtf8());
        qputenv("FIRESTORE_EMULATOR_HOST", firestore.host().toUtf8());
        const FirebaseSettings cloud = FirebaseSettings::load();
        FirebaseAuthClient::initialize(cloud, std::make_shared<InMemoryTokenStore>());
        FirestoreClient::initialize(cloud, FirebaseAuthClient::instance());
        try {
            await(account_flows::registerAccount(QStringLiteral("Kwame Newcomer"),
                                                 QStringLiteral("kwame@example.com"),
                                                 QStringLiteral("grove-pass-1")));
        } catch (const std::exception& error) {
            QFAIL(error.what());
        }

        QProcessEnvironment run;
        run.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:") + qEnvironmentVariable("PATH"));
        run.insert(QStringLiteral("FIREBASE_AUTH_EMULATOR_HOST"), auth.host());
        run.insert(QStringLiteral("FIRESTORE_EMULATOR_HOST"), firestore.host());
        qunsetenv("VERDALIS_AI_DOUBLE_SCRIPT");
        ProgramRun program(m_display, home.path(), QStringLiteral(VERDALIS_SOURCE_DIR "/ai-service"), run,
                           ProgramRun::Start::Fresh);
        QVERIFY(program.started());
        // A fresh machine: the consent screen, "Continue", and the setup finds Debian's Python with the
        // service's requirements.
        QVERIFY2(QTest::qWaitFor(
                     [&] { return program.output().contains(QStringLiteral("showing the consent screen")); },
                     30000),
                 qPrintable(program.output()));
        QList<QPoint> buttons;
        QVERIFY(QTest::qWaitFor(
            [&] {
                buttons = program_screen::amberButtons(
                    m_x->grabScreen(), program_screen::consentPanel(windowGeometry.topLeft()));
                return buttons.size() == 2;
            },
            10000));
        m_x->click(buttons.at(1));
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         return program.output().contains(
                             QStringLiteral("showing 100.0% All Python libs are already installed."));
                     },
                     60000),
                 qPrintable(program.output()));
        // Setup done, the sign-in screen: the address, Tab, the password, Enter.
        QVERIFY2(
            QTest::qWaitFor(
                [&] { return program.output().contains(QStringLiteral("showing the sign-in page")); }, 60000),
            qPrintable(program.output()));
        QTest::qWait(500);
        m_x->typeText(QStringLiteral("kwame@example.com"));
        m_x->pressKey(QStringLiteral("Tab"));
        m_x->typeText(QStringLiteral("grove-pass-1"));
        m_x->pressKey(QStringLiteral("Return"));
        const QRect picker = awaitDiagnosePage(program);
        QVERIFY2(isPicker(picker), "no image area on the Diagnose page");

        QStringList samples;
        for (const QString& name :
             QDir(samplesDir).entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name)) {
            samples.append(samplesDir + QLatin1Char('/') + name);
        }
        QCOMPARE(samples.size(), 5);
        QVERIFY(nameAndChoose(picker, QStringLiteral("Reference orchard"), quotedNames(samples)));
        QVERIFY2(startScan(picker), "the Scan button was not enabled");
        const qint64 shownId = awaitScanDetails(program, QStringLiteral("Reference orchard"), 45000);
        QVERIFY2(shownId > 0, "the History page did not open on the new scan");
        QTest::qWait(1500); // the page's fade-in, the cards and the map's first paint
        m_x->grabScreen().copy(windowGeometry).save(screenshotsDir + QStringLiteral("/reference_scan.png"));
        QVERIFY2(program.output().contains(QStringLiteral("server is online")), qPrintable(program.output()));
        closeAndExpectZero(program);
        if (QTest::currentTestFailed()) {
            return;
        }

        // The healthy orchard and the bare ground show nothing and are dropped; the baseline detector finds
        // yellowing and lesions, never insects.
        const QJsonArray scans = storedScans(dataDir);
        QCOMPARE(scans.size(), 1);
        const QJsonObject scan = scans.at(0).toObject();
        QCOMPARE(scan.value(QLatin1String("id")).toInteger(), shownId);
        QCOMPARE(scan.value(QLatin1String("name")).toString(), QStringLiteral("Reference orchard"));
        QCOMPARE(scan.value(QLatin1String("images")).toArray().size(), 3);
        QCOMPARE(scan.value(QLatin1String("conditions")).toInteger(), 8);
        QCOMPARE(scan.value(QLatin1String("abiotic")).toInteger(), 3);
        QCOMPARE(scan.value(QLatin1String("diseased")).toInteger(), 5);
        QCOMPARE(scan.value(QLatin1String("pest")).toInteger(), 0);
        for (const QJsonValue& image : scan.value(QLatin1String("images")).toArray()) {
            QVERIFY(qAbs(image[QLatin1String("lat")].toDouble() - 5.656) < 0.002);
        }
    }
};

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc == 2 && qstrcmp(argv[1], "--scans") == 0) {
        return printScans();
    }
    if (argc == 4 && qstrcmp(argv[1], "--setting") == 0) {
        return storeSetting(QString::fromUtf8(argv[2]), QString::fromUtf8(argv[3]));
    }
    TestRunnerScan test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_runner_scan.moc"
