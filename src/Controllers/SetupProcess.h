#pragma once

#include "Controllers/SetupInterpreter.h"
#include "platform/core/SetupPlatform.h"
#include "services/LocalDbServices.h"
#include "services/SetupChildProcess.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

// The work of the progress screen: finds or installs the Python runtime, records the command that
// starts it, checks each library the AI service needs and installs the missing ones, then marks the
// setup complete. Its step (0 to 4) and status text are what the screen shows.
class SetupProcess : public QObject {
    Q_OBJECT
public:
    static constexpr int lastStep = 4;
    // The oldest Python the AI service runs on where the system provides the runtime.
    static constexpr int oldestSystemMinor = 8;

    explicit SetupProcess(QObject* parent = nullptr);

    int step() const { return m_step; }
    QString status() const { return m_status; }
    // step / 4, and as the screen prints it: "0.0%", "25.0%", ... "100.0%".
    double progress() const { return double(m_step) / lastStep; }
    QString percentText() const;

    // What the screen runs when it starts: the runtime step on Windows, nothing on macOS, and elsewhere
    // the search for the system's Python followed by the libraries. A failure ends it with its reason
    // in the status.
    QCoro::Task<> start();

    QCoro::Task<> installPythonWindows();
    // Elsewhere: "python3", then "python", of at least 3.8; the first accepted one is recorded.
    QCoro::Task<> findSystemPython();
    QCoro::Task<> installPythonLibs();
    // True when `command --version` ends with 0 and its output passes validatePythonVersion. Fails
    // when the command cannot be started or its output cannot be read as a version.
    QCoro::Task<bool> checkPythonInstallation(QString command);
    // Marks the setup complete, then reports setupCompleted.
    QCoro::Task<> completeSetup();

    // Python 3.0 to 3.10, from text such as "Python 3.10.11". Throws AppError (Format) for a text
    // without a version after the first blank or with a minor part that is not a number.
    static bool validatePythonVersion(const QString& text);
    // Python 3.8 or later; fails as validatePythonVersion does.
    static bool validateSystemPythonVersion(const QString& text);
    // Whether pip's output says it reached no package index (no connection, no name lookup).
    static bool lacksNetwork(const QString& toolOutput);

    // Whether setup has to run: when "setUpComplete" is missing it is recorded as "false" first. Only
    // the value "false" asks for setup.
    static QCoro::Task<bool> isSetupNeeded(LocalDbServices store);
    // The program's own virtual environment, in the data folder.
    static QString environmentFolder();

Q_SIGNALS:
    void changed();
    // The runtime was installed in this pass: the application has to start again.
    void restartRequested();
    // "setUpComplete" is "true" now.
    void setupCompleted();
    // The flow has stopped, whatever the outcome; completion may still be on its way.
    void stopped();
    void childStarted(const QString& program, const QStringList& arguments);

private:
    void setStep(int step);
    void setStatus(const QString& status);
    // Records an accepted Python as the one to use, then goes on to its libraries.
    QCoro::Task<> useFoundPython(QString command);
    QCoro::Task<SetupChildResult> run(QString program, QStringList arguments, SetupOutput forwarded);
    QCoro::Task<QStringList> serviceLibraries();
    QCoro::Task<bool> installIntoVirtualEnvironment(QString python, QStringList missing, QString* reason);
    // What the interpreter says it is, for advice that helps it.
    QCoro::Task<SetupInterpreter> askInterpreter(QString python);
    QString cannotInstall(const QStringList& missing, const QString& why, bool pipMissing = false) const;
    // The status of the library step where the system provides Python: a heading, then one line per
    // library ("flask: present", "numpy: installing…"); the tools' own output goes to the log.
    void setLibraryState(const QString& library, const QString& state);
    void showLibraries(const QString& heading);
    QString libraryStatus(const QString& heading) const;
    QString installRuntimeAdvice() const;

    LocalDbServices m_store;
    SetupPlatform& m_platform;
    int m_step = 0;
    QString m_status;
    QList<std::pair<QString, QString>> m_libraryLines;
    QString m_libraryHeading;
    SetupInterpreter m_interpreter;
};
