/*
 * Checks the record codecs against bytes put together by hand, so that a mistake shared by writer
 * and reader still shows. A record starts with a 16-bit size of its fixed part, goes on with one
 * slot per property and ends with the contents that text and byte slots point to by offset and
 * length. The tests write an object and compare the bytes, then read the bytes back and compare
 * the object. Others read records that are older than the layout, lack values or are damaged. The
 * stored instants are in UTC while the objects hold local time, so the zone set in initTestCase
 * has to be in place first.
 */
#include "Utils/AppError.h"
#include "entities/HistoryCodec.h"
#include "entities/ImageCodec.h"
#include "entities/RecordId.h"
#include "entities/ScanImageItem.h"
#include "entities/SettingsCodec.h"
#include "entities/UserCodec.h"

#include <QJsonDocument>
#include <QTest>
#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>

namespace {

// Little-endian byte building, independent of the record writer.
struct Bytes {
    QByteArray data;
    // Keeps the low 8 bits of the value. Like the other builders it returns the object itself, so
    // that calls chain in the order of the bytes.
    Bytes& u8(int v) {
        data.append(char(v));
        return *this;
    }
    // Low byte first: u16(51) appends 0x33 and then 0x00. The wider builders split their value
    // into halves in the same way.
    Bytes& u16(quint16 v) { return u8(v & 0xff).u8(v >> 8); }
    Bytes& u32(quint32 v) { return u16(v & 0xffff).u16(v >> 16); }
    Bytes& i64(qint64 v) { return u32(quint32(quint64(v) & 0xffffffffu)).u32(quint32(quint64(v) >> 32)); }
    // Copies the bit pattern through memcpy, since a cast to an integer would convert the number
    // and lose its fraction.
    Bytes& f64(double v) {
        quint64 bits;
        std::memcpy(&bits, &v, 8);
        return i64(qint64(bits));
    }
    Bytes& raw(const QByteArray& v) {
        data.append(v);
        return *this;
    }
};

// 2024-01-02T03:04:05.678Z
constexpr qint64 sampleMicros = 1704164645678000;
// Computed at each call, so it follows the zone that is set by then. The sample is a whole number
// of milliseconds, the finest step a QDateTime holds, so dividing by 1000 loses nothing.
QDateTime sampleLocalTime() {
    return QDateTime::fromMSecsSinceEpoch(sampleMicros / 1000, Qt::LocalTime);
}

// Gives a layout with slots in a chosen place, where SlotLayout::packed would lay them out in
// schema order. The offsets go by property index, one for each property of the schema, and
// fixedSize is where the last slot ends.
SlotLayout layoutWithOffsets(const CollectionSchema& schema, QList<quint32> offsets, quint32 fixedSize) {
    return SlotLayout{schema, std::move(offsets), fixedSize};
}

// Runs the call and returns the message of the AppError it throws, or an empty string when it
// throws none. Exceptions of other types pass through and are not taken for the expected error.
template <class F> QString errorOf(F&& f) {
    try {
        f();
    } catch (const AppError& error) {
        return error.message();
    }
    return {};
}

} // namespace

class TestRecordCodecs : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        // Local time away from UTC, so that the UTC conversion shows in the stored bytes.
        qputenv("TZ", "Asia/Kolkata");
        // Needed before the first local date-time is made, or the C library may still use the zone
        // it read earlier.
        tzset();
        // Confirms that the zone took effect. With an offset of 0 a codec that stored local time
        // unconverted would pass unnoticed; here it would be off by 19800 seconds.
        QVERIFY(sampleLocalTime().offsetFromUtc() == 5 * 3600 + 1800);
    }

    void historyByteForByte() {
        // The four counts differ from each other, so two swapped slots change the bytes. Slots
        // follow the schema's order, not that of the constructor: 3, 7, 2, 1 below.
        History history(QStringLiteral("Plot A"), 7, 3, 2, 1);
        history.timestamp = sampleLocalTime();
        history.isSynced = true;
        const SlotLayout layout = SlotLayout::packed(HistoryCodec::schema());
        // The fixed part is 2 bytes of header, 1 for the Bool, 8 for the text slot and 5 * 8 for
        // the integers, 51 in all. The first content therefore starts at offset 51.
        const QByteArray expected = Bytes()
                                        .u16(51)
                                        .u8(2) // isSynced true
                                        .u32(51)
                                        .u32(6) // scanName
                                        .i64(sampleMicros)
                                        .i64(3) // totalAbiotic
                                        .i64(7) // totalConditionsCount
                                        .i64(2) // totalDiseased
                                        .i64(1) // totalPest
                                        .raw("Plot A")
                                        .data;
        QCOMPARE(HistoryCodec::write(history, layout), expected);
        const History read = HistoryCodec::read(5, expected, layout);
        // The id is not among the stored bytes. The reader takes it as an argument, so the
        // expected object has to be given the same one.
        history.id = 5;
        QCOMPARE(read, history);
        QCOMPARE(read.timestamp.timeSpec(), Qt::LocalTime);
    }

    void imageByteForByte_data() {
        QTest::addColumn<std::optional<QString>>("url");
        QTest::addColumn<QByteArray>("urlSlotAndTail");
        // A slot with offset 0 and length 0 stands for no value.
        QTest::newRow("no url") << std::optional<QString>() << Bytes().u32(0).u32(0).data;
        // The url is the last content, behind 70 bytes of fixed part, 19 of imageDate and 4 of
        // scanImage, so it starts at 93.
        QTest::newRow("url") << std::optional<QString>(QStringLiteral("https://x/1.jpg"))
                             << Bytes().u32(70 + 19 + 4).u32(15).data;
    }
    void imageByteForByte() {
        QFETCH(std::optional<QString>, url);
        QFETCH(QByteArray, urlSlotAndTail);
        Image image(4, 9, QStringLiteral("2024:01:02 03:04:05"), true, false, true, 11.5, -1.25,
                    QByteArray("\x89PNG", 4));
        image.timestamp = sampleLocalTime();
        image.url = url;
        const SlotLayout layout = SlotLayout::packed(ImageCodec::schema());
        Bytes expected;
        // 2 of header, 6 slots of 8 bytes for integers, texts and bytes up to scanImage and url, 4
        // Bools and 2 doubles of 8 make 70.
        expected.u16(70)
            .i64(4) // conditionsCount
            .i64(9) // historyId
            .u32(70)
            .u32(19) // imageDate
            .u8(2)
            .u8(1)
            .u8(2) // isAbiotic, isDiseased, isPest
            .u8(1) // isSynced false
            .f64(11.5)
            .f64(-1.25) // latitude, longitude
            .u32(89)
            .u32(4) // scanImage
            .i64(sampleMicros)
            .raw(urlSlotAndTail)
            .raw("2024:01:02 03:04:05")
            .raw(QByteArray("\x89PNG", 4));
        // Contents follow in the order of their slots, so the url comes last, and without one
        // nothing is appended.
        if (url) {
            expected.raw(url->toUtf8());
        }
        QCOMPARE(ImageCodec::write(image, layout), expected.data);
        image.id = 3;
        QCOMPARE(ImageCodec::read(3, expected.data, layout), image);
    }

    void settingsAndUserByteForByte() {
        const Settings settings{1, QStringLiteral("setUpComplete"), QStringLiteral("true")};
        const SlotLayout settingsLayout = SlotLayout::packed(SettingsCodec::schema());
        // Two slots of 8 bytes behind the header end at 18. The key takes 13 bytes from there,
        // which puts the value at 31.
        const QByteArray settingsBytes =
            Bytes().u16(18).u32(18).u32(13).u32(31).u32(4).raw("setUpComplete").raw("true").data;
        QCOMPARE(SettingsCodec::write(settings, settingsLayout), settingsBytes);
        QCOMPARE(SettingsCodec::read(1, settingsBytes, settingsLayout), settings);

        // User lists name before email, but the record stores email first. The name has 4
        // characters and 6 UTF-8 bytes, so a length counted in characters would misplace the
        // contents after it.
        const User user{2, QStringLiteral("Ng\u1ecdc"), QStringLiteral("a@b.c"), QStringLiteral("cGFzcw=="),
                        QStringLiteral("tok")};
        const SlotLayout userLayout = SlotLayout::packed(UserCodec::schema());
        // The final c is written as \x63 because a plain c would be read as one more digit of the
        // \x8d escape.
        const QByteArray name("\x4e\x67\xe1\xbb\x8d\x63");
        const QByteArray userBytes = Bytes()
                                         .u16(34)
                                         .u32(34)
                                         .u32(5) // email
                                         .u32(39)
                                         .u32(6) // name, 6 UTF-8 bytes
                                         .u32(45)
                                         .u32(8) // password
                                         .u32(53)
                                         .u32(3) // token
                                         .raw("a@b.c")
                                         .raw(name)
                                         .raw("cGFzcw==")
                                         .raw("tok")
                                         .data;
        QCOMPARE(UserCodec::write(user, userLayout), userBytes);
        QCOMPARE(UserCodec::read(2, userBytes, userLayout), user);
    }

    // A record written before isSynced and totalPest existed: the store appended their slots
    // behind the old fixed part, so the old record's fixed part ends before them.
    void olderHistoryReadsNoValue() {
        // isSynced at 50 and totalPest at 51 lie beyond the old fixed part of 42 bytes, and even
        // beyond the record's 42 + 3 = 45 bytes. The reader must go by the size in the record's
        // header, not by the layout's 59.
        const SlotLayout layout = layoutWithOffsets(HistoryCodec::schema(), {50, 2, 10, 18, 26, 34, 51}, 59);
        const QByteArray old =
            Bytes().u16(42).u32(42).u32(3).i64(sampleMicros).i64(1).i64(5).i64(2).raw("Old").data;
        const History history = HistoryCodec::read(1, old, layout);
        QCOMPARE(history.scanName, QStringLiteral("Old"));
        QCOMPARE(history.totalConditionsCount, 5);
        QCOMPARE(history.isSynced, false);
        QCOMPARE(history.totalPest, 0);
        // Read singly, a missing integer gives an invalid QVariant, whereas the whole object above
        // holds 0. A missing Bool gives false both ways.
        QVERIFY(!HistoryCodec::readProperty(old, layout, HistoryCodec::TotalPest).isValid());
        QCOMPARE(HistoryCodec::readProperty(old, layout, HistoryCodec::IsSynced), QVariant(false));

        // Writing through the new layout fills the new slots and reads back whole.
        History updated = history;
        updated.totalPest = 4;
        QCOMPARE(HistoryCodec::read(1, HistoryCodec::write(updated, layout), layout), updated);
    }

    void olderImageReadsNoValue() {
        // latCoordinates and url came later than the rest.
        const CollectionSchema& schema = ImageCodec::schema();
        // latCoordinates has its slot at 54, exactly where the old record's fixed part ends and
        // its content "ab" begins. Without a check against the header those content bytes would be
        // taken for a latitude.
        const SlotLayout layout =
            layoutWithOffsets(schema, {2, 10, 18, 26, 27, 28, 29, 54, 30, 38, 46, 62}, 70);
        const QByteArray old = Bytes()
                                   .u16(54)
                                   .i64(1)
                                   .i64(2)
                                   .u32(0)
                                   .u32(0) // imageDate no value
                                   .u8(2)
                                   .u8(0)
                                   .u8(1)
                                   .u8(1)
                                   .f64(3.5)
                                   .u32(54)
                                   .u32(2)
                                   .i64(std::numeric_limits<qint64>::min())
                                   .raw("ab")
                                   .data;
        const Image image = ImageCodec::read(8, old, layout);
        QCOMPARE(image.historyId, 2);
        QCOMPARE(image.longCoordinates, 3.5);
        // NaN is what a missing double reads as, and it is unequal even to itself, hence isnan.
        QVERIFY(std::isnan(image.latCoordinates));
        QCOMPARE(image.url, std::nullopt);
        QCOMPARE(image.imageDate, QString());
        QCOMPARE(image.isAbiotic, true);
        QCOMPARE(image.isDiseased, false); // 0 = no value reads false
        QCOMPARE(image.scanImage, QByteArray("ab"));
        QCOMPARE(image.timestamp, QDateTime::fromMSecsSinceEpoch(0, Qt::UTC));
        QCOMPARE(image.timestamp.timeSpec(), Qt::LocalTime);
    }

    void missingTextsAndBytesReadEmpty() {
        const SlotLayout layout = SlotLayout::packed(UserCodec::schema());
        // Four slots of 8 zero bytes and no contents, so each text of the user has no value.
        const QByteArray allMissing = Bytes().u16(34).raw(QByteArray(32, '\0')).data;
        const User user = UserCodec::read(1, allMissing, layout);
        QVERIFY(user.email.isEmpty() && user.name.isEmpty() && user.password.isEmpty() &&
                user.token.isEmpty());

        Image image;
        image.timestamp = QDateTime();
        const SlotLayout imageLayout = SlotLayout::packed(ImageCodec::schema());
        QByteArray bytes = ImageCodec::write(image, imageLayout);
        // The scanImage slot starts at 46: 2 of header, 3 * 8 for two integers and a text, 4 Bools
        // and 2 * 8 for the doubles.
        std::memset(bytes.data() + 46, 0, 8); // scanImage: no value
        const Image read = ImageCodec::read(1, bytes, imageLayout);
        QVERIFY(read.scanImage.isEmpty());
        QCOMPARE(read.timestamp.toMSecsSinceEpoch(), 0); // invalid date-time stored as no value
    }

    void illegalPropertyIndex_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("legal");
        QTest::newRow("-1") << -1 << false;
        QTest::newRow("first") << 0 << true;
        // History has seven properties, so 6 is the last legal index and 7 the first illegal one.
        QTest::newRow("last") << 6 << true;
        QTest::newRow("past the end") << 7 << false;
    }
    void illegalPropertyIndex() {
        QFETCH(int, index);
        QFETCH(bool, legal);
        const SlotLayout layout = SlotLayout::packed(HistoryCodec::schema());
        const QByteArray record = HistoryCodec::write(History(QStringLiteral("n"), 1, 1, 0, 0), layout);
        const QString error = errorOf([&] { HistoryCodec::readProperty(record, layout, index); });
        QCOMPARE(error, legal ? QString() : QStringLiteral("Illegal propertyIndex"));
        // The slot holds a 64-bit integer, but the property comes back as a date-time.
        QCOMPARE(HistoryCodec::readProperty(record, layout, HistoryCodec::Timestamp).typeId(),
                 QMetaType::QDateTime);
    }

    void damagedRecordIsAClearError_data() {
        QTest::addColumn<QByteArray>("record");
        // The sound record has 20 bytes: header, key slot at 2, value slot at 10, then "k" at 18
        // and "v" at 19. The rows that change one byte start from it.
        const QByteArray good = SettingsCodec::write({std::nullopt, QStringLiteral("k"), QStringLiteral("v")},
                                                     SlotLayout::packed(SettingsCodec::schema()));
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("one byte") << QByteArray(1, '\x12');
        // The header claims 40 bytes, while the record has only 10.
        QTest::newRow("fixed part longer than record") << Bytes().u16(40).u32(18).u32(1).data;
        QTest::newRow("fixed size below header") << Bytes().u16(1).u32(0).data;
        // The value slot spans bytes 10 to 17 and so runs over a fixed part that ends at 14. The
        // key slot is all zero, which is legal.
        QTest::newRow("slot crosses fixed part") << Bytes().u16(14).u32(0).u32(0).u32(0).data;
        QByteArray outside = good;
        // The lowest byte of the key length turns 1 into 127, so the key would end at 145 in a
        // record of 20 bytes.
        outside[6] = char(0x7f); // key length far past the end
        QTest::newRow("content past the end") << outside;
        QByteArray inside = good;
        inside[2] = char(4); // key offset inside the fixed part
        QTest::newRow("content inside fixed part") << inside;
        QTest::newRow("random bytes") << QByteArray("\xff\xff\x01\x02\x03", 5);
    }
    void damagedRecordIsAClearError() {
        QFETCH(QByteArray, record);
        const QString error =
            errorOf([&] { SettingsCodec::read(1, record, SlotLayout::packed(SettingsCodec::schema())); });
        // Only the start of the message is fixed, so the rest may differ with the kind of damage.
        QVERIFY2(error.startsWith(QStringLiteral("The stored record is damaged")), qPrintable(error));
    }

    void boolOutsideItsValuesIsDamage() {
        const SlotLayout layout = SlotLayout::packed(HistoryCodec::schema());
        QByteArray record = HistoryCodec::write(History(QStringLiteral("n"), 0, 0, 0, 0), layout);
        // isSynced is the first slot, right behind the 2-byte header. Its legal values are 0 for
        // no value, 1 for false and 2 for true.
        record[2] = char(7);
        QVERIFY(
            errorOf([&] { HistoryCodec::read(1, record, layout); }).contains(QStringLiteral("not a Bool")));
    }

    void schemasAsJson() {
        const QJsonObject json = SettingsCodec::schema().toJson();
        // QJsonObject keeps its keys sorted, which makes the compact text the same on each run.
        QCOMPARE(QJsonDocument(json).toJson(QJsonDocument::Compact),
                 QByteArray(R"({"idName":"id","indexes":[],"links":[],"name":"Settings","properties":)"
                            R"([{"name":"key","type":"String"},{"name":"value","type":"String"}]})"));
        for (const CollectionSchema* schema : {&HistoryCodec::schema(), &ImageCodec::schema(),
                                               &SettingsCodec::schema(), &UserCodec::schema()}) {
            QCOMPARE(CollectionSchema::fromJson(schema->toJson()), *schema);
        }
        // Differs from the accepted schema in idName alone, so the error must come from that.
        QJsonObject wrongId = json;
        wrongId[QStringLiteral("idName")] = QStringLiteral("key");
        QVERIFY(!errorOf([&] { CollectionSchema::fromJson(wrongId); }).isEmpty());
    }

    // An object that still has the marker, or a History made without an id, reports no id. Once
    // setId has stored a real one, getId returns it.
    void autoIncrementMarkerMeansNoId() {
        Settings settings{autoIncrementId, QStringLiteral("k"), QStringLiteral("v")};
        QCOMPARE(SettingsCodec::getId(settings), std::nullopt);
        SettingsCodec::setId(settings, 12);
        QCOMPARE(SettingsCodec::getId(settings), std::optional<qint64>(12));
        QCOMPARE(HistoryCodec::getId(History()), std::nullopt);
    }

    void scanImageItemRefusesUnassignedReads() {
        ScanImageItem item;
        item.historyId = 4;
        QCOMPARE(qint64(item.historyId), 4);
        // The conversion to the plain type is the read that throws. Assigning historyId above does
        // not make the other fields readable, and the message names the field concerned.
        QCOMPARE(errorOf([&] { [[maybe_unused]] const QString date = item.imageDate; }),
                 QStringLiteral("ScanImageItem.imageDate was read before it was assigned"));
        QCOMPARE(errorOf([&] { [[maybe_unused]] const bool pest = item.isPest; }),
                 QStringLiteral("ScanImageItem.isPest was read before it was assigned"));
    }
};

QTEST_GUILESS_MAIN(TestRecordCodecs)
#include "tst_record_codecs.moc"
