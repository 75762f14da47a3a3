/*
 * Maps an Image onto a slot-based stored record and back. The schema and the Property enum share
 * one order, so an enumerator serves both as index into the schema and as index into the layout's
 * offsets. Writing passes the fields to a RecordWriter and takes the bytes from finish(); reading
 * runs the same indices through a RecordReader, with the id supplied by the caller because the
 * record does not hold it. Timestamp is declared as a Long, and only the date-time calls turn it
 * into a QDateTime.
 */
#include "entities/ImageCodec.h"

#include "entities/RecordId.h"
#include "entities/RecordReader.h"
#include "entities/RecordWriter.h"

const CollectionSchema& ImageCodec::schema() {
    // The position of each entry must equal its Property enumerator: conditionsCount is 0 and url
    // is 11. Inserting or moving an entry in only one of the two lists would make reads and writes
    // use the wrong slot or fail the type check.
    static const CollectionSchema schema{QStringLiteral("Image"),
                                         {
                                             {QStringLiteral("conditionsCount"), StoredType::Long},
                                             {QStringLiteral("historyId"), StoredType::Long},
                                             {QStringLiteral("imageDate"), StoredType::String},
                                             {QStringLiteral("isAbiotic"), StoredType::Bool},
                                             {QStringLiteral("isDiseased"), StoredType::Bool},
                                             {QStringLiteral("isPest"), StoredType::Bool},
                                             {QStringLiteral("isSynced"), StoredType::Bool},
                                             {QStringLiteral("latCoordinates"), StoredType::Double},
                                             {QStringLiteral("longCoordinates"), StoredType::Double},
                                             {QStringLiteral("scanImage"), StoredType::ByteList},
                                             {QStringLiteral("timestamp"), StoredType::Long},
                                             {QStringLiteral("url"), StoredType::String},
                                         }};
    return schema;
}

QByteArray ImageCodec::write(const Image& image, const SlotLayout& layout) {
    RecordWriter writer(layout);
    writer.writeLong(ConditionsCount, image.conditionsCount);
    writer.writeLong(HistoryId, image.historyId);
    writer.writeString(ImageDate, image.imageDate);
    writer.writeBool(IsAbiotic, image.isAbiotic);
    writer.writeBool(IsDiseased, image.isDiseased);
    writer.writeBool(IsPest, image.isPest);
    writer.writeBool(IsSynced, image.isSynced);
    writer.writeDouble(LatCoordinates, image.latCoordinates);
    writer.writeDouble(LongCoordinates, image.longCoordinates);
    writer.writeBytes(ScanImage, image.scanImage);
    writer.writeDateTime(Timestamp, image.timestamp);
    writer.writeString(Url, image.url);
    return writer.finish();
}

Image ImageCodec::read(std::optional<qint64> id, const QByteArray& record, const SlotLayout& layout,
                       LocalTimeOffsets* localTimes) {
    const RecordReader reader(record, layout, localTimes);
    Image image;
    image.id = id;
    image.conditionsCount = reader.readLong(ConditionsCount).value_or(0);
    // A record too old to have this slot gives 0 here, the same as a stored 0, so the difference
    // is lost after reading.
    image.historyId = reader.readLong(HistoryId).value_or(0);
    image.imageDate = reader.readString(ImageDate).value_or(QString());
    image.isAbiotic = reader.readBool(IsAbiotic);
    image.isDiseased = reader.readBool(IsDiseased);
    image.isPest = reader.readBool(IsPest);
    image.isSynced = reader.readBool(IsSynced);
    image.latCoordinates = reader.readDouble(LatCoordinates);
    image.longCoordinates = reader.readDouble(LongCoordinates);
    image.scanImage = reader.readBytes(ScanImage).value_or(QByteArray());
    image.timestamp = reader.readDateTime(Timestamp);
    image.url = reader.readString(Url);
    return image;
}

QVariant ImageCodec::readProperty(const QByteArray& record, const SlotLayout& layout, int propertyIndex) {
    const RecordReader reader(record, layout);
    // The schema type is Long, so the generic path would return raw microseconds instead of a
    // date-time.
    if (propertyIndex == Timestamp) {
        return reader.readDateTime(Timestamp);
    }
    return reader.readProperty(propertyIndex);
}

std::optional<qint64> ImageCodec::getId(const Image& image) {
    // An id still holding the auto-increment marker is reported as none.
    return storedIdOf(image.id);
}

void ImageCodec::setId(Image& image, qint64 id) {
    image.id = id;
}
