// Synchronisation against the three real peers: the Auth emulator, the Firestore emulator and the S3
// peer. This process is one device; a second one is the sync_device program with a store of its own.

#include "Utils/AppError.h"
#include "Utils/images.h"
#include "peers/CloudEmulators.h"
#include "peers/CloudPeerEnvironment.h"
#include "peers/s3/S3PeerProcess.h"
#include "peers/sync_device/DeviceStore.h"
#include "peers/sync_device/SyncDeviceProcess.h"
#include "services/CloudServices.h"
#include "services/DOSpacesServices.h"
#include "services/FirebaseAuthClient.h"
#include "services/FirestoreClient.h"
#include "services/FirestoreServices.h"
#include "services/HttpError.h"
#include "services/InMemoryTokenStore.h"
#include "services/LocalDbServices.h"
#include "services/S3Client.h"
#include "support/Await.h"
#include "support/Guarded.h"
#include "support/RecordBuilders.h"
#include "support/StoreFiles.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QUuid>

using support::await;

namespace {

// The key and the account are the same for the whole run. The key goes into the environment in
// initTestCase(), and the account is signed up anew by init() and handed to each device that
// newDevice() makes.
const QString apiKey = QStringLiteral("AIzaTestOnlyKey-0123456789abcdefghijkl");
const QString email = QStringLiteral("orchard@example.com");
const QString password = QStringLiteral("orchard-secret-7431");

FirebaseAuthClient& auth() {
    return *FirebaseAuthClient::instance();
}

// The order of the arguments is what succeeded, then what failed, and in each pair scans before
// images. counts(1, 1, 0, 1) is one scan and one image done, no scan and one image failed.
SyncResult counts(int successHistory, int successImage, int failedHistory, int failedImage) {
    SyncResult result;
    result.success = {successHistory, successImage};
    result.failed = {failedHistory, failedImage};
    return result;
}

// Brings a result printed by the other device into the nested map form that SyncResult::toMap()
// gives here, so that both can be compared with the same counts().
QVariantMap mapOf(const QJsonValue& result) {
    return result.toObject().toVariantMap();
}

// Queries one collection directly under the user's own document, with no filter. A scan or image
// that was written twice therefore shows as an extra entry, which is why the tests count with this
// when they check that nothing was duplicated.
QList<FirestoreDocument> allDocuments(const QString& token, const QString& collection) {
    return await(FirestoreClient::instance()->runQuery(
        {QStringLiteral("users"), token},
        QJsonObject{{QStringLiteral("from"),
                     QJsonArray{QJsonObject{{QStringLiteral("collectionId"), collection}}}}}));
}

// A document without the field, or with something other than text in it, gives an empty string.
QString urlOf(const FirestoreDocument& document) {
    return document.fields.value(QStringLiteral("url")).toString();
}

// The image digests of each scan of a dump, by scan name.
QMap<QString, QStringList> digestsByScan(const QJsonObject& dump) {
    QMap<QString, QStringList> digests;
    for (const QJsonValue& scan : dump.value(QStringLiteral("scans")).toArray()) {
        QStringList ofScan;
        for (const QJsonValue& image : scan.toObject().value(QStringLiteral("images")).toArray()) {
            ofScan.append(image.toObject().value(QStringLiteral("digest")).toString());
        }
        // Sorted because the order of the images within a scan is not what is compared.
        // expectedDigests() sorts in the same way, and the two lists match only if both do.
        ofScan.sort();
        // Keyed by name, so a later scan of the same name would replace an earlier one. A test
        // that uses this has to give its scans different names.
        digests.insert(scan.toObject().value(QStringLiteral("scanName")).toString(), ofScan);
    }
    return digests;
}

// The dump without the image digests.
QJsonObject withoutDigests(const QJsonObject& dump) {
    QJsonArray scans;
    for (const QJsonValue& scan : dump.value(QStringLiteral("scans")).toArray()) {
        QJsonObject kept = scan.toObject();
        QJsonArray images;
        for (const QJsonValue& image : kept.value(QStringLiteral("images")).toArray()) {
            // JSON values are copied on reading, so the digest is removed from a copy. The edited
            // images go into a new array, which then has to be put back into the copied scan
            // below.
            QJsonObject fields = image.toObject();
            fields.remove(QStringLiteral("digest"));
            images.append(fields);
        }
        kept.insert(QStringLiteral("images"), images);
        scans.append(kept);
    }
    return {{QStringLiteral("scans"), scans}};
}

// The bytes of a test image follow from its seed and its index alone, so the expected digests are
// computed here without asking a device. For a count of 2 and seed 61 these are the digests of
// images (61, 0) and (61, 1), in sorted order.
QStringList expectedDigests(int count, int seed) {
    QStringList digests;
    for (int index = 0; index < count; ++index) {
        digests.append(device_store::digest(device_store::imageBytes(seed, index)));
    }
    digests.sort();
    return digests;
}

} // namespace

// Lets a SyncResult travel in a QVariant, which is how QtTest keeps the columns of
// summaryTexts_data() and hands them to QFETCH.
Q_DECLARE_METATYPE(SyncResult)

class CloudServicesTest : public QObject {
    Q_OBJECT

    cloud_peers::AuthEmulator m_auth;
    cloud_peers::FirestoreEmulator m_firestore;
    // Both stay null until initTestCase() has made them, so peersReport() checks the process
    // before asking it.
    std::unique_ptr<S3PeerProcess> m_s3;
    std::unique_ptr<QTemporaryDir> m_folder;
    // Made anew by init() for each test that uses the peers. It names the user's document in the
    // store and is part of the prefix of the user's files, so it separates the data of one test
    // from that of the next.
    QString m_token;

    // What has ended of the peers, for the failure of a test that needed them.
    QString peersReport() {
        return support::joinedReports({m_auth.endedReport(QStringLiteral("Auth emulator")),
                                       m_firestore.endedReport(QStringLiteral("Firestore emulator")),
                                       m_s3 ? m_s3->endedReport() : QString()});
    }

    // A failing QCOMPARE or QVERIFY returns from the function it stands in, which here is the
    // lambda and not the test. Anything written after the call to guarded() would still run, so a
    // test keeps its whole body inside. The report is passed as a function, so it is gathered when
    // it is asked for and not when the body starts.
    void guarded(const std::function<void()>& body) {
        support::guarded(body, [this] { return peersReport(); });
    }

    // A second device: a store of its own with the same user signed in.
    QString newDevice() { return sync_device::create(QDir(m_folder->path()), {email, password, m_token}); }

    QJsonObject runDevice(const QString& device, const QStringList& arguments) {
        return sync_device::run(device, arguments);
    }

    // Runs one synchronisation in the other process and gives its results in the order of
    // syncData(): the upload at 0, the download at 1. If the answer holds no results the list is
    // empty, and value(0) or value(1) is then an empty map, which fails the comparison instead of
    // reading past the end.
    QList<QVariantMap> deviceSync(const QString& device) {
        const QJsonArray results =
            runDevice(device, {QStringLiteral("sync")}).value(QStringLiteral("results")).toArray();
        QList<QVariantMap> maps;
        for (const QJsonValue& result : results) {
            maps.append(mapOf(result));
        }
        return maps;
    }

private Q_SLOTS:
    // Runs once, and the order matters. The folder comes first because the environment points into
    // it, the peers come next, and their addresses are published last, when they are known. If a
    // check fails here QtTest runs none of the tests.
    void initTestCase() {
        m_folder = support::freshDirectory();
        // This device's store and the upload files go to folders of this run.
        qputenv("VERDALIS_DATA_DIR", m_folder->filePath(QStringLiteral("this-device")).toUtf8());
        // Setting TMPDIR does not create the folder it names, so the folder has to be there before
        // something writes a temporary file.
        QDir().mkpath(m_folder->filePath(QStringLiteral("uploads")));
        qputenv("TMPDIR", m_folder->filePath(QStringLiteral("uploads")).toUtf8());

        QVERIFY2(m_auth.start(), qPrintable(m_auth.failure()));
        // A store that refuses one kind of scan document, to show what a refused one does.
        QVERIFY2(m_firestore.start(QStringLiteral(VERDALIS_PEERS_DIR "/firebase/firestore-refusing.rules")),
                 qPrintable(m_firestore.failure()));
        m_s3 = std::make_unique<S3PeerProcess>();
        QVERIFY2(m_s3->isRunning(), qPrintable(m_s3->failure()));

        // Through the environment, so that the second device reads the same peers.
        qputenv("VERDALIS_FIREBASE_API_KEY", apiKey.toUtf8());
        // Needs the hosts of both emulators and a running S3 process, so it comes after the three
        // checks. Child processes inherit the environment of this one, which is how the
        // sync_device program finds the same peers.
        cloud_peers::useCloudPeers(m_auth.host(), m_firestore.host(), *m_s3);
    }

    // QtTest calls this before each test and again before each row of a table, so every row of
    // passingFaultsOfTheObjectStoreAreTriedAgain starts from empty stores and a new user.
    void init() {
        // The summary's and the creation times' cases need no peer.
        const QByteArray name = QTest::currentTestFunction();
        // currentTestFunction() gives the name of the function without the row, so one comparison
        // covers a whole table. A renamed test has to be renamed here too, or it gets the full
        // preparation.
        if (name == "summaryTexts" || name == "creationTimesAreOrderedBelowTheMillisecond") {
            return;
        }
        // A peer that ended during an earlier test is reported here by name, before a request to
        // it can fail with a less telling message.
        const QString ended = peersReport();
        QVERIFY2(ended.isEmpty(), qPrintable(ended));
        guarded([&] {
            // Read faults last until they are replaced, so a test that failed between setting and
            // clearing them would otherwise pass them on to this one.
            m_s3->injectReadFaults({});
            // The accounts must be gone before signUp() below, because Firebase refuses a second
            // account with the same address. Signing out drops the session of the account that has
            // just been removed.
            m_auth.reset();
            m_firestore.reset();
            auth().signOut();
            LocalDbServices store;
            // This device's store lies in a folder that lasts for the whole run, so what the
            // previous test left is removed table by table.
            await(store.deleteUsers());
            await(store.deleteAllScan());
            await(store.deleteImages());
            // The files of earlier tests stay in the S3 peer, since nothing here empties it. A new
            // token gives each test a prefix under which nothing has been sent yet. Id128 writes
            // the UUID as 32 hexadecimal digits without braces or dashes.
            m_token = QStringLiteral("user-") + QUuid::createUuid().toString(QUuid::Id128);
            await(auth().signUp(email, password));
            // The token stored with the user is the one the tests use to look into the cloud, so
            // it has to be m_token. Without a stored user syncData() fails, as
            // aSyncRequestedWhileOneRunsJoinsIt shows.
            await(store.saveUser(User{std::nullopt, QStringLiteral("Ama Mensah"), email, password, m_token}));
        });
    }

    void summaryTexts_data() {
        QTest::addColumn<SyncResult>("upload");
        QTest::addColumn<SyncResult>("download");
        QTest::addColumn<QString>("text");
        // The totals add scans and images of both directions together. One scan and three images
        // uploaded make a successTotal of 4.
        QTest::addColumn<int>("successTotal");
        QTest::addColumn<int>("failureTotal");
        QTest::newRow("nothing to do") << counts(0, 0, 0, 0) << counts(0, 0, 0, 0) << QString() << 0 << 0;
        QTest::newRow("one scan, three images")
            << counts(1, 3, 0, 0) << counts(0, 0, 0, 0)
            << QStringLiteral("Uploaded 1 history, Uploaded 3 images") << 4 << 0;
        // A count of zero leaves its phrase out, so no images are mentioned here. With nothing at
        // all to tell, as in the first row, the text is empty.
        QTest::newRow("two scans") << counts(2, 0, 0, 0) << counts(0, 0, 0, 0)
                                   << QStringLiteral("Uploaded 2 histories") << 2 << 0;
        // Only the phrases for scans that were uploaded or downloaded have a singular form.
        // Images, and failures of either kind, keep the plural even for one.
        QTest::newRow("one failed image, no singular")
            << counts(0, 0, 0, 1) << counts(0, 0, 0, 0) << QStringLiteral("Failed to upload 1 images") << 0
            << 1;
        QTest::newRow("one failed scan, no singular")
            << counts(0, 0, 1, 0) << counts(0, 0, 0, 0) << QStringLiteral("Failed to upload 1 histories") << 0
            << 1;
        QTest::newRow("one downloaded scan")
            << counts(0, 0, 0, 0) << counts(1, 0, 0, 0) << QStringLiteral("Downloaded 1 history") << 1 << 0;
        QTest::newRow("downloaded scans with images")
            << counts(0, 0, 0, 0) << counts(2, 5, 0, 0)
            << QStringLiteral("Downloaded 2 histories, Downloaded 5 images") << 7 << 0;
        // A download that fails as a whole is reported as one failed history, so its phrase
        // carries no number, unlike the one for failed uploads.
        QTest::newRow("download failed as a whole")
            << counts(0, 0, 0, 0) << counts(0, 0, 1, 0) << QStringLiteral("Failed to download histories") << 0
            << 1;
        QTest::newRow("failed downloaded images") << counts(0, 0, 0, 0) << counts(0, 0, 0, 2)
                                                  << QStringLiteral("Failed to download 2 images") << 0 << 2;
        // The counts differ within each result, so a mixed-up pair shows in the text. The
        // successes are 1 + 2 + 5 + 6 = 14 and the failures 3 + 4 + 1 + 7 = 15.
        QTest::newRow("every phrase, in order")
            << counts(1, 2, 3, 4) << counts(5, 6, 1, 7)
            << QStringLiteral(
                   "Uploaded 1 history, Uploaded 2 images, Failed to upload 3 histories, Failed to upload 4 "
                   "images, Downloaded 5 histories, Downloaded 6 images, Failed to download histories, "
                   "Failed to download 7 images")
            << 14 << 15;
    }

    void summaryTexts() {
        QFETCH(SyncResult, upload);
        QFETCH(SyncResult, download);
        QFETCH(QString, text);
        QFETCH(int, successTotal);
        QFETCH(int, failureTotal);
        // The upload has to come first in the list, as in the result of syncData(). The wording
        // depends on the position alone, since both entries have the same type.
        const SyncSummary summary = CloudServices::getFormattedSyncInfo({upload, download});
        QCOMPARE(summary.text, text);
        QCOMPARE(summary.successTotal, successTotal);
        QCOMPARE(summary.failureTotal, failureTotal);
        const QVariantMap map = upload.toMap();
        // QVariantMap returns its keys sorted, so "failed" precedes "success" whatever the order
        // in which they were inserted.
        QCOMPARE(map.keys(), (QStringList{QStringLiteral("failed"), QStringLiteral("success")}));
        QCOMPARE(map.value(QStringLiteral("failed")).toMap().value(QStringLiteral("image")).toInt(),
                 upload.failed.image);
        QCOMPARE(map.value(QStringLiteral("success")).toMap().value(QStringLiteral("history")).toInt(),
                 upload.success.history);
    }

    // The newest document of a scan wins: creation times are ordered to the store's own precision.
    void creationTimesAreOrderedBelowTheMillisecond_data() {
        QTest::addColumn<QString>("earlier");
        QTest::addColumn<QString>("later");
        // Both times fall in millisecond .123, so a comparison through QDateTime, which holds
        // milliseconds, would find them equal.
        QTest::newRow("microseconds")
            << QStringLiteral("2026-12-30T12:00:00.123456Z") << QStringLiteral("2026-12-30T12:00:00.123457Z");
        // Equal down to the microsecond, .123456. The last three digits decide, 781 against 789.
        QTest::newRow("nanoseconds") << QStringLiteral("2026-12-30T12:00:00.123456781Z")
                                     << QStringLiteral("2026-12-30T12:00:00.123456789Z");
        // The digits are a fraction and not a whole number: .12 is 120,000,000 nanoseconds and
        // .120001 is 120,001,000, which is 1,000 later.
        QTest::newRow("fewer digits")
            << QStringLiteral("2026-12-30T12:00:00.12Z") << QStringLiteral("2026-12-30T12:00:00.120001Z");
        QTest::newRow("whole seconds")
            << QStringLiteral("2026-12-30T12:00:00Z") << QStringLiteral("2026-12-30T12:00:00.000000001Z");
        // The earlier time has the larger fraction and the later one has none, so the fraction may
        // decide only when the seconds are equal.
        QTest::newRow("across a day")
            << QStringLiteral("2026-12-30T23:59:59.999999Z") << QStringLiteral("2026-12-31T00:00:00Z");
        // The later time is 1,000 nanoseconds after the epoch, so a document without a creation
        // time must get a value below that. It then loses against a document with a real time.
        QTest::newRow("none is earliest") << QString() << QStringLiteral("1970-01-01T00:00:00.000001Z");
        QTest::newRow("not a time is earliest")
            << QStringLiteral("yesterday") << QStringLiteral("2000-01-01T00:00:00Z");
    }

    void creationTimesAreOrderedBelowTheMillisecond() {
        QFETCH(QString, earlier);
        QFETCH(QString, later);
        // Of the four members only the creation time is filled, because nothing else may influence
        // the order.
        const FirestoreDocument first{{}, {}, earlier, {}};
        const FirestoreDocument second{{}, {}, later, {}};
        // Strictly less: with equal values neither document would be the newer one. The message
        // shows both numbers, since the texts alone would not tell how they were read.
        QVERIFY2(first.createdAtNanoseconds() < second.createdAtNanoseconds(),
                 qPrintable(QStringLiteral("%1 / %2")
                                .arg(first.createdAtNanoseconds())
                                .arg(second.createdAtNanoseconds())));
    }

    void aScanWithThreeImagesReachesASecondDevice() {
        guarded([&] {
            LocalDbServices store;
            // addScan() takes the name, the number of images and the seed their bytes are made
            // from. Here that is three images of seed 11.
            const History scan = await(device_store::addScan(QStringLiteral("North block"), 3, 11));
            // Read before the synchronisation, so that the bytes kept afterwards can be compared
            // with what was there and not with themselves. The spy below has to exist by then too,
            // or it would miss the first signals.
            const QList<Image> before = await(store.getImagesForHistory(*scan.id));
            QSignalSpy progress(CloudServices::progress(), &SyncProgress::progressed);

            const QList<SyncResult> results = await(CloudServices::syncData());
            QCOMPARE(results.size(), 2);
            QCOMPARE(results[0].toMap(), counts(1, 3, 0, 0).toMap());
            // The download of the same synchronisation counts nothing: a scan this device has just
            // sent up is not news to it.
            QCOMPARE(results[1].toMap(), counts(0, 0, 0, 0).toMap());
            QVERIFY(!progress.isEmpty());
            // The signal carries two pairs, each a number done and its total, and the last number
            // is the total of images. By the last signal both pairs must have met, and the images
            // must number at least the three of this scan.
            const QList<QVariant> last = progress.last();
            QCOMPARE(last.at(0), last.at(1));
            QCOMPARE(last.at(2), last.at(3));
            QVERIFY(last.at(3).toInt() >= 3);

            // Marked synced without losing a byte.
            QVERIFY(await(store.getAllHistory()).first().isSynced);
            const QList<Image> after = await(store.getImagesForHistory(*scan.id));
            QCOMPARE(after.size(), 3);
            // Pairs the images by position, so it relies on the store returning them in the same
            // order both times. The bytes are read in two ways, within the image and through
            // getImageBytes(), because either could lose them.
            for (qsizetype i = 0; i < after.size(); ++i) {
                QVERIFY(after[i].isSynced);
                QVERIFY(after[i].url && !after[i].url->isEmpty());
                QCOMPARE(after[i].scanImage, before[i].scanImage);
                QCOMPARE(await(store.getImageBytes(*after[i].id)), before[i].scanImage);
            }

            // The documents, and the files at their public addresses (read with curl, without credentials).
            const QList<FirestoreDocument> scans = await(FirestoreServices().getAllHistory(m_token));
            QCOMPARE(scans.size(), 1);
            QCOMPARE(scans.first().fields.value(QStringLiteral("id")).toLongLong(), *scan.id);
            QCOMPARE(scans.first().fields.value(QStringLiteral("scanName")).toString(), scan.scanName);
            const QList<FirestoreDocument> images =
                await(FirestoreServices().getImagesForHistory(m_token, *scan.id));
            QCOMPARE(images.size(), 3);
            for (const Image& image : after) {
                // Matched by id, as the query asks for no order. The address in the document must
                // be the very one kept in this store.
                const auto document =
                    std::find_if(images.cbegin(), images.cend(), [&](const FirestoreDocument& d) {
                        return d.fields.value(QStringLiteral("id")).toLongLong() == *image.id;
                    });
                QVERIFY(document != images.cend());
                QCOMPARE(urlOf(*document), *image.url);
                // With --fail curl does not print the page of an HTTP error, so the output is the
                // file itself or nothing that could be taken for it.
                QCOMPARE(S3PeerProcess::curl({QStringLiteral("-s"), QStringLiteral("--fail"), *image.url}),
                         image.scanImage);
            }

            // A second, empty device gets the same scan under the same ids, bytes fetched from the addresses.
            const QString device = newDevice();
            const QList<QVariantMap> downloaded = deviceSync(device);
            QCOMPARE(downloaded.value(0), counts(0, 0, 0, 0).toMap());
            QCOMPARE(downloaded.value(1), counts(1, 3, 0, 0).toMap());
            // The dumps are compared whole: ids, names, marks, addresses and image digests. This
            // works because the second store was empty and could keep the ids of the first. Where
            // the ids are taken, as in twoDevicesKeepTheirOwnScans, the dumps differ.
            QCOMPARE(runDevice(device, {QStringLiteral("dump")}), await(device_store::dump()));
        });
    }

    // While the object store cannot hand out the files, a second device shows placeholders; a later
    // download fetches the files in their place, once the store answers again.
    void filesThatCouldNotBeFetchedAreFetchedByALaterDownload() {
        guarded([&] {
            const QString scanName = QStringLiteral("Ridge block");
            await(device_store::addScan(scanName, 2, 111));
            QCOMPARE(await(CloudServices::syncData()).value(0).toMap(), counts(1, 2, 0, 0).toMap());
            const QJsonObject here = await(device_store::dump());
            const QString device = newDevice();
            // The fault is bound to the prefix of this user and affects reading only, so the
            // upload above is unaffected. It holds through the next two synchronisations, until
            // the empty list below lifts it.
            m_s3->injectReadFaults(QJsonArray{
                QJsonObject{{QStringLiteral("prefix"), QStringLiteral("verdalis-qox-test/%1/").arg(m_token)},
                            {QStringLiteral("status"), 503}}});

            // Stored with the placeholder, which is no failure.
            QCOMPARE(deviceSync(device).value(1), counts(1, 2, 0, 0).toMap());
            // Both images hold the same placeholder, so the expected list is one digest twice.
            // Apart from the digests the device already has everything this one has, including the
            // addresses it needs for fetching the files later.
            const QJsonObject withPlaceholders = runDevice(device, {QStringLiteral("dump")});
            const QString placeholder = device_store::digest(placeholderImage());
            QCOMPARE(digestsByScan(withPlaceholders).value(scanName), QStringList(2, placeholder));
            QCOMPARE(withoutDigests(withPlaceholders), withoutDigests(here));

            // Still not fetched: failed images the user sees, the placeholders kept for the next try.
            QCOMPARE(deviceSync(device).value(1), counts(0, 0, 0, 2).toMap());
            // A failed attempt leaves the store exactly as it was. The same missing files count as
            // success when the scan first arrives and as failures from then on.
            QCOMPARE(runDevice(device, {QStringLiteral("dump")}), withPlaceholders);

            m_s3->injectReadFaults({});
            // The scan is already there, so only the two images count. Each file takes the place
            // of its placeholder, and the dump then equals the one from this device, digests
            // included.
            QCOMPARE(deviceSync(device).value(1), counts(0, 2, 0, 0).toMap());
            QCOMPARE(runDevice(device, {QStringLiteral("dump")}), here);
            // Nothing is fetched again.
            QCOMPARE(deviceSync(device).value(1), counts(0, 0, 0, 0).toMap());
            QCOMPARE(runDevice(device, {QStringLiteral("dump")}), here);
        });
    }

    // Gives one name for each document, so comparing it with a list of a single name proves both
    // the name and that there is just one document. QtTest takes only slots that return nothing as
    // tests, so this one is not run by itself though it stands among them.
    QStringList scanNamesInTheCloud() {
        QStringList names;
        for (const FirestoreDocument& document : allDocuments(m_token, QStringLiteral("historys"))) {
            names.append(document.fields.value(QStringLiteral("scanName")).toString());
        }
        return names;
    }

    // A rename goes into the scan's one document, from the device that made it and from one that
    // downloaded it, and reaches the other device.
    void aRenameChangesTheScansOneDocument() {
        guarded([&] {
            LocalDbServices store;
            await(device_store::addScan(QStringLiteral("East block"), 1, 21));
            await(CloudServices::syncData());
            const QString device = newDevice();
            QCOMPARE(deviceSync(device).value(1), counts(1, 1, 0, 0).toMap());

            // The whole record is read, changed and written back, so its id and other fields stay.
            // The upload below counts one scan, so the update must leave the scan due for upload
            // again, while its image, already up, is not counted.
            History renamed = await(store.getAllHistory()).first();
            renamed.scanName = QStringLiteral("East block, south rows");
            await(store.updateHistory(renamed));
            const QList<SyncResult> results = await(CloudServices::syncData());
            QCOMPARE(results[0].toMap(), counts(1, 0, 0, 0).toMap());
            QCOMPARE(results[1].toMap(), counts(0, 0, 0, 0).toMap());
            // The download running beside the upload did not put the older name back.
            const History stored = await(store.getAllHistory()).first();
            QCOMPARE(stored.scanName, renamed.scanName);
            QVERIFY(stored.isSynced);
            QCOMPARE(scanNamesInTheCloud(), QStringList{renamed.scanName});

            // The other device takes the new name, and counts it.
            QCOMPARE(deviceSync(device).value(1), counts(1, 0, 0, 0).toMap());
            QCOMPARE(runDevice(device, {QStringLiteral("dump")}), await(device_store::dump()));

            // Renamed there, on the scan it downloaded: still one document, and the name comes back here.
            const QString again = QStringLiteral("East block, all rows");
            // The id of this device can be used there because the other store was empty when it
            // downloaded the scan and kept the id.
            runDevice(device, {QStringLiteral("rename"), QString::number(*renamed.id), again});
            QCOMPARE(deviceSync(device).value(0), counts(1, 0, 0, 0).toMap());
            QCOMPARE(scanNamesInTheCloud(), QStringList{again});
            QCOMPARE(await(CloudServices::syncData()).value(1).toMap(), counts(1, 0, 0, 0).toMap());
            QCOMPARE(await(store.getAllHistory()).first().scanName, again);
            QCOMPARE(runDevice(device, {QStringLiteral("dump")}), await(device_store::dump()));
            // Neither rename has written the image's document a second time.
            QCOMPARE(allDocuments(m_token, QStringLiteral("images")).size(), 1);
            // Nothing new either way.
            const QList<SyncResult> nothing = await(CloudServices::syncData());
            QCOMPARE(nothing[0].toMap(), counts(0, 0, 0, 0).toMap());
            QCOMPARE(nothing[1].toMap(), counts(0, 0, 0, 0).toMap());
        });
    }

    // After the document store lost everything, the next upload writes the documents again, with the
    // addresses of the files already up (no file is sent again), and a new device gets it all.
    void documentsTheCloudLostAreWrittenAgain() {
        guarded([&] {
            LocalDbServices store;
            const History scan = await(device_store::addScan(QStringLiteral("Lost block"), 2, 131));
            QCOMPARE(await(CloudServices::syncData()).value(0).toMap(), counts(1, 2, 0, 0).toMap());
            const QString prefix = QStringLiteral("verdalis-qox-test/%1/").arg(m_token);
            // Counts the uploads the S3 peer has received for this user so far. It must be read
            // before the next synchronisation, because the test is that the number does not grow.
            const qsizetype sent = m_s3->uploadsUnder(prefix).size();
            m_firestore.reset();

            const QList<SyncResult> mended = await(CloudServices::syncData());
            // The images count as uploaded because their documents were written, though no file
            // was sent. The download beside it finds nothing new, since this device still has the
            // scan.
            QCOMPARE(mended.value(0).toMap(), counts(1, 2, 0, 0).toMap());
            QCOMPARE(mended.value(1).toMap(), counts(0, 0, 0, 0).toMap());
            QCOMPARE(m_s3->uploadsUnder(prefix).size(), sent);
            QCOMPARE(allDocuments(m_token, QStringLiteral("historys")).size(), 1);
            const QList<FirestoreDocument> images = allDocuments(m_token, QStringLiteral("images"));
            QCOMPARE(images.size(), 2);
            for (const Image& image : await(store.getImagesForHistory(*scan.id))) {
                const auto document =
                    std::find_if(images.cbegin(), images.cend(), [&](const FirestoreDocument& d) {
                        return d.fields.value(QStringLiteral("id")).toLongLong() == *image.id;
                    });
                QVERIFY(document != images.cend());
                QCOMPARE(urlOf(*document), image.url.value_or(QString()));
            }
            const QString device = newDevice();
            // The new device gets the bytes too, which shows that the addresses in the rewritten
            // documents still lead to the files.
            QCOMPARE(deviceSync(device).value(1), counts(1, 2, 0, 0).toMap());
            QCOMPARE(runDevice(device, {QStringLiteral("dump")}), await(device_store::dump()));
            // Mended once.
            QCOMPARE(await(CloudServices::syncData()).value(0).toMap(), counts(0, 0, 0, 0).toMap());
        });
    }

    void aFailedFileUploadIsCompletedByTheNextSync() {
        guarded([&] {
            LocalDbServices store;
            const History scan = await(device_store::addScan(QStringLiteral("West block"), 2, 31));
            // The object store refuses the next upload (a refusal that trying again would not mend).
            m_s3->injectFaults(QJsonArray{QJsonObject{{QStringLiteral("status"), 403}}});

            const QList<SyncResult> first = await(CloudServices::syncData());
            // A single fault hits a single upload. The scan's own document and the other image go
            // through, and the synchronisation returns its counts instead of failing.
            QCOMPARE(first[0].toMap(), counts(1, 1, 0, 1).toMap());
            QCOMPARE(CloudServices::getFormattedSyncInfo(first).text,
                     QStringLiteral("Uploaded 1 history, Uploaded 1 images, Failed to upload 1 images"));
            QList<Image> images = await(store.getImagesForHistory(*scan.id));
            QCOMPARE(images.size(), 2);
            // Uploads may overlap, so it is not fixed which of the two images meets the fault. The
            // missing address tells which one it was.
            const auto withoutUrl =
                std::find_if(images.cbegin(), images.cend(), [](const Image& i) { return !i.url; });
            QVERIFY(withoutUrl != images.cend());
            // Not documented: no document is written before its file is up.
            QVERIFY(!withoutUrl->isSynced);
            QList<FirestoreDocument> documents = allDocuments(m_token, QStringLiteral("images"));
            QCOMPARE(documents.size(), 1);
            QVERIFY(!urlOf(documents.first()).isEmpty());
            QVERIFY(documents.first().fields.value(QStringLiteral("id")).toLongLong() != *withoutUrl->id);

            const QList<SyncResult> second = await(CloudServices::syncData());
            // Only what was missing is sent: the scan and the first image are marked synced and
            // are not counted again.
            QCOMPARE(second[0].toMap(), counts(0, 1, 0, 0).toMap());
            images = await(store.getImagesForHistory(*scan.id));
            documents = allDocuments(m_token, QStringLiteral("images"));
            QCOMPARE(documents.size(), 2);
            for (const Image& image : images) {
                QVERIFY(image.url);
                const auto document =
                    std::find_if(documents.cbegin(), documents.cend(), [&](const FirestoreDocument& d) {
                        return d.fields.value(QStringLiteral("id")).toLongLong() == *image.id;
                    });
                QVERIFY(document != documents.cend());
                QCOMPARE(urlOf(*document), *image.url);
                QCOMPARE(S3PeerProcess::curl({QStringLiteral("-s"), QStringLiteral("--fail"), *image.url}),
                         image.scanImage);
            }
            // The bytes kept here come through both the failure and the later upload unchanged.
            QCOMPARE(images[0].scanImage, device_store::imageBytes(31, 0));
            QCOMPARE(images[1].scanImage, device_store::imageBytes(31, 1));
        });
    }

    void passingFaultsOfTheObjectStoreAreTriedAgain_data() {
        QTest::addColumn<QJsonArray>("faults");
        // Each fault in the list is used up by one upload request, so the attempts are the faults
        // plus the one that succeeds, up to three.
        QTest::addColumn<int>("attempts");
        QTest::addColumn<bool>("uploaded");
        const QJsonObject unavailable{{QStringLiteral("status"), 503}};
        QTest::newRow("unavailable once") << QJsonArray{unavailable} << 2 << true;
        QTest::newRow("too many requests")
            << QJsonArray{QJsonObject{{QStringLiteral("status"), 429}}} << 2 << true;
        // The peer has kept the file but the sender cannot know that, so it sends it again. Under
        // the same key the second copy replaces the first, and one file remains.
        QTest::newRow("stored, answer lost")
            << QJsonArray{QJsonObject{{QStringLiteral("drop"), true}}} << 2 << true;
        QTest::newRow("unavailable twice") << QJsonArray{unavailable, unavailable} << 3 << true;
        // The third attempt is the last. The image then counts as failed, and no fourth request
        // may appear at the peer.
        QTest::newRow("unavailable three times")
            << QJsonArray{unavailable, unavailable, unavailable} << 3 << false;
    }

    void passingFaultsOfTheObjectStoreAreTriedAgain() {
        QFETCH(QJsonArray, faults);
        QFETCH(int, attempts);
        QFETCH(bool, uploaded);
        guarded([&] {
            LocalDbServices store;
            const History scan = await(device_store::addScan(QStringLiteral("South block"), 1, 71));
            m_s3->injectFaults(faults);

            const QList<SyncResult> results = await(CloudServices::syncData());
            // The scan counts as uploaded in every row, because the faults concern the file and
            // not the document store.
            QCOMPARE(results[0].toMap(), counts(1, uploaded ? 1 : 0, 0, uploaded ? 0 : 1).toMap());
            const QString prefix = QStringLiteral("verdalis-qox-test/%1/").arg(m_token);
            const QJsonArray received = m_s3->uploadsUnder(prefix);
            QCOMPARE(received.size(), attempts);
            // Every attempt sends the one file under the one key.
            for (const QJsonValue& upload : received) {
                QCOMPARE(upload.toObject().value(QStringLiteral("key")),
                         received.first().toObject().value(QStringLiteral("key")));
            }
            // Asks the store what it holds, as the number of requests received does not tell that:
            // "stored, answer lost" has two requests and one file.
            const QStringList stored = await(DOSpacesServices::client()->listAllKeys(prefix));
            QCOMPARE(stored.size(), uploaded ? 1 : 0);
            const Image image = await(store.getImagesForHistory(*scan.id)).first();
            // An address is kept only for a file that is known to be up. The bytes, checked next,
            // stay in either case.
            QCOMPARE(bool(image.url), uploaded);
            QCOMPARE(image.scanImage, device_store::imageBytes(71, 0));
            if (uploaded) {
                QCOMPARE(S3PeerProcess::curl({QStringLiteral("-s"), QStringLiteral("--fail"), *image.url}),
                         image.scanImage);
            }
        });
    }

    void requestsInFlightStayBounded() {
        guarded([&] {
            // Fourteen images are more than the eight requests allowed at once, so sending them
            // all together would exceed the limit and be noticed.
            await(device_store::addScan(QStringLiteral("Wide block"), 14, 81));
            m_s3->resetMaxInFlight();
            QCOMPARE(await(CloudServices::syncData())[0].toMap(), counts(1, 14, 0, 0).toMap());
            const int most = m_s3->maxInFlight();
            // The lower bound shows that the peer did measure something since the reset. Without
            // it a count of zero would pass as well.
            QVERIFY2(most >= 1 && most <= 8, qPrintable(QString::number(most)));
        });
    }

    void aScanWhoseDocumentFailedStillAddsItsImageDocuments() {
        guarded([&] {
            LocalDbServices store;
            const History scan = await(device_store::addScan(QStringLiteral("Refused by the store"), 2, 41));
            const QList<SyncResult> results = await(CloudServices::syncData());
            // A refused scan document is counted as a failed scan and does not end the upload, in
            // contrast to a refused image document in the next test. The images are written under
            // the scan's id even though the scan has no document yet.
            QCOMPARE(results[0].toMap(), counts(0, 2, 1, 0).toMap());
            QVERIFY(!await(store.getAllHistory()).first().isSynced);
            QVERIFY(await(FirestoreServices().getAllHistory(m_token)).isEmpty());
            const QList<FirestoreDocument> images =
                await(FirestoreServices().getImagesForHistory(m_token, *scan.id));
            QCOMPARE(images.size(), 2);
            for (const Image& image : await(store.getImagesForHistory(*scan.id))) {
                QVERIFY(image.isSynced && image.url);
            }
            // The scan is tried again, its images are done.
            QCOMPARE(await(CloudServices::syncData())[0].toMap(), counts(0, 0, 1, 0).toMap());
        });
    }

    void aRefusedImageDocumentFailsTheUploadAfterEverythingElse() {
        guarded([&] {
            LocalDbServices store;
            const History first = await(device_store::addScan(QStringLiteral("First block"), 1, 95));
            // A second image of the first scan, with index 9 so that its bytes differ from those
            // of index 0. The count of 999 sets it apart, and the checks below recognise it by
            // that.
            ScanImageItem refused = support::scanImageItem(*first.id, device_store::imageBytes(95, 9));
            refused.conditionsCount = 999;
            await(store.saveScanImages(refused));
            // Added after the refused image, so that there is also work that comes later and must
            // not be held up.
            const History second = await(device_store::addScan(QStringLiteral("Second block"), 2, 96));

            // No counts come back when an image document is refused, since the error takes their
            // place. What was done has to be read from the store and the cloud instead.
            try {
                await(CloudServices::syncData());
                QFAIL("the upload succeeded though an image document was refused");
            } catch (const HttpError& error) {
                QCOMPARE(error.status(), 403);
            }
            // Everything else went up and is marked so; the refused image waits for the next upload.
            for (const History& scan : await(store.getAllHistory())) {
                QVERIFY(scan.isSynced);
            }
            QCOMPARE(allDocuments(m_token, QStringLiteral("historys")).size(), 2);
            // Four images less the refused one.
            QCOMPARE(allDocuments(m_token, QStringLiteral("images")).size(), 3);
            int waiting = 0;
            for (const qint64 id : {*first.id, *second.id}) {
                for (const Image& image : await(store.getImagesForHistory(id))) {
                    const bool isRefused = image.conditionsCount == 999;
                    // The address is missing as well as the mark, so the next upload sees the
                    // image as not done.
                    QCOMPARE(image.isSynced, !isRefused);
                    QCOMPARE(bool(image.url), !isRefused);
                    waiting += isRefused ? 1 : 0;
                }
            }
            // Makes sure the refused image was met in the loop. Had it vanished from the store,
            // the comparisons above would still hold.
            QCOMPARE(waiting, 1);
        });
    }

    void aSyncRequestedWhileOneRunsJoinsIt() {
        guarded([&] {
            await(device_store::addScan(QStringLiteral("Joined block"), 3, 51));
            // A QCoro::Task starts running when it is called and not when it is awaited, so both
            // calls are under way before the first await. Awaiting the first before making the
            // second call would test nothing about joining.
            QCoro::Task<QList<SyncResult>> first = CloudServices::syncData();
            QCoro::Task<QList<SyncResult>> second = CloudServices::syncData();
            const QList<SyncResult> firstResults = await(std::move(first));
            const QList<SyncResult> secondResults = await(std::move(second));
            QCOMPARE(firstResults.value(0).toMap(), counts(1, 3, 0, 0).toMap());
            QCOMPARE(secondResults.value(0).toMap(), firstResults.value(0).toMap());
            QCOMPARE(secondResults.value(1).toMap(), firstResults.value(1).toMap());
            // The results alone could be equal by chance. One scan and three images in the cloud
            // show that the work was done once.
            QCOMPARE(allDocuments(m_token, QStringLiteral("historys")).size(), 1);
            QCOMPARE(allDocuments(m_token, QStringLiteral("images")).size(), 3);
            // Once it has ended, a call starts one of its own.
            QCOMPARE(await(CloudServices::syncData()).value(0).toMap(), counts(0, 0, 0, 0).toMap());

            // Joined callers share a failure too.
            await(LocalDbServices().deleteUsers());
            // With no user stored the synchronisation fails. Both calls are again made before
            // either is awaited, and each caller must get the error itself.
            QCoro::Task<QList<SyncResult>> failing = CloudServices::syncData();
            QCoro::Task<QList<SyncResult>> joining = CloudServices::syncData();
            // Tasks can be moved but not copied, so the list holds pointers to them.
            for (QCoro::Task<QList<SyncResult>>* task : {&failing, &joining}) {
                try {
                    await(std::move(*task));
                    QFAIL("a synchronisation without a user succeeded");
                } catch (const AppError& error) {
                    QCOMPARE(error.message(), QStringLiteral("User not found"));
                }
            }
        });
    }

    void twoDevicesKeepTheirOwnScans() {
        guarded([&] {
            const QString deviceA = newDevice();
            const QString deviceB = newDevice();
            // The arguments are the name, the number of images and the seed. Both scans are added
            // before any synchronisation, so the two stores give out the same id for different
            // scans.
            const QJsonObject scanA =
                runDevice(deviceA, {QStringLiteral("add-scan"), QStringLiteral("Device A block"),
                                    QStringLiteral("2"), QStringLiteral("61")});
            const QJsonObject scanB =
                runDevice(deviceB, {QStringLiteral("add-scan"), QStringLiteral("Device B block"),
                                    QStringLiteral("3"), QStringLiteral("62")});
            // Each store counts from 1.
            QCOMPARE(scanA.value(QStringLiteral("id")), scanB.value(QStringLiteral("id")));

            // The order of the three runs decides the counts. A goes first and finds nothing to
            // fetch, B sends its own scan and gets A's, and A needs a second run to get B's.
            QCOMPARE(deviceSync(deviceA),
                     (QList<QVariantMap>{counts(1, 2, 0, 0).toMap(), counts(0, 0, 0, 0).toMap()}));
            QCOMPARE(deviceSync(deviceB),
                     (QList<QVariantMap>{counts(1, 3, 0, 0).toMap(), counts(1, 2, 0, 0).toMap()}));
            QCOMPARE(deviceSync(deviceA),
                     (QList<QVariantMap>{counts(0, 0, 0, 0).toMap(), counts(1, 3, 0, 0).toMap()}));

            const QMap<QString, QStringList> expected{
                {QStringLiteral("Device A block"), expectedDigests(2, 61)},
                {QStringLiteral("Device B block"), expectedDigests(3, 62)}};
            QList<QJsonObject> dumps;
            for (const QString& device : {deviceA, deviceB}) {
                const QJsonObject dump = runDevice(device, {QStringLiteral("dump")});
                QCOMPARE(digestsByScan(dump), expected);
                for (const QJsonValue& scan : dump.value(QStringLiteral("scans")).toArray()) {
                    QVERIFY(scan.toObject().value(QStringLiteral("isSynced")).toBool());
                    for (const QJsonValue& image :
                         scan.toObject().value(QStringLiteral("images")).toArray()) {
                        QVERIFY(!image.toObject().value(QStringLiteral("url")).toString().isEmpty());
                    }
                }
                dumps.append(dump);
            }
            // Nothing was sent back up as a scan of the other device.
            QCOMPARE(allDocuments(m_token, QStringLiteral("historys")).size(), 2);
            // Two images from A and three from B. More would mean that a device had uploaded a
            // downloaded copy as its own.
            QCOMPARE(allDocuments(m_token, QStringLiteral("images")).size(), 5);

            // A third synchronisation changes nothing, on either device.
            const QList<QVariantMap> nothing{counts(0, 0, 0, 0).toMap(), counts(0, 0, 0, 0).toMap()};
            QCOMPARE(deviceSync(deviceA), nothing);
            QCOMPARE(deviceSync(deviceB), nothing);
            QCOMPARE(runDevice(deviceA, {QStringLiteral("dump")}), dumps[0]);
            QCOMPARE(runDevice(deviceB, {QStringLiteral("dump")}), dumps[1]);
            QCOMPARE(allDocuments(m_token, QStringLiteral("historys")).size(), 2);
            QCOMPARE(allDocuments(m_token, QStringLiteral("images")).size(), 5);

            // A rename of the copy travels as the scan it came from, and reaches the device that made it.
            qint64 copyOnB = 0;
            // B had already used the id of A's scan for its own, so the copy was stored under
            // another one. It has to be looked up by name before it can be renamed.
            for (const QJsonValue& scan : dumps[1].value(QStringLiteral("scans")).toArray()) {
                if (scan.toObject().value(QStringLiteral("scanName")).toString() ==
                    QStringLiteral("Device A block")) {
                    copyOnB = scan.toObject().value(QStringLiteral("id")).toInteger();
                }
            }
            QVERIFY(copyOnB != scanA.value(QStringLiteral("id")).toInteger());
            const QString renamed = QStringLiteral("Device A block, renamed on B");
            runDevice(deviceB, {QStringLiteral("rename"), QString::number(copyOnB), renamed});
            QCOMPARE(deviceSync(deviceB).value(0), counts(1, 0, 0, 0).toMap());
            // Into the scan's own document.
            const QList<FirestoreDocument> scans = allDocuments(m_token, QStringLiteral("historys"));
            QCOMPARE(scans.size(), 2);
            const auto renamedDocument =
                std::find_if(scans.cbegin(), scans.cend(), [&](const FirestoreDocument& d) {
                    return d.fields.value(QStringLiteral("scanName")).toString() == renamed;
                });
            QVERIFY(renamedDocument != scans.cend());
            // The document keeps the id the scan has on A, not the id of the copy on B. This is
            // how A recognises its own scan and takes the name instead of adding a third one.
            QCOMPARE(renamedDocument->fields.value(QStringLiteral("id")).toLongLong(),
                     scanA.value(QStringLiteral("id")).toInteger());
            // The device that made it takes the new name, and says so.
            QCOMPARE(deviceSync(deviceA),
                     (QList<QVariantMap>{counts(0, 0, 0, 0).toMap(), counts(1, 0, 0, 0).toMap()}));
            QCOMPARE(deviceSync(deviceA), nothing);
            QMap<QString, QStringList> expectedAfter = expected;
            // take() removes the old name and returns its digests, which are then entered under
            // the new name. The images are expected to stay the same.
            expectedAfter.insert(renamed, expectedAfter.take(QStringLiteral("Device A block")));
            for (const QString& device : {deviceA, deviceB}) {
                QCOMPARE(digestsByScan(runDevice(device, {QStringLiteral("dump")})), expectedAfter);
            }
            QCOMPARE(allDocuments(m_token, QStringLiteral("images")).size(), 5);
        });
    }

    void aDownloadThatFailsAsAWholeIsOneFailedHistory() {
        guarded([&] {
            await(device_store::addScan(QStringLiteral("Kept block"), 1, 91));
            // A scan document this program cannot read: no name, no timestamp.
            await(FirestoreClient::instance()->createDocument(
                {QStringLiteral("users"), m_token, QStringLiteral("historys")},
                {{QStringLiteral("id"), qint64(4242)}}));
            // The unreadable document is already in the cloud at this point, so the download meets
            // it while the upload has work of its own to do.
            const QList<SyncResult> results = await(CloudServices::syncData());
            QCOMPARE(results[0].toMap(), counts(1, 1, 0, 0).toMap());
            // However many scans there were to fetch, a download that fails as a whole counts as
            // one failed history. The upload's result stands beside it unharmed, and no error is
            // thrown.
            QCOMPARE(results[1].toMap(), counts(0, 0, 1, 0).toMap());
            const SyncSummary summary = CloudServices::getFormattedSyncInfo(results);
            QCOMPARE(summary.text,
                     QStringLiteral("Uploaded 1 history, Uploaded 1 images, Failed to download histories"));
            QCOMPARE(summary.failureTotal, 1);
            // The unreadable scan has left no record behind, and the scan of this device is still
            // there.
            QCOMPARE(await(LocalDbServices().getAllHistory()).size(), 1);
        });
    }

    // Last: it stops the document store.
    void theDocumentStoreStoppingMidwayLosesNothingHere() {
        guarded([&] {
            LocalDbServices store;
            QList<History> scans;
            // Six scans of two images each, with seeds 101 to 106. The twelve images are the
            // number the condition below waits for.
            for (int seed = 101; seed < 107; ++seed) {
                scans.append(await(device_store::addScan(QStringLiteral("Block %1").arg(seed), 2, seed)));
            }
            // The store goes away once every scan's images are known, while their files are under way.
            bool stopped = false;
            // The connection is kept so that it can be undone after the synchronisation: the
            // progress object is shared, while the lambda refers to a variable of this test.
            const QMetaObject::Connection stopping =
                connect(CloudServices::progress(), &SyncProgress::progressed, this,
                        [&](int, int, int, int imagesTotal) {
                            // The total of images reaches 12 when the last scan's images are
                            // counted. The signal goes on coming after that, so the flag lets the
                            // store be stopped just once.
                            if (imagesTotal >= 12 && !stopped) {
                                stopped = true;
                                m_firestore.stop();
                            }
                        });
            // Stays empty when the upload ends with an error. Either ending is allowed, since it
            // depends on how far the upload had got, and the counts are compared only if there are
            // any.
            std::optional<SyncResult> uploaded;
            try {
                uploaded = await(CloudServices::syncData()).value(0);
            } catch (const HttpError& error) {
                // An image document that could not be added fails the upload as a whole.
                QCOMPARE(error.failure(), HttpError::Failure::Transport);
            }
            disconnect(stopping);
            QVERIFY(stopped);

            // Every scan and image is still here with its bytes, and only what got through is marked.
            const QList<History> after = await(store.getAllHistory());
            QCOMPARE(after.size(), scans.size());
            int completed = 0;
            int unfinished = 0;
            for (qsizetype scan = 0; scan < scans.size(); ++scan) {
                const QList<Image> images = await(store.getImagesForHistory(*scans[scan].id));
                QCOMPARE(images.size(), 2);
                for (qsizetype index = 0; index < images.size(); ++index) {
                    // The scans were added in the order of their seeds, so the seed follows from
                    // the position: the third scan, at position 2, has seed 103.
                    QCOMPARE(images[index].scanImage, device_store::imageBytes(int(101 + scan), int(index)));
                    (images[index].url ? completed : unfinished) += 1;
                }
            }
            // Shows that the stop came early enough to interrupt something. If everything had gone
            // through, the test would have proved nothing.
            QVERIFY(unfinished > 0);
            if (uploaded) {
                // The counts tell what happened.
                QCOMPARE(uploaded->success.image, completed);
                QCOMPARE(uploaded->failed.image, unfinished);
                const auto synced =
                    std::count_if(after.cbegin(), after.cend(), [](const History& h) { return h.isSynced; });
                QCOMPARE(uploaded->success.history, int(synced));
                QCOMPARE(uploaded->failed.history, int(after.size() - synced));
            }
        });
    }
};

// Runs the tests with a QCoreApplication, so there is an event loop for the network and the
// processes but no display is needed. The moc file is included below because the class with
// Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(CloudServicesTest)
#include "tst_cloud_services.moc"
