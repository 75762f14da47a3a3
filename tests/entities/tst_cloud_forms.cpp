// The cloud forms of scans and images, their date-time text, and the image byte utilities.

#include "Utils/AppError.h"
#include "Utils/images.h"
#include "entities/DateTimeText.h"
#include "entities/History.h"
#include "entities/Image.h"
#include "peers/tile_server/TileServerProcess.h"
#include "services/HttpError.h"
#include "support/Await.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTcpServer>
#include <QTest>
#include <limits>
#include <string>

using support::await;

namespace {

// A form that reads without error as it stands. The tests change one key at a time, so a refusal
// can be laid to that key. It has no imageDate, and its url is null, not missing.
QVariantMap imageForm() {
    return QVariantMap{{QStringLiteral("id"), qint64(4)},
                       {QStringLiteral("historyId"), qint64(17)},
                       {QStringLiteral("latCoordinates"), 5.25},
                       {QStringLiteral("longCoordinates"), -0.5},
                       {QStringLiteral("timestamp"), QStringLiteral("2024-03-01T10:00:00.000")},
                       {QStringLiteral("conditionsCount"), qint64(2)},
                       {QStringLiteral("isAbiotic"), true},
                       {QStringLiteral("isDiseased"), false},
                       {QStringLiteral("isPest"), true},
                       {QStringLiteral("url"), QVariant::fromValue(nullptr)}};
}

// The most this process has held in memory so far.
qint64 peakResidentKilobytes() {
    // The proc file system is Linux's; the numbers there are for the process that reads them.
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray& line : status.readAll().split('\n')) {
        // A line such as "VmHWM:   51200 kB" loses its six-character label, is trimmed and split
        // at the blank, which leaves 51200. The value is a high-water mark: it never falls, so it
        // covers earlier tests of the same run too.
        if (line.startsWith("VmHWM:")) {
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
        }
    }
    // Stands for a status without that line.
    return -1;
}

// Port 0 lets the system choose a free port. The number is read before close(), as a server that
// no longer listens reports 0. Afterwards nothing answers there, so a connection fails quickly
// without leaving the machine.
QString closedPortUrl() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("http://127.0.0.1:%1/image.jpg").arg(port);
}

} // namespace

class CloudFormsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void dateTimeTextKeepsMillisecondsAndMicrosecondsWhenSet_data() {
        QTest::addColumn<qint64>("microseconds");
        QTest::addColumn<QString>("fraction");
        // Built from local time, because the texts carry no zone; the table therefore holds in
        // whatever zone the test runs. The factor turns milliseconds into microseconds.
        const qint64 base =
            QDateTime(QDate(2024, 3, 1), QTime(10, 4, 5), Qt::LocalTime).toMSecsSinceEpoch() * 1000;
        // Three digits are written even when they are zeros.
        QTest::newRow("whole second") << base << QStringLiteral("2024-03-01T10:04:05.000");
        QTest::newRow("milliseconds") << base + 123'000 << QStringLiteral("2024-03-01T10:04:05.123");
        // Six digits appear as soon as something is left below the millisecond: 123'456 gives
        // .123456 and 7 gives .000007, with its leading zeros.
        QTest::newRow("microseconds") << base + 123'456 << QStringLiteral("2024-03-01T10:04:05.123456");
        QTest::newRow("microseconds only") << base + 7 << QStringLiteral("2024-03-01T10:04:05.000007");
    }

    void dateTimeTextKeepsMillisecondsAndMicrosecondsWhenSet() {
        QFETCH(qint64, microseconds);
        QFETCH(QString, fraction);
        QCOMPARE(date_time_text::fromMicroseconds(microseconds), fraction);
        // The way back must give the very same number, so no microsecond may be lost or rounded.
        QCOMPARE(date_time_text::toMicroseconds(fraction), std::optional<qint64>(microseconds));
    }

    void dateTimeTextsAreRead_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QDateTime>("expected");
        const QDateTime local(QDate(2024, 3, 1), QTime(10, 4, 5, 120), Qt::LocalTime);
        QTest::newRow("local, three digits") << QStringLiteral("2024-03-01T10:04:05.120") << true << local;
        // Compared in milliseconds, .120999 has to count as 120: the rest is cut off, not rounded
        // up to 121.
        QTest::newRow("local, six digits") << QStringLiteral("2024-03-01T10:04:05.120999") << true << local;
        // The fraction is a decimal one: ".12" means 120 ms, not 12.
        QTest::newRow("blank for T") << QStringLiteral("2024-03-01 10:04:05.12") << true << local;
        QTest::newRow("universal time")
            << QStringLiteral("2024-03-01T10:04:05.120Z") << true
            << QDateTime(QDate(2024, 3, 1), QTime(10, 4, 5, 120), Qt::UTC).toLocalTime();
        // 12:04:05 at two hours ahead is 10:04:05 universal time, the same instant as in the row
        // above.
        QTest::newRow("offset") << QStringLiteral("2024-03-01T12:04:05.120+02:00") << true
                                << QDateTime(QDate(2024, 3, 1), QTime(10, 4, 5, 120), Qt::UTC).toLocalTime();
        QTest::newRow("no fraction") << QStringLiteral("2024-03-01T10:04:05") << true
                                     << QDateTime(QDate(2024, 3, 1), QTime(10, 4, 5), Qt::LocalTime);
        // A day without a time is refused, not taken as midnight.
        QTest::newRow("date only") << QStringLiteral("2024-03-01") << false << QDateTime();
        // The colons between the date parts are what rules this out; images keep their capture
        // date in this form, as a text of its own.
        QTest::newRow("EXIF form") << QStringLiteral("2024:03:01 10:04:05") << false << QDateTime();
        QTest::newRow("no month 13") << QStringLiteral("2024-13-01T10:04:05") << false << QDateTime();
        QTest::newRow("words") << QStringLiteral("yesterday") << false << QDateTime();
    }

    void dateTimeTextsAreRead() {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(QDateTime, expected);
        const std::optional<QDateTime> read = date_time_text::toDateTime(text);
        QCOMPARE(read.has_value(), valid);
        // An invalid row has no expected date, so there is nothing more to compare. Instants are
        // compared, not zones, as the text may have come with an offset.
        if (valid) {
            QCOMPARE(read->toMSecsSinceEpoch(), expected.toMSecsSinceEpoch());
        }
    }

    void historyFormCarriesTheIdOnceSaved_data() {
        QTest::addColumn<bool>("saved");
        QTest::newRow("never saved") << false;
        QTest::newRow("saved") << true;
    }

    void historyFormCarriesTheIdOnceSaved() {
        QFETCH(bool, saved);
        History history(QStringLiteral("North block"), 6, 1, 2, 3);
        // 9 ms, to see the fraction padded to .009.
        history.timestamp = QDateTime(QDate(2024, 3, 1), QTime(10, 4, 5, 9), Qt::LocalTime);
        if (saved) {
            history.id = 12;
        }
        const QVariantMap form = history.toJson();
        // A QVariantMap keeps its keys sorted, so the list is in alphabetical order. The id is
        // among them even for a scan never saved, with null as its value.
        QCOMPARE(form.keys(),
                 (QStringList{QStringLiteral("id"), QStringLiteral("scanName"), QStringLiteral("timestamp"),
                              QStringLiteral("totalAbiotic"), QStringLiteral("totalConditions"),
                              QStringLiteral("totalDiseased"), QStringLiteral("totalPest")}));
        QCOMPARE(form.value(QStringLiteral("id")),
                 saved ? QVariant(qint64(12)) : QVariant::fromValue(nullptr));
        QCOMPARE(form.value(QStringLiteral("timestamp")).toString(),
                 QStringLiteral("2024-03-01T10:04:05.009"));
        QCOMPARE(form.value(QStringLiteral("totalConditions")), QVariant(qint64(6)));
        QCOMPARE(form.value(QStringLiteral("totalPest")), QVariant(qint64(3)));

        const History back = History::fromJson(form);
        History expected = history;
        // What is read from the cloud counts as synced, though the scan it was written from did
        // not carry that mark. Apart from this, the trip there and back must change nothing.
        expected.isSynced = true;
        QCOMPARE(back, expected);
    }

    void historyFormsThatCannotBeRead_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("readable");
        // An invalid QVariant means that the key is left out; a null one, as for the id below,
        // stays in the form.
        QTest::newRow("no scanName") << QStringLiteral("scanName") << QVariant() << false;
        QTest::newRow("scanName not a text") << QStringLiteral("scanName") << QVariant(3) << false;
        QTest::newRow("no timestamp") << QStringLiteral("timestamp") << QVariant() << false;
        QTest::newRow("timestamp not a date")
            << QStringLiteral("timestamp") << QVariant(QStringLiteral("soon")) << false;
        QTest::newRow("total a real") << QStringLiteral("totalPest") << QVariant(1.5) << false;
        // JSON does not tell 2 from 2.0, so a whole real is taken as a count, while 1.5 is
        // refused.
        QTest::newRow("total a whole real") << QStringLiteral("totalPest") << QVariant(2.0) << true;
        QTest::newRow("null id") << QStringLiteral("id") << QVariant::fromValue(nullptr) << true;
        // Up to 2^53 - 1 a double holds whole numbers without confusing neighbours; 2^53 and 2^53
        // + 1 already share one value. Ids from there on are refused, as they may have been
        // changed on the way.
        QTest::newRow("largest id") << QStringLiteral("id") << QVariant((qint64(1) << 53) - 1) << true;
        QTest::newRow("id 2^53") << QStringLiteral("id") << QVariant(qint64(1) << 53) << false;
        QTest::newRow("id 2^63 - 1") << QStringLiteral("id") << QVariant(std::numeric_limits<qint64>::max())
                                     << false;
        // Ids start at 1, whereas a total may be 0.
        QTest::newRow("id 0") << QStringLiteral("id") << QVariant(qint64(0)) << false;
        QTest::newRow("id -5") << QStringLiteral("id") << QVariant(qint64(-5)) << false;
        QTest::newRow("negative total") << QStringLiteral("totalAbiotic") << QVariant(qint64(-1)) << false;
        // The limit itself is still allowed; one more is not.
        QTest::newRow("total 10^6") << QStringLiteral("totalConditions") << QVariant(qint64(1'000'000))
                                    << true;
        QTest::newRow("total above 10^6")
            << QStringLiteral("totalConditions") << QVariant(qint64(1'000'001)) << false;
        // Each of these characters takes two bytes in UTF-8, so the limit of 1,000 does not count
        // bytes.
        QTest::newRow("name of 1,000 characters")
            << QStringLiteral("scanName") << QVariant(QString(1000, QChar(0x00E9))) << true;
        // Here each character takes two UTF-16 units and size() would say 2,000, so the limit
        // counts code points and not QChars.
        QTest::newRow("name of 1,000 characters beyond the BMP")
            << QStringLiteral("scanName")
            << QVariant(QString::fromUcs4(std::u32string(1000, U'\U0001F333').c_str())) << true;
        QTest::newRow("name of 1,001 characters")
            << QStringLiteral("scanName") << QVariant(QString(1001, u'a')) << false;
        // Half of a surrogate pair is no character and has no UTF-8 form, so the name could not be
        // stored unchanged.
        QTest::newRow("name with an unpaired surrogate")
            << QStringLiteral("scanName") << QVariant(QString(QChar(0xD800)) + QStringLiteral("block"))
            << false;
        QTest::newRow("name a map") << QStringLiteral("scanName")
                                    << QVariant(QVariantMap{{QStringLiteral("a"), 1}}) << false;
    }

    void historyFormsThatCannotBeRead() {
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        QFETCH(bool, readable);
        // Just the two keys a scan cannot do without; id and totals are absent, so the rows also
        // show that those may be missing.
        QVariantMap form{{QStringLiteral("scanName"), QStringLiteral("A")},
                         {QStringLiteral("timestamp"), QStringLiteral("2024-03-01T10:04:05.000")}};
        // isValid() is false for a default QVariant but true for one holding a null pointer, which
        // tells "missing" from "null".
        if (!value.isValid()) {
            form.remove(key);
        } else {
            form.insert(key, value);
        }
        bool read = true;
        try {
            History::fromJson(form);
        } catch (const AppError& error) {
            // The refusal has to be of kind Format: the contents are wrong, not the connection or
            // the store.
            QCOMPARE(error.kind(), AppError::Kind::Format);
            read = false;
        }
        QCOMPARE(read, readable);
    }

    void historyFormWithoutTotalsReadsZero() {
        const History history = History::fromJson(
            QVariantMap{{QStringLiteral("scanName"), QStringLiteral("A")},
                        {QStringLiteral("timestamp"), QStringLiteral("2024-03-01T10:04:05.000")},
                        {QStringLiteral("totalPest"), QVariant::fromValue(nullptr)}});
        // Three totals are missing and totalPest is null; both cases have to read as 0.
        QCOMPARE(history.totalConditionsCount + history.totalAbiotic + history.totalDiseased +
                     history.totalPest,
                 qint64(0));
        // Without an id in the form the field stays unset; it does not become 0.
        QVERIFY(!history.id);
        QVERIFY(history.isSynced);
    }

    void imageFormCarriesTheDateButNotTheBytesOrSync() {
        Image image(2, 17, QStringLiteral("2024:03:01 10:00:00"), true, false, true, 5.25, -0.5,
                    QByteArrayLiteral("the bytes"));
        image.id = 4;
        const QVariantMap form = image.toJson();
        // Ten keys as in imageForm() plus imageDate. A new field in the form has to change this
        // number, which makes adding one a deliberate step.
        QCOMPARE(form.keys().size(), 11);
        QVERIFY(!form.contains(QStringLiteral("scanImage")) && !form.contains(QStringLiteral("isSynced")));
        QCOMPARE(form.value(QStringLiteral("imageDate")), QVariant(QStringLiteral("2024:03:01 10:00:00")));
        // An image without an address says so with a null, not with an empty text or a missing
        // key.
        QCOMPARE(form.value(QStringLiteral("url")).typeId(), int(QMetaType::Nullptr));
        QCOMPARE(form.value(QStringLiteral("latCoordinates")), QVariant(5.25));
        QCOMPARE(form.value(QStringLiteral("historyId")), QVariant(qint64(17)));
    }

    void imageFormsAreRead_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<QString>("imageDate");
        // An empty key leaves the form alone. Without a capture date the image gets "NA", not an
        // empty text.
        QTest::newRow("as written") << QString() << QVariant() << true << QStringLiteral("NA");
        QTest::newRow("no url") << QStringLiteral("url") << QVariant() << true << QStringLiteral("NA");
        QTest::newRow("with a capture date")
            << QStringLiteral("imageDate") << QVariant(QStringLiteral("2024:03:01 10:00:00")) << true
            << QStringLiteral("2024:03:01 10:00:00");
        // An image has to belong to a scan, so this key is required, unlike url and imageDate.
        QTest::newRow("no historyId") << QStringLiteral("historyId") << QVariant() << false << QString();
        // Texts that look like numbers are not converted.
        QTest::newRow("historyId as text")
            << QStringLiteral("historyId") << QVariant(QStringLiteral("17")) << false << QString();
        QTest::newRow("no timestamp") << QStringLiteral("timestamp") << QVariant() << false << QString();
        // The bound belongs to the range; 90.5 does not.
        QTest::newRow("latitude 90") << QStringLiteral("latCoordinates") << QVariant(90.0) << true
                                     << QStringLiteral("NA");
        QTest::newRow("latitude above 90")
            << QStringLiteral("latCoordinates") << QVariant(90.5) << false << QString();
        QTest::newRow("longitude below -180")
            << QStringLiteral("longCoordinates") << QVariant(-180.25) << false << QString();
        // NaN gives false in every comparison with a bound, so a check such as "greater than 90"
        // would let it through; it has to be ruled out in its own right.
        QTest::newRow("latitude NaN")
            << QStringLiteral("latCoordinates") << QVariant(std::numeric_limits<double>::quiet_NaN()) << false
            << QString();
        QTest::newRow("negative count")
            << QStringLiteral("conditionsCount") << QVariant(qint64(-3)) << false << QString();
        QTest::newRow("historyId 0") << QStringLiteral("historyId") << QVariant(qint64(0)) << false
                                     << QString();
        QTest::newRow("id a fraction") << QStringLiteral("id") << QVariant(3.5) << false << QString();
        QTest::newRow("url a number") << QStringLiteral("url") << QVariant(qint64(7)) << false << QString();
    }

    void imageFormsAreRead() {
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        QFETCH(bool, readable);
        QFETCH(QString, imageDate);
        QVariantMap form = imageForm();
        if (!key.isEmpty()) {
            if (!value.isValid()) {
                form.remove(key);
            } else {
                form.insert(key, value);
            }
        }
        // Stays empty if reading throws, which is how a refusal is told from an image below.
        std::optional<Image> image;
        try {
            image = await(Image::fromJson(form));
        } catch (const AppError&) {
        }
        QCOMPARE(image.has_value(), readable);
        // A refused form has no image whose fields could be compared.
        if (!readable) {
            return;
        }
        // All readable rows are without an address, so the bytes are those of the placeholder.
        QCOMPARE(image->scanImage, placeholderImage());
        QVERIFY(image->scanImage.startsWith("\x89PNG"));
        // The field is set and holds an empty text, both for a null url and for a missing one; it
        // is not an empty optional.
        QCOMPARE(image->url, std::optional<QString>(QString()));
        QCOMPARE(image->imageDate, imageDate);
        QCOMPARE(image->id, std::optional<qint64>(4));
        // isSynced does not come from the form: reading an image from the cloud sets it.
        QVERIFY(image->isSynced && image->isAbiotic && image->isPest && !image->isDiseased);
    }

    // Only the object store's files are fetched: its origin (here the tile server's), redirects within
    // it, bodies under the bound that are pictures. Anything else is refused, most of it before a
    // request; a failed fetch is told apart from a refused one.
    void imageBytesComeFromTheObjectStoresOriginOnly_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("outcome");
        // STORE is the object store's origin (the tile server, or with CLOSED a port nothing listens
        // on), OTHER a second server that counts what reaches it.
        QTest::newRow("a picture") << QStringLiteral("STORE/14/3/4.png") << QStringLiteral("fetched");
        // The inner STORE is replaced too, so the server is given a full address to redirect to.
        QTest::newRow("redirect within the origin")
            << QStringLiteral("STORE/__redirect?to=STORE/14/3/5.png") << QStringLiteral("fetched");
        QTest::newRow("not found") << QStringLiteral("STORE/missing/1/2/3.png") << QStringLiteral("failed");
        QTest::newRow("nothing listening") << QStringLiteral("CLOSED/image.jpg") << QStringLiteral("failed");
        QTest::newRow("another origin") << QStringLiteral("OTHER/14/3/4.png") << QStringLiteral("refused");
        // Becomes https with the tile server's own host and port, so the scheme is all that
        // differs. An origin is scheme, host and port together.
        QTest::newRow("another scheme") << QStringLiteral("sSTORE/14/3/4.png") << QStringLiteral("refused");
        QTest::newRow("redirect to another origin")
            << QStringLiteral("STORE/__redirect?to=OTHER/14/3/4.png") << QStringLiteral("refused");
        QTest::newRow("redirect to a local file")
            << QStringLiteral("STORE/__redirect?to=file:///etc/hostname") << QStringLiteral("refused");
        // Without the origin check a local path would be readable through a cloud document.
        QTest::newRow("a local file") << QStringLiteral("file:///etc/hostname") << QStringLiteral("refused");
        QTest::newRow("not a picture") << QStringLiteral("STORE/__text") << QStringLiteral("refused");
        QTest::newRow("a JPEG signature only")
            << QStringLiteral("STORE/__fake.jpg") << QStringLiteral("refused");
        // The announced length is enough to refuse the answer, without waiting for the body.
        QTest::newRow("2 GiB announced") << QStringLiteral("STORE/__huge") << QStringLiteral("refused");
    }

    void imageBytesComeFromTheObjectStoresOriginOnly() {
        QFETCH(QString, url);
        QFETCH(QString, outcome);
        // Both servers are started anew for each row, so the second one's count of requests begins
        // at 0.
        TileServerProcess server;
        TileServerProcess otherServer;
        QVERIFY(server.isRunning() && otherServer.isRunning());
        // Cuts /image.jpg off and leaves scheme, host and port, the form in which an origin is
        // compared.
        const QString closed = QUrl(closedPortUrl()).adjusted(QUrl::RemovePath).toString();
        // In the CLOSED row the dead port is itself the store's origin. The address is then
        // allowed and the connection fails, which gives "failed"; with the tile server as the
        // store it would be "refused".
        const QString store = url.startsWith(QStringLiteral("CLOSED")) ? closed : server.baseUrl();
        const QString https = QStringLiteral("https://") + QUrl(server.baseUrl()).authority();
        url.replace(QStringLiteral("sSTORE"), https)
            .replace(QStringLiteral("STORE"), server.baseUrl())
            .replace(QStringLiteral("CLOSED"), closed)
            .replace(QStringLiteral("OTHER"), otherServer.baseUrl());
        // Set before the read, since the address is checked against the store's origin during it.
        qputenv("VERDALIS_SPACES_ENDPOINT", store.toUtf8());
        QVariantMap form = imageForm();
        form.insert(QStringLiteral("url"), url);

        // The fetching function is handed in, here the real download; another test passes one that
        // counts its calls.
        const Image::CloudRead read = await(
            Image::readCloudForm(form, [](QString address) { return downloadImage(std::move(address)); }));
        // The address is kept even when the fetch failed or was refused, so the image still knows
        // where its bytes belong.
        QCOMPARE(read.image.url, std::optional<QString>(url));
        // fromJson has to give the same image as readCloudForm; it just leaves out how the bytes
        // were come by.
        QCOMPARE(await(Image::fromJson(form)), read.image);
        // The two flags tell three outcomes apart: a picture gives false and false, "not found"
        // true and false, another scheme true and true.
        QCOMPARE(read.bytesStandIn, outcome != QLatin1String("fetched"));
        QCOMPARE(read.fetchRefused, outcome == QLatin1String("refused"));
        if (outcome == QLatin1String("fetched")) {
            // Checked against the placeholder as well, since that is a valid picture itself and
            // would pass the first test.
            QVERIFY(isImageContent(read.image.scanImage));
            QVERIFY(read.image.scanImage != placeholderImage());
        } else {
            QCOMPARE(read.image.scanImage, placeholderImage());
        }
        // Holds for the redirect row too: the new address is judged before it is followed, so the
        // second server is not even asked.
        QCOMPARE(otherServer.totalRequests(), 0);
        // A refused answer is never held whole: 2 GiB announced leaves the process small.
        QVERIFY2(peakResidentKilobytes() < 200 * 1024, qPrintable(QString::number(peakResidentKilobytes())));
        // Taken back so that the tests after this one do not inherit a server that has stopped.
        qunsetenv("VERDALIS_SPACES_ENDPOINT");
    }

    // A body beyond the bound is refused while it comes, when its length was not announced.
    void aBodyBeyondTheBoundIsRefused() {
        TileServerProcess server;
        QVERIFY(server.isRunning());
        const QString url = server.baseUrl() + QStringLiteral("/14/3/4.png");
        // 10 << 20 is 10 MiB, ample for a tile. This first download supplies the true size, which
        // the second one undercuts by a single byte.
        const QByteArray tile = await(downloadImage(url, QUrl(server.baseUrl()), 10 << 20));
        QVERIFY(isImageContent(tile));
        try {
            // One byte short is the tightest case: the bound is passed with the very last byte.
            await(downloadImage(url, QUrl(server.baseUrl()), tile.size() - 1));
            QFAIL("a body beyond the bound was taken");
        } catch (const HttpError&) {
            // Handlers are tried in order, so HttpError is singled out before AppError is looked
            // at. Callers treat a failed request and a refused answer differently.
            QFAIL("refusing a body is no failed request");
        } catch (const AppError& error) {
            QCOMPARE(error.kind(), AppError::Kind::Format);
        }
    }

    void picturesAreToldByTheirContent_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("isImage");
        // Makes a whole small picture, 4 by 3 pixels, in the format asked for. Should Qt lack the
        // plugin that writes a format, the bytes stay empty and the row fails.
        const auto encoded = [](const char* format) {
            QImage image(4, 3, QImage::Format_RGB32);
            image.fill(Qt::green);
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, format);
            return bytes;
        };
        QTest::newRow("JPEG") << encoded("JPEG") << true;
        QTest::newRow("PNG") << encoded("PNG") << true;
        QTest::newRow("WebP") << encoded("WEBP") << true;
        // A format Qt can decode is not enough; it has to be one of those accepted.
        QTest::newRow("BMP, another picture") << encoded("BMP") << false;
        QTest::newRow("empty") << QByteArray() << false;
        // The signature alone must not do, so the rest of the content has to be looked at as well.
        QTest::newRow("PNG signature only") << QByteArray("\x89PNG\r\n\x1A\n", 8) << false;
        // The length is given because the bytes contain zeros: read as a C string, they would end
        // after "RIFF" and one more byte. Four for RIFF, four for the size and eight for the rest
        // make 16.
        QTest::newRow("WebP signature only") << QByteArray("RIFF\x10\0\0\0WEBPVP8 ", 16) << false;
        QTest::newRow("JSON") << QByteArray("{\"uploads\": []}") << false;
    }

    void picturesAreToldByTheirContent() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, isImage);
        QCOMPARE(isImageContent(bytes), isImage);
    }

    void withoutAnAddressThePlaceholderStandsIn_data() {
        QTest::addColumn<QVariant>("url");
        QTest::newRow("null") << QVariant::fromValue(nullptr);
        QTest::newRow("empty") << QVariant(QString());
        // An invalid value once more means that the key is absent.
        QTest::newRow("missing") << QVariant();
    }

    // Stood in for, to be fetched once the document has an address; nothing is fetched now.
    void withoutAnAddressThePlaceholderStandsIn() {
        QFETCH(QVariant, url);
        QVariantMap form = imageForm();
        // imageForm() brings a null url of its own, so it is removed first; otherwise "missing"
        // would repeat the "null" row.
        form.remove(QStringLiteral("url"));
        if (url.isValid()) {
            form.insert(QStringLiteral("url"), url);
        }
        int fetches = 0;
        // Wraps the download to count the calls, as a fetch that was tried and failed would leave
        // the same placeholder behind.
        const Image::CloudRead read = await(Image::readCloudForm(form, [&fetches](QString address) {
            ++fetches;
            return downloadImage(std::move(address));
        }));
        QCOMPARE(read.image.scanImage, placeholderImage());
        // Null, empty and missing all end up as the same set but empty text.
        QCOMPARE(read.image.url, std::optional<QString>(QString()));
        QVERIFY(read.bytesStandIn);
        // No address means that nothing was tried, which is not the same as an address turned
        // down.
        QVERIFY(!read.fetchRefused);
        QCOMPARE(fetches, 0);
    }

    void placeholderComesFromTheProgramsAssetsFromAnyFolder() {
        const QString before = QDir::currentPath();
        QTemporaryDir elsewhere;
        // From an empty folder a path relative to the working directory would find nothing, so the
        // asset has to be located in some other way.
        QVERIFY(QDir::setCurrent(elsewhere.path()));
        const QByteArray bytes = placeholderImage();
        // Put back before the checks below, so that a failing one does not leave later tests in a
        // folder that is about to be deleted.
        QDir::setCurrent(before);
        QFile asset(QStringLiteral(VERDALIS_SOURCE_DIR "/assets/placeholder.png"));
        QVERIFY(asset.open(QIODevice::ReadOnly));
        QCOMPARE(bytes, asset.readAll());
    }

    void saveImageWritesIntoTheTemporaryFolderOnly() {
        // The process id keeps two runs at the same time from writing to the same file.
        const QString name = QStringLiteral("verdalis-save-%1.jpg").arg(QCoreApplication::applicationPid());
        const QString path = await(saveImage(QByteArrayLiteral("jpeg"), name));
        // The caller gets the full path, made of the temporary folder and the unchanged name.
        QCOMPARE(path, QDir::tempPath() + QLatin1Char('/') + name);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArrayLiteral("jpeg"));
        // Nothing else clears the temporary folder, so the test removes its own file.
        file.remove();
        // A name that climbs out of the folder has to be refused, not shortened to "escape.jpg".
        // await passes the error on to the caller, where the macro can catch it.
        QVERIFY_THROWS_EXCEPTION(AppError,
                                 await(saveImage(QByteArrayLiteral("x"), QStringLiteral("../escape.jpg"))));
    }
};

// Runs with a QCoreApplication and needs no display. QImage works without a GUI application,
// whereas QPixmap or a widget in these tests would not.
QTEST_GUILESS_MAIN(CloudFormsTest)
#include "tst_cloud_forms.moc"
