/*
 * Checks how DOSpacesSettings::load combines built-in values, an INI file and environment
 * variables, and how the resulting fields shape an object's public address. Before each test the
 * variables are unset and the file is removed, so a test sees only what it sets itself. The
 * address comes in two forms: bucket and region in the host name by default, or the bucket in the
 * path once an endpoint is set.
 */
#include "services/DOSpacesSettings.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

namespace {
// Variables that init clears. A new setting read from the environment belongs here too, or a value
// from the developer's shell or from an earlier test could leak into the results.
const char* const kVariables[] = {"VERDALIS_SPACES_REGION",
                                  "VERDALIS_SPACES_BUCKET",
                                  "VERDALIS_SPACES_IMAGE_PREFIX",
                                  "VERDALIS_SPACES_BUILD_PREFIX",
                                  "VERDALIS_SPACES_DOMAIN",
                                  "VERDALIS_SPACES_ACCESS_KEY_ID",
                                  "VERDALIS_SPACES_SECRET_ACCESS_KEY",
                                  "VERDALIS_SPACES_ENDPOINT",
                                  "VERDALIS_SPACES_LIST_PAGE_SIZE"};
const QString kKey =
    QStringLiteral("verdalis-qox-test/Jq3ukTZxhL0/17/0f8fad5b-d9cb-469f-a165-70867728950e.jpg");
} // namespace

class TestDOSpacesSettings : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() {
        for (const char* name : kVariables) {
            qunsetenv(name);
        }
        // Sends load to a file in this run's folder, so the user's own settings are neither read
        // nor changed.
        qputenv("VERDALIS_SETTINGS_FILE", m_folder.filePath(QStringLiteral("settings.ini")).toUtf8());
        // The folder lives as long as the test object, so a file written by one test would still
        // be there for the next.
        QFile::remove(m_folder.filePath(QStringLiteral("settings.ini")));
    }

    // Nothing set: the fixed values, no keys, the real store.
    void defaults() {
        const DOSpacesSettings settings = DOSpacesSettings::load();
        QCOMPARE(settings.region, QStringLiteral("fra1"));
        QCOMPARE(settings.bucket, QStringLiteral("tessarfold-storage"));
        QCOMPARE(settings.imageKeyPrefix, QStringLiteral("verdalis-qox-test"));
        QCOMPARE(settings.buildKeyPrefix, QStringLiteral("verdalis-qox/builds"));
        QCOMPARE(settings.domain, QStringLiteral("digitaloceanspaces.com"));
        QVERIFY(settings.accessKeyId.isEmpty());
        QVERIFY(settings.secretAccessKey.isEmpty());
        QVERIFY(!settings.isPathStyle());
        QCOMPARE(settings.listPageSize, 0);
        QCOMPARE(settings.publicAddress(kKey),
                 QStringLiteral("https://tessarfold-storage.fra1.digitaloceanspaces.com/") + kKey);
    }

    // The file sets values; the environment wins over the file.
    void fileAndEnvironment() {
        {
            // QSettings writes its values at the latest when it is destroyed. The inner block ends
            // its life before load reads the file.
            QSettings file(m_folder.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
            file.setValue(QStringLiteral("spaces/region"), QStringLiteral("ams3"));
            file.setValue(QStringLiteral("spaces/domain"), QStringLiteral("spaces.example.net"));
            file.setValue(QStringLiteral("spaces/accessKeyId"), QStringLiteral("DO00FROMTHEFILE00000"));
            file.setValue(QStringLiteral("spaces/secretAccessKey"), QStringLiteral("fileSecret"));
            // Replaced by the variable below, so this address and its two slashes must not show up
            // in the result.
            file.setValue(QStringLiteral("spaces/endpoint"), QStringLiteral("http://127.0.0.1:1//"));
        }
        // The secret and the endpoint are now set in both places and must come from the
        // environment; the region, domain and key id are only in the file and must survive.
        qputenv("VERDALIS_SPACES_SECRET_ACCESS_KEY", "environmentSecret");
        qputenv("VERDALIS_SPACES_ENDPOINT", "http://127.0.0.1:9000/");
        qputenv("VERDALIS_SPACES_LIST_PAGE_SIZE", "2");
        const DOSpacesSettings settings = DOSpacesSettings::load();
        QCOMPARE(settings.region, QStringLiteral("ams3"));
        QCOMPARE(settings.domain, QStringLiteral("spaces.example.net"));
        QCOMPARE(settings.accessKeyId, QStringLiteral("DO00FROMTHEFILE00000"));
        QCOMPARE(settings.secretAccessKey, QStringLiteral("environmentSecret"));
        // The trailing slash is dropped, or joining endpoint and bucket would put two slashes in
        // the address.
        QCOMPARE(settings.endpoint, QStringLiteral("http://127.0.0.1:9000"));
        QCOMPARE(settings.listPageSize, 2);
        QVERIFY(settings.isPathStyle());
        // The bucket was set nowhere, so its default appears in the path. Region and domain play
        // no part once an endpoint is given.
        QCOMPARE(settings.publicAddress(kKey),
                 QStringLiteral("http://127.0.0.1:9000/tessarfold-storage/") + kKey);
    }

    void publicAddress_data() {
        QTest::addColumn<QString>("region");
        QTest::addColumn<QString>("bucket");
        QTest::addColumn<QString>("domain");
        QTest::addColumn<QString>("address");
        QTest::newRow("defaults") << QStringLiteral("fra1") << QStringLiteral("tessarfold-storage")
                                  << QStringLiteral("digitaloceanspaces.com")
                                  << QStringLiteral(
                                         "https://tessarfold-storage.fra1.digitaloceanspaces.com/") +
                                         kKey;
        // Changes region and bucket together, so an address with a fixed host name or with the two
        // swapped would fail.
        QTest::newRow("other region and bucket")
            << QStringLiteral("sgp1") << QStringLiteral("b2") << QStringLiteral("digitaloceanspaces.com")
            << QStringLiteral("https://b2.sgp1.digitaloceanspaces.com/") + kKey;
    }
    void publicAddress() {
        QFETCH(QString, region);
        QFETCH(QString, bucket);
        QFETCH(QString, domain);
        QFETCH(QString, address);
        // Filled by hand and not through load, so the endpoint stays unset and the address takes
        // the virtual-host form.
        DOSpacesSettings settings;
        settings.region = region;
        settings.bucket = bucket;
        settings.domain = domain;
        QCOMPARE(settings.publicAddress(kKey), address);
    }

private:
    QTemporaryDir m_folder;
};

QTEST_GUILESS_MAIN(TestDOSpacesSettings)
#include "tst_do_spaces_settings.moc"
