#pragma once

#include <QString>
#include <QUrl>

// Where the object store is and how requests to it are signed. Read from the settings file and the
// environment; the keys are never committed, compiled in, written to the console or shown.
struct DOSpacesSettings {
    QString region = QStringLiteral("fra1");
    QString bucket = QStringLiteral("tessarfold-storage");
    QString imageKeyPrefix = QStringLiteral("verdalis-qox-test");
    QString buildKeyPrefix = QStringLiteral("verdalis-qox/builds");
    QString domain = QStringLiteral("digitaloceanspaces.com");
    QString accessKeyId;
    QString secretAccessKey;
    // Empty for the real store, addressed virtual-host style under the domain. Otherwise the base
    // address of a local store ("http://127.0.0.1:9000"), addressed path-style ("/BUCKET/KEY"),
    // because *.localhost and the like do not resolve everywhere.
    QString endpoint;
    // Keys per listing page; 0 leaves it to the store (1000 on S3).
    int listPageSize = 0;

    // The settings file (group "spaces") is the one of the map settings; the environment variables
    // VERDALIS_SPACES_REGION, _BUCKET, _IMAGE_PREFIX, _BUILD_PREFIX, _DOMAIN, _ACCESS_KEY_ID,
    // _SECRET_ACCESS_KEY, _ENDPOINT and _LIST_PAGE_SIZE win over it.
    static DOSpacesSettings load();

    bool isPathStyle() const { return !endpoint.isEmpty(); }
    // The bucket endpoint: "https://BUCKET.REGION.DOMAIN", or ENDPOINT/BUCKET for a local store.
    QString bucketEndpoint() const;
    // The bucket endpoint, "/" and the key unchanged.
    QString publicAddress(const QString& objectKey) const;
};
