/*
 * Sorts a Python into one of three kinds from the paths it prints about itself, then words the
 * install command that suits that kind. The script's output goes through fromSelfReport(), which
 * compares the two prefixes and the program's own folder. The resulting kind decides in
 * installAdvice() between pip and the distribution's packages.
 */
#include "Controllers/SetupInterpreter.h"

#include "Controllers/SetupLibraries.h"

#include <QDir>
#include <QRegularExpression>

namespace {

// A path as a POSIX shell takes it: quoted when it holds anything but plain characters.
QString shellWord(const QString& word) {
    // An empty word does not match either, so it comes out as '' and still counts as one argument.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./+:=@%-]+$"));
    if (plain.match(word).hasMatch()) {
        return word;
    }
    QString quoted = word;
    // A single quote cannot stand inside single quotes, so the quoting is closed, an escaped quote
    // added and the quoting opened again: it's becomes 'it'\''s'.
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QString samePath(const QString& path) {
    // Makes paths comparable as text: "/home/u/env/" and "/home/u/env" become equal.
    return QDir::cleanPath(QDir::fromNativeSeparators(path));
}

} // namespace

SetupInterpreter::SetupInterpreter(Kind kind, QString executable)
    : m_kind(kind), m_executable(std::move(executable)) {}

QString SetupInterpreter::selfReportScript() {
    return QStringLiteral("import sys; print(sys.executable); print(sys.prefix); print(sys.base_prefix)");
}

SetupInterpreter SetupInterpreter::fromSelfReport(const QString& report, const QString& command,
                                                  const QString& environmentFolder) {
    const QStringList lines = report.split(QLatin1Char('\n'));
    // An empty report splits into one empty piece and ends here; text after the third line is
    // ignored.
    if (lines.size() < 3 || lines.at(1).trimmed().isEmpty()) {
        return {Kind::Other, command};
    }
    const QString executable = lines.at(0).trimmed().isEmpty() ? command : lines.at(0).trimmed();
    const QString prefix = samePath(lines.at(1).trimmed());
    const QString basePrefix = samePath(lines.at(2).trimmed());
    if (!environmentFolder.isEmpty() && prefix == samePath(environmentFolder)) {
        return {Kind::ProgramEnvironment, executable};
    }
    // A system Python reports /usr twice. A virtual environment made from it reports its own
    // folder as prefix and /usr as base prefix, so it is not taken for the system's.
    if (prefix == basePrefix && prefix == QLatin1String("/usr")) {
        return {Kind::System, executable};
    }
    return {Kind::Other, executable};
}

QString SetupInterpreter::installAdvice(const QStringList& missing, const QStringList& distributionIds,
                                        bool pipMissing) const {
    const QString again = QStringLiteral("\nThen start the application again.");
    if (m_kind != Kind::System) {
        const QString python = shellWord(m_executable);
        QString text = m_kind == Kind::ProgramEnvironment
                           ? QStringLiteral("\nInstall them into the program's Python environment: ")
                           : QStringLiteral("\nInstall them for this Python: ");
        // The && lets pip install run only after ensurepip has succeeded.
        if (pipMissing) {
            text += python + QStringLiteral(" -m ensurepip --upgrade && ");
        }
        QStringList words;
        for (const QString& library : missing) {
            words.append(shellWord(library));
        }
        return text + python + QStringLiteral(" -m pip install ") + words.join(QLatin1Char(' ')) + again;
    }
    // Derived distributions take the apt branch too, through the ID_LIKE entries in the list.
    if (!distributionIds.contains(QLatin1String("debian")) &&
        !distributionIds.contains(QLatin1String("ubuntu"))) {
        return QStringLiteral(
            "\nInstall them with the system's package manager, then start the application again.");
    }
    QStringList packages;
    QStringList unpackaged;
    for (const QString& library : missing) {
        const QString package = SetupLibraries::debianPackage(library);
        if (package.isEmpty()) {
            unpackaged.append(library);
        } else if (!packages.contains(package)) {
            // Several libraries can share a package: opencv-python and opencv-python-headless both
            // give python3-opencv, which is named once.
            packages.append(package);
        }
    }
    QString text;
    if (!packages.isEmpty()) {
        text += QStringLiteral("\nInstall the distribution's packages: sudo apt install ") +
                packages.join(QLatin1Char(' '));
    }
    // Both parts can appear together: for flask and ultralytics the text gives an apt line for the
    // first and a pip line for the second.
    if (!unpackaged.isEmpty()) {
        // This pip is not one the system refuses (that case gets the program's own environment).
        QStringList words;
        for (const QString& library : unpackaged) {
            words.append(shellWord(library));
        }
        text += QStringLiteral("\nNo distribution package is known for ") +
                unpackaged.join(QStringLiteral(", ")) + QStringLiteral("; install it with pip: ") +
                (pipMissing ? QStringLiteral("sudo apt install python3-pip && ") : QString()) +
                shellWord(m_executable) + QStringLiteral(" -m pip install ") + words.join(QLatin1Char(' '));
    }
    return text + again;
}
