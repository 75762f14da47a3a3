/*
 * Checks two steps of finding the newest build: reading one page of an S3 object listing, and
 * picking the highest version out of the keys. Keys go through versionsInKeys to newestVersion,
 * and a page's XML goes through S3ListObjectsPage::parse to its keys, its truncation flag and the
 * marker for the next page. The input is literal text, so no network is needed. Failures are
 * expected as AppError, while a key without a version is simply left out.
 */
#include "Utils/AppError.h"
#include "services/S3ListObjectsPage.h"
#include "services/build_versions.h"

#include <QTest>

namespace {
// Empty parts are dropped, so an empty key cannot be written this way; the row for an entry
// without a key builds its list by hand.
QStringList split(const char* text) {
    return QString::fromUtf8(text).split(QLatin1Char('|'), Qt::SkipEmptyParts);
}
} // namespace

class TestBuildVersions : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void versionInKey_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("version"); // empty: no match
        QTest::newRow("under the prefix")
            << QStringLiteral("verdalis-qox/builds/verdalis_kernvista_1.2.0.msi") << QStringLiteral("1.2.0");
        QTest::newRow("text after the match counts")
            << QStringLiteral("verdalis-qox/builds/old/verdalis_kernvista_2.0.0.msi.bak")
            << QStringLiteral("2.0.0");
        // The separators may be any character, both between the numbers and before msi, so 1-2-3
        // comes out as the version text although it is not a valid version.
        QTest::newRow("dots match any character")
            << QStringLiteral("verdalis-qox/builds/verdalis_kernvista_1-2-3xmsi") << QStringLiteral("1-2-3");
        QTest::newRow("first match of two")
            << QStringLiteral("verdalis_kernvista_1.0.0.msi/verdalis_kernvista_9.0.0.msi")
            << QStringLiteral("1.0.0");
        QTest::newRow("many digits") << QStringLiteral("verdalis_kernvista_10.200.3000.msi")
                                     << QStringLiteral("10.200.3000");
        QTest::newRow("release notes")
            << QStringLiteral("verdalis-qox/builds/release-notes.txt") << QString();
        QTest::newRow("two parts only") << QStringLiteral("verdalis_kernvista_1.2.msi") << QString();
        QTest::newRow("other product") << QStringLiteral("verdalis_other_1.2.3.msi") << QString();
        // After 1.2.3 a single character may stand before msi; here -rc.1. stands there, so
        // nothing matches.
        QTest::newRow("pre-release is not matched whole")
            << QStringLiteral("verdalis_kernvista_1.2.3-rc.1.msi") << QString();
        QTest::newRow("empty key") << QString() << QString();
    }
    void versionInKey() {
        QFETCH(QString, key);
        QFETCH(QString, version);
        // No match and an empty text compare alike here, which lets the table write "no match" as
        // an empty string.
        QCOMPARE(build_versions::versionInKey(key).value_or(QString()), version);
    }

    void newestVersion_data() {
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QString>("newest");
        // Compared as numbers, 10 is greater than 2; compared as text, 1.2.0 would win because the
        // character 2 sorts after 1.
        QTest::newRow("numeric, not textual")
            << split("b/verdalis_kernvista_1.10.0.msi|b/verdalis_kernvista_1.2.0.msi")
            << QStringLiteral("1.10.0");
        // The same two keys in reverse, so the result cannot come from the position in the list.
        QTest::newRow("older listed later")
            << split("b/verdalis_kernvista_1.2.0.msi|b/verdalis_kernvista_1.10.0.msi")
            << QStringLiteral("1.10.0");
        QTest::newRow("backup file counts")
            << split("b/old/verdalis_kernvista_2.0.0.msi.bak|b/verdalis_kernvista_1.10.0.msi")
            << QStringLiteral("2.0.0");
        QTest::newRow("non-matching keys ignored")
            << split("b/notes.txt|b/verdalis_kernvista_1.0.1.msi|b/verdalis_kernvista.msi")
            << QStringLiteral("1.0.1");
        QTest::newRow("one build") << split("verdalis_kernvista_0.0.1.msi") << QStringLiteral("0.0.1");
        // Equal versions resolve to the later-listed text; both parse to 1.2.3.
        QTest::newRow("equal versions")
            << split("verdalis_kernvista_1.2.3.msi|x/verdalis_kernvista_1.2.3.msi")
            << QStringLiteral("1.2.3");
        // A lone text is never compared, so it is returned even where it does not parse.
        QTest::newRow("lone unparsable text")
            << split("verdalis_kernvista_1-2-3.msi") << QStringLiteral("1-2-3");
    }
    void newestVersion() {
        QFETCH(QStringList, keys);
        QFETCH(QString, newest);
        // versionsInKeys drops the keys without a match, so newestVersion sees version texts only.
        QCOMPARE(build_versions::newestVersion(build_versions::versionsInKeys(keys)), newest);
    }

    // An empty list has no newest version, and keys that all fail to match leave the same empty
    // list.
    void noNewestVersion_data() {
        QTest::addColumn<QStringList>("keys");
        QTest::newRow("no key") << QStringList();
        QTest::newRow("no matching key") << split("b/notes.txt|b/setup.exe");
        // The text 1-2-3 is picked out of its key but does not parse, and with a second version
        // beside it the two must be compared, which throws.
        QTest::newRow("unparsable text compared")
            << split("verdalis_kernvista_1.0.0.msi|verdalis_kernvista_1-2-3.msi");
        // The digits 01 match in the key, but a leading zero is not allowed in a semantic version,
        // so the comparison throws instead of treating both as 1.0.0.
        QTest::newRow("leading zero compared")
            << split("verdalis_kernvista_01.0.0.msi|verdalis_kernvista_1.0.0.msi");
    }
    void noNewestVersion() {
        QFETCH(QStringList, keys);
        QVERIFY_THROWS_EXCEPTION(AppError,
                                 build_versions::newestVersion(build_versions::versionsInKeys(keys)));
    }

    void listingPage_data() {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<bool>("truncated");
        QTest::addColumn<QString>("nextMarker"); // empty: no next page
        // Each row adds its own entries to this opening and closes the root element. The Name and
        // Prefix texts stand outside Contents and must not turn up among the keys.
        const QByteArray head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                                "<ListBucketResult xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\">"
                                "<Name>b</Name><Prefix>p/</Prefix><Marker></Marker><MaxKeys>2</MaxKeys>";
        // The marker p/z is not one of the listed keys, so the row can tell NextMarker from the
        // fallback to the last key, p/b.
        QTest::newRow("truncated with NextMarker")
            << head + "<NextMarker>p/z</NextMarker><IsTruncated>true</IsTruncated>"
                      "<Contents><Key>p/a</Key><Size>1</Size></Contents><Contents><Key>p/b</Key></Contents>"
                      "</ListBucketResult>"
            << split("p/a|p/b") << true << QStringLiteral("p/z");
        // The entity &amp; must be decoded in the key and in the marker taken from it, or the next
        // request would start at a key that does not exist.
        QTest::newRow("truncated without NextMarker: last key")
            << head + "<IsTruncated>true</IsTruncated><Contents><Key>p/a</Key></Contents>"
                      "<Contents><ETag>\"x\"</ETag><Key>p/b &amp; c</Key></Contents></ListBucketResult>"
            << split("p/a|p/b & c") << true << QStringLiteral("p/b & c");
        QTest::newRow("last page")
            << head + "<IsTruncated>false</IsTruncated><Contents><Key>p/a</Key></Contents></ListBucketResult>"
            << split("p/a") << false << QString();
        // An entry without a Key still counts: it gives one empty key rather than none.
        QTest::newRow("entry without a key")
            << head + "<IsTruncated>false</IsTruncated><Contents><Size>3</Size></Contents></ListBucketResult>"
            << QStringList{QString()} << false << QString();
        QTest::newRow("empty listing") << head + "<IsTruncated>false</IsTruncated></ListBucketResult>"
                                       << QStringList() << false << QString();
    }
    void listingPage() {
        QFETCH(QByteArray, xml);
        QFETCH(QStringList, keys);
        QFETCH(bool, truncated);
        QFETCH(QString, nextMarker);
        const S3ListObjectsPage page = S3ListObjectsPage::parse(xml);
        QCOMPARE(page.keys, keys);
        QCOMPARE(page.isTruncated, truncated);
        // The marker is asked for only on a truncated page; the nextMarker column is not checked
        // in the other rows.
        if (truncated) {
            QCOMPARE(page.markerForNextPage(), nextMarker);
        }
    }

    void unreadableListing_data() {
        QTest::addColumn<QByteArray>("xml");
        // This is well-formed XML with another root element. It must throw, or a refused request
        // would pass for an empty listing.
        QTest::newRow("error document") << QByteArray("<Error><Code>AccessDenied</Code></Error>");
        QTest::newRow("not XML") << QByteArray("{\"Contents\": []}");
        // The key is complete but the document is not: what was read before the cut must not be
        // returned as a page.
        QTest::newRow("cut short") << QByteArray("<ListBucketResult><Contents><Key>a</Key>");
        QTest::newRow("empty") << QByteArray();
    }
    void unreadableListing() {
        QFETCH(QByteArray, xml);
        QVERIFY_THROWS_EXCEPTION(AppError, S3ListObjectsPage::parse(xml));
    }

    // A truncated page that gives no marker cannot be continued: failing beats asking for it forever.
    void truncatedPageWithoutMarker() {
        const S3ListObjectsPage page =
            S3ListObjectsPage::parse("<ListBucketResult><IsTruncated>true</IsTruncated></ListBucketResult>");
        // Parsing succeeds, as the page itself is readable. The exception comes when the marker is
        // asked for, since there is neither a NextMarker nor a last key to fall back on.
        QVERIFY_THROWS_EXCEPTION(AppError, page.markerForNextPage());
    }
};

QTEST_GUILESS_MAIN(TestBuildVersions)
#include "tst_build_versions.moc"
