// The first-run setup against fake interpreters and a fake installer, and once against this machine's
// own Python. Each case runs the setup in a child process of this program (`--case SPEC`), with a store
// of its own, since a process opens one database only; the child prints what the setup did.
#include "Controllers/SetupInterpreter.h"
#include "Controllers/SetupLibraries.h"
#include "Controllers/SetupProcess.h"
#include "entities/SettingsKeys.h"
#include "peers/fake_python/FakePython.h"
#include "services/AIServiceSettings.h"
#include "services/LocalDbServices.h"
#include "services/ObjectStore.h"
#include "support/Await.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <sys/stat.h>

using support::await;

namespace {

// Puts a list into the form the JSON specs need, both for runCase and for the fakes.
QJsonArray strings(const QStringList& list) {
    return QJsonArray::fromStringList(list);
}

// Reads a JSON array back as text. A missing key or a value that is no array gives an empty list,
// so an absent "distribution" or an absent report entry reads as nothing rather than failing.
QStringList stringList(const QJsonValue& value) {
    QStringList list;
    for (const QJsonValue& item : value.toArray()) {
        list.append(item.toString());
    }
    return list;
}

// Reads all the records under one key, where getSettingByKey hands back at most one. The tests
// compare the whole list, so a duplicate record left by the setup shows up as a second value
// instead of staying hidden behind the first.
QList<Settings> recorded(LocalDbServices& store, const QString& key) {
    std::shared_ptr<ObjectStore> db = await(store.openDB());
    return await(
        db->read([key](StoreSession& session) { return session.findAll<Settings>(keyEqualTo(key)); }));
}

// The child: runs the setup (or only its check) as the spec says and prints what happened as JSON.
int runCase(const QByteArray& specText) {
    // Text that does not parse gives an empty object, and then each value below falls back to its
    // default: system Other, no seeds, and the full setup instead of the check.
    const QJsonObject spec = QJsonDocument::fromJson(specText).object();
    fake_python::Platform platform;
    const QString system = spec.value(QLatin1String("system")).toString();
    // Only the exact names "windows" and "macos" select those systems; "other", a misspelling or
    // no entry at all ends as Other.
    platform.systemValue = system == QLatin1String("windows") ? SetupPlatform::System::Windows
                           : system == QLatin1String("macos") ? SetupPlatform::System::MacOS
                                                              : SetupPlatform::System::Other;
    platform.documents = spec.value(QLatin1String("documents")).toString();
    platform.installer = spec.value(QLatin1String("installer")).toString();
    platform.distribution = stringList(spec.value(QLatin1String("distribution")));
    // The setup gets a pointer to a local object, so the fake has to live until the run is over,
    // which it does by being declared at the top of runCase. With "realPlatform" set a null goes
    // in instead, and the three values filled in above play no part.
    SetupPlatform::setInstance(spec.value(QLatin1String("realPlatform")).toBool() ? nullptr : &platform);

    LocalDbServices store;
    // Seeds are written one after the other, each awaited, before any setup code looks at the
    // store. Each seed is a pair as seedOf builds it: entry 0 is the key, entry 1 the value.
    for (const QJsonValue& seed : spec.value(QLatin1String("seed")).toArray()) {
        await(store.addSetting(Settings{std::nullopt, seed[0].toString(), seed[1].toString()}));
    }
    QJsonObject report;
    // The "check" mode asks only whether setup is needed and starts no SetupProcess. Its report
    // therefore has "needed" and the two settings at the end, but no steps, status or children.
    if (spec.value(QLatin1String("mode")).toString() == QLatin1String("check")) {
        report.insert(QStringLiteral("needed"), await(SetupProcess::isSetupNeeded(store)));
    } else {
        // As the sign-in screen does before it opens the setup.
        await(SetupProcess::isSetupNeeded(store));
        SetupProcess process;
        // The list starts with 0 because the handler below hears only of changes: the step the
        // process starts in would otherwise be absent. The expected lists in the tests begin with
        // 0 for the same reason.
        QJsonArray steps{0};
        QJsonArray statuses;
        QJsonArray children;
        bool restart = false;
        bool completed = false;
        bool stopped = false;
        bool percentsRight = true;
        // Several signals within one step add one entry only: steps 1, 1, 2 after the initial 0
        // are recorded as 0, 1, 2. A step that is skipped or run backwards still shows in the
        // list.
        QObject::connect(&process, &SetupProcess::changed, [&] {
            if (steps.last().toInt() != process.step()) {
                steps.append(process.step());
            }
            // Keeps a status only when it differs from the one before. Texts that show briefly,
            // such as a line of pip output, stay in the list after the final status has replaced
            // them.
            if (statuses.isEmpty() || statuses.last().toString() != process.status()) {
                statuses.append(process.status());
            }
            // Each step is worth a quarter, so step 3 must read "75.0%". One mismatch turns the
            // flag false for good, since later correct texts are joined to it with "and".
            percentsRight = percentsRight && process.percentText() ==
                                                 QString::number(process.step() * 25) + QStringLiteral(".0%");
        });
        QObject::connect(&process, &SetupProcess::childStarted,
                         [&](const QString& program, const QStringList& args) {
                             // The program goes first, then its arguments. Readers of "children"
                             // therefore find the arguments from index 1, unlike the call lists of
                             // the fakes, which hold the arguments alone.
                             children.append(strings(QStringList{program} + args));
                         });
        QObject::connect(&process, &SetupProcess::restartRequested, [&] { restart = true; });
        QObject::connect(&process, &SetupProcess::setupCompleted, [&] { completed = true; });
        QObject::connect(&process, &SetupProcess::stopped, [&] { stopped = true; });
        // Started only after the connections are made, so that signals sent straight from start()
        // are caught as well.
        process.start();
        (void)QTest::qWaitFor([&] { return stopped; }, 240000);
        // Completion is not awaited by the flow: a read queued after its write ends after it.
        await(store.getSettingByKey(QString(SettingsKeys::setUpComplete)));
        // Gives the event loop a short time to deliver what is still queued, such as the
        // completion signal, before the flags are copied into the report.
        QTest::qWait(50);
        report.insert(QStringLiteral("steps"), steps);
        report.insert(QStringLiteral("statuses"), statuses);
        report.insert(QStringLiteral("status"), process.status());
        report.insert(QStringLiteral("percent"), process.percentText());
        report.insert(QStringLiteral("percentsRight"), percentsRight);
        report.insert(QStringLiteral("children"), children);
        report.insert(QStringLiteral("restart"), restart);
        report.insert(QStringLiteral("completed"), completed);
        report.insert(QStringLiteral("stopped"), stopped);
    }
    // Both modes report these two settings, each in two forms: the list of all values stored under
    // the key, and under the key with "Found" appended the one value a lookup by key gives.
    for (const QString& key : {QString(SettingsKeys::setUpComplete), QString(SettingsKeys::pythonCommand)}) {
        QStringList values;
        for (const Settings& setting : recorded(store, key)) {
            values.append(setting.value);
        }
        report.insert(key, strings(values));
        const std::optional<Settings> first = await(store.getSettingByKey(key));
        // A missing record and a record with empty text both read as empty here. The list inserted
        // above tells them apart: no entry against one empty entry.
        report.insert(key + QStringLiteral("Found"), first ? first->value : QString());
    }
    // The parent parses the whole of standard output as a single JSON document, so nothing else
    // may be printed there in a child run. Console messages belong on standard error.
    std::fputs(QJsonDocument(report).toJson(QJsonDocument::Compact).constData(), stdout);
    return 0;
}

// Taken from the program's own list, so the cases follow it when it changes. The order counts too,
// because the recorded pip calls are compared with it entry by entry.
const QStringList twelve = SetupLibraries::requiredLibraries();
// The names in the order of the requirements file that systemPython writes. The reference
// service's own requirements are held against the same list in the last case, so a library added
// there has to be added here.
const QStringList serviceRequirements{QStringLiteral("flask"), QStringLiteral("numpy"),
                                      QStringLiteral("opencv-python-headless")};
// The text with which pip refuses to install into a Python the system manages. Cases hand it to a
// fake as its standard error to send the setup towards a virtual environment.
const QString externallyManaged = QStringLiteral(
    "error: externally-managed-environment\n\nx This environment is externally managed\nhint: See PEP 668");

// Settings records to store before the case, in order.
QJsonArray seedOf(const QList<std::pair<QString, QString>>& records) {
    // Each record becomes a two-element array, which keeps the order and allows the same key
    // twice; a JSON object would do neither.
    QJsonArray seed;
    for (const auto& [key, value] : records) {
        QJsonArray record;
        record.append(key);
        record.append(value);
        seed.append(record);
    }
    return seed;
}

// Describes a fake by what it prints for its version and on which stream. Python 2 wrote its
// version to standard error, which the "stderr" form imitates.
QJsonObject version(const QString& text, const QString& stream = QStringLiteral("stdout")) {
    return {{QStringLiteral("version"), text}, {QStringLiteral("versionStream"), stream}};
}

// Takes the object by value and changes the copy, so a shared base such as `debian` or `failing`
// stays as it was for the following rows, and calls can be nested to change several entries.
QJsonObject with(QJsonObject object, const QString& key, const QJsonValue& value) {
    object.insert(key, value);
    return object;
}

// One case's folder: a bin folder that is the whole PATH of the setup, a Documents folder, a service
// folder, and the store.
class CaseFolder {
public:
    // The X's are replaced to give a unique name, so cases do not meet in one folder. Only bin and
    // service are created here; a constructor cannot report failure, which is why each test asks
    // isValid() first.
    CaseFolder() : m_dir(QDir::tempPath() + QStringLiteral("/setup-case-XXXXXX")) {
        QDir().mkpath(bin());
        QDir().mkpath(service());
    }
    bool isValid() const { return m_dir.isValid(); }
    QString path(const QString& name) const { return m_dir.filePath(name); }
    QString bin() const { return path(QStringLiteral("bin")); }
    QString service() const { return path(QStringLiteral("service")); }
    QString documents() const { return path(QStringLiteral("Documents")); }
    QString store() const { return path(QStringLiteral("store")); }
    // The backslashes follow the Windows form of the path. On a POSIX file system they are
    // ordinary characters, so this is one file called "Documents\Python310\python.exe" directly in
    // the case folder, and no Documents folder has to exist for it.
    QString runtime() const { return documents() + QStringLiteral("\\Python310\\python.exe"); }
    QString installer() const { return path(QStringLiteral("python-installer.exe")); }
    QString command(const QString& name) const { return bin() + QLatin1Char('/') + name; }

    // Runs the case in a child of this program with `pathValue` as its whole PATH.
    QJsonObject run(QJsonObject spec, const QString& pathValue = {}) const {
        // These two entries replace whatever the spec had, so a case cannot point the setup
        // outside its own folder through them.
        spec.insert(QStringLiteral("documents"), documents());
        spec.insert(QStringLiteral("installer"), installer());
        // A case that says nothing about the distribution runs as Debian, which is why the advice
        // expected in systemPython speaks of apt.
        if (!spec.contains(QLatin1String("distribution"))) {
            spec.insert(QStringLiteral("distribution"), QJsonArray{QStringLiteral("debian")});
        }
        QJsonArray seed = spec.value(QLatin1String("seed")).toArray();
        // Looks for a service folder among the case's own seeds. Without this test a case that
        // names another service, as the one for the reference service does, would get two records
        // under the same key.
        const bool folderGiven = std::any_of(seed.cbegin(), seed.cend(), [](const QJsonValue& entry) {
            return entry[0].toString() == AIServiceSettings::folderKey;
        });
        if (!folderGiven) {
            // The folder record goes in front and the case's seeds follow in their given order.
            QJsonArray withFolder = seedOf({{QString(AIServiceSettings::folderKey), service()}});
            for (const QJsonValue& record : std::as_const(seed)) {
                withFolder.append(record);
            }
            seed = withFolder;
        }
        spec.insert(QStringLiteral("seed"), seed);
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // PATH is replaced, not extended. With the bin folder alone in it, "python" and "python3"
        // can be found only where a case installed a fake, and a case without one really has no
        // Python to find.
        environment.insert(QStringLiteral("PATH"), pathValue.isEmpty() ? bin() : pathValue);
        // Puts the child's store into the case folder, so runs share no settings. The virtual
        // environment the setup creates lands below the same folder, as "python-env".
        environment.insert(QStringLiteral("VERDALIS_DATA_DIR"), store());
        child.setProcessEnvironment(environment);
        // The child starts in the service folder instead of inheriting the directory from which
        // the tests were launched.
        child.setWorkingDirectory(service());
        // Starts this same executable again; main() sees "--case" and goes to runCase instead of
        // the test runner. The spec travels as one compact JSON argument, so no shell quoting is
        // involved.
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--case"),
                     QString::fromUtf8(QJsonDocument(spec).toJson(QJsonDocument::Compact))});
        // The limit is 40 seconds above the 240 the child itself waits for the setup. A setup that
        // hangs is thus normally reported by the child with "stopped" false. A child that fails to
        // start, runs over the limit or exits with another code gives an empty report, which the
        // callers test for.
        if (!child.waitForFinished(280000) || child.exitCode() != 0) {
            qWarning().noquote() << "the case failed:" << child.readAllStandardError();
            return {};
        }
        const QByteArray err = child.readAllStandardError();
        // Messages on standard error are shown in the test log but do not fail the case.
        if (!err.trimmed().isEmpty()) {
            qInfo().noquote() << "console:" << err.trimmed();
        }
        // Output that is not a JSON object also comes back empty and so counts as a failed run for
        // the caller.
        return QJsonDocument::fromJson(child.readAllStandardOutput()).object();
    }

private:
    // Deletes the folder with all its contents when the CaseFolder goes out of scope, so fakes,
    // call logs and store must be read before that.
    QTemporaryDir m_dir;
};

QList<int> intList(const QJsonValue& value) {
    QList<int> list;
    for (const QJsonValue& item : value.toArray()) {
        list.append(item.toInt());
    }
    return list;
}

// Picks the library names out of the recorded calls: "-m pip show numpy" gives "numpy", and calls
// of any other kind are passed over. Order and repeats are kept, so comparing with an expected
// list also proves that each library was asked for once and in turn.
QStringList pipShows(const QList<QStringList>& calls) {
    QStringList names;
    for (const QStringList& call : calls) {
        if (call.mid(0, 3) ==
            QStringList{QStringLiteral("-m"), QStringLiteral("pip"), QStringLiteral("show")}) {
            // Takes the one name after "show". A call without a name would add an empty text and
            // so fail the comparison instead of being overlooked.
            names.append(call.value(3));
        }
    }
    return names;
}

// Gives, for each install call, everything after "install". One inner list per call lets a test
// tell one install of three libraries from three installs of one, and an unexpected option would
// show up as well.
QList<QStringList> pipInstalls(const QList<QStringList>& calls) {
    QList<QStringList> installs;
    for (const QStringList& call : calls) {
        if (call.mid(0, 3) ==
            QStringList{QStringLiteral("-m"), QStringLiteral("pip"), QStringLiteral("install")}) {
            installs.append(call.mid(3));
        }
    }
    return installs;
}

} // namespace

// Slots ending in _data fill the table for the slot of the same name, which then runs once per
// row. The version rules, the requirement names and the interpreter reports are tested directly in
// this process; the other cases go through CaseFolder::run and judge the child's report together
// with the calls the fakes recorded.
class TestSetupProcess : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt runs this slot before the others and skips them all when it fails, so a machine without
    // python3 gives one clear message rather than a failure per row.
    void initTestCase() { QVERIFY2(!fake_python::realPython().isEmpty(), "no python3 to run the fakes"); }

    void versionRule_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("windows"); // 1 accepted, 0 rejected, -1 a failure
        QTest::addColumn<int>("system");
        // The two rules part ways at both ends: 3.11.4 is too new for Windows but fine as a system
        // Python, while 3.7.3 is accepted on Windows and too old elsewhere. Only versions that
        // both accept or both reject get the same number twice.
        QTest::newRow("3.10.11") << "Python 3.10.11\n" << 1 << 1;
        // The carriage return of a Windows line end must not spoil the parsing.
        QTest::newRow("3.9.13") << "Python 3.9.13\r\n" << 1 << 1;
        QTest::newRow("3.11.4") << "Python 3.11.4\n" << 0 << 1;
        // Without a third part the minor number is followed directly by the line end and still has
        // to read as 12. It must be compared as a number, since as text "12" sorts before "9".
        QTest::newRow("3.12") << "Python 3.12\n" << 0 << 1;
        QTest::newRow("3.7.3") << "Python 3.7.3" << 1 << 0;
        QTest::newRow("2.7.18") << "Python 2.7.18" << 0 << 0;
        QTest::newRow("empty, as when the version went to standard error") << "" << -1 << -1;
        // Text without a usable minor part is a failure, not a rejection: the rules throw instead
        // of answering false, and these rows keep the two apart.
        QTest::newRow("no minor part") << "Python 3" << -1 << -1;
        QTest::newRow("non-numeric minor part") << "Python 3.x1.0" << -1 << -1;
    }
    void versionRule() {
        QFETCH(QString, text);
        QFETCH(int, windows);
        QFETCH(int, system);
        // Turns a rule's three ways of ending into one number, so that a row can state the result
        // and a mismatch is printed with both values.
        const auto outcome = [&](bool (*rule)(const QString&)) {
            try {
                return rule(text) ? 1 : 0;
            } catch (const AppError& error) {
                // Only the Format kind counts as the expected failure. Another kind gives -2,
                // which no row has, so the comparison fails.
                return error.kind() == AppError::Kind::Format ? -1 : -2;
            }
        };
        QCOMPARE(outcome(&SetupProcess::validatePythonVersion), windows);
        QCOMPARE(outcome(&SetupProcess::validateSystemPythonVersion), system);
    }

    void requirementNames() {
        // One line for each form the parser has to deal with: a comment, a version bound, an
        // environment marker with a trailing comment, an option line, a blank line, an extra with
        // a pinned version, and a repeat.
        const QString text = QStringLiteral("# for a Python without the packages\nflask>=2.2\nnumpy\n"
                                            "opencv-python-headless ; python_version >= '3.8'  # cv2\n"
                                            "-r other.txt\n\nPillow[extra]==10.0\nFlask\n");
        // "flask>=2.2" is cut to "flask" and "Pillow[extra]==10.0" to "Pillow", while "-r
        // other.txt" is no requirement and drops out. The last line, "Flask", is the same library
        // as "flask" apart from its case, so the first spelling stays and no second entry appears.
        QCOMPARE(SetupLibraries::requirementNames(text),
                 (QStringList{QStringLiteral("flask"), QStringLiteral("numpy"),
                              QStringLiteral("opencv-python-headless"), QStringLiteral("Pillow")}));
        // Some libraries are imported under a name that cannot be worked out from the package
        // name; these three have to come from a known mapping.
        QCOMPARE(SetupLibraries::importName(QStringLiteral("opencv-python-headless")), QStringLiteral("cv2"));
        QCOMPARE(SetupLibraries::importName(QStringLiteral("PyYAML")), QStringLiteral("yaml"));
        QCOMPARE(SetupLibraries::importName(QStringLiteral("Pillow")), QStringLiteral("PIL"));
        // Without such a mapping the name follows from the rule that dots and hyphens become
        // underscores, as neither can stand in a Python module name.
        QCOMPARE(SetupLibraries::importName(QStringLiteral("some.thing-else")),
                 QStringLiteral("some_thing_else"));
    }

    // Whether the sign-in screen sends the user to setup, and what it leaves in the store.
    void setupCheck_data() {
        QTest::addColumn<QJsonArray>("seed");
        QTest::addColumn<bool>("needed");
        QTest::addColumn<QStringList>("left");
        // The check has a side effect: with no record it stores "false". This is why the later
        // tests expect "false", not an empty list, after a setup that did not finish.
        QTest::newRow("no record") << QJsonArray{} << true << QStringList{QStringLiteral("false")};
        QTest::newRow("false") << seedOf({{QStringLiteral("setUpComplete"), QStringLiteral("false")}}) << true
                               << QStringList{QStringLiteral("false")};
        QTest::newRow("true") << seedOf({{QStringLiteral("setUpComplete"), QStringLiteral("true")}}) << false
                              << QStringList{QStringLiteral("true")};
        // An existing record with empty text does not ask for setup, and the check leaves it as it
        // is.
        QTest::newRow("empty text") << seedOf({{QStringLiteral("setUpComplete"), QString()}}) << false
                                    << QStringList{QString()};
        // The stored text is compared exactly. "False" with a capital is not "false", so it does
        // not send the user to setup either.
        QTest::newRow("another text") << seedOf({{QStringLiteral("setUpComplete"), QStringLiteral("False")}})
                                      << false << QStringList{QStringLiteral("False")};
    }
    void setupCheck() {
        QFETCH(QJsonArray, seed);
        QFETCH(bool, needed);
        QFETCH(QStringList, left);
        CaseFolder folder;
        QVERIFY(folder.isValid());
        const QJsonObject report =
            folder.run({{QStringLiteral("mode"), QStringLiteral("check")}, {QStringLiteral("seed"), seed}});
        // Needed before the next comparison: a missing "needed" entry reads as false and would
        // pass for the rows that expect no setup.
        QVERIFY(!report.isEmpty());
        QCOMPARE(report.value(QLatin1String("needed")).toBool(), needed);
        // The full list is compared, so a check that added a second record next to the existing
        // one would fail here.
        QCOMPARE(stringList(report.value(QLatin1String("setUpComplete"))), left);
    }

    // The runtime step on Windows, with "python" on the search path as the row says, maybe a runtime in
    // the Documents folder, and the installer.
    void windowsRuntime_data() {
        QTest::addColumn<QJsonValue>("python"); // null: no "python" on the search path
        QTest::addColumn<bool>("runtimeInDocuments");
        QTest::addColumn<QJsonValue>("installerExit"); // null: no installer beside the program
        QTest::addColumn<QList<int>>("steps");
        QTest::addColumn<QString>("recorded"); // "python", "runtime" or "" (nothing)
        QTest::addColumn<bool>("installerRan");
        QTest::addColumn<bool>("restart");
        QTest::addColumn<QString>("status");

        // The heading of the final status when nothing was missing. The test compares only the
        // beginning, because the details follow on further lines.
        const QString allInstalled = QStringLiteral("All Python libs are already installed.");
        const QString installed = QStringLiteral("Python has been installed successfully.");
        const QJsonValue none = QJsonValue::Null;
        // An accepted Python on the search path is recorded as the bare command "python", not as a
        // path, and the pass goes through to step 4 without installer or restart.
        QTest::newRow("3.10.11 accepted")
            << QJsonValue(version(QStringLiteral("Python 3.10.11"))) << false << QJsonValue(0)
            << QList<int>{0, 1, 2, 3, 4} << "python" << false << false << allInstalled;
        QTest::newRow("3.9.13 accepted")
            << QJsonValue(version(QStringLiteral("Python 3.9.13"))) << false << QJsonValue(0)
            << QList<int>{0, 1, 2, 3, 4} << "python" << false << false << allInstalled;
        // A rejected version does not lead straight to the installer: a runtime already in the
        // Documents folder is taken first, and the pass still reaches step 4.
        QTest::newRow("3.11.4 rejected, the Documents runtime next")
            << QJsonValue(version(QStringLiteral("Python 3.11.4"))) << true << QJsonValue(0)
            << QList<int>{0, 1, 2, 3, 4} << "runtime" << false << false << allInstalled;
        // After an install the pass ends at step 2 with a restart request. The new runtime is
        // already recorded, but the libraries are left for the next pass, so setup is not complete
        // yet.
        QTest::newRow("3.12 rejected, nothing else: installed")
            << QJsonValue(version(QStringLiteral("Python 3.12"))) << false << QJsonValue(0)
            << QList<int>{0, 1, 2} << "runtime" << true << true << installed;
        // A good version text does not count when the command itself failed. This row differs from
        // the first one only in the exit code.
        QTest::newRow("exit code 1 with a good version")
            << QJsonValue(with(version(QStringLiteral("Python 3.10.11")), QStringLiteral("versionExit"), 1))
            << false << QJsonValue(0) << QList<int>{0, 1, 2} << "runtime" << true << true << installed;
        // Only standard output is read for the version. Here that is empty, which the version rule
        // treats as a format failure, and the setup goes on as if no usable Python had been found.
        QTest::newRow("version on standard error only: the installer")
            << QJsonValue(version(QStringLiteral("Python 2.7.18"), QStringLiteral("stderr"))) << false
            << QJsonValue(0) << QList<int>{0, 1, 2} << "runtime" << true << true << installed;
        QTest::newRow("version on standard error only, runtime installed before")
            << QJsonValue(version(QStringLiteral("Python 2.7.18"), QStringLiteral("stderr"))) << true
            << QJsonValue(0) << QList<int>{0, 1, 2, 3, 4} << "runtime" << false << false << allInstalled;
        // The failure thrown for an unreadable version must not end the setup; it leads to the
        // installer like a rejected version.
        QTest::newRow("non-numeric minor part: the installer")
            << QJsonValue(version(QStringLiteral("Python 3.x"))) << false << QJsonValue(0)
            << QList<int>{0, 1, 2} << "runtime" << true << true << installed;
        QTest::newRow("no python: the Documents runtime")
            << none << true << QJsonValue(0) << QList<int>{0, 1, 2, 3, 4} << "runtime" << false << false
            << allInstalled;
        // The pass stops at step 1, records no command and asks for no restart. The exit code of
        // the installer, 2 in this row, has to appear in the text shown to the user.
        QTest::newRow("installer fails")
            << none << false << QJsonValue(2) << QList<int>{0, 1} << "" << true << false
            << QStringLiteral("Installing python...\nThe Python installer exited with code "
                              "2: Python was not installed.");
        // Only the start of the message is fixed, as what follows depends on the reason the start
        // failed. No call is expected, since there was nothing to run.
        QTest::newRow("installer missing")
            << none << false << none << QList<int>{0, 1} << "" << false << false
            << QStringLiteral("Installing python...\nThe Python installer could not be started");
    }
    void windowsRuntime() {
        QFETCH(QJsonValue, python);
        QFETCH(bool, runtimeInDocuments);
        QFETCH(QJsonValue, installerExit);
        QFETCH(QList<int>, steps);
        QFETCH(QString, recorded);
        QFETCH(bool, installerRan);
        QFETCH(bool, restart);
        QFETCH(QString, status);

        CaseFolder folder;
        QVERIFY(folder.isValid());
        const QJsonObject everything{{QStringLiteral("present"), strings(twelve)}};
        // A null in the row means that no fake is installed, and as the bin folder is the whole
        // PATH the command then cannot be found.
        if (python.isObject()) {
            // All twelve libraries are added to the fake whatever its version, so a row that
            // reaches the library step has nothing to install and only the choice of runtime is
            // under test.
            QVERIFY(
                fake_python::install(folder.command(QStringLiteral("python")),
                                     with(python.toObject(), QStringLiteral("present"), strings(twelve))));
        }
        if (runtimeInDocuments) {
            QVERIFY(fake_python::install(folder.runtime(), everything));
        }
        // A null leaves the installer file out entirely, which differs from an installer with exit
        // code 0 or 2 that does run.
        if (!installerExit.isNull()) {
            QVERIFY(
                fake_python::installInstaller(folder.installer(), {{QStringLiteral("exit"), installerExit},
                                                                   {QStringLiteral("runtime"), everything}}));
        }
        const QJsonObject report = folder.run({{QStringLiteral("system"), QStringLiteral("windows")}});
        QVERIFY(!report.isEmpty());

        QCOMPARE(intList(report.value(QLatin1String("steps"))), steps);
        QVERIFY(report.value(QLatin1String("percentsRight")).toBool());
        // Compares the beginning only, as library lines or the cause of a failure may follow; the
        // second argument prints the whole status when the test fails.
        QVERIFY2(report.value(QLatin1String("status")).toString().startsWith(status),
                 qPrintable(report.value(QLatin1String("status")).toString()));
        const QStringList commands = stringList(report.value(QLatin1String("pythonCommand")));
        // For an empty `recorded` this gives the runtime path too, but the comparison below then
        // expects an empty list and does not use it.
        const QString expected =
            recorded == QLatin1String("python") ? QStringLiteral("python") : folder.runtime();
        // Exactly one record is allowed when a Python was chosen and none when the installer
        // failed or was missing.
        QCOMPARE(commands, recorded.isEmpty() ? QStringList{} : QStringList{expected});
        QCOMPARE(report.value(QLatin1String("restart")).toBool(), restart);
        // Complete only when the libraries were checked in this pass.
        QCOMPARE(report.value(QLatin1String("completed")).toBool(), steps.last() == 4);
        // The stored value has to agree with the completion signal: "true" only after step 4,
        // otherwise the "false" that the check wrote before the start.
        QCOMPARE(stringList(report.value(QLatin1String("setUpComplete"))),
                 QStringList{steps.last() == 4 ? QStringLiteral("true") : QStringLiteral("false")});

        const QList<QStringList> installerCalls = fake_python::calls(folder.installer());
        // Counts the calls, so an installer run a second time fails as well as one that should not
        // have run.
        QCOMPARE(installerCalls.size(), installerRan ? 1 : 0);
        if (installerRan) {
            // The target folder must be the one in which the setup later looks for the runtime.
            // With a different folder here the next pass would not find the Python just installed.
            QCOMPARE(installerCalls.at(0),
                     (QStringList{QStringLiteral("/quiet"), QStringLiteral("InstallAllUsers=1"),
                                  QStringLiteral("Include_test=0"),
                                  QStringLiteral("TargetDir=") + folder.documents() +
                                      QStringLiteral("\\Python310")}));
        }
        // Only a pass that reached step 4 has checked libraries. The fake's log is found through
        // its real path, so the bare "python" is first turned back into the file in the bin
        // folder.
        if (steps.last() == 4) {
            const QString used = recorded == QLatin1String("python")
                                     ? folder.command(QStringLiteral("python"))
                                     : folder.runtime();
            QCOMPARE(pipShows(fake_python::calls(used)), twelve);
            // With all twelve present the setup must not call pip install at all, not even with an
            // empty list.
            QVERIFY(pipInstalls(fake_python::calls(used)).isEmpty());
        }
    }

    // The library step on Windows: twelve checks one at a time, then at most one install.
    void windowsLibraries_data() {
        QTest::addColumn<QStringList>("missing");
        QTest::addColumn<int>("installExit");
        QTest::addColumn<bool>("complete");
        QTest::addColumn<QString>("status");
        QTest::newRow("all twelve present")
            << QStringList{} << 0 << true << QStringLiteral("All Python libs are already installed.");
        // The missing names are given in an order of their own on purpose of the comparison below,
        // which expects the install to name them in the order of the required list.
        QTest::newRow("three missing")
            << QStringList{QStringLiteral("ultralytics"), QStringLiteral("torch"), QStringLiteral("pyyaml")}
            << 0 << true << QStringLiteral("finished installing Python libs");
        // A failed install still brings the steps to 4 and the percentage to 100, but the setup is
        // not complete and the stored value stays "false". Progress and success are therefore
        // checked separately.
        QTest::newRow("pip install fails")
            << QStringList{QStringLiteral("seaborn")} << 1 << false
            << QStringLiteral("finished installing Python libs\npip install exited with code 1");
    }
    void windowsLibraries() {
        QFETCH(QStringList, missing);
        QFETCH(int, installExit);
        QFETCH(bool, complete);
        QFETCH(QString, status);
        CaseFolder folder;
        QVERIFY(folder.isValid());
        // The fake knows the twelve without the row's missing ones, so those are the libraries its
        // "pip show" does not find.
        QStringList present = twelve;
        for (const QString& name : missing) {
            present.removeAll(name);
        }
        const QString python = folder.command(QStringLiteral("python"));
        // The delay makes each call last a moment. Checks started side by side would then overlap
        // in time, which oneAtATime can detect; calls that end at once might hide it.
        QVERIFY(fake_python::install(python, {{QStringLiteral("present"), strings(present)},
                                              {QStringLiteral("installExit"), installExit},
                                              {QStringLiteral("delay"), 0.05}}));
        const QJsonObject report = folder.run({{QStringLiteral("system"), QStringLiteral("windows")}});
        QVERIFY(!report.isEmpty());

        QCOMPARE(intList(report.value(QLatin1String("steps"))), (QList<int>{0, 1, 2, 3, 4}));
        QCOMPARE(report.value(QLatin1String("percent")).toString(), QStringLiteral("100.0%"));
        QVERIFY2(report.value(QLatin1String("status")).toString().startsWith(status),
                 qPrintable(report.value(QLatin1String("status")).toString()));
        QCOMPARE(report.value(QLatin1String("completed")).toBool(), complete);
        QCOMPARE(stringList(report.value(QLatin1String("setUpComplete"))),
                 QStringList{complete ? QStringLiteral("true") : QStringLiteral("false")});
        const QList<QStringList> calls = fake_python::calls(python);
        // All twelve are asked for even when an early one is missing, so the setup cannot stop at
        // the first gap and install library by library.
        QCOMPARE(pipShows(calls), twelve);
        QVERIFY(fake_python::oneAtATime(python));
        // Walks the required list instead of the row's list, so the expected arguments come out in
        // the order in which the checks ran.
        QStringList inListOrder;
        for (const QString& name : twelve) {
            if (missing.contains(name)) {
                inListOrder.append(name);
            }
        }
        // All missing libraries go into one install call. For three missing names the expected
        // value is a single inner list of three, not three lists.
        QCOMPARE(pipInstalls(calls),
                 missing.isEmpty() ? QList<QStringList>{} : QList<QStringList>{inListOrder});
        // The pip output replaced the status on its way.
        if (!missing.isEmpty() && installExit == 0) {
            QVERIFY(stringList(report.value(QLatin1String("statuses")))
                        .contains(QStringLiteral("Successfully installed ") +
                                  inListOrder.join(QLatin1Char(' '))));
        }
    }

    // A second pass after the runtime was installed updates the one record: the Python it found is the one
    // used, not an older record's.
    void secondPassUpdatesTheOneRecord() {
        CaseFolder folder;
        QVERIFY(folder.isValid());
        // A working Python that the old record points to and that has every library. Had the setup
        // used it, the pass would have completed just the same, so only the calls checked below
        // can show which one ran.
        const QString first = folder.path(QStringLiteral("first/python.exe"));
        QVERIFY(fake_python::install(first, {{QStringLiteral("present"), strings(twelve)}}));
        QVERIFY(fake_python::install(folder.runtime(), {{QStringLiteral("present"), strings(twelve)}}));
        // No "python" is installed in the bin folder, so the search moves on to the runtime in the
        // Documents folder while the seeded record still names the other one.
        const QJsonObject report = folder.run(
            {{QStringLiteral("system"), QStringLiteral("windows")},
             {QStringLiteral("seed"), seedOf({{QStringLiteral("setUpComplete"), QStringLiteral("false")},
                                              {QStringLiteral("pythonCommand"), first}})}});
        QVERIFY(!report.isEmpty());
        // One entry in the list shows that the old record was changed and no second one added. The
        // lookup on the next line must give the same path, as that is how a single value is read
        // from the store.
        QCOMPARE(stringList(report.value(QLatin1String("pythonCommand"))), QStringList{folder.runtime()});
        QCOMPARE(report.value(QLatin1String("pythonCommandFound")).toString(), folder.runtime());
        QCOMPARE(pipShows(fake_python::calls(folder.runtime())), twelve);
        // The Python of the old record must not have been asked about any library.
        QVERIFY(pipShows(fake_python::calls(first)).isEmpty());
        QCOMPARE(stringList(report.value(QLatin1String("setUpComplete"))),
                 QStringList{QStringLiteral("true")});
    }

    // Elsewhere the system's Python is looked for, and the service's own requirements are checked.
    void systemPython_data() {
        QTest::addColumn<QJsonValue>("python3");
        QTest::addColumn<QJsonValue>("python");
        QTest::addColumn<bool>("requirementsFile");
        QTest::addColumn<QList<int>>("steps");
        QTest::addColumn<QString>("recorded");
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<bool>("complete");
        QTest::addColumn<QStringList>("statusHas");

        // Two ways of being present are mixed here. pip lists "Flask" with a capital although the
        // requirement says "flask", and the OpenCV requirement is not listed by pip at all but
        // counts as present because its module, cv2, can be imported.
        const QJsonObject debian{
            {QStringLiteral("version"), QStringLiteral("Python 3.11.2")},
            {QStringLiteral("prefix"), QStringLiteral("/usr")},
            {QStringLiteral("present"), QJsonArray{QStringLiteral("Flask"), QStringLiteral("numpy")}},
            {QStringLiteral("importable"), QJsonArray{QStringLiteral("cv2")}}};
        const QJsonValue none = QJsonValue::Null;
        QTest::newRow("python3 with the distribution's packages")
            << QJsonValue(debian) << none << true << QList<int>{0, 1, 2, 3, 4} << "python3" << QStringList{}
            << true << QStringList{QStringLiteral("All Python libs are already installed.")};
        // "python" is the second choice, tried when python3 is missing, and it is held to the same
        // version rule. The record then says "python".
        QTest::newRow("no python3, python 3.9")
            << none << QJsonValue(with(debian, QStringLiteral("version"), QStringLiteral("Python 3.9.2")))
            << true << QList<int>{0, 1, 2, 3, 4} << "python" << QStringList{} << true
            << QStringList{QStringLiteral("All Python libs are already installed.")};
        // When neither command will do, the message says what was found for each, so the user can
        // see why. No libraries are checked and no runtime is installed; the text gives the
        // distribution's own command instead.
        QTest::newRow("python3 too old, python 2")
            << QJsonValue(with(debian, QStringLiteral("version"), QStringLiteral("Python 3.7.3")))
            << QJsonValue(version(QStringLiteral("Python 2.7.18"), QStringLiteral("stderr"))) << true
            << QList<int>{0, 1} << "" << QStringList{} << false
            << QStringList{QStringLiteral(
                               "No Python 3.8 or later was found: python3 is Python 3.7.3; python printed"),
                           QStringLiteral("sudo apt install python3 python3-pip python3-venv")};
        QTest::newRow("no Python at all")
            << none << none << true << QList<int>{0, 1} << "" << QStringList{} << false
            << QStringList{QStringLiteral("python3 could not be started"),
                           QStringLiteral("python could not be started")};
        // With cv2 no longer importable only the OpenCV requirement is missing, so pip is given
        // that one name while flask and numpy stay untouched.
        QTest::newRow("missing, installed with pip")
            << QJsonValue(with(debian, QStringLiteral("importable"), QJsonArray{})) << none << true
            << QList<int>{0, 1, 2, 3, 4} << "python3" << QStringList{QStringLiteral("opencv-python-headless")}
            << true << QStringList{QStringLiteral("finished installing Python libs")};
        // Without a requirements.txt in the service folder the built-in list of twelve is checked
        // instead.
        QTest::newRow("no requirements file: the twelve")
            << QJsonValue(with(debian, QStringLiteral("present"), strings(twelve))) << none << false
            << QList<int>{0, 1, 2, 3, 4} << "python3" << QStringList{} << true
            << QStringList{QStringLiteral("All Python libs are already installed.")};
        // Without pip nothing can be listed, so flask counts as present only through its import.
        // The install is still tried with the two others and fails, and the advice names Debian
        // packages, whose names differ from pip's: opencv-python-headless becomes python3-opencv.
        QTest::newRow("no pip: the distribution's packages named")
            << QJsonValue(QJsonObject{{QStringLiteral("version"), QStringLiteral("Python 3.11.2")},
                                      {QStringLiteral("prefix"), QStringLiteral("/usr")},
                                      {QStringLiteral("pip"), false},
                                      {QStringLiteral("importable"), QJsonArray{QStringLiteral("flask")}}})
            << none << true << QList<int>{0, 1, 2, 3, 4} << "python3"
            << QStringList{QStringLiteral("numpy"), QStringLiteral("opencv-python-headless")} << false
            << QStringList{QStringLiteral("Installing Python libs failed\nflask: present\nnumpy: failed\n"
                                          "opencv-python-headless: failed\nCould not install numpy, "
                                          "opencv-python-headless: python3 has no pip."),
                           QStringLiteral("sudo apt install python3-numpy python3-opencv\n")};
        // Emptying "present" makes flask and numpy missing, while OpenCV still passes through the
        // import of cv2 and so appears neither in the install nor in the advice.
        QTest::newRow("no network: pip fails, the packages named")
            << QJsonValue(with(with(debian, QStringLiteral("present"), QJsonArray{}),
                               QStringLiteral("installExit"), 1))
            << none << true << QList<int>{0, 1, 2, 3, 4} << "python3"
            << QStringList{QStringLiteral("flask"), QStringLiteral("numpy")} << false
            << QStringList{QStringLiteral("pip install exited with code 1"),
                           QStringLiteral("sudo apt install python3-flask python3-numpy\n")};
        // pip's own words, on standard error, name the cause; its raw output stays off the screen.
        QTest::newRow("no network: the cause named per library")
            << QJsonValue(
                   with(with(with(debian, QStringLiteral("present"), QJsonArray{}),
                             QStringLiteral("installExit"), 1),
                        QStringLiteral("installStderr"),
                        QStringLiteral("WARNING: Retrying after connection broken by 'NewConnectionError("
                                       "'Failed to establish a new connection: [Errno -3] Temporary "
                                       "failure in name resolution')'\nERROR: No matching distribution "
                                       "found for flask\n")))
            << none << true << QList<int>{0, 1, 2, 3, 4} << "python3"
            << QStringList{QStringLiteral("flask"), QStringLiteral("numpy")} << false
            << QStringList{QStringLiteral("Installing Python libs failed\nflask: failed: no network\n"
                                          "numpy: failed: no network\nopencv-python-headless: present\n"),
                           QStringLiteral("for want of a network connection")};
    }
    void systemPython() {
        QFETCH(QJsonValue, python3);
        QFETCH(QJsonValue, python);
        QFETCH(bool, requirementsFile);
        QFETCH(QList<int>, steps);
        QFETCH(QString, recorded);
        QFETCH(QStringList, installed);
        QFETCH(bool, complete);
        QFETCH(QStringList, statusHas);
        CaseFolder folder;
        QVERIFY(folder.isValid());
        if (python3.isObject()) {
            QVERIFY(fake_python::install(folder.command(QStringLiteral("python3")), python3.toObject()));
        }
        if (python.isObject()) {
            QVERIFY(fake_python::install(folder.command(QStringLiteral("python")), python.toObject()));
        }
        // Written only for rows that want it, as the absence of the file is itself a case. The
        // comment line and the version bound in it have to be left out of the names checked.
        if (requirementsFile) {
            QVERIFY(fake_python::writeFile(folder.service() + QStringLiteral("/requirements.txt"),
                                           "# the service\nflask>=2.2\nnumpy\nopencv-python-headless\n"));
        }
        const QJsonObject report = folder.run({{QStringLiteral("system"), QStringLiteral("other")}});
        QVERIFY(!report.isEmpty());
        QCOMPARE(intList(report.value(QLatin1String("steps"))), steps);
        const QString status = report.value(QLatin1String("status")).toString();
        // The rows list fragments, and each of them must occur somewhere in the status. Their
        // order and the text between them are not checked.
        for (const QString& part : statusHas) {
            QVERIFY2(status.contains(part), qPrintable(status));
        }
        // No raw tool output: pip show's fields and pip's messages go to the log.
        for (const char* raw : {"Version:", "Summary:", "Home-page:", "Author:", "ERROR:", "WARNING:"}) {
            // Covers every row, including those whose fake pip writes "ERROR:" and "WARNING:"
            // lines to standard error.
            QVERIFY2(!status.contains(QLatin1String(raw)), qPrintable(status));
        }
        QCOMPARE(report.value(QLatin1String("completed")).toBool(), complete);
        QCOMPARE(stringList(report.value(QLatin1String("setUpComplete"))),
                 QStringList{complete ? QStringLiteral("true") : QStringLiteral("false")});
        // The command is recorded as the name it was found under, python3 or python, and nothing
        // is recorded when neither was good enough.
        QCOMPARE(stringList(report.value(QLatin1String("pythonCommand"))),
                 recorded.isEmpty() ? QStringList{} : QStringList{recorded});
        // Without a chosen Python there is no fake whose calls could be compared; the steps and
        // status above cover those rows.
        if (!recorded.isEmpty()) {
            const QList<QStringList> calls = fake_python::calls(folder.command(recorded));
            // The checks follow the requirements file when there is one and the built-in twelve
            // otherwise, each in its own order.
            QCOMPARE(pipShows(calls), requirementsFile ? serviceRequirements : twelve);
            QCOMPARE(pipInstalls(calls),
                     installed.isEmpty() ? QList<QStringList>{} : QList<QStringList>{installed});
        }
    }

    // The interpreter's own report tells the system's Python from the program's environment and others.
    void interpreterFromItsReport_data() {
        QTest::addColumn<QString>("report");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("executable");
        QTest::addColumn<QString>("advice");
        // The folder of the program's environment is asked for at run time, because it depends on
        // where this process keeps its data.
        const QString ours = SetupProcess::environmentFolder();
        // The kinds go through the data table as plain numbers, so the enum needs no registration
        // with Qt's type system.
        const auto kind = [](SetupInterpreter::Kind value) {
            return int(value);
        };
        // A report has three lines: the executable, its prefix and its base prefix. Equal prefixes
        // of /usr mean the system's own Python, which is advised to use apt; a library without a
        // known distribution package is named separately with the pip command for it.
        QTest::newRow("the system's")
            << QStringLiteral("/usr/bin/python3\n/usr\n/usr\n") << kind(SetupInterpreter::Kind::System)
            << QStringLiteral("/usr/bin/python3")
            << QStringLiteral("sudo apt install python3-flask\nNo distribution package is known for a-lib; "
                              "install it with pip: /usr/bin/python3 -m pip install a-lib\n");
        // The prefix is given with a slash at the end and must still be recognised as the
        // program's folder. Otherwise the interpreter would be taken for some user's environment
        // and get the wrong advice.
        QTest::newRow("the program's environment")
            << ours + QStringLiteral("/bin/python\n") + ours + QStringLiteral("/\n/usr\n")
            << kind(SetupInterpreter::Kind::ProgramEnvironment) << ours + QStringLiteral("/bin/python")
            << QStringLiteral("environment: ") + ours +
                   QStringLiteral("/bin/python -m pip install flask a-lib\n");
        // The base prefix is /usr, but the prefix is not, so this is an environment built on the
        // system's Python. Packages from apt would not necessarily be visible in it, so its own
        // pip is advised.
        QTest::newRow("a user's environment on the system's")
            << QStringLiteral("/home/u/venv/bin/python\n/home/u/venv\n/usr\n")
            << kind(SetupInterpreter::Kind::Other) << QStringLiteral("/home/u/venv/bin/python")
            << QStringLiteral("Python: /home/u/venv/bin/python -m pip install flask a-lib\n");
        // Prefix and base prefix are equal here, as for the system's Python, so equality alone
        // does not decide: they also have to be /usr.
        QTest::newRow("pyenv") << QStringLiteral(
                                      "/home/u/.pyenv/versions/3.11.2/bin/python3\n"
                                      "/home/u/.pyenv/versions/3.11.2\n/home/u/.pyenv/versions/3.11.2\n")
                               << kind(SetupInterpreter::Kind::Other)
                               << QStringLiteral("/home/u/.pyenv/versions/3.11.2/bin/python3")
                               << QStringLiteral(
                                      "Python: /home/u/.pyenv/versions/3.11.2/bin/python3 -m pip install");
        // This path begins with "/usr" but is another installation, which apt does not manage. A
        // test for the beginning of the text would get it wrong.
        QTest::newRow("built into /usr/local")
            << QStringLiteral("/usr/local/bin/python3\n/usr/local\n/usr/local\n")
            << kind(SetupInterpreter::Kind::Other) << QStringLiteral("/usr/local/bin/python3")
            << QStringLiteral("Python: /usr/local/bin/python3 -m pip");
        // A quote inside a quoted shell word has to be written by closing the word, adding an
        // escaped quote and opening it again. So o'neil within the path becomes o'\''neil, and the
        // space is covered by the outer quotes. The user can then paste the line as it is.
        QTest::newRow("a path the shell must have quoted")
            << QStringLiteral("/home/o'neil/my env/bin/python\n/home/o'neil/my env\n/usr\n")
            << kind(SetupInterpreter::Kind::Other) << QStringLiteral("/home/o'neil/my env/bin/python")
            << QStringLiteral("Python: '/home/o'\\''neil/my env/bin/python' -m pip install flask a-lib\n");
        // With nothing to read, the command name passed as the second argument serves as the
        // executable, and the kind is Other, so no distribution package is advised on a guess.
        QTest::newRow("no report") << QString() << kind(SetupInterpreter::Kind::Other)
                                   << QStringLiteral("python3")
                                   << QStringLiteral("Python: python3 -m pip install flask a-lib\n");
    }
    void interpreterFromItsReport() {
        QFETCH(QString, report);
        QFETCH(int, kind);
        QFETCH(QString, executable);
        QFETCH(QString, advice);
        const SetupInterpreter interpreter = SetupInterpreter::fromSelfReport(
            report, QStringLiteral("python3"), SetupProcess::environmentFolder());
        // Compared as numbers to match the column, which holds the enum value as an int.
        QCOMPARE(int(interpreter.kind()), kind);
        QCOMPARE(interpreter.executable(), executable);
        // a-lib: no distribution carries it.
        const QString given = interpreter.installAdvice({QStringLiteral("flask"), QStringLiteral("a-lib")},
                                                        {QStringLiteral("debian")}, false);
        QVERIFY2(given.contains(advice), qPrintable(given));
    }

    // The script is one a real Python runs: this machine's own, outside any environment, is the system's.
    void thisMachinesPythonReportsItself() {
        QProcess python;
        // Runs the real script instead of a prepared text, so this case fails if the script is not
        // valid Python or prints its lines in a form fromSelfReport does not understand.
        python.start(fake_python::realPython(), {QStringLiteral("-c"), SetupInterpreter::selfReportScript()});
        QVERIFY(python.waitForFinished(30'000));
        QCOMPARE(python.exitCode(), 0);
        const SetupInterpreter interpreter =
            SetupInterpreter::fromSelfReport(QString::fromUtf8(python.readAllStandardOutput()),
                                             QStringLiteral("python3"), SetupProcess::environmentFolder());
        // The interpreter must name itself by the same path under which it was started.
        QCOMPARE(interpreter.executable(), fake_python::realPython());
        // The expected kind depends on the machine: a Python below /usr/bin/ is the system's,
        // while one from elsewhere, for instance /usr/local/bin/, has to come out as Other.
        QCOMPARE(int(interpreter.kind()), int(fake_python::realPython().startsWith(QLatin1String("/usr/bin/"))
                                                  ? SetupInterpreter::Kind::System
                                                  : SetupInterpreter::Kind::Other));
    }

    // The advice after a failed install names what helps the interpreter in use. PYTHON3 stands for the
    // fake python3's path, ENVPY for the program's environment's interpreter.
    void adviceFollowsTheInterpreter_data() {
        QTest::addColumn<QJsonObject>("python3");
        QTest::addColumn<QString>("distribution");
        QTest::addColumn<QString>("advice");
        QTest::addColumn<QString>("notAdvised");
        // No "present" entry and a failing install: both requirements count as missing and stay
        // so, which brings each row to the advice after a failure.
        const QJsonObject failing{{QStringLiteral("version"), QStringLiteral("Python 3.11.2")},
                                  {QStringLiteral("installExit"), 1}};
        const QString pyenv = QStringLiteral("/home/u/.pyenv/versions/3.11.2");
        // The expected text begins with a line break, so the advice has to start on a line of its
        // own. The last column holds words that must not occur, here any mention of pip.
        QTest::newRow("the system's Python: the distribution's packages")
            << with(failing, QStringLiteral("prefix"), QStringLiteral("/usr")) << QStringLiteral("debian")
            << QStringLiteral("\nInstall the distribution's packages: sudo apt install python3-flask "
                              "python3-numpy\nThen start the application again.")
            << QStringLiteral("-m pip");
        // For a distribution without known package names the advice stays general. It still keeps
        // away from pip, as the Python belongs to the system.
        QTest::newRow("the system's Python elsewhere: its package manager")
            << with(failing, QStringLiteral("prefix"), QStringLiteral("/usr")) << QStringLiteral("fedora")
            << QStringLiteral(
                   "\nInstall them with the system's package manager, then start the application again.")
            << QStringLiteral("-m pip");
        QTest::newRow("pyenv: its own pip")
            << with(failing, QStringLiteral("prefix"), pyenv) << QStringLiteral("debian")
            << QStringLiteral("\nInstall them for this Python: PYTHON3 -m pip install flask numpy\n"
                              "Then start the application again.")
            << QStringLiteral("apt");
        // A Python without pip needs it first, so the command chains ensurepip and the install;
        // with "&&" the second part runs only if the first one worked.
        QTest::newRow("pyenv without pip: pip first")
            << with(with(failing, QStringLiteral("prefix"), pyenv), QStringLiteral("pip"), false)
            << QStringLiteral("ubuntu")
            << QStringLiteral(
                   "\nInstall them for this Python: PYTHON3 -m ensurepip --upgrade && PYTHON3 -m pip "
                   "install flask numpy\n")
            << QStringLiteral("apt");
        // The base prefix alone is /usr. The advice must follow the environment in use and not the
        // system's Python below it.
        QTest::newRow("a user's environment on the system's Python: its pip")
            << with(with(failing, QStringLiteral("prefix"), QStringLiteral("/home/u/venv")),
                    QStringLiteral("basePrefix"), QStringLiteral("/usr"))
            << QStringLiteral("debian")
            << QStringLiteral("\nInstall them for this Python: PYTHON3 -m pip install")
            << QStringLiteral("apt");
        // The system's pip refuses with the externally managed text, so the setup makes its own
        // environment, whose pip then fails too. The advice has to name that environment's
        // interpreter, although the search had found the system's python3.
        QTest::newRow("the program's environment: its pip")
            << with(with(with(failing, QStringLiteral("prefix"), QStringLiteral("/usr")),
                         QStringLiteral("installStderr"), externallyManaged),
                    QStringLiteral("venv"), QJsonObject{{QStringLiteral("installExit"), 1}})
            << QStringLiteral("debian")
            << QStringLiteral(
                   "\nInstall them into the program's Python environment: ENVPY -m pip install flask "
                   "numpy\nThen start the application again.")
            << QStringLiteral("apt");
    }
    void adviceFollowsTheInterpreter() {
        QFETCH(QJsonObject, python3);
        QFETCH(QString, distribution);
        QFETCH(QString, advice);
        QFETCH(QString, notAdvised);
        CaseFolder folder;
        QVERIFY(folder.isValid());
        QVERIFY(fake_python::install(folder.command(QStringLiteral("python3")), python3));
        QVERIFY(
            fake_python::writeFile(folder.service() + QStringLiteral("/requirements.txt"), "flask\nnumpy\n"));
        // The distribution comes from the row; since it is set here, run() does not put in its
        // default.
        const QJsonObject report = folder.run({{QStringLiteral("system"), QStringLiteral("other")},
                                               {QStringLiteral("distribution"), QJsonArray{distribution}}});
        QVERIFY(!report.isEmpty());
        // Every row ends in a failed install, so none of them may count as complete.
        QVERIFY(!report.value(QLatin1String("completed")).toBool());
        const QString status = report.value(QLatin1String("status")).toString();
        // The paths are known only once the case folder exists, so the table has placeholders and
        // they are filled in here, in this row's own copy of the text.
        advice.replace(QStringLiteral("PYTHON3"), folder.command(QStringLiteral("python3")));
        advice.replace(QStringLiteral("ENVPY"), folder.store() + QStringLiteral("/python-env/bin/python"));
        // The libraries are named in the order of the requirements file, followed by a colon and
        // the cause, which differs between rows.
        QVERIFY2(status.contains(QStringLiteral("Could not install flask, numpy: ")), qPrintable(status));
        QVERIFY2(status.contains(advice), qPrintable(status));
        QVERIFY2(!status.contains(notAdvised), qPrintable(status));
    }

    // pip refuses a Python the system manages: the missing ones go into a virtual environment in the data
    // directory that still sees the system's packages, and its interpreter becomes the command.
    void externallyManagedPythonGetsAVirtualEnvironment() {
        CaseFolder folder;
        QVERIFY(folder.isValid());
        const QString python3 = folder.command(QStringLiteral("python3"));
        // The system's fake has flask and numpy, and its pip refuses every install. The
        // environment's fake lists nothing itself and has no failing exit code, so the second
        // install can succeed there.
        QVERIFY(fake_python::install(
            python3,
            {{QStringLiteral("version"), QStringLiteral("Python 3.11.2")},
             {QStringLiteral("present"), QJsonArray{QStringLiteral("flask"), QStringLiteral("numpy")}},
             {QStringLiteral("installExit"), 1},
             {QStringLiteral("installStderr"), externallyManaged},
             {QStringLiteral("venv"), QJsonObject{{QStringLiteral("present"), QJsonArray{}}}}}));
        QVERIFY(fake_python::writeFile(folder.service() + QStringLiteral("/requirements.txt"),
                                       "flask\nnumpy\nopencv-python-headless\n"));
        const QJsonObject report = folder.run({{QStringLiteral("system"), QStringLiteral("other")}});
        QVERIFY(!report.isEmpty());

        const QString environment = folder.store() + QStringLiteral("/python-env");
        const QString environmentPython = environment + QStringLiteral("/bin/python");
        // Without --system-site-packages the new environment would not see the system's flask and
        // numpy, and they would be missing again in the Python the service runs with.
        QVERIFY(fake_python::calls(python3).contains(QStringList{QStringLiteral("-m"), QStringLiteral("venv"),
                                                                 QStringLiteral("--system-site-packages"),
                                                                 environment}));
        // The system's pip is tried exactly once, and its refusal is what leads to the
        // environment. Only the missing library is passed on.
        QCOMPARE(pipInstalls(fake_python::calls(python3)),
                 QList<QStringList>{{QStringLiteral("opencv-python-headless")}});
        // The environment gets the same single library. Seeing flask or numpy here would mean that
        // the setup installs again what the system already provides.
        QCOMPARE(pipInstalls(fake_python::calls(environmentPython)),
                 QList<QStringList>{{QStringLiteral("opencv-python-headless")}});
        // The record now holds the full path of the environment's interpreter and not "python3". A
        // bare name would start the system's Python, which lacks the library just installed.
        QCOMPARE(report.value(QLatin1String("pythonCommandFound")).toString(), environmentPython);
        // Made by the program in the data folder: its owner's alone, whatever the umask.
        struct stat status {};
        QVERIFY(::stat(QFile::encodeName(environment).constData(), &status) == 0);
        // The mask takes in the set-id and sticky bits as well, so the folder must have exactly
        // read, write and search for its owner and no other bit.
        QCOMPARE(status.st_mode & 07777, mode_t(0700));
        QVERIFY(report.value(QLatin1String("completed")).toBool());
        QCOMPARE(stringList(report.value(QLatin1String("setUpComplete"))),
                 QStringList{QStringLiteral("true")});
        // The whole status is compared: a heading and one line per requirement in file order,
        // telling what was there from what was added.
        QCOMPARE(report.value(QLatin1String("status")).toString(),
                 QStringLiteral("finished installing Python libs\nflask: present\nnumpy: present\n"
                                "opencv-python-headless: installed"));
        QCOMPARE(report.value(QLatin1String("percent")).toString(), QStringLiteral("100.0%"));
    }

    // This machine's Python, found as a user's PATH finds it, with the reference service's requirements:
    // the distribution's packages cover them and nothing is installed.
    void thisMachinesPythonRunsTheReferenceService() {
        CaseFolder folder;
        QVERIFY(folder.isValid());
        // The source directory is a string literal from the build, joined with the rest at compile
        // time. The case reads the service folder in the source tree, so it needs that tree to be
        // there when it runs.
        const QString serviceDir = QStringLiteral(VERDALIS_SOURCE_DIR "/ai-service");
        // Seeding the service folder here keeps run() from adding the empty one of the case
        // folder. With "realPlatform" the fake platform is not used, and the PATH given last lets
        // the machine's own commands be found.
        const QJsonObject report = folder.run(
            {{QStringLiteral("system"), QStringLiteral("other")},
             {QStringLiteral("realPlatform"), true},
             {QStringLiteral("seed"), seedOf({{QString(AIServiceSettings::folderKey), serviceDir}})}},
            QStringLiteral("/usr/bin:/bin"));
        QVERIFY(!report.isEmpty());
        QVERIFY2(report.value(QLatin1String("completed")).toBool(),
                 qPrintable(report.value(QLatin1String("status")).toString()));
        QCOMPARE(intList(report.value(QLatin1String("steps"))), (QList<int>{0, 1, 2, 3, 4}));
        // The heading, then every requirement of the service on a line of its own, present.
        const QStringList lines = report.value(QLatin1String("status")).toString().split(QLatin1Char('\n'));
        QCOMPARE(lines.value(0), QStringLiteral("All Python libs are already installed."));
        // Makes sure there are library lines at all; with the heading alone the loop below would
        // pass without checking anything.
        QVERIFY(lines.size() > 1);
        for (const QString& line : lines.mid(1)) {
            QVERIFY2(line.endsWith(QLatin1String(": present")), qPrintable(line));
        }
        // Found through the search path, so the record is the bare command and not the path behind
        // it.
        QCOMPARE(report.value(QLatin1String("pythonCommandFound")).toString(), QStringLiteral("python3"));
        QStringList shown;
        // A real Python keeps no call log as the fakes do, so the calls come from the childStarted
        // signals in the report. There the program is element 0, which moves "-m pip show" to
        // elements 1 to 3 and the library to element 4.
        for (const QJsonValue& child : report.value(QLatin1String("children")).toArray()) {
            const QStringList call = stringList(child);
            // No child may have an install argument, so this case changes nothing in the machine's
            // Python.
            QVERIFY2(!call.contains(QStringLiteral("install")), qPrintable(call.join(QLatin1Char(' '))));
            if (call.mid(1, 3) ==
                QStringList{QStringLiteral("-m"), QStringLiteral("pip"), QStringLiteral("show")}) {
                shown.append(call.value(4));
            }
        }
        // Compares with the fixed list, so a change to the reference service's requirements has to
        // be repeated in that list.
        QCOMPARE(shown, serviceRequirements);
    }
};

// One program plays two parts, the test runner and the child that CaseFolder::run starts. The
// application object is created first, as both need it: the child for its event loop, the runner
// also for the path of the executable.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Decided before Qt Test sees the arguments, because "--case" is not one of its options. Only
    // exactly one argument after it is taken as a spec; anything else goes to the test runner.
    if (argc == 3 && qstrcmp(argv[1], "--case") == 0) {
        return runCase(QByteArray(argv[2]));
    }
    TestSetupProcess test;
    // The exit code is the number of failed tests, so 0 means that all passed.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_setup_process.moc"
