/*
 * Drives the first-run setup: find or install a Python, record its command in the settings store,
 * then check and install the libraries with it. start() picks the path by platform; a Python that
 * is found goes through useFoundPython() to installPythonLibs(), which reads the command back from
 * the store. Progress is published through the step and status members, with changed() after each
 * update. The object may be destroyed while a coroutine waits, so those that go on to use members
 * hold a QPointer and test it after waiting. Exceptions end up in start() as a status line.
 */
#include "Controllers/SetupProcess.h"

#include "Controllers/SetupLibraries.h"
#include "Utils/AppError.h"
#include "entities/SettingsKeys.h"
#include "platform/core/PrivateFiles.h"
#include "services/AIServiceSettings.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

namespace {

// Warnings (why a step failed) by default; QT_LOGGING_RULES="verdalis.setup.info=true" adds each command run.
Q_LOGGING_CATEGORY(lcSetup, "verdalis.setup", QtWarningMsg)

const QString installedLibsText = QStringLiteral("finished installing Python libs");

// The minor version of a "Python 3.x..." text, or nothing for another major version.
std::optional<int> pythonThreeMinor(const QString& text) {
    // "Python 3.10.4" splits at the space into "3.10.4" and at the dots into "3", "10" and "4",
    // giving 10. "Python 2.7.18" gives nothing, and a text without a second word throws.
    const QStringList pieces = text.split(QLatin1Char(' '));
    if (pieces.size() < 2) {
        throw AppError(AppError::Kind::Format, QStringLiteral("no version in \"%1\"").arg(text.trimmed()));
    }
    const QStringList parts = pieces.at(1).split(QLatin1Char('.'));
    if (parts.size() < 2) {
        throw AppError(AppError::Kind::Format,
                       QStringLiteral("no minor version in \"%1\"").arg(pieces.at(1).trimmed()));
    }
    bool numeric = false;
    // Trimmed because a text like "Python 3.12\n" leaves the line break on the minor version. The
    // number is read before the major version is looked at, so an unreadable minor version throws
    // whatever the major is.
    const int minor = parts.at(1).trimmed().toInt(&numeric);
    if (!numeric) {
        throw AppError(AppError::Kind::Format,
                       QStringLiteral("the minor version \"%1\" is not a number").arg(parts.at(1).trimmed()));
    }
    if (parts.at(0) != QLatin1String("3")) {
        return std::nullopt;
    }
    return minor;
}

bool succeeded(const SetupChildResult& result) {
    // The exit code says something only about a child that started and ended normally, so all
    // three are tested.
    return result.started && !result.crashed && result.exitCode == 0;
}

QString output(const SetupChildResult& result) {
    // Standard output comes first and standard error after it, not in the order printed. Searches
    // for pip's messages use this joined text, so it does not matter which stream carried them.
    return QString::fromUtf8(result.standardOutput + result.standardError);
}

// How a child process that did not succeed ended, for the status.
QString ending(const QString& what, const SetupChildResult& result) {
    // Tested in this order because a child that never started has neither a crash nor an exit code
    // to report.
    if (!result.started) {
        return QStringLiteral("%1 could not be started (%2)").arg(what, result.errorString);
    }
    if (result.crashed) {
        return QStringLiteral("%1 crashed").arg(what);
    }
    return QStringLiteral("%1 exited with code %2").arg(what).arg(result.exitCode);
}

} // namespace

SetupProcess::SetupProcess(QObject* parent) : QObject(parent), m_platform(SetupPlatform::instance()) {}

QString SetupProcess::percentText() const {
    // A progress of 0.5 reads "50.0%".
    return QString::number(progress() * 100.0, 'f', 1) + QLatin1Char('%');
}

void SetupProcess::setStep(int step) {
    // Clamped, so callers may simply add one to the current step. changed() is emitted even when
    // the step stays the same.
    m_step = std::clamp(step, 0, lastStep);
    Q_EMIT changed();
}

void SetupProcess::setStatus(const QString& status) {
    m_status = status;
    Q_EMIT changed();
}

QCoro::Task<> SetupProcess::start() {
    QPointer<SetupProcess> self(this);
    try {
        switch (m_platform.system()) {
        case SetupPlatform::System::Windows:
            co_await installPythonWindows();
            break;
        case SetupPlatform::System::MacOS:
            // Nothing is probed or installed on this platform; control goes straight to stopped().
            break;
        case SetupPlatform::System::Other:
            co_await findSystemPython();
            break;
        }
    } catch (const std::exception& error) {
        const QString reason = QString::fromUtf8(error.what());
        qCWarning(lcSetup).noquote() << "Setup stopped:" << reason;
        if (self) {
            // Added to the current status instead of replacing it, so the user still sees how far
            // the setup had come.
            setStatus(m_status + QStringLiteral("\nSetup cannot go on: ") + reason);
        }
    }
    // Emitted after success and failure alike, so it says only that this run has ended. It is
    // skipped when the object was destroyed meanwhile.
    if (self) {
        Q_EMIT stopped();
    }
}

// The program and arguments are taken by value: the coroutine's frame keeps its own copies while
// it waits, when the caller's temporaries may be gone.
QCoro::Task<SetupChildResult> SetupProcess::run(QString program, QStringList arguments,
                                                SetupOutput forwarded) {
    qCInfo(lcSetup).noquote() << "running" << program << arguments.join(QLatin1Char(' '));
    Q_EMIT childStarted(program, arguments);
    QPointer<SetupProcess> self(this);
    // The callback holds the guard because output can arrive after this object is gone. Blank
    // chunks are dropped so that they do not wipe the status.
    co_return co_await runSetupChild(this, program, arguments, forwarded, [self](const QString& chunk) {
        if (!self || chunk.trimmed().isEmpty()) {
            return;
        }
        if (self->m_libraryLines.isEmpty()) {
            self->setStatus(chunk.trimmed());
        } else {
            // The screen shows a line per library; what the tools print goes to the log.
            qCInfo(lcSetup).noquote() << chunk.trimmed();
        }
    });
}

bool SetupProcess::validatePythonVersion(const QString& text) {
    // Here 3.10 is the newest version accepted: "Python 3.10.4" passes, "Python 3.12.1" and
    // "Python 2.7.18" do not. An unreadable text throws instead of returning false.
    const std::optional<int> minor = pythonThreeMinor(text);
    return minor && *minor <= 10;
}

bool SetupProcess::validateSystemPythonVersion(const QString& text) {
    // The reverse of the check above: a lower bound and no upper one, for a Python the system
    // provides.
    const std::optional<int> minor = pythonThreeMinor(text);
    return minor && *minor >= oldestSystemMinor;
}

QCoro::Task<bool> SetupProcess::checkPythonInstallation(QString command) {
    const SetupChildResult result = co_await run(command, {QStringLiteral("--version")}, SetupOutput::None);
    // A command that cannot be started throws, which gives the caller a reason to log; one that
    // runs but fails or has the wrong version just returns false.
    if (!result.started) {
        throw AppError(AppError::Kind::Process, ending(command, result));
    }
    co_return succeeded(result) && validatePythonVersion(QString::fromUtf8(result.standardOutput));
}

QCoro::Task<> SetupProcess::installPythonWindows() {
    QPointer<SetupProcess> self(this);
    setStep(1);
    setStatus(QStringLiteral("Start python installation..."));
    const QString documents = m_platform.documentsFolder();
    // The same folder is given to the installer as TargetDir and probed below, so the two must
    // stay in step for a later start to find the runtime.
    const QString targetDir = documents + QStringLiteral("\\Python310");
    const QString installedRuntime = targetDir + QStringLiteral("\\python.exe");

    // Each probe has its own guard: a "python" that cannot be started or prints no readable version
    // must not hide the runtime installed in the Documents folder, or every start would install again.
    for (const QString& command : {QStringLiteral("python"), installedRuntime}) {
        bool accepted = false;
        try {
            accepted = co_await checkPythonInstallation(command);
        } catch (const std::exception& error) {
            qCWarning(lcSetup).noquote() << command << "is not a usable Python:" << error.what();
        }
        if (!self) {
            co_return;
        }
        // Outside the guard above on purpose of scope: a failure while installing libraries must
        // reach start(), not count as an unusable Python and lead to another installation.
        if (accepted) {
            co_await useFoundPython(command);
            co_return;
        }
    }

    setStatus(QStringLiteral("Installing python..."));
    const QString installer = m_platform.installerProgram();
    const SetupChildResult result =
        co_await run(installer,
                     {QStringLiteral("/quiet"), QStringLiteral("InstallAllUsers=1"),
                      QStringLiteral("Include_test=0"), QStringLiteral("TargetDir=") + targetDir},
                     SetupOutput::None);
    if (!self) {
        co_return;
    }
    // This return leaves the step at 1 and the store untouched, so the next start() probes for a
    // Python again.
    if (!succeeded(result)) {
        setStatus(QStringLiteral("Installing python...\n") +
                  ending(QStringLiteral("The Python installer"), result) +
                  QStringLiteral(": Python was not installed."));
        co_return;
    }
    setStatus(QStringLiteral("Python has been installed successfully."));
    setStep(2);
    // One record, kept current: a later pass must not find an older runtime first.
    co_await m_store.updateSettingValue(QString(SettingsKeys::pythonCommand), installedRuntime);
    // The libraries are not installed on this path. After the restart, start() can find the
    // runtime by its probe and go on from there.
    if (self) {
        Q_EMIT restartRequested();
    }
}

QCoro::Task<> SetupProcess::useFoundPython(QString command) {
    QPointer<SetupProcess> self(this);
    // Must be finished before installPythonLibs() runs, because that method takes the command from
    // the store and not as a parameter.
    co_await m_store.updateSettingValue(QString(SettingsKeys::pythonCommand), command);
    if (!self) {
        co_return;
    }
    setStatus(QStringLiteral("Python is already installed."));
    setStep(2);
    co_await installPythonLibs();
}

QCoro::Task<> SetupProcess::findSystemPython() {
    QPointer<SetupProcess> self(this);
    setStep(1);
    setStatus(QStringLiteral("Looking for Python..."));
    // Collects why each command was turned down; the final message joins the reasons with
    // semicolons.
    QStringList notes;
    // python3 is tried first because plain "python" can be Python 2 or absent on such systems.
    for (const QString& command : {QStringLiteral("python3"), QStringLiteral("python")}) {
        const SetupChildResult result =
            co_await run(command, {QStringLiteral("--version")}, SetupOutput::None);
        if (!self) {
            co_return;
        }
        const QString version = QString::fromUtf8(result.standardOutput).trimmed();
        bool accepted = false;
        if (!succeeded(result)) {
            notes.append(ending(command, result));
        } else {
            // A command that exits with 0 but prints no readable version throws here. Catching it
            // turns the error into a note, so the loop can still try the next command.
            try {
                accepted = validateSystemPythonVersion(version);
                if (!accepted) {
                    notes.append(QStringLiteral("%1 is %2").arg(command, version));
                }
            } catch (const AppError& error) {
                notes.append(QStringLiteral("%1 printed %2").arg(command, error.message()));
            }
        }
        if (accepted) {
            co_await useFoundPython(command);
            co_return;
        }
    }
    // The last arg() call fills %3 and %4 together, so a percent sign inside the notes is not
    // taken for a placeholder.
    setStatus(QStringLiteral("No Python %1.%2 or later was found: %3.\n%4")
                  .arg(3)
                  .arg(oldestSystemMinor)
                  .arg(notes.join(QStringLiteral("; ")), installRuntimeAdvice()));
}

QCoro::Task<QStringList> SetupProcess::serviceLibraries() {
    const QString folder = co_await AIServiceSettings::folder(m_store);
    const QString path = QDir(folder).filePath(QStringLiteral("requirements.txt"));
    // Read on a worker thread so that a slow disk does not hold up the caller's thread. The lambda
    // owns a copy of the path and touches no member.
    QFuture<std::optional<QString>> read = QtConcurrent::run([path]() -> std::optional<QString> {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
            return std::nullopt;
        }
        return QString::fromUtf8(file.readAll());
    });
    const std::optional<QString> text = co_await read;
    if (text) {
        const QStringList names = SetupLibraries::requirementNames(*text);
        // A file without a single usable name, for instance one with only comments, is treated
        // like an unreadable one and gives way to the built-in list.
        if (!names.isEmpty()) {
            co_return names;
        }
    }
    co_return SetupLibraries::requiredLibraries();
}

QCoro::Task<> SetupProcess::installPythonLibs() {
    QPointer<SetupProcess> self(this);
    const std::optional<Settings> recorded =
        co_await m_store.getSettingByKey(QString(SettingsKeys::pythonCommand));
    if (!self) {
        co_return;
    }
    // The exception travels through useFoundPython() to start(), which shows it in the status.
    if (!recorded || recorded->value.isEmpty()) {
        throw AppError(AppError::Kind::State, QStringLiteral("no Python command is recorded"));
    }
    const QString python = recorded->value;
    // useFoundPython() left the step at 2, so this asks for 3 and the end of the method for 4,
    // subject to the clamp in setStep().
    setStep(m_step + 1);
    setStatus(QStringLiteral("installing Python libs..."));

    // Where the system provides Python its own packages count too, whether pip knows them or not.
    const bool systemPython = m_platform.system() != SetupPlatform::System::Windows;
    const QStringList libraries =
        systemPython ? co_await serviceLibraries() : SetupLibraries::requiredLibraries();
    if (!self) {
        co_return;
    }
    // On Windows the list of lines stays empty, and that acts as a switch: run() then shows tool
    // output as the status, setLibraryState() has no effect and the closing texts are plain.
    if (systemPython) {
        for (const QString& library : libraries) {
            m_libraryLines.append({library, QStringLiteral("waiting")});
        }
        showLibraries(QStringLiteral("installing Python libs..."));
    }
    QStringList missing;
    for (const QString& library : libraries) {
        setLibraryState(library, QStringLiteral("checking…"));
        // "pip show" exits with a non-zero code for a library it does not know, so the exit code
        // alone answers the question.
        const SetupChildResult shown = co_await run(
            python, {QStringLiteral("-m"), QStringLiteral("pip"), QStringLiteral("show"), library},
            SetupOutput::StandardOutput);
        if (!self) {
            co_return;
        }
        // If the interpreter itself cannot be started, the remaining checks would tell nothing, so
        // the setup stops instead of listing the library as missing.
        if (!shown.started) {
            throw AppError(AppError::Kind::Process, ending(python, shown));
        }
        bool present = succeeded(shown);
        // Trying the import finds libraries pip does not list under this name, and works without
        // pip: for opencv-python it runs "import cv2".
        if (!present && systemPython) {
            const SetupChildResult imported = co_await run(
                python,
                {QStringLiteral("-c"), QStringLiteral("import ") + SetupLibraries::importName(library)},
                SetupOutput::None);
            if (!self) {
                co_return;
            }
            present = succeeded(imported);
        }
        if (!present) {
            missing.append(library);
        }
        setLibraryState(library, present ? QStringLiteral("present") : QStringLiteral("missing"));
    }

    if (missing.isEmpty()) {
        // Started but not awaited: it reports its own outcome by setupCompleted() or an added
        // status line, so the code below must not count on the record being written.
        completeSetup();
        const QString allThere = QStringLiteral("All Python libs are already installed.");
        setStatus(m_libraryLines.isEmpty() ? allThere : libraryStatus(allThere));
        setStep(m_step + 1);
        co_return;
    }

    for (const QString& library : missing) {
        setLibraryState(library, QStringLiteral("installing…"));
    }
    // All missing libraries go into one pip call, so there is a single result and they are marked
    // installed or failed together.
    const SetupChildResult installed = co_await run(
        python, QStringList{QStringLiteral("-m"), QStringLiteral("pip"), QStringLiteral("install")} + missing,
        SetupOutput::Both);
    if (!self) {
        co_return;
    }
    QString reason;
    bool done = succeeded(installed);
    // pip prints this marker when the distribution reserves the interpreter's packages for its own
    // package manager. Only then is a virtual environment made.
    if (!done && systemPython &&
        output(installed).contains(QLatin1String("externally-managed-environment"))) {
        done = co_await installIntoVirtualEnvironment(python, missing, &reason);
        if (!self) {
            co_return;
        }
    } else if (!done && systemPython) {
        // Kept in a local until the guard has been tested, since assigning the awaited result
        // straight to the member could write to a destroyed object.
        const SetupInterpreter asked = co_await askInterpreter(python);
        if (!self) {
            co_return;
        }
        // Set before cannotInstall(), which takes its advice from this member.
        m_interpreter = asked;
        // A missing pip is looked for first because it changes the advice: the true flag adds the
        // command that provides pip.
        reason = output(installed).contains(QLatin1String("No module named pip"))
                     ? cannotInstall(missing, QStringLiteral("%1 has no pip").arg(python), true)
                 : lacksNetwork(output(installed))
                     ? cannotInstall(missing, ending(QStringLiteral("pip install"), installed) +
                                                  QStringLiteral(", for want of a network connection"))
                     : cannotInstall(missing, ending(QStringLiteral("pip install"), installed));
    } else if (!done) {
        reason =
            ending(QStringLiteral("pip install"), installed) + QStringLiteral(": setup is not complete.");
    }
    if (done) {
        completeSetup();
        for (const QString& library : missing) {
            setLibraryState(library, QStringLiteral("installed"));
        }
        setStatus(m_libraryLines.isEmpty() ? installedLibsText : libraryStatus(installedLibsText));
    } else {
        qCWarning(lcSetup).noquote() << reason;
        const QString failure =
            lacksNetwork(output(installed)) ? QStringLiteral("failed: no network") : QStringLiteral("failed");
        for (const QString& library : missing) {
            setLibraryState(library, failure);
        }
        // Not "finished": the first line says that it failed, the last ones why and what helps.
        setStatus(m_libraryLines.isEmpty() ? installedLibsText + QLatin1Char('\n') + reason
                                           : libraryStatus(QStringLiteral("Installing Python libs failed")) +
                                                 QLatin1Char('\n') + reason);
    }
    // The step also advances after a failed installation; it counts stages passed, and the status
    // tells the outcome.
    setStep(m_step + 1);
}

void SetupProcess::setLibraryState(const QString& library, const QString& state) {
    for (auto& line : m_libraryLines) {
        if (line.first == library) {
            line.second = state;
        }
    }
    // Rebuilds the whole status under the last heading, so one changed library refreshes all
    // lines. Without lines the status is left alone.
    if (!m_libraryLines.isEmpty()) {
        showLibraries(m_libraryHeading);
    }
}

void SetupProcess::showLibraries(const QString& heading) {
    m_libraryHeading = heading;
    setStatus(libraryStatus(heading));
}

QString SetupProcess::libraryStatus(const QString& heading) const {
    // With the heading "installing Python libs..." and flask present, the text is that heading
    // followed by the line "flask: present".
    QStringList lines{heading};
    for (const auto& [library, state] : m_libraryLines) {
        lines.append(library + QStringLiteral(": ") + state);
    }
    return lines.join(QLatin1Char('\n'));
}

bool SetupProcess::lacksNetwork(const QString& toolOutput) {
    // pip's words when it reaches no index: a failed connection or name lookup.
    for (const char* sign : {"NewConnectionError", "Failed to establish a new connection",
                             "Temporary failure in name resolution", "Name or service not known",
                             "Network is unreachable", "No route to host"}) {
        // One match is enough. The answer only words the failure; nothing is retried because of
        // it.
        if (toolOutput.contains(QLatin1String(sign))) {
            return true;
        }
    }
    return false;
}

QString SetupProcess::environmentFolder() {
    // Used both to create the environment and to recognise it in an interpreter's report, so both
    // sides must keep using this function.
    return QDir(LocalDbServices::dataDirectory()).filePath(QStringLiteral("python-env"));
}

// On failure the reason is written through the pointer, which must stay valid while this coroutine
// waits; the caller's frame ensures that by awaiting it. If the object is gone the result is false
// and the reason is left as it was.
QCoro::Task<bool> SetupProcess::installIntoVirtualEnvironment(QString python, QStringList missing,
                                                              QString* reason) {
    QPointer<SetupProcess> self(this);
    // The system's packages stay visible inside, so only what is missing lands there.
    const QString folder = environmentFolder();
    setStatus(QStringLiteral("This Python is managed by the system; making a virtual environment in %1...")
                  .arg(QDir::toNativeSeparators(folder)));
    // Made here, so that it is its owner's alone (venv would make it with the umask's mode).
    QFuture<QString> making = QtConcurrent::run([folder] {
        // An AppError comes back from the worker as its text, so an empty string means the folder
        // was made.
        try {
            PrivateFiles::makeDirectory(folder);
            return QString();
        } catch (const AppError& error) {
            return error.message();
        }
    });
    const QString notMade = co_await making;
    if (!self) {
        co_return false;
    }
    if (!notMade.isEmpty()) {
        // Until the environment is there, the advice is for the Python that makes it.
        const SetupInterpreter asked = co_await askInterpreter(python);
        if (!self) {
            co_return false;
        }
        m_interpreter = asked;
        *reason = cannotInstall(missing, notMade);
        co_return false;
    }
    const SetupChildResult made = co_await run(
        python,
        {QStringLiteral("-m"), QStringLiteral("venv"), QStringLiteral("--system-site-packages"), folder},
        SetupOutput::Both);
    if (!self) {
        co_return false;
    }
    // The environment cannot be relied on after a failed venv run, so the advice again concerns
    // the Python that was asked to make it.
    if (!succeeded(made)) {
        const SetupInterpreter asked = co_await askInterpreter(python);
        if (!self) {
            co_return false;
        }
        m_interpreter = asked;
        *reason = cannotInstall(missing, ending(QStringLiteral("Making the virtual environment"), made));
        co_return false;
    }
    // This is the POSIX layout of a virtual environment; the method is reached only when the
    // platform is not Windows.
    const QString environmentPython = QDir(folder).filePath(QStringLiteral("bin/python"));
    const SetupChildResult installed = co_await run(
        environmentPython,
        QStringList{QStringLiteral("-m"), QStringLiteral("pip"), QStringLiteral("install")} + missing,
        SetupOutput::Both);
    if (!self) {
        co_return false;
    }
    if (!succeeded(installed)) {
        // The kind is known here without asking the interpreter, and it makes the advice a pip
        // command for the environment's own Python.
        m_interpreter = SetupInterpreter(SetupInterpreter::Kind::ProgramEnvironment, environmentPython);
        *reason = cannotInstall(missing, lacksNetwork(output(installed))
                                             ? ending(QStringLiteral("pip install"), installed) +
                                                   QStringLiteral(", for want of a network connection")
                                             : ending(QStringLiteral("pip install"), installed));
        co_return false;
    }
    // Recorded only once the libraries are in, so a failure above leaves the earlier command in
    // the store.
    co_await m_store.updateSettingValue(QString(SettingsKeys::pythonCommand), environmentPython);
    co_return true;
}

QCoro::Task<SetupInterpreter> SetupProcess::askInterpreter(QString python) {
    const SetupChildResult reported =
        co_await run(python, {QStringLiteral("-c"), SetupInterpreter::selfReportScript()}, SetupOutput::None);
    // A failed script is passed on as an empty report, which fromSelfReport() turns into some
    // other Python named by this command.
    co_return SetupInterpreter::fromSelfReport(
        succeeded(reported) ? QString::fromUtf8(reported.standardOutput) : QString(), python,
        environmentFolder());
}

QString SetupProcess::cannotInstall(const QStringList& missing, const QString& why, bool pipMissing) const {
    // A result starts like "Could not install flask, torch: pip install exited with code 1." and
    // goes on with the advice. m_interpreter must already describe the Python meant, or the advice
    // would fit another one.
    return QStringLiteral("Could not install %1: %2.").arg(missing.join(QStringLiteral(", ")), why) +
           m_interpreter.installAdvice(missing, m_platform.distributionIds(), pipMissing);
}

QString SetupProcess::installRuntimeAdvice() const {
    // Used when no Python was found at all, so there is no interpreter to ask and only the
    // distribution decides the wording.
    const QStringList ids = m_platform.distributionIds();
    if (ids.contains(QLatin1String("debian")) || ids.contains(QLatin1String("ubuntu"))) {
        return QStringLiteral(
            "Install it (sudo apt install python3 python3-pip python3-venv), then start the "
            "application again.");
    }
    return QStringLiteral(
        "Install Python 3 with the system's package manager, then start the application again.");
}

QCoro::Task<> SetupProcess::completeSetup() {
    QPointer<SetupProcess> self(this);
    // The callers do not await this task, so an exception leaving it would reach nobody; it is
    // logged and shown here instead.
    try {
        co_await m_store.updateSetting();
    } catch (const std::exception& error) {
        qCWarning(lcSetup).noquote() << "The finished setup could not be recorded:" << error.what();
        if (self) {
            setStatus(m_status + QStringLiteral("\nThe finished setup could not be recorded: ") +
                      QString::fromUtf8(error.what()));
        }
        co_return;
    }
    // Emitted only after the store call has returned without an error.
    if (self) {
        Q_EMIT setupCompleted();
    }
}

// The store is taken by value, so the coroutine keeps its own copy while it waits and needs no
// SetupProcess object state.
QCoro::Task<bool> SetupProcess::isSetupNeeded(LocalDbServices store) {
    const std::optional<Settings> setting =
        co_await store.getSettingByKey(QString(SettingsKeys::setUpComplete));
    // On the very first run there is no record: it is created as "false" and setup is needed. A
    // later run that still finds "false" needs it again.
    if (!setting) {
        co_await store.addSetting(
            Settings{std::nullopt, QString(SettingsKeys::setUpComplete), QStringLiteral("false")});
        co_return true;
    }
    // Only the exact text "false" asks for setup; any other stored value counts as finished.
    co_return setting->value == QLatin1String("false");
}
