#include "Utils/sigv4.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>
#include <QTimeZone>

using HeaderList = QList<QPair<QByteArray, QByteArray>>;
using QueryList = QList<QPair<QString, QString>>;

namespace {

struct SigningCase {
    const char* name;
    QByteArray method;
    QByteArray host;
    QString key;
    QueryList query;
    HeaderList headers; // besides host, x-amz-date and x-amz-content-sha256
    QByteArray payloadHash;
    QString region;
    sigv4::Credentials credentials;
    QDateTime time;
};

QDateTime at(const char* isoUtc) {
    QDateTime time = QDateTime::fromString(QString::fromLatin1(isoUtc), Qt::ISODate);
    time.setTimeZone(QTimeZone::utc());
    return time;
}

const QByteArray kPutHash = "44ce7dd67c959e0d3524ffac1771dfbba87d2b6b4b4e99e42034a8b803f8b072";
const sigv4::Credentials kCredentials{QStringLiteral("DO00TESTKEY000000000"),
                                      QStringLiteral("ab/cdEFGhijklmnopqrstuvwxyz0123456789+ABCD")};

// Requests of the kinds the application sends, for the official JS signer to sign in this run.
QList<SigningCase> casesForTheOfficialSigner() {
    const QDateTime time = at("2026-03-14T09:26:53Z");
    return {
        {"PUT with the ACL and a content type",
         "PUT",
         "tessarfold-storage.fra1.digitaloceanspaces.com",
         QStringLiteral("verdalis-qox-test/Jq3ukTZxhL0/17/0f8fad5b-d9cb-469f-a165-70867728950e.jpg"),
         {},
         {{"x-amz-acl", "public-read"}, {"Content-Type", "image/jpeg"}, {"Content-Length", "5242880"}},
         kPutHash,
         QStringLiteral("fra1"),
         kCredentials,
         time},
        {"list request with encoded query parameters",
         "GET",
         "tessarfold-storage.fra1.digitaloceanspaces.com",
         QString(),
         {{QStringLiteral("prefix"), QStringLiteral("verdalis-qox/builds")},
          {QStringLiteral("marker"),
           QStringLiteral("verdalis-qox/builds/old/verdalis_kernvista_2.0.0.msi.bak")},
          {QStringLiteral("max-keys"), QStringLiteral("1")}},
         {},
         sigv4::kEmptyPayloadHash,
         QStringLiteral("fra1"),
         kCredentials,
         time},
        {"query values with blanks, plus and equals signs",
         "GET",
         "127.0.0.1:9000",
         QStringLiteral("bucket"),
         {{QStringLiteral("prefix"), QStringLiteral("a b+c=d&e/ä")}, {QStringLiteral("marker"), QString()}},
         {},
         sigv4::kEmptyPayloadHash,
         QStringLiteral("fra1"),
         kCredentials,
         time},
        {"key with a blank",
         "PUT",
         "127.0.0.1:9000",
         QStringLiteral("bucket/images/field one/scan (2).jpg"),
         {},
         {{"x-amz-acl", "public-read"}, {"Content-Type", "image/jpeg"}},
         kPutHash,
         QStringLiteral("fra1"),
         kCredentials,
         time},
        {"key with non-ASCII letters",
         "PUT",
         "127.0.0.1:9000",
         QStringLiteral("bucket/récolte/Ñandú/caju_çõ_ß_日本.jpg"),
         {},
         {{"x-amz-acl", "public-read"}, {"Content-Type", "image/jpeg"}},
         kPutHash,
         QStringLiteral("eu-west-1"),
         kCredentials,
         time},
        {"header value with inner blanks",
         "GET",
         "tessarfold-storage.fra1.digitaloceanspaces.com",
         QStringLiteral("a"),
         {},
         {{"x-amz-meta-note", "  two   blanks\tand a tab  "}},
         sigv4::kEmptyPayloadHash,
         QStringLiteral("fra1"),
         kCredentials,
         time},
    };
}

QJsonObject toJson(const SigningCase& c) {
    QJsonObject query;
    for (const auto& [name, value] : c.query) {
        query.insert(name, value);
    }
    QJsonObject headers;
    for (const auto& [name, value] : c.headers) {
        headers.insert(QString::fromLatin1(name), QString::fromUtf8(value));
    }
    return {{QStringLiteral("method"), QString::fromLatin1(c.method)},
            {QStringLiteral("host"), QString::fromLatin1(c.host)},
            {QStringLiteral("key"), c.key},
            {QStringLiteral("query"), query},
            {QStringLiteral("headers"), headers},
            {QStringLiteral("payloadHash"), QString::fromLatin1(c.payloadHash)},
            {QStringLiteral("date"), QString::fromLatin1(sigv4::amzDate(c.time))},
            {QStringLiteral("region"), c.region},
            {QStringLiteral("accessKeyId"), c.credentials.accessKeyId},
            {QStringLiteral("secretAccessKey"), c.credentials.secretAccessKey}};
}

// The official signer's answers ({path, authorization}) for the cases, or an empty list on failure.
QJsonArray signWithTheOfficialSigner(const QList<SigningCase>& cases, QString& failure) {
    QJsonArray input;
    for (const SigningCase& c : cases) {
        input.append(toJson(c));
    }
    QProcess node;
    node.start(QStringLiteral("node"), {QStringLiteral(VERDALIS_PEERS_DIR "/s3/sign.js")});
    if (!node.waitForStarted(10'000)) {
        failure = QStringLiteral("node does not start: ") + node.errorString();
        return {};
    }
    node.write(QJsonDocument(input).toJson());
    node.closeWriteChannel();
    node.waitForFinished(30'000);
    if (node.exitStatus() != QProcess::NormalExit || node.exitCode() != 0) {
        failure = QStringLiteral("sign.js failed (run scripts/setup.sh for its packages): ") +
                  QString::fromUtf8(node.readAllStandardError());
        return {};
    }
    return QJsonDocument::fromJson(node.readAllStandardOutput()).array();
}

sigv4::Request requestOf(const SigningCase& c) {
    HeaderList headers = c.headers;
    headers.prepend({"Host", c.host});
    return {c.method, sigv4::encodedPath(c.key), sigv4::canonicalQuery(c.query), headers, c.payloadHash};
}

} // namespace

class TestSigV4 : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void signatureMatchesTheReference_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<QByteArray>("expectedPath");
        QTest::addColumn<QByteArray>("expectedAuthorization");

        // AWS's published GET Object example of the S3 Signature Version 4 documentation.
        m_cases.clear();
        m_cases.append({"AWS example: GET Object",
                        "GET",
                        "examplebucket.s3.amazonaws.com",
                        QStringLiteral("test.txt"),
                        {},
                        {{"Range", "bytes=0-9"}},
                        sigv4::kEmptyPayloadHash,
                        QStringLiteral("us-east-1"),
                        {QStringLiteral("AKIAIOSFODNN7EXAMPLE"),
                         QStringLiteral("wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY")},
                        at("2013-05-24T00:00:00Z")});
        QTest::newRow(m_cases.last().name)
            << 0 << QByteArray("/test.txt")
            << QByteArray(
                   "AWS4-HMAC-SHA256 Credential=AKIAIOSFODNN7EXAMPLE/20130524/us-east-1/s3/aws4_request, "
                   "SignedHeaders=host;range;x-amz-content-sha256;x-amz-date, "
                   "Signature=f0e8bdb87c964420e857bd35b5d6ed310bd44f0170aba48dd91039c6036bdb41");

        const QList<SigningCase> cases = casesForTheOfficialSigner();
        QString failure;
        const QJsonArray signedByOfficial = signWithTheOfficialSigner(cases, failure);
        QVERIFY2(signedByOfficial.size() == cases.size(), qPrintable(failure));
        for (qsizetype i = 0; i < cases.size(); ++i) {
            m_cases.append(cases[i]);
            const QJsonObject answer = signedByOfficial[i].toObject();
            QTest::newRow(cases[i].name)
                << int(m_cases.size() - 1) << answer.value(QStringLiteral("path")).toString().toLatin1()
                << answer.value(QStringLiteral("authorization")).toString().toLatin1();
        }
    }

    void signatureMatchesTheReference() {
        QFETCH(int, index);
        QFETCH(QByteArray, expectedPath);
        QFETCH(QByteArray, expectedAuthorization);
        const SigningCase& c = m_cases[index];
        const sigv4::Request request = requestOf(c);
        QCOMPARE(request.canonicalUri, expectedPath);
        const sigv4::Signature signature =
            sigv4::sign(request, c.credentials, c.region, QStringLiteral("s3"), c.time);
        QCOMPARE(signature.authorization, expectedAuthorization);
        QCOMPARE(signature.amzDate, sigv4::amzDate(c.time));
        QCOMPARE(signature.payloadHash, c.payloadHash);
    }

    // The published example's intermediate texts, so that a wrong signature says which step broke.
    void awsExampleSteps() {
        const QDateTime time = at("2013-05-24T00:00:00Z");
        const sigv4::CanonicalHeaders headers =
            sigv4::canonicalHeaders({{"Host", "examplebucket.s3.amazonaws.com"},
                                     {"Range", "bytes=0-9"},
                                     {"x-amz-content-sha256", sigv4::kEmptyPayloadHash},
                                     {"x-amz-date", "20130524T000000Z"}});
        const QByteArray canonical =
            sigv4::canonicalRequest("GET", "/test.txt", QByteArray(), headers, sigv4::kEmptyPayloadHash);
        QCOMPARE(canonical,
                 QByteArray(
                     "GET\n/test.txt\n\nhost:examplebucket.s3.amazonaws.com\nrange:bytes=0-9\n"
                     "x-amz-content-sha256:e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855\n"
                     "x-amz-date:20130524T000000Z\n\n"
                     "host;range;x-amz-content-sha256;x-amz-date\n"
                     "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
        const QByteArray scope =
            sigv4::credentialScope(time, QStringLiteral("us-east-1"), QStringLiteral("s3"));
        QCOMPARE(sigv4::stringToSign(time, scope, canonical),
                 QByteArray("AWS4-HMAC-SHA256\n20130524T000000Z\n20130524/us-east-1/s3/aws4_request\n"
                            "7344ae5b7ee6c3e7e6b0fe0640412a37625d1fbfff95c48bbb2dc43964946972"));
    }

    // The time is written in UTC whatever zone it comes in.
    void amzDateIsUtc() {
        const QDateTime inParis(QDate(2026, 12, 30), QTime(1, 30, 5), QTimeZone("Europe/Paris"));
        QCOMPARE(sigv4::amzDate(inParis), QByteArray("20261230T003005Z"));
    }

private:
    QList<SigningCase> m_cases;
};

QTEST_GUILESS_MAIN(TestSigV4)
#include "tst_sigv4.moc"
