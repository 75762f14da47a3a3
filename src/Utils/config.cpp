/*
 * Loads the YAML build manifest on a worker thread and hands the parsed map to every caller
 * through one shared future. getVersion() awaits manifest(), which starts readManifest() only when
 * no load is held; failures travel back as a value and are thrown again in the awaiting coroutine.
 * The held future, the load counter and the path override are unlocked statics, so callers must
 * stay on one thread; the worker touches none of them.
 */
#include "Utils/config.h"

#include "Utils/AppError.h"
#include "platform/core/InstallLayout.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <optional>
#include <qcoro/qcorofuture.h>
#include <yaml-cpp/yaml.h>

namespace {

const QString manifestAsset = QStringLiteral("assets/app_manifest.yaml");

QString& overriddenManifestPath() {
    static QString path;
    return path;
}

// What the worker thread hands back: exceptions do not cross QtConcurrent::run as themselves.
struct ManifestRead {
    QVariantMap map;
    std::optional<AppError> error;
};

// The one load of this process, shared by every caller while it runs and after it succeeded.
std::optional<QFuture<ManifestRead>>& loadedManifest() {
    static std::optional<QFuture<ManifestRead>> future;
    return future;
}

// Counts the loads started, so a failed one forgets only itself.
int& loadGeneration() {
    static int generation = 0;
    return generation;
}

// Recurses through the node tree. Scalars stay text, so a version written 1.10 is not turned into
// the number 1.1; a null node becomes an invalid QVariant. A key that is no scalar throws a YAML
// exception, which parseManifest() turns into an AppError.
QVariant toVariant(const YAML::Node& node) {
    switch (node.Type()) {
    case YAML::NodeType::Map: {
        QVariantMap map;
        for (const auto& entry : node) {
            map.insert(QString::fromStdString(entry.first.as<std::string>()), toVariant(entry.second));
        }
        return map;
    }
    case YAML::NodeType::Sequence: {
        QVariantList list;
        for (const auto& element : node) {
            list.append(toVariant(element));
        }
        return list;
    }
    case YAML::NodeType::Scalar:
        return QString::fromStdString(node.Scalar());
    default:
        return QVariant();
    }
}

ManifestRead readManifest(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {
            {},
            AppError(AppError::Kind::Io,
                     QStringLiteral("Cannot read the build manifest %1: %2").arg(path, file.errorString()))};
    }
    try {
        return {AppConfig::parseManifest(file.readAll()), std::nullopt};
    } catch (const AppError& error) {
        return {{}, error};
    }
}

} // namespace

// An empty text loads as a null node, so it fails the map check like a list or a bare scalar does.
QVariantMap AppConfig::parseManifest(const QByteArray& yamlText) {
    try {
        const YAML::Node root = YAML::Load(yamlText.toStdString());
        if (!root.IsMap()) {
            throw AppError(AppError::Kind::Format, QStringLiteral("The build manifest is not a map"));
        }
        return toVariant(root).toMap();
    } catch (const YAML::Exception& error) {
        throw AppError(
            AppError::Kind::Format,
            QStringLiteral("The build manifest is not valid YAML: %1").arg(QString::fromUtf8(error.what())));
    }
}

// "1.4.2+37" gives "1.4.2"; a value without a "+" comes back whole.
QString AppConfig::versionFromManifestValue(const QString& value) {
    return value.section(QLatin1Char('+'), 0, 0);
}

QCoro::Task<QVariantMap> AppConfig::manifest() {
    std::optional<QFuture<ManifestRead>>& loaded = loadedManifest();
    if (!loaded) {
        // The path is worked out here, on the calling thread, before the worker starts.
        loaded = QtConcurrent::run(readManifest, manifestPath());
        ++loadGeneration();
    }
    // Taken before the wait. If this is load 1 and setManifestPath() and a new load raise the
    // counter to 3 meanwhile, a failure of load 1 finds 3 instead of 1 and leaves the newer load
    // in place.
    const int generation = loadGeneration();
    // A copy, because the shared optional may be reset while this coroutine is suspended.
    QFuture<ManifestRead> future = *loaded;
    const ManifestRead read = co_await future;
    if (read.error) {
        // Only a successful read is kept for the process.
        if (loadGeneration() == generation) {
            loadedManifest().reset();
        }
        throw *read.error;
    }
    co_return read.map;
}

QCoro::Task<QString> AppConfig::getVersion() {
    const QVariantMap map = co_await manifest();
    const QVariant version = map.value(QStringLiteral("version"));
    // A "version:" with nothing after it is invalid here; a quoted empty text, a list or a map
    // gives an empty string. All are refused.
    if (!version.isValid() || version.toString().isEmpty()) {
        throw AppError(AppError::Kind::Format, QStringLiteral("The build manifest has no version"));
    }
    co_return versionFromManifestValue(version.toString());
}

// An empty path goes back to the packaged asset. Callers already waiting still get the result of
// the earlier file.
void AppConfig::setManifestPath(const QString& path) {
    overriddenManifestPath() = path;
    loadedManifest().reset();
    ++loadGeneration();
}

QString AppConfig::manifestPath() {
    return overriddenManifestPath().isEmpty() ? assetPath(manifestAsset) : overriddenManifestPath();
}

QString AppConfig::assetPath(const QString& relativePath) {
    const QDir programDir(QCoreApplication::applicationDirPath());
    QStringList candidates{programDir.filePath(relativePath),
                           programDir.filePath(QStringLiteral("../") + relativePath)};
    // The share folder ranks after both places near the program and before the working directory,
    // and is left out when there is none.
    if (const QString share = InstallLayout::shareFolder(); !share.isEmpty()) {
        candidates.append(QDir(share).filePath(relativePath));
    }
    candidates.append(QDir::current().filePath(relativePath));
    for (const QString& candidate : candidates) {
        if (QFileInfo::exists(candidate)) {
            return QDir::cleanPath(candidate);
        }
    }
    // With nothing found, the path beside the program is what a later read error names.
    return QDir::cleanPath(candidates.first());
}
