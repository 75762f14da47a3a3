// The cloud forms of scans and images, their date-time text, and the image byte utilities.

#include "Utils/AppError.h"
#include "Utils/images.h"
#include "entities/DateTimeText.h"
#include "entities/History.h"
#include "entities/Image.h"
#include "peers/tile_server/TileServerProcess.h"
#include "support/Await.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTest>

using support::await;

namespace {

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
        const qint64 base =
            QDateTime(QDate(2024, 3, 1), QTime(10, 4, 5), Qt::LocalTime).toMSecsSinceEpoch() * 1000;
        QTest::newRow("whole second") << base << QStringLiteral("2024-03-01T10:04:05.000");
        QTest::newRow("milliseconds") << base + 123'000 << QStringLiteral("2024-03-01T10:04:05.123");
        QTest::newRow("microseconds") << base + 123'456 << QStringLiteral("2024-03-01T10:04:05.123456");
        QTest::newRow("microseconds only") << base + 7 << QStringLiteral("2024-03-01T10:04:05.000007");
    }

    void dateTimeTextKeepsMillisecondsAndMicrosecondsWhenSet() {
        QFETCH(qint64, microseconds);
        QFETCH(QString, fraction);
        QCOMPARE(date_time_text::fromMicroseconds(microseconds), fraction);
        QCOMPARE(date_time_text::toMicroseconds(fraction), std::optional<qint64>(microseconds));
    }

    void dateTimeTextsAreRead_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QDateTime>("expected");
        const QDateTime local(QDate(2024, 3, 1), QTime(10, 4, 5, 120), Qt::LocalTime);
        QTest::newRow("local, three digits") << QStringLiteral("2024-03-01T10:04:05.120") << true << local;
        QTest::newRow("local, six digits") << QStringLiteral("2024-03-01T10:04:05.120999") << true << local;
        QTest::newRow("blank for T") << QStringLiteral("2024-03-01 10:04:05.12") << true << local;
        QTest::newRow("universal time")
            << QStringLiteral("2024-03-01T10:04:05.120Z") << true
            << QDateTime(QDate(2024, 3, 1), QTime(10, 4, 5, 120), Qt::UTC).toLocalTime();
        QTest::newRow("offset") << QStringLiteral("2024-03-01T12:04:05.120+02:00") << true
                                << QDateTime(QDate(2024, 3, 1), QTime(10, 4, 5, 120), Qt::UTC).toLocalTime();
        QTest::newRow("no fraction") << QStringLiteral("2024-03-01T10:04:05") << true
                                     << QDateTime(QDate(2024, 3, 1), QTime(10, 4, 5), Qt::LocalTime);
        QTest::newRow("date only") << QStringLiteral("2024-03-01") << false << QDateTime();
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
        history.timestamp = QDateTime(QDate(2024, 3, 1), QTime(10, 4, 5, 9), Qt::LocalTime);
        if (saved) {
            history.id = 12;
        }
        const QVariantMap form = history.toJson();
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
        expected.isSynced = true;
        QCOMPARE(back, expected);
    }

    void historyFormsThatCannotBeRead_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("readable");
        QTest::newRow("no scanName") << QStringLiteral("scanName") << QVariant() << false;
        QTest::newRow("scanName not a text") << QStringLiteral("scanName") << QVariant(3) << false;
        QTest::newRow("no timestamp") << QStringLiteral("timestamp") << QVariant() << false;
        QTest::newRow("timestamp not a date")
            << QStringLiteral("timestamp") << QVariant(QStringLiteral("soon")) << false;
        QTest::newRow("total a real") << QStringLiteral("totalPest") << QVariant(1.5) << false;
        QTest::newRow("total a whole real") << QStringLiteral("totalPest") << QVariant(2.0) << true;
        QTest::newRow("null id") << QStringLiteral("id") << QVariant::fromValue(nullptr) << true;
    }

    void historyFormsThatCannotBeRead() {
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        QFETCH(bool, readable);
        QVariantMap form{{QStringLiteral("scanName"), QStringLiteral("A")},
                         {QStringLiteral("timestamp"), QStringLiteral("2024-03-01T10:04:05.000")}};
        if (!value.isValid()) {
            form.remove(key);
        } else {
            form.insert(key, value);
        }
        bool read = true;
        try {
            History::fromJson(form);
        } catch (const AppError& error) {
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
        QCOMPARE(history.totalConditionsCount + history.totalAbiotic + history.totalDiseased +
                     history.totalPest,
                 qint64(0));
        QVERIFY(!history.id);
        QVERIFY(history.isSynced);
    }

    void imageFormLeavesTheBytesDateAndSyncOut() {
        Image image(2, 17, QStringLiteral("2024:03:01 10:00:00"), true, false, true, 5.25, -0.5,
                    QByteArrayLiteral("the bytes"));
        image.id = 4;
        const QVariantMap form = image.toJson();
        QCOMPARE(form.keys().size(), 10);
        QVERIFY(!form.contains(QStringLiteral("scanImage")) && !form.contains(QStringLiteral("imageDate")) &&
                !form.contains(QStringLiteral("isSynced")));
        QCOMPARE(form.value(QStringLiteral("url")).typeId(), int(QMetaType::Nullptr));
        QCOMPARE(form.value(QStringLiteral("latCoordinates")), QVariant(5.25));
        QCOMPARE(form.value(QStringLiteral("historyId")), QVariant(qint64(17)));
    }

    void imageFormsAreRead_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<QString>("imageDate");
        QTest::newRow("as written") << QString() << QVariant() << true << QStringLiteral("NA");
        QTest::newRow("no url") << QStringLiteral("url") << QVariant() << true << QStringLiteral("NA");
        QTest::newRow("with a capture date")
            << QStringLiteral("imageDate") << QVariant(QStringLiteral("2024:03:01 10:00:00")) << true
            << QStringLiteral("2024:03:01 10:00:00");
        QTest::newRow("no historyId") << QStringLiteral("historyId") << QVariant() << false << QString();
        QTest::newRow("historyId as text")
            << QStringLiteral("historyId") << QVariant(QStringLiteral("17")) << false << QString();
        QTest::newRow("no timestamp") << QStringLiteral("timestamp") << QVariant() << false << QString();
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
        std::optional<Image> image;
        try {
            image = await(Image::fromJson(form));
        } catch (const AppError&) {
        }
        QCOMPARE(image.has_value(), readable);
        if (!readable) {
            return;
        }
        QCOMPARE(image->scanImage, placeholderImage());
        QVERIFY(image->scanImage.startsWith("\x89PNG"));
        QCOMPARE(image->url, std::optional<QString>(QString()));
        QCOMPARE(image->imageDate, imageDate);
        QCOMPARE(image->id, std::optional<qint64>(4));
        QVERIFY(image->isSynced && image->isAbiotic && image->isPest && !image->isDiseased);
    }

    void imageBytesComeFromTheUrl_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("fromServer");
        QTest::newRow("found") << QStringLiteral("/14/3/4.png") << true;
        // An error page is never taken for the image.
        QTest::newRow("not found") << QStringLiteral("/missing/1/2/3.png") << false;
        QTest::newRow("nothing listening") << QString() << false;
        QTest::newRow("a local file") << QStringLiteral("file:///etc/hostname") << false;
    }

    void imageBytesComeFromTheUrl() {
        QFETCH(QString, path);
        QFETCH(bool, fromServer);
        TileServerProcess server;
        QVERIFY(server.isRunning());
        const QString url = path.isEmpty()                             ? closedPortUrl()
                            : path.startsWith(QStringLiteral("file:")) ? path
                                                                       : server.baseUrl() + path;
        QVariantMap form = imageForm();
        form.insert(QStringLiteral("url"), url);
        const Image image = await(Image::fromJson(form));
        QCOMPARE(image.url, std::optional<QString>(url));
        // A file the address names but that could not be fetched is told apart.
        const Image::CloudRead read = await(
            Image::readCloudForm(form, [](QString address) { return downloadImage(std::move(address)); }));
        QCOMPARE(read.image, image);
        QCOMPARE(read.fetchFailed, !fromServer);
        if (fromServer) {
            QCOMPARE(image.scanImage, await(downloadImage(url)));
            QVERIFY(image.scanImage != placeholderImage());
        } else {
            QCOMPARE(image.scanImage, placeholderImage());
        }
    }

    void withoutAnAddressThereIsNothingToFetchLater_data() {
        QTest::addColumn<QVariant>("url");
        QTest::newRow("null") << QVariant::fromValue(nullptr);
        QTest::newRow("empty") << QVariant(QString());
        QTest::newRow("missing") << QVariant();
    }

    void withoutAnAddressThereIsNothingToFetchLater() {
        QFETCH(QVariant, url);
        QVariantMap form = imageForm();
        form.remove(QStringLiteral("url"));
        if (url.isValid()) {
            form.insert(QStringLiteral("url"), url);
        }
        const Image::CloudRead read = await(
            Image::readCloudForm(form, [](QString address) { return downloadImage(std::move(address)); }));
        QCOMPARE(read.image.scanImage, placeholderImage());
        QCOMPARE(read.image.url, std::optional<QString>(QString()));
        QVERIFY(!read.fetchFailed);
    }

    void placeholderComesFromTheProgramsAssetsFromAnyFolder() {
        const QString before = QDir::currentPath();
        QTemporaryDir elsewhere;
        QVERIFY(QDir::setCurrent(elsewhere.path()));
        const QByteArray bytes = placeholderImage();
        QDir::setCurrent(before);
        QFile asset(QStringLiteral(VERDALIS_SOURCE_DIR "/assets/placeholder.png"));
        QVERIFY(asset.open(QIODevice::ReadOnly));
        QCOMPARE(bytes, asset.readAll());
    }

    void saveImageWritesIntoTheTemporaryFolderOnly() {
        const QString name = QStringLiteral("verdalis-save-%1.jpg").arg(QCoreApplication::applicationPid());
        const QString path = await(saveImage(QByteArrayLiteral("jpeg"), name));
        QCOMPARE(path, QDir::tempPath() + QLatin1Char('/') + name);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArrayLiteral("jpeg"));
        file.remove();
        QVERIFY_THROWS_EXCEPTION(AppError,
                                 await(saveImage(QByteArrayLiteral("x"), QStringLiteral("../escape.jpg"))));
    }
};

QTEST_GUILESS_MAIN(CloudFormsTest)
#include "tst_cloud_forms.moc"
