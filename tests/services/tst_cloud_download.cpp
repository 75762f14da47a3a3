// The download side of the synchronisation against the real peers (the Auth emulator, the Firestore
// emulator, the S3 peer): what another device wrote, or what a damaged cloud holds, as this device
// takes it. A second device is the sync_device program with a store of its own.

#include "Utils/images.h"
#include "entities/CheckedClasses.h"
#include "entities/CloudFormFields.h"
#include "peers/CloudEmulators.h"
#include "peers/CloudPeerEnvironment.h"
#include "peers/s3/S3PeerProcess.h"
#include "peers/sync_device/DeviceStore.h"
#include "peers/sync_device/SyncDeviceProcess.h"
#include "peers/tile_server/TileServerProcess.h"
#include "services/CloudServices.h"
#include "services/DOSpacesServices.h"
#include "services/FirebaseAuthClient.h"
#include "services/FirestoreClient.h"
#include "services/LocalDbServices.h"
#include "support/Await.h"
#include "support/Guarded.h"
#include "support/StoreFiles.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>
#include <QUuid>

using support::await;

namespace {

// The e-mail address and password serve both devices: init() signs this one up with them and
// newDevice() hands them to the other, so the two work on one account.
const QString apiKey = QStringLiteral("AIzaTestOnlyKey-0123456789abcdefghijkl");
const QString email = QStringLiteral("download@example.com");
const QString password = QStringLiteral("orchard-secret-7431");

// The arguments run scans taken, images taken, scans failed, images failed, so counts(1, 3, 0, 0)
// is one scan with three images and no failure. The tests compare its toMap() form with the maps
// the services return.
SyncResult counts(int successHistory, int successImage, int failedHistory, int failedImage) {
    SyncResult result;
    result.success = {successHistory, successImage};
    result.failed = {failedHistory, failedImage};
    return result;
}

// Values in the store's REST form.
QJsonObject text(const QString& value) {
    return {{QStringLiteral("stringValue"), value}};
}
// A 64-bit integer travels as decimal text in this form: integer(7) gives {"integerValue": "7"},
// and 2^63-1 keeps all its digits.
QJsonObject integer(qint64 value) {
    return {{QStringLiteral("integerValue"), QString::number(value)}};
}
// The type stays a double even for a whole number, so real(91) as a latitude is wrong by its range
// and not by its type.
QJsonObject real(double value) {
    return {{QStringLiteral("doubleValue"), value}};
}
QJsonObject boolean(bool value) {
    return {{QStringLiteral("booleanValue"), value}};
}
// The field is present and holds null, which differs from a key that is missing. An image document
// has such a "url" before its file is uploaded.
QJsonObject null() {
    return {{QStringLiteral("nullValue"), QJsonValue::Null}};
}
// The fields must already be in the REST form. map({}) is still a non-empty object, {"mapValue":
// {"fields": {}}}, so the damaged-document test inserts it as a value instead of removing the key.
QJsonObject map(const QJsonObject& fields) {
    return {{QStringLiteral("mapValue"), QJsonObject{{QStringLiteral("fields"), fields}}}};
}
QJsonObject list(const QJsonArray& values) {
    return {{QStringLiteral("arrayValue"), QJsonObject{{QStringLiteral("values"), values}}}};
}

// Shared by a scan's "timestamp" and its images' "historyTimestamp", so an image made by
// imageFields() agrees with the scan made by scanFields().
const QString scanTimestamp = QStringLiteral("2024-03-01T10:00:00.000");

// A readable scan whose totals fit a single abiotic image. It has no "checkedClasses", so a row
// that names this key adds the field, while rows for the other keys replace or remove one.
QJsonObject scanFields(qint64 id, const QString& name) {
    return {{QStringLiteral("id"), integer(id)},
            {QStringLiteral("scanName"), text(name)},
            {QStringLiteral("timestamp"), text(scanTimestamp)},
            {QStringLiteral("totalConditions"), integer(1)},
            {QStringLiteral("totalAbiotic"), integer(1)},
            {QStringLiteral("totalDiseased"), integer(0)},
            {QStringLiteral("totalPest"), integer(0)}};
}

// The url comes as a whole REST value and not as plain text, so that a caller can pass null() for
// a picture without an address. "detections" is left out and is added by the rows that damage it.
QJsonObject imageFields(qint64 id, qint64 historyId, const QJsonObject& url) {
    return {{QStringLiteral("id"), integer(id)},
            {QStringLiteral("historyId"), integer(historyId)},
            {QStringLiteral("latCoordinates"), real(5.6)},
            {QStringLiteral("longCoordinates"), real(-0.2)},
            {QStringLiteral("timestamp"), text(QStringLiteral("2024-03-01T10:00:01.000"))},
            {QStringLiteral("conditionsCount"), integer(1)},
            {QStringLiteral("isAbiotic"), boolean(true)},
            {QStringLiteral("isDiseased"), boolean(false)},
            {QStringLiteral("isPest"), boolean(false)},
            {QStringLiteral("url"), url},
            {QStringLiteral("imageDate"), text(QStringLiteral("2024:03:01 10:00:00"))},
            {QStringLiteral("historyTimestamp"), text(scanTimestamp)}};
}

// A figure of /proc/self/status in kilobytes: "VmRSS" now, "VmHWM" the most since the last reset.
qint64 memoryKilobytes(const QByteArray& figure) {
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    // Files in /proc report a size of zero, so the content is read to its end in one go and then
    // split, without relying on the size.
    for (const QByteArray& line : status.readAll().split('\n')) {
        // The colon is part of the match, so a figure can't match a longer name that starts with
        // the same letters.
        if (line.startsWith(QByteArray(figure + ':'))) {
            // For "VmRSS:    51200 kB" the part after the colon is trimmed to "51200 kB", and its
            // first word gives 51200.
            return line.mid(figure.size() + 1).trimmed().split(' ').value(0).toLongLong();
        }
    }
    // Reached when no line has the figure, which is also the case when the file could not be
    // opened and nothing was read.
    return -1;
}

// Starts the peak afresh from what the process holds now.
void resetPeakMemory() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    // Without this, VmHWM would still show the highest use of earlier tests in the same process,
    // and that would be counted as growth of the download being measured.
    if (clear.open(QIODevice::WriteOnly)) {
        clear.write("5");
    }
}

// Both ends belong to the range, so 0 and negative ids are outside it, as is maxId + 1.
bool withinBounds(qint64 id) {
    return id >= 1 && id <= cloud_form::maxId;
}

} // namespace

// Lets a SyncResult be held in a QVariant. The macro has to stand outside any namespace, hence its
// place after the anonymous one.
Q_DECLARE_METATYPE(SyncResult)

class CloudDownloadTest : public QObject {
    Q_OBJECT

    cloud_peers::AuthEmulator m_auth;
    cloud_peers::FirestoreEmulator m_firestore;
    // Null until initTestCase() creates it, which is why peersReport() checks it before asking for
    // its report.
    std::unique_ptr<S3PeerProcess> m_s3;
    // Outside the object store's origin: counts what reaches it.
    std::unique_ptr<TileServerProcess> m_elsewhere;
    // Holds this device's data directory, the directory for temporary files and the stores of the
    // devices that newDevice() creates.
    std::unique_ptr<QTemporaryDir> m_folder;
    // The user's id in the cloud: documents lie below users/<m_token>/. init() makes a new one for
    // each test and each data row.
    QString m_token;
    // A picture in the object store, at its public address.
    QByteArray m_picture;
    // Uploaded once in initTestCase(). init() resets the two emulators but not the object store,
    // so the address stays good for the tests that follow.
    QString m_pictureUrl;

    // An empty result means that none of these peers has ended; init() relies on that before each
    // test.
    QString peersReport() {
        return support::joinedReports({m_auth.endedReport(QStringLiteral("Auth emulator")),
                                       m_firestore.endedReport(QStringLiteral("Firestore emulator")),
                                       m_s3 ? m_s3->endedReport() : QString()});
    }

    // The report is passed as a function, so it tells the state of the peers at the moment
    // support::guarded asks for it and not at the moment the body starts.
    void guarded(const std::function<void()>& body) {
        support::guarded(body, [this] { return peersReport(); });
    }

    // Adds a document of the user's collection with fields in the store's REST form, as the store
    // takes them from anyone past the rules.
    bool addRawDocument(const QString& collection, const QJsonObject& fields) {
        // A POST to the collection itself lets the store choose the document's name. The "id"
        // inside the fields is plain data and plays no part in that name, so a damaged or missing
        // "id" can still be stored.
        const QUrl url(m_firestore.baseUrl() +
                       QStringLiteral("/v1/projects/%1/databases/(default)/documents/users/%2/%3")
                           .arg(cloud_peers::projectId, m_token, collection));
        const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("fields"), fields}}).toJson();
        // The emulator treats the bearer token "owner" as an administrator and skips the security
        // rules. Any status but 200 gives false, so callers wrap the call in QVERIFY.
        return cloud_peers::call("POST", url, body, "Bearer owner") == 200;
    }

    // Reads through the application's own client, unlike addRawDocument(), and so depends on the
    // sign-up done in init(). The query has no filter: damaged documents are listed along with the
    // good ones.
    QList<FirestoreDocument> documents(const QString& collection) {
        return await(FirestoreClient::instance()->runQuery(
            {QStringLiteral("users"), m_token},
            QJsonObject{{QStringLiteral("from"),
                         QJsonArray{QJsonObject{{QStringLiteral("collectionId"), collection}}}}}));
    }

    // The newest document of the collection whose "id" is the id.
    FirestoreDocument newestWithId(const QString& collection, qint64 id) {
        // Stays a default-made document when nothing matches, and is then returned as such.
        FirestoreDocument newest;
        for (const FirestoreDocument& document : documents(collection)) {
            // The id is compared here and not in the query. A document without "id" reads as 0 and
            // so can't match an id of 1 or more. On equal update times the later one in the list
            // wins.
            if (document.fields.value(QStringLiteral("id")).toLongLong() == id &&
                document.updatedAtNanoseconds() >= newest.updatedAtNanoseconds()) {
                newest = document;
            }
        }
        return newest;
    }

    // The field is named twice, as the value to write and as the one field to change, so the
    // others keep their content. Only the document's name is read from the argument, so a document
    // fetched once can be changed several times.
    void changeInPlace(const FirestoreDocument& document, const QString& field, const QVariant& value) {
        await(FirestoreClient::instance()->updateDocument(document.name, {{field, value}}, {field}));
    }

    // The new device gets the same account and the same m_token, and so sees the same cloud
    // collections. It has to be called after init() has set the token.
    QString newDevice() {
        return sync_device::create(QDir(m_folder->path()), {email, password, m_token}, peersReport());
    }

    QJsonObject runDevice(const QString& device, const QStringList& arguments) {
        return sync_device::run(device, arguments, peersReport());
    }

    // The list keeps the order of CloudServices::syncData(): index 0 is the upload and index 1 the
    // download. A missing result makes value(1) an empty map, which fails the comparison with
    // counts().
    QList<QVariantMap> deviceSync(const QString& device) {
        QList<QVariantMap> maps;
        for (const QJsonValue& result :
             runDevice(device, {QStringLiteral("sync")}).value(QStringLiteral("results")).toArray()) {
            maps.append(result.toObject().toVariantMap());
        }
        return maps;
    }

    // Runs the download alone, without the upload half of a sync, so the counts belong to what
    // came down. The token must be the one addRawDocument() wrote under.
    QVariantMap download() { return await(CloudServices::downloadCloudData(m_token)).toMap(); }

private Q_SLOTS:
    void initTestCase() {
        m_folder = support::freshDirectory();
        // Set before the first use of LocalDbServices below, so the store is opened in the
        // temporary folder and not in the user's own data.
        qputenv("VERDALIS_DATA_DIR", m_folder->filePath(QStringLiteral("this-device")).toUtf8());
        // The directory has to exist before TMPDIR names it, or temporary files could not be
        // created there.
        QDir().mkpath(m_folder->filePath(QStringLiteral("uploads")));
        qputenv("TMPDIR", m_folder->filePath(QStringLiteral("uploads")).toUtf8());
        QVERIFY2(m_auth.start(), qPrintable(m_auth.failure()));
        QVERIFY2(m_firestore.start(), qPrintable(m_firestore.failure()));
        m_s3 = std::make_unique<S3PeerProcess>();
        QVERIFY2(m_s3->isRunning(), qPrintable(m_s3->failure()));
        m_elsewhere = std::make_unique<TileServerProcess>();
        QVERIFY(m_elsewhere->isRunning());
        qputenv("VERDALIS_FIREBASE_API_KEY", apiKey.toUtf8());
        // The peers must be running by now, because their addresses are passed on here. The code
        // below this call talks to them and not to the real services.
        cloud_peers::useCloudPeers(m_auth.host(), m_firestore.host(), *m_s3);
        guarded([this] {
            // This user is there for the upload that follows. init() deletes the row and saves
            // another with the token of the test, while the uploaded picture remains.
            await(LocalDbServices().saveUser(User{std::nullopt, QStringLiteral("Kofi"), email, password,
                                                  QStringLiteral("picture-owner")}));
            // The bytes are kept so that the tests can compare what they download with what was
            // uploaded, byte for byte.
            m_picture = device_store::imageBytes(7, 0);
            m_pictureUrl = await(DOSpacesServices::uploadHistoryImage(QStringLiteral("7"), m_picture));
        });
    }

    void init() {
        // A peer that ended during the previous test is reported here by name, instead of showing
        // up as a puzzling failure in the next one.
        const QString ended = peersReport();
        QVERIFY2(ended.isEmpty(), qPrintable(ended));
        guarded([this] {
            // The accounts are emptied before the sign-up below, which would otherwise be refused
            // because the e-mail address is already registered.
            m_auth.reset();
            m_firestore.reset();
            FirebaseAuthClient::instance()->signOut();
            LocalDbServices store;
            // The tests use the same ids again, such as scan 7 and image 70, so rows left by an
            // earlier test would make a download find nothing new.
            await(store.deleteUsers());
            await(store.deleteAllScan());
            await(store.deleteImages());
            // Id128 writes the UUID as 32 hexadecimal digits without braces or dashes, so it fits
            // into a document path as it is.
            m_token = QStringLiteral("user-") + QUuid::createUuid().toString(QUuid::Id128);
            await(FirebaseAuthClient::instance()->signUp(email, password));
            await(store.saveUser(User{std::nullopt, QStringLiteral("Kofi"), email, password, m_token}));
        });
    }

    // One damaged document among good ones: it is skipped (or, for an address that may not be
    // fetched, kept with the placeholder) and counted, and the good scan comes down whole. Nothing
    // is fetched for it, and no local record gets an id outside the bounds.
    void aDamagedDocumentIsSkippedAndCounted_data() {
        QTest::addColumn<QString>("collection");
        QTest::addColumn<QString>("key");
        // An empty object removes the key.
        QTest::addColumn<QJsonObject>("value");
        // True for the rows where the image itself is stored with the placeholder. It is counted
        // as a failed image all the same.
        QTest::addColumn<bool>("keptWithPlaceholder");
        const QString scans = QStringLiteral("historys");
        const QString images = QStringLiteral("images");
        const QString id = QStringLiteral("id");
        const QString scanName = QStringLiteral("scanName");
        const QString timestamp = QStringLiteral("timestamp");
        const QString url = QStringLiteral("url");
        QTest::newRow("scanName a number") << scans << scanName << integer(12) << false;
        QTest::newRow("scanName a map")
            << scans << scanName << map({{scanName, text(QStringLiteral("x"))}}) << false;
        QTest::newRow("scanName bytes")
            << scans << scanName << QJsonObject{{QStringLiteral("bytesValue"), QStringLiteral("QUJD")}}
            << false;
        QTest::newRow("scanName of 1,001 characters")
            << scans << scanName << text(QString(1001, u'n')) << false;
        // 900,000 one-byte characters still fit under Firestore's limit of 1 MiB for a document,
        // so a name of this length can really arrive from the cloud.
        QTest::newRow("scanName of 900,000 characters")
            << scans << scanName << text(QString(900'000, u'n')) << false;
        QTest::newRow("scan id text") << scans << id << text(QStringLiteral("abc")) << false;
        // A conversion that cuts off the fraction would turn this into the valid id 3, so the row
        // shows that the value is refused and not rounded.
        QTest::newRow("scan id 3.5") << scans << id << real(3.5) << false;
        QTest::newRow("scan id 2^63-1")
            << scans << id << integer(std::numeric_limits<qint64>::max()) << false;
        // From 2^53 on, a double can't tell all neighbouring integers apart: 2^53 + 1 has no
        // double of its own.
        QTest::newRow("scan id 2^53") << scans << id << integer(qint64(1) << 53) << false;
        QTest::newRow("scan id -5") << scans << id << integer(-5) << false;
        QTest::newRow("scan id 0") << scans << id << integer(0) << false;
        QTest::newRow("timestamp yesterday")
            << scans << timestamp << text(QStringLiteral("yesterday")) << false;
        // The moment is the right one but the type is not: the field is expected as text, and a
        // native timestamp is refused.
        QTest::newRow("timestamp a timestamp value")
            << scans << timestamp
            << QJsonObject{{QStringLiteral("timestampValue"), QStringLiteral("2024-03-01T10:00:00Z")}}
            << false;
        QTest::newRow("timestamp missing") << scans << timestamp << QJsonObject() << false;
        // The digits would convert to 3, yet text in the place of a number counts as damage.
        QTest::newRow("totals as text")
            << scans << QStringLiteral("totalPest") << text(QStringLiteral("3")) << false;
        QTest::newRow("total negative") << scans << QStringLiteral("totalAbiotic") << integer(-2) << false;
        // One above the highest total that is accepted.
        QTest::newRow("total above 10^6")
            << scans << QStringLiteral("totalConditions") << integer(1'000'001) << false;
        QTest::newRow("checked classes a text")
            << scans << QStringLiteral("checkedClasses") << text(QStringLiteral("insect")) << false;
        // The list itself has the right type here; its element does not.
        QTest::newRow("checked classes numbers")
            << scans << QStringLiteral("checkedClasses") << list({integer(1)}) << false;

        // From here on the damaged document is image 71 of the good scan 7, so the scan and its
        // image 70 must come down unharmed.
        QTest::newRow("image id text") << images << id << text(QStringLiteral("abc")) << false;
        QTest::newRow("image id 2^63-1")
            << images << id << integer(std::numeric_limits<qint64>::max()) << false;
        QTest::newRow("image id missing") << images << id << QJsonObject() << false;
        // Latitudes end at 90 and longitudes at -180, so both numbers are of the right type and
        // out of range.
        QTest::newRow("latitude 91") << images << QStringLiteral("latCoordinates") << real(91) << false;
        QTest::newRow("longitude -200") << images << QStringLiteral("longCoordinates") << real(-200) << false;
        QTest::newRow("latitude a text")
            << images << QStringLiteral("latCoordinates") << text(QStringLiteral("N")) << false;
        QTest::newRow("count as text")
            << images << QStringLiteral("conditionsCount") << text(QStringLiteral("1")) << false;
        QTest::newRow("count negative")
            << images << QStringLiteral("conditionsCount") << integer(-1) << false;
        QTest::newRow("flag a map") << images << QStringLiteral("isPest") << map({}) << false;
        QTest::newRow("image timestamp yesterday")
            << images << timestamp << text(QStringLiteral("yesterday")) << false;
        QTest::newRow("url a number") << images << url << integer(5) << false;
        QTest::newRow("image date a number")
            << images << QStringLiteral("imageDate") << integer(20240301) << false;
        QTest::newRow("scan timestamp of the image not a date")
            << images << QStringLiteral("historyTimestamp") << text(QStringLiteral("soon")) << false;
        QTest::newRow("detections a map") << images << QStringLiteral("detections") << map({}) << false;
        // The list and its map are well formed, but a detection needs a name.
        QTest::newRow("detection without a name")
            << images << QStringLiteral("detections")
            << list({map({{QStringLiteral("confidence"), real(0.5)}})}) << false;
        QTest::newRow("detection confidence a text")
            << images << QStringLiteral("detections")
            << list({map({{QStringLiteral("name"), text(QStringLiteral("blight"))},
                          {QStringLiteral("confidence"), text(QStringLiteral("high"))}})})
            << false;

        // Readable documents whose address may not be fetched.
        QTest::newRow("url of a local service")
            << images << url << text(QStringLiteral("ELSEWHERE/picture.jpg")) << true;
        // ELSEWHERE and STORE are markers that the test replaces with the addresses of the running
        // peers. This address does lie at the object store's endpoint, which shows that the right
        // origin alone is not enough.
        QTest::newRow("url of the object store's test hook")
            << images << url << text(QStringLiteral("STORE/__peer/uploads?prefix=")) << true;
        QTest::newRow("url of a local file")
            << images << url << text(QStringLiteral("file:///etc/hostname")) << true;
    }

    void aDamagedDocumentIsSkippedAndCounted() {
        QFETCH(QString, collection);
        QFETCH(QString, key);
        QFETCH(QJsonObject, value);
        QFETCH(bool, keptWithPlaceholder);
        guarded([&] {
            // Every address of the damaged documents names the server outside the object store.
            const QString elsewhere = m_elsewhere->baseUrl();
            // m_elsewhere counts the requests that reach it, and init() does not set that count
            // back. One fetch of this address would therefore fail this row and the later checks
            // for zero as well.
            const QJsonObject notToFetch = text(elsewhere + QStringLiteral("/not-to-fetch.jpg"));
            QVERIFY(addRawDocument(QStringLiteral("historys"), scanFields(7, QStringLiteral("Good block"))));
            QVERIFY(addRawDocument(QStringLiteral("images"), imageFields(70, 7, text(m_pictureUrl))));
            // A damaged scan gets an id of its own, 8, while a damaged image hangs on the good
            // scan 7. Either way the good pair, 7 and 70, is untouched by the damage.
            QJsonObject damaged = collection == QLatin1String("historys")
                                      ? scanFields(8, QStringLiteral("Bad block"))
                                      : imageFields(71, 7, notToFetch);
            if (value.isEmpty()) {
                damaged.remove(key);
            } else {
                QJsonObject replaced = value;
                // Only text can hold a marker; values of other types go in as they are.
                // "ELSEWHERE/picture.jpg" becomes the base address of m_elsewhere followed by
                // "/picture.jpg", and text without a marker is unchanged.
                if (replaced.contains(QStringLiteral("stringValue"))) {
                    replaced.insert(QStringLiteral("stringValue"),
                                    replaced.value(QStringLiteral("stringValue"))
                                        .toString()
                                        .replace(QStringLiteral("ELSEWHERE"), elsewhere)
                                        .replace(QStringLiteral("STORE"), m_s3->endpoint()));
                }
                damaged.insert(key, replaced);
            }
            QVERIFY(addRawDocument(collection, damaged));
            if (collection == QLatin1String("historys")) {
                // The images of a skipped scan are not fetched either.
                QVERIFY(addRawDocument(QStringLiteral("images"), imageFields(80, 8, notToFetch)));
            }

            const bool scanDamaged = collection == QLatin1String("historys");
            // A damaged scan gives counts(1, 1, 1, 0): its image 80 is left out without being
            // counted. A damaged image gives counts(1, 1, 0, 1), whether it is dropped or kept
            // with the placeholder.
            QCOMPARE(download(), counts(1, 1, scanDamaged ? 1 : 0, scanDamaged ? 0 : 1).toMap());

            LocalDbServices store;
            const QList<History> local = await(store.getAllHistory());
            QCOMPARE(local.size(), 1);
            QCOMPARE(local.first().id, std::optional<qint64>(7));
            QCOMPARE(local.first().scanName, QStringLiteral("Good block"));
            const QList<Image> localImages = await(store.getImagesForHistory(7));
            // Two images are images 70 and 71, the second with the placeholder; one is image 70
            // alone.
            QCOMPARE(localImages.size(), keptWithPlaceholder ? 2 : 1);
            for (const Image& image : localImages) {
                QVERIFY(withinBounds(*image.id));
                QCOMPARE(image.scanImage, *image.id == 70 ? m_picture : placeholderImage());
            }
            QCOMPARE(m_elsewhere->totalRequests(), 0);
            // The next scan made here takes one of the next ids, far within the bounds.
            const History next = await(store.saveScan(History(QStringLiteral("Made here"), 0, 0, 0, 0)));
            // Had a huge id from a damaged document been stored, new ids could continue from
            // there. An id between 7 and 1000 shows that the numbering was not pushed up.
            QVERIFY2(*next.id > 7 && *next.id < 1000, qPrintable(QString::number(*next.id)));
            for (const History& scan : await(store.getAllHistory())) {
                QVERIFY(withinBounds(*scan.id));
            }
            // Nothing changed in the cloud: the damaged document stays for its owner to mend.
            QCOMPARE(documents(collection).size(), 2);
        });
    }

    // Addresses at the object store's origin that answer what no picture is: 2 GiB announced is
    // refused before its body (the download adds less than 200 MB at its peak), a redirect leaves the origin
    // for a local service that sees nothing. The store here is a stand-in at the origin that the settings
    // name.
    void answersOfTheStoresOriginThatAreNoPictureAreRefused() {
        guarded([&] {
            TileServerProcess store;
            QVERIFY(store.isRunning());
            // The setting is put back by a scope guard because a failing check leaves the function
            // early, and later tests need the endpoint of the S3 peer again.
            const QByteArray configured = qgetenv("VERDALIS_SPACES_ENDPOINT");
            qputenv("VERDALIS_SPACES_ENDPOINT", store.baseUrl().toUtf8());
            const auto restore = qScopeGuard([&] { qputenv("VERDALIS_SPACES_ENDPOINT", configured); });
            QVERIFY(addRawDocument(QStringLiteral("historys"), scanFields(7, QStringLiteral("Good block"))));
            // The first address answers with a real picture and the other three do not. They
            // become images 70 to 73 of scan 7, so one good answer stands among three refused
            // ones.
            const QStringList urls{store.baseUrl() + QStringLiteral("/14/3/4.png"),
                                   store.baseUrl() + QStringLiteral("/__huge"),
                                   store.baseUrl() + QStringLiteral("/__redirect?to=") +
                                       m_elsewhere->baseUrl() + QStringLiteral("/picture.jpg"),
                                   store.baseUrl() + QStringLiteral("/__text")};
            for (qsizetype i = 0; i < urls.size(); ++i) {
                QVERIFY(addRawDocument(QStringLiteral("images"), imageFields(70 + i, 7, text(urls.at(i)))));
            }
            // The peak is reset and the present use read right before the download, after the
            // documents are written, so that the preparation is not measured.
            resetPeakMemory();
            const qint64 before = memoryKilobytes("VmRSS");
            QCOMPARE(download(), counts(1, 1, 0, 3).toMap());
            const qint64 grown = memoryKilobytes("VmHWM") - before;
            // Both figures are in kilobytes, so the limit is 204,800 kB. Holding the announced 2
            // GiB would take 2,097,152 kB, about ten times as much.
            QVERIFY2(grown < 200 * 1024, qPrintable(QString::number(grown)));
            int placeholders = 0;
            for (const Image& image : await(LocalDbServices().getImagesForHistory(7))) {
                placeholders += image.scanImage == placeholderImage() ? 1 : 0;
                // The good picture comes from the tile server and is not m_picture, so the check
                // asks for any real image content instead of fixed bytes.
                QVERIFY(image.scanImage == placeholderImage() || isImageContent(image.scanImage));
            }
            QCOMPARE(placeholders, 3);
            QCOMPARE(m_elsewhere->totalRequests(), 0);
        });
    }

    // A picture whose document has no address yet (or one that may not be fetched) stands in with the
    // placeholder until the document names the file; the download that fetches it counts it.
    void aPlaceholderIsReplacedOnceTheDocumentHasAnAddress() {
        guarded([&] {
            QVERIFY(
                addRawDocument(QStringLiteral("historys"), scanFields(7, QStringLiteral("Upload cut off"))));
            // A null address is no damage: the image is stored with the placeholder and counted as
            // taken, which gives counts(1, 1, 0, 0) below.
            QVERIFY(addRawDocument(QStringLiteral("images"), imageFields(70, 7, null())));
            LocalDbServices store;
            QCOMPARE(download(), counts(1, 1, 0, 0).toMap());
            QCOMPARE(await(store.getImagesForHistory(7)).value(0).scanImage, placeholderImage());
            // Still no address: nothing to fetch, nothing to count.
            QCOMPARE(download(), counts(0, 0, 0, 0).toMap());

            // An address outside the object store is refused each time, without a request.
            const FirestoreDocument image = newestWithId(QStringLiteral("images"), 70);
            changeInPlace(image, QStringLiteral("url"),
                          QString(m_elsewhere->baseUrl() + QStringLiteral("/picture.jpg")));
            QCOMPARE(download(), counts(0, 0, 0, 1).toMap());
            QCOMPARE(m_elsewhere->totalRequests(), 0);
            QCOMPARE(await(store.getImagesForHistory(7)).value(0).scanImage, placeholderImage());

            // The uploading device completes its upload: the file is fetched in the placeholder's place.
            changeInPlace(image, QStringLiteral("url"), m_pictureUrl);
            // The scan has been here since the first download and is not counted again; only the
            // picture is.
            QCOMPARE(download(), counts(0, 1, 0, 0).toMap());
            const QList<Image> fetched = await(store.getImagesForHistory(7));
            // The picture went into the existing record. A second record for the same document
            // would make this 2.
            QCOMPARE(fetched.size(), 1);
            QCOMPARE(fetched.first().scanImage, m_picture);
            QCOMPARE(fetched.first().imageDate, QStringLiteral("2024:03:01 10:00:00"));
            // Reads the picture by the image's id as well, because both ways of reading must give
            // the new bytes and not the placeholder.
            QCOMPARE(await(store.getImageBytes(70)), m_picture);
            QCOMPARE(download(), counts(0, 0, 0, 0).toMap());
        });
    }

    // Dates, detections and the classes a scan's service could see reach the other device; a rename
    // on either reaches the other and is counted there as a downloaded scan.
    void aSecondDeviceShowsTheSameFindingsAndNames() {
        guarded([&] {
            // The third class was not checked. The test expects names() to reach the other device
            // unchanged, so that a class that was not looked for isn't taken for one that was not
            // found.
            const CheckedClasses noInsects{true, true, false};
            const History scan =
                await(device_store::addScanWithFindings(QStringLiteral("Cashew rows"), 3, 201, noInsects));
            // Index 0 is the upload: one scan with its three images must be in the cloud before
            // the second device syncs.
            QCOMPARE(await(CloudServices::syncData()).value(0).toMap(), counts(1, 3, 0, 0).toMap());

            const QString device = newDevice();
            QCOMPARE(deviceSync(device).value(1), counts(1, 3, 0, 0).toMap());
            const QJsonObject here = await(device_store::dump());
            // Compares the two stores as a whole; the checks below then look at single fields of
            // the same dump.
            QCOMPARE(runDevice(device, {QStringLiteral("dump")}), here);
            // What the screens read: dates, the detections the slider judges by, the "not checked" notice.
            const QJsonObject copy = runDevice(device, {QStringLiteral("dump")})
                                         .value(QStringLiteral("scans"))
                                         .toArray()
                                         .first()
                                         .toObject();
            QCOMPARE(copy.value(QStringLiteral("checkedClasses")).toArray(),
                     QJsonArray::fromStringList(noInsects.names()));
            const QJsonArray copiedImages = copy.value(QStringLiteral("images")).toArray();
            QCOMPARE(copiedImages.size(), 3);
            for (qsizetype index = 0; index < copiedImages.size(); ++index) {
                const QJsonObject image = copiedImages.at(index).toObject();
                // The expected day follows the position: index 0 begins with "2024:03:01", index 2
                // with "2024:03:03". The images must therefore arrive in their original order.
                QVERIFY(image.value(QStringLiteral("imageDate"))
                            .toString()
                            .startsWith(QStringLiteral("2024:03:0%1").arg(index + 1)));
                // The expected detections are worked out again from 201, the number given to
                // addScanWithFindings() above, and the image's position.
                QCOMPARE(image.value(QStringLiteral("detections")).toArray(),
                         device_store::detectionsJson(device_store::detectionsOf(201, int(index))));
            }

            // Renamed on the other device: this one takes the name and says so.
            runDevice(device, {QStringLiteral("rename"), QString::number(*scan.id),
                               QStringLiteral("Cashew rows, north")});
            // Index 0 is the other device's upload: the rename counts as one scan and sends none
            // of the three images again.
            QCOMPARE(deviceSync(device).value(0), counts(1, 0, 0, 0).toMap());
            const QList<SyncResult> results = await(CloudServices::syncData());
            QCOMPARE(results.value(1).toMap(), counts(1, 0, 0, 0).toMap());
            // With nothing uploaded and nothing failed, the text names the download alone, and in
            // the singular for one scan.
            QCOMPARE(CloudServices::getFormattedSyncInfo(results).text,
                     QStringLiteral("Downloaded 1 history"));
            QCOMPARE(await(LocalDbServices().getAllHistory()).value(0).scanName,
                     QStringLiteral("Cashew rows, north"));

            // A document changed in place (as an upload of a change does) is newer than the copy taken.
            changeInPlace(newestWithId(QStringLiteral("historys"), *scan.id), QStringLiteral("scanName"),
                          QStringLiteral("Cashew rows, changed in place"));
            // Neither device wrote this change, so both have to take it from the cloud, and each
            // counts one downloaded scan.
            QCOMPARE(await(CloudServices::syncData()).value(1).toMap(), counts(1, 0, 0, 0).toMap());
            QCOMPARE(deviceSync(device).value(1), counts(1, 0, 0, 0).toMap());
            QCOMPARE(await(LocalDbServices().getAllHistory()).value(0).scanName,
                     QStringLiteral("Cashew rows, changed in place"));
            QCOMPARE(runDevice(device, {QStringLiteral("dump")}), await(device_store::dump()));
            // Nothing new either way.
            const QList<QVariantMap> nothing{counts(0, 0, 0, 0).toMap(), counts(0, 0, 0, 0).toMap()};
            // Both halves are zero, so a name that was downloaded is not sent back up as if it
            // were a local change.
            QCOMPARE(deviceSync(device), nothing);
            QCOMPARE(await(CloudServices::syncData()).value(1).toMap(), counts(0, 0, 0, 0).toMap());
        });
    }
};

// Runs the tests under a QCoreApplication, which gives the asynchronous calls an event loop
// without needing a display.
QTEST_GUILESS_MAIN(CloudDownloadTest)
#include "tst_cloud_download.moc"
