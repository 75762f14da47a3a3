#pragma once

#include <QString>
#include <QStringList>

// The Python the setup uses, as the interpreter reports itself, and the command that would install
// missing libraries for it: the distribution's packages for the system's own Python, its own pip for
// the program's virtual environment and for any other Python (pyenv, a user's environment, ...).
class SetupInterpreter {
public:
    enum class Kind { System, ProgramEnvironment, Other };

    SetupInterpreter() = default;
    SetupInterpreter(Kind kind, QString executable);

    // Run as `PYTHON -c SCRIPT`: prints the interpreter's path, prefix and base prefix, a line each.
    static QString selfReportScript();
    // From the script's output. The system's is the one installed under /usr outside any virtual
    // environment; the program's has `environmentFolder` as its prefix. An unreadable report is taken
    // as some other Python, named by `command`.
    static SetupInterpreter fromSelfReport(const QString& report, const QString& command,
                                           const QString& environmentFolder);

    Kind kind() const { return m_kind; }
    QString executable() const { return m_executable; }

    // The lines after "Could not install ...": what to run, then "Then start the application again.".
    // distributionIds: the system's ID and ID_LIKE; pipMissing: the interpreter has no pip.
    QString installAdvice(const QStringList& missing, const QStringList& distributionIds,
                          bool pipMissing) const;

private:
    Kind m_kind = Kind::Other;
    QString m_executable;
};
