#pragma once

#include <QString>
#include <QVariantMap>
#include <qcoro/qcorotask.h>

// The application's build manifest (a YAML asset) and where its packaged assets are.
class AppConfig {
public:
    // The running version: the manifest's "version" up to the first "+". The manifest is read and parsed
    // once per process, off the UI thread; a failure (missing or unreadable manifest, no version) throws
    // AppError and leaves nothing cached, so a later call reads again.
    static QCoro::Task<QString> getVersion();

    // The parsed manifest, read once per process like getVersion.
    static QCoro::Task<QVariantMap> manifest();

    // Points at another manifest file (portable installs, tests) and forgets the parsed one.
    static void setManifestPath(const QString& path);
    static QString manifestPath();

    // The packaged asset at a path like "assets/cashew.png": beside the program, one directory up (the
    // build tree's tests), or under the working directory. The first candidate when none exists.
    static QString assetPath(const QString& relativePath);

    // Parses a manifest text into a map; nested maps and lists become QVariantMap and QVariantList.
    static QVariantMap parseManifest(const QByteArray& yamlText);
    // The version part of a manifest version value: everything before the first "+".
    static QString versionFromManifestValue(const QString& value);
};
