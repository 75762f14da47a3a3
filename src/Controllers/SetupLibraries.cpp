/*
 * Maps Python requirement names to import modules and Debian packages, and reads such names from a
 * requirements text. Lookups go through normalised() and one constant table, so the spelling of a
 * name does not matter. Names the table lacks still get an import name by rule, but no package.
 */
#include "Controllers/SetupLibraries.h"

#include <QHash>
#include <QRegularExpression>

namespace SetupLibraries {

namespace {

// Requirement names compare case-insensitively, with runs of "-", "_" and "." as one "-".
QString normalised(const QString& name) {
    // "Scikit_Learn" and "scikit.learn" both become "scikit-learn".
    static const QRegularExpression separators(QStringLiteral("[-_.]+"));
    return name.toLower().replace(separators, QStringLiteral("-"));
}

struct Known {
    const char* module;
    // Empty when the library is known but no package is recorded for it.
    const char* debian;
};

const QHash<QString, Known>& knownLibraries() {
    // Keys must be in the form normalised() returns, lower case with single dashes, or a lookup
    // would miss them. The table is built on the first call.
    static const QHash<QString, Known> table{
        {QStringLiteral("flask"), {"flask", "python3-flask"}},
        {QStringLiteral("numpy"), {"numpy", "python3-numpy"}},
        {QStringLiteral("opencv-python"), {"cv2", "python3-opencv"}},
        {QStringLiteral("opencv-python-headless"), {"cv2", "python3-opencv"}},
        {QStringLiteral("opencv-contrib-python"), {"cv2", "python3-opencv"}},
        {QStringLiteral("opencv-contrib-python-headless"), {"cv2", "python3-opencv"}},
        {QStringLiteral("pillow"), {"PIL", "python3-pil"}},
        {QStringLiteral("pyyaml"), {"yaml", "python3-yaml"}},
        {QStringLiteral("scikit-learn"), {"sklearn", "python3-sklearn"}},
        {QStringLiteral("scikit-image"), {"skimage", "python3-skimage"}},
        {QStringLiteral("onnx"), {"onnx", "python3-onnx"}},
        {QStringLiteral("onnxruntime"), {"onnxruntime", ""}},
        {QStringLiteral("torch"), {"torch", "python3-torch"}},
        {QStringLiteral("torchvision"), {"torchvision", "python3-torchvision"}},
        {QStringLiteral("torchaudio"), {"torchaudio", ""}},
        {QStringLiteral("pandas"), {"pandas", "python3-pandas"}},
        {QStringLiteral("psutil"), {"psutil", "python3-psutil"}},
        {QStringLiteral("tqdm"), {"tqdm", "python3-tqdm"}},
        {QStringLiteral("matplotlib"), {"matplotlib", "python3-matplotlib"}},
        {QStringLiteral("seaborn"), {"seaborn", "python3-seaborn"}},
        {QStringLiteral("ultralytics"), {"ultralytics", ""}},
    };
    return table;
}

} // namespace

QStringList requiredLibraries() {
    return {QStringLiteral("flask"),      QStringLiteral("torch"),         QStringLiteral("torchvision"),
            QStringLiteral("torchaudio"), QStringLiteral("opencv-python"), QStringLiteral("pandas"),
            QStringLiteral("psutil"),     QStringLiteral("pyyaml"),        QStringLiteral("tqdm"),
            QStringLiteral("matplotlib"), QStringLiteral("seaborn"),       QStringLiteral("ultralytics")};
}

QStringList requirementNames(const QString& requirementsText) {
    // A requirement starts with its name; what follows (extras, versions, markers, URLs) is not needed.
    static const QRegularExpression name(QStringLiteral("^([A-Za-z0-9](?:[A-Za-z0-9._-]*[A-Za-z0-9])?)"));
    // The first spelling is returned while comparison uses the normalised one: "PyYAML" followed
    // by "pyyaml>=6" yields just "PyYAML".
    QStringList names;
    QStringList seen;
    for (QString line : requirementsText.split(QLatin1Char('\n'))) {
        // Cutting at the first "#" loses nothing needed even inside a URL, because the name stands
        // before it.
        const qsizetype comment = line.indexOf(QLatin1Char('#'));
        if (comment >= 0) {
            line.truncate(comment);
        }
        line = line.trimmed();
        // Lines such as "-r other.txt" or "--index-url ..." are options; a file they name is not
        // followed.
        if (line.isEmpty() || line.startsWith(QLatin1Char('-'))) {
            continue;
        }
        // "ultralytics[export]==8.0" gives "ultralytics". The name must end in a letter or digit,
        // so trailing punctuation is left off.
        const QRegularExpressionMatch match = name.match(line);
        if (!match.hasMatch()) {
            continue;
        }
        const QString found = match.captured(1);
        if (!seen.contains(normalised(found))) {
            seen.append(normalised(found));
            names.append(found);
        }
    }
    return names;
}

QString importName(const QString& library) {
    const auto it = knownLibraries().constFind(normalised(library));
    if (it != knownLibraries().cend()) {
        return QString::fromLatin1(it->module);
    }
    // An unknown "Foo.Bar-baz" is first normalised to "foo-bar-baz" and then becomes
    // "foo_bar_baz".
    return normalised(library).replace(QLatin1Char('-'), QLatin1Char('_'));
}

QString debianPackage(const QString& library) {
    const auto it = knownLibraries().constFind(normalised(library));
    // The result is empty both for an unknown library and for a known one without a package, such
    // as torchaudio; callers treat the two alike.
    return it != knownLibraries().cend() ? QString::fromLatin1(it->debian) : QString();
}

} // namespace SetupLibraries
