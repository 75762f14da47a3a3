/*
 * Runs uploads, listings and the build version lookup against an S3 peer process, and checks the
 * results through the client, curl and the AWS CLI. The slots share one peer, one local store and
 * one temporary folder, and objects stay on the peer from slot to slot, so tests keep apart by
 * their own key prefixes. Order matters: the first test needs a store without a user and then
 * saves the one whose token later uploads carry, and the CLI test counts objects that an earlier
 * test stored. The service's settings are shared too, so a test that replaces them puts the peer's
 * settings back at its end.
 */
#include "Utils/AppError.h"
#include "Utils/sigv4.h"
#include "peers/s3/S3PeerProcess.h"
#include "services/DOSpacesServices.h"
#include "services/HttpError.h"
#include "services/LocalDbServices.h"
#include "services/S3Client.h"
#include "services/http_redaction.h"
#include "support/Await.h"
#include "support/StoreFiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QUuid>

using support::await;

namespace {

// Makes 70,004 bytes: a JPEG start, then a pattern fixed by the seed. Seed 1 gives 1, 32, 63 and
// so on, cut to one byte each. The same seed gives the same bytes, so a test can compare what
// comes back, and different small seeds tell the tests' images apart.
QByteArray someImageBytes(char seed) {
    QByteArray bytes("\xFF\xD8\xFF\xE0", 4);
    for (int i = 0; i < 70'000; ++i) {
        bytes.append(char(seed + i * 31));
    }
    return bytes;
}

// Looks only at files directly in the folder, sorted by name.
QStringList jpegFilesIn(const QString& folder) {
    return QDir(folder).entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name);
}

// The key of a public address on the peer.
QString keyOf(const S3PeerProcess& peer, const QString& address) {
    // The address of an empty key is the part that the peer's object addresses share. An address
    // that does not start with it gives an empty key, which then fails the caller's checks.
    const QString base = peer.objectAddress(QString());
    return address.startsWith(base) ? address.mid(base.size()) : QString();
}

// Opening for writing truncates, so a name used again holds only the new bytes. The file is closed
// when the function returns, so the content is on disk before an upload reads it.
QString writeFile(const QString& folder, const QString& name, const QByteArray& bytes) {
    const QString path = QDir(folder).filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(bytes);
    }
    return path;
}

} // namespace

class TestDOSpacesServices : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        // The store and the upload files go to folders of this run.
        m_data = support::freshDirectory();
        m_temporary = support::freshDirectory();
        qputenv("VERDALIS_DATA_DIR", m_data->path().toUtf8());
        // On Unix QDir::tempPath() follows TMPDIR. The comparison below proves that the redirect
        // took hold, in canonical form because the folder may be reached through a symbolic link.
        qputenv("TMPDIR", m_temporary->path().toUtf8());
        QCOMPARE(QDir::tempPath(), QDir(m_temporary->path()).canonicalPath());
        m_peer = std::make_unique<S3PeerProcess>();
        // Without a peer the later tests mean nothing; a failure here in initTestCase makes Qt
        // Test skip them.
        QVERIFY2(m_peer->isRunning(), qPrintable(m_peer->failure()));
        // The static service calls take no settings of their own, so they are pointed at the peer
        // once for the whole run.
        DOSpacesServices::useSettings(m_peer->clientSettings());
    }

    // Runs first, while the fresh store holds no user.
    void uploadWithoutUserFailsAfterWritingTheFile() {
        const QByteArray bytes = someImageBytes(1);
        try {
            await(DOSpacesServices::uploadHistoryImage(QStringLiteral("17"), bytes));
            QFAIL("the upload succeeded without a user");
        } catch (const AppError& error) {
            QCOMPARE(error.kind(), AppError::Kind::State);
        }
        const QStringList files = jpegFilesIn(QDir::tempPath());
        // The count of one holds because the folder is new in this run and no upload came before.
        // It shows that the image is written to disk before the missing user stops the call.
        QCOMPARE(files.size(), 1);
        QFile written(QDir(QDir::tempPath()).filePath(files.first()));
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), bytes);
        // Nothing reached the peer under the image prefix.
        QVERIFY(
            await(DOSpacesServices::client()->listAllKeys(QStringLiteral("verdalis-qox-test/"))).isEmpty());

        // From here on the store has a user. Later uploads depend on this step: the user's token
        // becomes the second segment of their keys.
        LocalDbServices db;
        await(db.saveUser(User{std::nullopt, QStringLiteral("Ama"), QStringLiteral("ama@example.com"),
                               QStringLiteral("secret1"), m_token}));
    }

    void uploadedImageIsPublicUnderItsKey() {
        const QByteArray bytes = someImageBytes(2);
        const QString address = await(DOSpacesServices::uploadHistoryImage(QStringLiteral("17"), bytes));
        const QString key = keyOf(*m_peer, address);
        // A key reads prefix/token/17/uuid.jpg, which splits into four segments.
        const QStringList segments = key.split(QLatin1Char('/'));
        QCOMPARE(segments.size(), 4);
        QCOMPARE(segments[0], QStringLiteral("verdalis-qox-test"));
        QCOMPARE(segments[1], m_token);
        QCOMPARE(segments[2], QStringLiteral("17"));
        QVERIFY2(segments[3].endsWith(QStringLiteral(".jpg")), qPrintable(segments[3]));
        // Without the four characters of ".jpg" a UUID of 36 characters remains: 32 hex digits and
        // 4 hyphens, with no braces around them.
        const QString uuidText = segments[3].chopped(4);
        QCOMPARE(uuidText.size(), 36);
        const QUuid uuid(uuidText);
        QVERIFY(!uuid.isNull());
        // Random means version 4. Names drawn at random, not from the content, keep two uploads of
        // the same image apart.
        QCOMPARE(uuid.version(), QUuid::Random);
        // The file written for the upload carries the object's name.
        QVERIFY(QFile::exists(QDir(QDir::tempPath()).filePath(segments[3])));

        QCOMPARE(m_peer->aclOf(key), QByteArray("public-read"));
        // Anyone can read it from its address: curl, without any credential.
        const QByteArray fetched =
            S3PeerProcess::curl({QStringLiteral("-s"), QStringLiteral("--fail"), address});
        // With --fail curl prints no body for an HTTP error, so an error page cannot be taken for
        // the image.
        QCOMPARE(fetched, bytes);
        // The body goes to /dev/null, which leaves only the content type on standard output.
        const QByteArray contentType =
            S3PeerProcess::curl({QStringLiteral("-s"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                                 QStringLiteral("-w"), QStringLiteral("%{content_type}"), address});
        QCOMPARE(contentType, QByteArray("image/jpeg"));
    }

    // Only this test uploads under 18, so the folder must hold exactly two keys. The CLI test
    // below counts the same two objects, so another upload under 18 would break both.
    void sameBytesTwiceMakeTwoObjects() {
        const QByteArray bytes = someImageBytes(3);
        const QString first = await(DOSpacesServices::uploadHistoryImage(QStringLiteral("18"), bytes));
        const QString second = await(DOSpacesServices::uploadHistoryImage(QStringLiteral("18"), bytes));
        QVERIFY(first != second);
        const QStringList keys = await(DOSpacesServices::client()->listAllKeys(
            QStringLiteral("verdalis-qox-test/") + m_token + QStringLiteral("/18/")));
        QCOMPARE(keys.size(), 2);
        QVERIFY(keys.contains(keyOf(*m_peer, first)));
        QVERIFY(keys.contains(keyOf(*m_peer, second)));
    }

    // The real store is addressed virtual-host style: the bucket in the host, the
    // key as the path.
    void storeRequestsAreVirtualHostStyle() {
        // No endpoint is set, which selects the virtual-host form. The requests are only built and
        // signed here, not sent, so the test needs no connection to the real store.
        DOSpacesSettings settings;
        settings.accessKeyId = QStringLiteral("DO00TESTKEY000000000");
        settings.secretAccessKey = QStringLiteral("ab/cdEFGhijklmnopqrstuvwxyz0123456789+ABCD");
        const S3Client client(settings);
        const HttpRequest put = client.signedRequest(
            HttpRequest::Verb::Put, QStringLiteral("verdalis-qox-test/t/17/a b.jpg"), {},
            {{"x-amz-acl", "public-read"}}, sigv4::kEmptyPayloadHash, QDateTime::currentDateTimeUtc());
        // The blank in the key becomes %20, while the slashes between the segments stay as they
        // are.
        QCOMPARE(put.url().toEncoded(), QByteArray("https://tessarfold-storage.fra1.digitaloceanspaces.com/"
                                                   "verdalis-qox-test/t/17/a%20b.jpg"));
        QCOMPARE(put.header("Host"), QByteArray("tessarfold-storage.fra1.digitaloceanspaces.com"));
        const HttpRequest list =
            client.signedRequest(HttpRequest::Verb::Get, QString(),
                                 {{QStringLiteral("prefix"), QStringLiteral("verdalis-qox/builds")}}, {},
                                 sigv4::kEmptyPayloadHash, QDateTime::currentDateTimeUtc());
        // In a query value the slash is encoded as %2F, unlike in the path above. The signature
        // covers the encoded form, so the two rules must not be mixed.
        QCOMPARE(list.url().toEncoded(), QByteArray("https://tessarfold-storage.fra1.digitaloceanspaces.com/"
                                                    "?prefix=verdalis-qox%2Fbuilds"));
        const QByteArray authorization = put.header("Authorization");
        // The credential scope names the region and the service that the signature is valid for.
        QVERIFY(authorization.contains("/fra1/s3/aws4_request"));
        // Signature Version 4 wants the signed header names in lower case, sorted and joined by
        // semicolons.
        QVERIFY(authorization.contains("SignedHeaders=host;x-amz-acl;x-amz-content-sha256;x-amz-date"));
        // Descriptions of the request (error texts, log lines) carry neither the secret nor the signature.
        const QByteArray signature = authorization.mid(authorization.indexOf("Signature=") + 10);
        // An HMAC-SHA256 in hex has 64 digits. The check also proves that the signature was really
        // cut out; with a wrong piece of text, the search for it in the description below would
        // prove nothing.
        QCOMPARE(signature.size(), 64);
        const QString description = http_redaction::describe(put.describe(), put.headers(), QByteArray());
        QVERIFY(description.contains(QStringLiteral("Authorization: AWS4-HMAC-SHA256 REDACTED")));
        QVERIFY(!description.contains(QString::fromLatin1(signature)));
        QVERIFY(!description.contains(settings.secretAccessKey));
    }

    // Keys the peer must take as our client signs them, and give back to
    // anonymous readers.
    void unusualKeysRoundTrip_data() {
        // Each row is a key with characters that must be percent-encoded the same way when the
        // client signs and when the peer checks: blanks and brackets, letters outside ASCII, and
        // characters with a meaning of their own in URLs.
        QTest::addColumn<QString>("key");
        QTest::newRow("blank") << QStringLiteral("keys/field one/scan (2).jpg");
        QTest::newRow("non-ASCII letters") << QStringLiteral("keys/récolte/Ñandú_caju_日本.jpg");
        QTest::newRow("reserved characters") << QStringLiteral("keys/a+b=c&d;e,f!g'h*~.jpg");
    }
    void unusualKeysRoundTrip() {
        QFETCH(QString, key);
        const QByteArray bytes = someImageBytes(4);
        const QString path = writeFile(m_temporary->path(), QStringLiteral("unusual.bin"), bytes);
        const std::shared_ptr<const S3Client> client = DOSpacesServices::client();
        await(client->putObject(key, path, "image/jpeg", {{"x-amz-acl", "public-read"}}));
        // The listing must give the key back decoded. Rows share the keys/ prefix and their
        // objects stay, so the test asks whether the key is among the results and not whether it
        // is the only one.
        QVERIFY(await(client->listAllKeys(QStringLiteral("keys/"))).contains(key));
        QCOMPARE(m_peer->aclOf(key), QByteArray("public-read"));
        // Builds the path-style address by hand: endpoint, bucket, key. No slash is added after
        // the bucket because encodedPath begins with one.
        const QString address = m_peer->endpoint() + QLatin1Char('/') +
                                QString::fromLatin1(S3PeerProcess::kBucket) +
                                QString::fromLatin1(sigv4::encodedPath(key));
        QCOMPARE(S3PeerProcess::curl({QStringLiteral("-s"), QStringLiteral("--fail"), address}), bytes);
    }

    // Objects stored without the public ACL are not for anonymous readers.
    void privateObjectIsNotReadAnonymously() {
        const QString path = writeFile(m_temporary->path(), QStringLiteral("private.bin"), "private bytes");
        const std::shared_ptr<const S3Client> client = DOSpacesServices::client();
        // No x-amz-acl header is sent, so the object gets the peer's default, which the next line
        // shows to be private.
        await(client->putObject(QStringLiteral("private/object.jpg"), path, "image/jpeg", {}));
        QCOMPARE(m_peer->aclOf(QStringLiteral("private/object.jpg")), QByteArray("private"));
        // Only the status code reaches standard output, since the body is thrown away.
        const QByteArray status = S3PeerProcess::curl(
            {QStringLiteral("-s"), QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("-w"),
             QStringLiteral("%{http_code}"), m_peer->objectAddress(QStringLiteral("private/object.jpg"))});
        QCOMPARE(status, QByteArray("403"));
    }

    // A request whose signed header was changed after signing, sent by curl, is
    // refused.
    void alteredRequestIsRefused() {
        const std::shared_ptr<const S3Client> client = DOSpacesServices::client();
        const QByteArray body = "altered";
        // This is the hash of the very body that curl sends, so the body passes the check and the
        // changed header is the only reason left for a refusal.
        const QByteArray hash = QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex();
        const HttpRequest request =
            client->signedRequest(HttpRequest::Verb::Put, QStringLiteral("altered/object.jpg"), {},
                                  {{"x-amz-acl", "private"}, {"Content-Type", "image/jpeg"}}, hash,
                                  QDateTime::currentDateTimeUtc());
        // With --data-binary alone curl would send a POST; -X PUT keeps the verb that was signed.
        QStringList arguments{QStringLiteral("-s"), QStringLiteral("-X"), QStringLiteral("PUT"),
                              QStringLiteral("--data-binary"), QString::fromLatin1(body)};
        for (const auto& [name, value] : request.headers()) {
            // Signed as private but sent as public-read. The other headers go out unchanged, the
            // date and the Authorization header among them, so the peer computes a different
            // signature from the one it is given.
            const QByteArray sent = name == "x-amz-acl" ? QByteArray("public-read") : value;
            arguments << QStringLiteral("-H") << QString::fromLatin1(name + ": " + sent);
        }
        arguments << QString::fromLatin1(request.url().toEncoded());
        const QByteArray answer = S3PeerProcess::curl(arguments);
        QVERIFY2(answer.contains("<Code>SignatureDoesNotMatch</Code>"), answer.constData());
        // An empty ACL here means that the peer holds no such object: the request was refused
        // before anything was stored.
        QVERIFY(m_peer->aclOf(QStringLiteral("altered/object.jpg")).isEmpty());
    }

    // The official CLI reads what our client stored: an independent client
    // against the same peer.
    void officialCliListsOurUploads() {
        // The tool is optional on a test machine, so its absence skips the test and does not fail
        // it.
        if (QStandardPaths::findExecutable(QStringLiteral("aws")).isEmpty()) {
            QSKIP("awscli is not installed");
        }
        QProcess aws;
        aws.setProcessEnvironment(S3PeerProcess::awsCliEnvironment());
        aws.start(QStringLiteral("aws"),
                  {QStringLiteral("--endpoint-url"), m_peer->endpoint(), QStringLiteral("s3"),
                   QStringLiteral("ls"), QStringLiteral("--recursive"),
                   QStringLiteral("s3://tessarfold-storage/verdalis-qox-test/")});
        // The listing is read only after the process has ended, for which it gets up to 60
        // seconds.
        QVERIFY(aws.waitForFinished(60'000));
        const QByteArray listing = aws.readAllStandardOutput();
        QVERIFY2(aws.exitCode() == 0, aws.readAllStandardError().constData());
        const QByteArray folder = "verdalis-qox-test/" + m_token.toLatin1() + "/18/";
        // The two objects come from sameBytesTwiceMakeTwoObjects, so this test fails when run
        // alone. A recursive listing prints one line with the full key for each object, so the
        // folder appears once per object.
        QCOMPARE(listing.count(folder), 2);
    }

    void wrongSecretFailsWithStatusPhraseAndBody() {
        // Works on a copy with a client of its own, which leaves the service's shared settings
        // alone.
        DOSpacesSettings settings = m_peer->clientSettings();
        settings.secretAccessKey = QStringLiteral("notTheSecret/0123456789abcdefghijklmnopqrs");
        const S3Client client(settings);
        const QString path = writeFile(m_temporary->path(), QStringLiteral("wrong.bin"), someImageBytes(5));
        try {
            await(client.putObject(QStringLiteral("wrong/object.jpg"), path, "image/jpeg",
                                   {{"x-amz-acl", "public-read"}}));
            QFAIL("a wrongly signed upload succeeded");
        } catch (const HttpError& error) {
            QCOMPARE(error.status(), 403);
            QCOMPARE(error.reasonPhrase(), QStringLiteral("Forbidden"));
            // The client must hand on the answer's body, since only the body tells a bad signature
            // from other causes of a 403.
            QVERIFY2(error.body().contains("<Code>SignatureDoesNotMatch</Code>"), error.body().constData());
            QVERIFY(!error.message().contains(settings.secretAccessKey));
        }
        QVERIFY(m_peer->aclOf(QStringLiteral("wrong/object.jpg")).isEmpty());
    }

    // Any answer but 200 fails the upload, with the status, the reason phrase and
    // the body.
    void answerOtherThan200Fails_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("phrase");
        QTest::newRow("403") << 403 << QStringLiteral("Forbidden");
        QTest::newRow("429") << 429 << QStringLiteral("Too Many Requests");
        QTest::newRow("500") << 500 << QStringLiteral("Internal Server Error");
        QTest::newRow("503") << 503 << QStringLiteral("Service Unavailable");
        // 201 is a success code in HTTP, yet the upload must still fail: this row catches a check
        // that accepts the whole 2xx range.
        QTest::newRow("201") << 201 << QStringLiteral("Created");
    }
    void answerOtherThan200Fails() {
        QFETCH(int, status);
        QFETCH(QString, phrase);
        // Queues a single fault, which answers one request. An upload that quietly tried again
        // would succeed and run into QFAIL.
        m_peer->injectFaults(QJsonArray{QJsonObject{{QStringLiteral("status"), status}}});
        try {
            await(DOSpacesServices::uploadHistoryImage(QStringLiteral("19"), someImageBytes(6)));
            QFAIL("the upload succeeded");
        } catch (const HttpError& error) {
            QCOMPARE(error.status(), status);
            QCOMPARE(error.reasonPhrase(), phrase);
            QVERIFY2(error.body().contains("<Code>InjectedFault</Code>"), error.body().constData());
        }
        // The next upload goes through.
        await(DOSpacesServices::uploadHistoryImage(QStringLiteral("19"), someImageBytes(6)));
    }

    // The store kept the object, but the answer was lost: a failure, and the
    // object stays unreferenced. The network layer sends a request again once
    // when a kept-alive connection closes unanswered, so the answer is lost
    // twice.
    void lostAnswerFailsButTheObjectStays() {
        // Only this test uploads under 20, so the count at the end sees just this one attempt.
        const QString prefix = QStringLiteral("verdalis-qox-test/") + m_token + QStringLiteral("/20/");
        const QJsonObject drop{{QStringLiteral("drop"), true}};
        m_peer->injectFaults(QJsonArray{drop, drop});
        try {
            await(DOSpacesServices::uploadHistoryImage(QStringLiteral("20"), someImageBytes(7)));
            QFAIL("the upload succeeded without an answer");
        } catch (const HttpError& error) {
            // Status 0 means that no HTTP answer arrived, in contrast to the injected statuses
            // above.
            QCOMPARE(error.status(), 0);
        }
        // Leaves no drop waiting that could swallow the answer to the listing below.
        m_peer->injectFaults(QJsonArray());
        // The request went out twice but to the same key, so the second PUT replaced the first
        // object and one remains.
        QCOMPARE(await(DOSpacesServices::client()->listAllKeys(prefix)).size(), 1);
    }

    // Page after page, with the page's last key as the marker (the peer, like S3,
    // gives no NextMarker without a delimiter); a last page exactly full ends the
    // listing.
    void listingPages_data() {
        QTest::addColumn<int>("pageSize");
        QTest::addColumn<int>("keyCount");
        // Three keys at one per page need three pages, each asked for with the key before it as
        // the marker.
        QTest::newRow("page size 1") << 1 << 3;
        QTest::newRow("exactly full last page") << 2 << 4;
        QTest::newRow("one full page") << 5 << 5;
        // An empty listing must end cleanly, although there is no last key to use as a marker.
        QTest::newRow("no keys") << 1 << 0;
    }
    void listingPages() {
        QFETCH(int, pageSize);
        QFETCH(int, keyCount);
        // Each row gets a folder of its own, such as pages/2-4/ for page size 2 and 4 keys,
        // because the peer keeps the objects of earlier rows.
        const QString prefix = QStringLiteral("pages/%1-%2/").arg(pageSize).arg(keyCount);
        const QString path = writeFile(m_temporary->path(), QStringLiteral("page.bin"), "x");
        QStringList stored;
        // The listing comes back in key order and is compared with the order of storing. The two
        // agree while the index has one digit; from ten keys on, "key 10" would sort before "key
        // 2".
        for (int i = 0; i < keyCount; ++i) {
            stored.append(prefix + QStringLiteral("key %1").arg(i));
            await(DOSpacesServices::client()->putObject(stored.last(), path, "text/plain", {}));
        }
        // A key beside the prefix stays out.
        await(DOSpacesServices::client()->putObject(QStringLiteral("pages/%1-%2").arg(pageSize).arg(keyCount),
                                                    path, "text/plain", {}));
        DOSpacesSettings settings = m_peer->clientSettings();
        // Small pages make a handful of keys span several requests. The change stays in this
        // client.
        settings.listPageSize = pageSize;
        const S3Client client(settings);
        QCOMPARE(await(client.listAllKeys(prefix)), stored);

        const S3ListObjectsPage first = await(client.listObjects(prefix, QString()));
        // For size 2 and 4 keys the first page holds 2 and is truncated. For 5 and 5 it holds all
        // 5 and is not, so a full page alone does not mean that more follows. For size 1 and no
        // keys it holds none.
        QCOMPARE(first.keys.size(), std::min(pageSize, keyCount));
        QCOMPARE(first.isTruncated, keyCount > pageSize);
        QVERIFY(first.nextMarker.isEmpty());
    }

    void latestBuildVersion_data() {
        QTest::addColumn<QStringList>("names"); // below the build prefix
        QTest::addColumn<QString>("newest");    // empty: the call fails
        // As text 1.2.0 would beat 1.10.0, so the parts must be compared as numbers: 10 is more
        // than 2. The right answer is also listed first, so taking the last key would fail as
        // well.
        QTest::newRow("1.2.0 and 1.10.0") << QStringList{QStringLiteral("verdalis_kernvista_1.10.0.msi"),
                                                         QStringLiteral("verdalis_kernvista_1.2.0.msi")}
                                          << QStringLiteral("1.10.0");
        // The version is found although the key lies in a subfolder and ends in .msi.bak; 2.0.0
        // then wins over the 1.10.0 beside it.
        QTest::newRow("backup under old/ counts")
            << QStringList{QStringLiteral("old/verdalis_kernvista_2.0.0.msi.bak"),
                           QStringLiteral("verdalis_kernvista_1.10.0.msi"),
                           QStringLiteral("release-notes.txt")}
            << QStringLiteral("2.0.0");
        // "latest" holds no version number, so that key is passed over like the text file and
        // leaves 1.0.1.
        QTest::newRow("keys without a match ignored")
            << QStringList{QStringLiteral("release-notes.txt"),
                           QStringLiteral("verdalis_kernvista_1.0.1.msi"),
                           QStringLiteral("verdalis_kernvista_latest.msi")}
            << QStringLiteral("1.0.1");
        QTest::newRow("no matching key") << QStringList{QStringLiteral("release-notes.txt")} << QString();
        QTest::newRow("empty prefix") << QStringList() << QString();
        // 1-2-3 is taken as a candidate but cannot be read as a version, and that fails the whole
        // call, even with a good 1.0.0 next to it.
        QTest::newRow("unparsable version compared")
            << QStringList{QStringLiteral("verdalis_kernvista_1-2-3.msi"),
                           QStringLiteral("verdalis_kernvista_1.0.0.msi")}
            << QString();
    }
    void latestBuildVersion() {
        QFETCH(QStringList, names);
        QFETCH(QString, newest);
        DOSpacesSettings settings = m_peer->clientSettings();
        // Gives the rows the prefixes builds-0, builds-1 and so on. With a shared prefix, the
        // 2.0.0 of one row would win in the rows after it.
        settings.buildKeyPrefix = QStringLiteral("builds-%1").arg(m_buildRow++);
        // One key per page forces the lookup to compare versions across pages and not only within
        // the first.
        settings.listPageSize = 1;
        const S3Client uploader(settings);
        const QString path = writeFile(m_temporary->path(), QStringLiteral("build.msi"), "msi");
        for (const QString& name : names) {
            await(uploader.putObject(settings.buildKeyPrefix + QLatin1Char('/') + name, path,
                                     "application/x-msi", {}));
        }
        // getLatestBuildVersion is static and reads the shared settings, so this row's prefix has
        // to be installed there.
        DOSpacesServices::useSettings(settings);
        if (newest.isEmpty()) {
            QVERIFY_THROWS_EXCEPTION(AppError, await(DOSpacesServices::getLatestBuildVersion()));
        } else {
            QCOMPARE(await(DOSpacesServices::getLatestBuildVersion()), newest);
        }
        // Later tests expect the peer's plain settings.
        DOSpacesServices::useSettings(m_peer->clientSettings());
    }

    void listingFailureFails() {
        DOSpacesSettings settings = m_peer->clientSettings();
        // The peer does not know this key id. The refusal must surface as an HttpError with its
        // status, not as a lookup that found no build.
        settings.accessKeyId = QStringLiteral("DO00UNKNOWNKEY000000");
        DOSpacesServices::useSettings(settings);
        try {
            await(DOSpacesServices::getLatestBuildVersion());
            QFAIL("listing with an unknown key succeeded");
        } catch (const HttpError& error) {
            QCOMPARE(error.status(), 403);
            QVERIFY(error.body().contains("InvalidAccessKeyId"));
        }
        DOSpacesServices::useSettings(m_peer->clientSettings());
    }

    void missingKeysFailBeforeAnyRequest() {
        DOSpacesSettings settings = m_peer->clientSettings();
        // Only the secret is missing; the key id stays. The State kind sets this case apart from
        // the 403 that a wrong secret brings.
        settings.secretAccessKey.clear();
        const S3Client client(settings);
        try {
            await(client.listAllKeys(QStringLiteral("x")));
            QFAIL("listing without a secret succeeded");
        } catch (const AppError& error) {
            QCOMPARE(error.kind(), AppError::Kind::State);
        }
    }

private:
    // Members are destroyed in reverse order, so the peer goes before the two folders do.
    std::unique_ptr<QTemporaryDir> m_data;
    std::unique_ptr<QTemporaryDir> m_temporary;
    std::unique_ptr<S3PeerProcess> m_peer;
    // Saved with the user and expected again in the object keys, so both sides must use this one
    // value.
    const QString m_token = QStringLiteral("Jq3ukTZxhL0yWc8pD2nE");
    // Counts on across data rows, because Qt Test runs them all on the same object.
    int m_buildRow = 0;
};

QTEST_GUILESS_MAIN(TestDOSpacesServices)
#include "tst_do_spaces_services.moc"
