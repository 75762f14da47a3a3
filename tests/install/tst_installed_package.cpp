// The Debian package as a user gets it. The package_deb fixture makes it with CPack; this test unpacks
// it with `dpkg -x` into a throwaway root, never `dpkg -i`, and runs it from there with the system
// libraries that its Depends names: each named package is checked to be installed on this machine, and
// the programs carry no search path of their own. A fresh account (its own HOME, nothing else set) then
// scans the installed samples with `verdalis` and the installed reference service, lists them, and opens
// the window offscreen by its menu entry's Exec line until the service is online.
#include "peers/SignedInUser.h"
#include "services/AIServiceSettings.h"
#include "services/LocalDbServices.h"
#include "support/AiServiceDouble.h"
#include "support/Await.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

using support::await;

namespace {

const QString packageFolder = QStringLiteral(VERDALIS_BINARY_DIR "/package");
const QString packageName = QStringLiteral("verdalis-kernvista");

struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

Run run(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment = {},
        const QString& folder = {}, int limitMs = 120000) {
    QProcess process;
    if (!environment.isEmpty()) {
        process.setProcessEnvironment(environment);
    }
    process.setWorkingDirectory(folder);
    process.start(program, arguments);
    Run result;
    if (!process.waitForFinished(limitMs) || process.exitStatus() != QProcess::NormalExit) {
        process.kill();
        process.waitForFinished();
        result.err = process.readAllStandardError();
        return result;
    }
    result.exitCode = process.exitCode();
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

bool isInstalledHere(const QString& package) {
    const Run query =
        run(QStringLiteral("dpkg-query"), {QStringLiteral("-W"), QStringLiteral("-f=${Status}"), package});
    return query.exitCode == 0 && query.out.contains("install ok installed");
}

// Every file and link under a folder with its size and time, to see that nothing changed there.
QStringList snapshot(const QString& folder) {
    QStringList entries;
    for (QDirIterator it(folder, QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
         it.hasNext();) {
        const QFileInfo info(it.next());
        entries.append(QStringLiteral("%1 %2 %3")
                           .arg(info.filePath())
                           .arg(info.isDir() ? 0 : info.size())
                           .arg(info.lastModified().toMSecsSinceEpoch()));
    }
    entries.sort();
    return entries;
}

} // namespace

class TestInstalledPackage : public QObject {
    Q_OBJECT

    QString m_deb;
    QTemporaryDir m_root;
    QTemporaryDir m_account;
    QTemporaryDir m_temp;
    QTemporaryDir m_work;
    quint16 m_port = 0;
    bool m_installedBefore = false;
    QStringList m_rootBefore;

    QString root(const QString& path) const { return m_root.filePath(path); }
    QUrl address() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(m_port)); }

    // A new account's environment: its home, its temporary folder, the package's bin/ first on PATH,
    // and none of the test run's own settings.
    QProcessEnvironment userEnvironment() const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const QString& name : environment.keys()) {
            if (name.startsWith(QLatin1String("VERDALIS_")) || name.startsWith(QLatin1String("XDG_")) ||
                name.startsWith(QLatin1String("QT_")) || name.startsWith(QLatin1String("PYTHON")) ||
                name.startsWith(QLatin1String("FLASK_"))) {
                environment.remove(name);
            }
        }
        environment.insert(QStringLiteral("HOME"), m_account.path());
        environment.insert(QStringLiteral("TMPDIR"), m_temp.path());
        environment.insert(QStringLiteral("PATH"),
                           root(QStringLiteral("usr/bin")) + QStringLiteral(":/usr/bin:/bin"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        return environment;
    }

    QStringList samples() const {
        QStringList paths;
        const QDir folder(root(QStringLiteral("usr/share/verdalis-kernvista/samples")));
        for (const QString& name : folder.entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name)) {
            paths.append(folder.filePath(name));
        }
        return paths;
    }

    // Starts the menu entry's Exec line as a desktop does, its program found on the account's PATH; the
    // guard kills what is still running at the end of the case.
    auto startFromTheMenuEntry(QProcess& window, const QProcessEnvironment& environment, QByteArray& output) {
        QFile entry(root(QStringLiteral("usr/share/applications/verdalis-kernvista.desktop")));
        QStringList exec;
        if (entry.open(QIODevice::ReadOnly | QIODevice::Text)) {
            for (const QString& line : QString::fromUtf8(entry.readAll()).split(QLatin1Char('\n'))) {
                if (line.startsWith(QLatin1String("Exec="))) {
                    exec = line.mid(5).split(QLatin1Char(' '), Qt::SkipEmptyParts);
                }
            }
        }
        const QString program =
            exec.isEmpty()
                ? QString()
                : QStandardPaths::findExecutable(
                      exec.first(), environment.value(QStringLiteral("PATH")).split(QLatin1Char(':')));
        if (!program.startsWith(m_root.path())) {
            qWarning().noquote() << "the menu entry's command is not the package's:" << exec << program;
        } else {
            window.setProcessEnvironment(environment);
            window.setWorkingDirectory(m_work.path());
            window.setProcessChannelMode(QProcess::MergedChannels);
            connect(&window, &QProcess::readyReadStandardOutput, &window,
                    [&] { output += window.readAllStandardOutput(); });
            window.start(program, exec.mid(1));
            window.waitForStarted();
        }
        return qScopeGuard([&window] {
            if (window.state() != QProcess::NotRunning) {
                window.kill();
                window.waitForFinished(10000);
            }
        });
    }

    // A stop request ends the program as its window closing does.
    static void endWithZero(QProcess& window) {
        ::kill(static_cast<pid_t>(window.processId()), SIGTERM);
        QVERIFY(window.waitForFinished(30000));
        QCOMPARE(window.exitStatus(), QProcess::NormalExit);
        QCOMPARE(window.exitCode(), 0);
    }

    Run verdalis(const QStringList& arguments) {
        // Found on the account's PATH, as a shell would.
        const QProcessEnvironment environment = userEnvironment();
        const QString program = QStandardPaths::findExecutable(
            QStringLiteral("verdalis"), environment.value(QStringLiteral("PATH")).split(QLatin1Char(':')));
        return run(program, arguments, environment, m_work.path());
    }

private Q_SLOTS:
    void initTestCase() {
        const QStringList debs =
            QDir(packageFolder).entryList({packageName + QStringLiteral("_*.deb")}, QDir::Files, QDir::Time);
        QVERIFY2(!debs.isEmpty(), "no package: the package_deb test makes it with cpack");
        m_deb = QDir(packageFolder).filePath(debs.first());
        QVERIFY(m_root.isValid() && m_account.isValid() && m_temp.isValid() && m_work.isValid());
        m_installedBefore = isInstalledHere(packageName);

        const Run unpack = run(QStringLiteral("dpkg"), {QStringLiteral("-x"), m_deb, m_root.path()});
        QVERIFY2(unpack.exitCode == 0, unpack.err.constData());
        m_rootBefore = snapshot(m_root.path());

        // The account's store, where the program looks for it (Documents in its home): the service on a
        // free port instead of 5000, which another program may hold. Nothing else is set.
        m_port = ai_double::freePort();
        qputenv("VERDALIS_DATA_DIR", QDir(m_account.path()).filePath(QStringLiteral("Documents")).toUtf8());
        LocalDbServices store;
        await(store.addSetting(
            Settings{std::nullopt, QString(AIServiceSettings::addressKey), address().toString()}));
    }

    void cleanupTestCase() {
        if (!m_installedBefore) {
            QVERIFY2(!isInstalledHere(packageName), "the package was left installed on this machine");
        }
    }

    void declaresTheLibrariesAndTheService_data() {
        QTest::addColumn<QString>("name");
        for (const char* name :
             {"libqt6core6", "libqt6gui6", "libqt6widgets6", "libqt6network6", "libqt6svg6",
              "libqt6concurrent6", "libqcoro6core0", "libqcoro6network0", "libexiv2-27", "libyaml-cpp0.7",
              "libsodium23", "libsqlite3-0", "python3", "python3-flask", "python3-numpy", "python3-opencv"}) {
            QTest::newRow(name) << QString::fromLatin1(name);
        }
    }

    void declaresTheLibrariesAndTheService() {
        QFETCH(QString, name);
        const Run depends =
            run(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), m_deb, QStringLiteral("Depends")});
        QCOMPARE(depends.exitCode, 0);
        QStringList names;
        for (const QString& entry :
             QString::fromUtf8(depends.out).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            names.append(entry.trimmed().section(QLatin1Char(' '), 0, 0));
        }
        QVERIFY2(names.contains(name), qPrintable(names.join(QLatin1String(", "))));
        // The throwaway root runs on this machine's copy of what the package declares.
        QVERIFY2(isInstalledHere(name), qPrintable(name + QStringLiteral(" is not installed here")));
    }

    void runsOnTheSystemLibrariesAlone_data() {
        QTest::addColumn<QString>("file");
        QTest::newRow("window") << QStringLiteral("usr/lib/verdalis-kernvista/verdalis_kernvista");
        QTest::newRow("module") << QStringLiteral("usr/lib/verdalis-kernvista/data/app.so");
        QTest::newRow("command line") << QStringLiteral("usr/lib/verdalis-kernvista/verdalis");
    }

    void runsOnTheSystemLibrariesAlone() {
        QFETCH(QString, file);
        const Run dynamic = run(QStringLiteral("readelf"), {QStringLiteral("-d"), root(file)});
        QCOMPARE(dynamic.exitCode, 0);
        QVERIFY2(!dynamic.out.contains("RPATH") && !dynamic.out.contains("RUNPATH"), dynamic.out.constData());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("LD_LIBRARY_PATH"));
        const Run libraries = run(QStringLiteral("ldd"), {root(file)}, environment);
        QCOMPARE(libraries.exitCode, 0);
        QVERIFY2(!libraries.out.contains("not found"), libraries.out.constData());
        QVERIFY2(!libraries.out.contains(VERDALIS_BINARY_DIR), libraries.out.constData());
    }

    void laysOutWhatAUserNeeds_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("present");
        QTest::newRow("verdalis on PATH") << QStringLiteral("usr/bin/verdalis") << true;
        QTest::newRow("window on PATH") << QStringLiteral("usr/bin/verdalis-kernvista") << true;
        QTest::newRow("menu entry") << QStringLiteral("usr/share/applications/verdalis-kernvista.desktop")
                                    << true;
        for (const int size : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
            const QString icon =
                QStringLiteral("usr/share/icons/hicolor/%1x%1/apps/verdalis-kernvista.png").arg(size);
            QTest::newRow(qPrintable(icon)) << icon << true;
        }
        QTest::newRow("copyright") << QStringLiteral("usr/share/doc/verdalis-kernvista/copyright") << true;
        QTest::newRow("service entry")
            << QStringLiteral("usr/share/verdalis-kernvista/ai-service/app.py") << true;
        QTest::newRow("service package")
            << QStringLiteral("usr/share/verdalis-kernvista/ai-service/aiservice/server.py") << true;
        QTest::newRow("setup's names")
            << QStringLiteral("usr/share/verdalis-kernvista/ai-service/requirements.txt") << true;
        QTest::newRow("assets") << QStringLiteral("usr/share/verdalis-kernvista/assets/app_manifest.yaml")
                                << true;
        QTest::newRow("service tests")
            << QStringLiteral("usr/share/verdalis-kernvista/ai-service/tests") << false;
        QTest::newRow("development requirements")
            << QStringLiteral("usr/share/verdalis-kernvista/ai-service/requirements-dev.txt") << false;
        QTest::newRow("sample maker")
            << QStringLiteral("usr/share/verdalis-kernvista/samples/make_samples.py") << false;
    }

    void laysOutWhatAUserNeeds() {
        QFETCH(QString, path);
        QFETCH(bool, present);
        QCOMPARE(QFileInfo::exists(root(path)), present);
        if (present && path.startsWith(QLatin1String("usr/bin/"))) {
            QVERIFY(QFileInfo(root(path)).isSymLink());
            QVERIFY(QFileInfo(QFileInfo(root(path)).canonicalFilePath()).isExecutable());
            QVERIFY(
                QFileInfo(root(path)).canonicalFilePath().startsWith(QDir(m_root.path()).canonicalPath()));
        }
    }

    void lintianFindsNoError() {
        if (QStandardPaths::findExecutable(QStringLiteral("lintian")).isEmpty()) {
            QFAIL("lintian is missing; scripts/setup.sh installs it");
        }
        const Run lint = run(QStringLiteral("lintian"), {m_deb});
        // lintian fails on errors only; its warnings and notes are shown.
        QVERIFY2(lint.exitCode == 0, QByteArray(lint.out + lint.err).constData());
        QVERIFY2(!lint.out.contains("\nE: ") && !lint.out.startsWith("E: "), lint.out.constData());
        if (!lint.out.isEmpty()) {
            qInfo().noquote() << QString::fromUtf8(lint.out);
        }
    }

    // A scan as a user would run it, from a folder of theirs: the command finds the installed service
    // itself, and nothing is written into the installed files or where it was started.
    void scansAndListsWithTheInstalledService() {
        QStringList arguments{QStringLiteral("scan"), QStringLiteral("--name"),
                              QStringLiteral("North block")};
        arguments.append(samples());
        QCOMPARE(arguments.size(), 8);
        const Run scan = verdalis(arguments);
        QVERIFY2(scan.exitCode == 0, scan.err.constData());
        // The summary line, then the stored scan.
        const QList<QByteArray> printed = scan.out.trimmed().split('\n');
        QCOMPARE(printed.size(), 2);
        const QJsonObject stored = QJsonDocument::fromJson(printed.last()).object();
        QCOMPARE(stored.value(QLatin1String("scanName")).toString(), QStringLiteral("North block"));
        QVERIFY2(stored.value(QLatin1String("totalConditions")).toInt() > 0, scan.out.constData());
        QCOMPARE(stored.value(QLatin1String("checked")).toArray().size(), 2); // the baseline sees no insects

        const Run list = verdalis({QStringLiteral("list")});
        QVERIFY2(list.exitCode == 0, list.err.constData());
        const QList<QByteArray> lines = list.out.trimmed().split('\n');
        QCOMPARE(lines.size(), 1);
        QCOMPARE(QJsonDocument::fromJson(lines.first()).object().value(QLatin1String("id")),
                 stored.value(QLatin1String("id")));

        QVERIFY(QTest::qWaitFor([this] { return ai_double::portIsFree(m_port); }, 10000));
        QCOMPARE(snapshot(m_root.path()), m_rootBefore);
        QVERIFY(QDir(m_work.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
        // The service's annotated copies went to the account's temporary folder.
        QVERIFY(QFileInfo::exists(QDir(m_temp.path()).filePath(QStringLiteral("verdalis-ai-service"))));
    }

    // The start on an account that never ran the program: the consent screen of the first-run setup,
    // with the installed assets, and nothing written but the account's own folders.
    void firstStartOnANewAccountAsksForConsent() {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        QProcessEnvironment environment = userEnvironment();
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("QT_LOGGING_RULES"),
                           QStringLiteral("verdalis.pages.setup.info=true"));
        QByteArray output;
        QProcess window;
        const auto end = startFromTheMenuEntry(window, environment, output);
        QVERIFY2(QTest::qWaitFor([&] { return output.contains("showing the consent screen"); }, 30000),
                 output.constData());
        endWithZero(window);
        QCOMPARE(snapshot(m_root.path()), m_rootBefore);
        QVERIFY(QDir(m_work.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
        // The setup's first record is in the new account's store.
        QVERIFY(QFileInfo::exists(QDir(home.path()).filePath(QStringLiteral("Documents"))));
    }

    // The menu entry's command, run as a desktop would: the window comes up offscreen, starts the
    // installed service and shows it online ("server is online" is its console line for that moment).
    void windowFromTheMenuEntryReachesTheService() {
        const QProcessEnvironment environment = userEnvironment();
        QVERIFY(signed_in_user::store(environment));
        QByteArray output;
        QProcess window;
        const auto end = startFromTheMenuEntry(window, environment, output);
        QVERIFY2(QTest::qWaitFor([&] { return output.contains("server is online"); }, 60000),
                 output.constData());
        endWithZero(window);
        QVERIFY2(QTest::qWaitFor([this] { return ai_double::portIsFree(m_port); }, 10000),
                 "the installed service outlived the window");
        QCOMPARE(snapshot(m_root.path()), m_rootBefore);
        QVERIFY(QDir(m_work.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    }
};

QTEST_GUILESS_MAIN(TestInstalledPackage)
#include "tst_installed_package.moc"
