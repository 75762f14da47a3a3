/*
 * Turns a scan into GeoJSON, CSV or KML, built whole in memory and returned as UTF-8 bytes. All
 * three take a row's values from exportProperties(), so a new property reaches each format without
 * a change here. GeoJSON is assembled as Qt JSON values and printed by appendJson(); CSV and KML
 * print single values through valueText(), which uses the same JSON printer for lists and maps. A
 * row without a usable position stays in the output with its position left empty.
 */
#include "Utils/export/scan_export_files.h"

#include "Utils/export/decimal_text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QXmlStreamWriter>
#include <cmath>

namespace {

// One NaN or infinite coordinate is enough to count as no position. Latitude 0 and longitude 0 are
// finite and count as a real place.
bool hasPosition(const ScanExportRow& row) {
    return std::isfinite(row.latitude) && std::isfinite(row.longitude);
}

QString numberText(double value) {
    return plainDecimalText(value);
}

QString jsonString(const QString& text) {
    // Qt's writer escapes; only its brackets go.
    const QByteArray quoted = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    // QJsonDocument holds an array or an object but no bare string, hence the array around the
    // text. Cutting the first and last byte of ["a"] leaves "a" with its quotes.
    return QString::fromUtf8(quoted.mid(1, quoted.size() - 2));
}

// JSON as Qt writes it, but every number in plain decimal (Qt writes 1e-06, and 17 digits where
// fewer read back the same). indent < 0: compact.
void appendJson(QString& out, const QJsonValue& value, int indent, int depth) {
    // Adds nothing in compact form. Otherwise it indents by level: level 2 at indent 4 gives 8
    // spaces.
    const auto newline = [&](int level) {
        if (indent >= 0) {
            out += QLatin1Char('\n');
            out += QString(level * indent, QLatin1Char(' '));
        }
    };
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        out += QStringLiteral("null");
        return;
    case QJsonValue::Bool:
        out += value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        return;
    case QJsonValue::Double:
        // Whole numbers are kept as 64-bit integers and printed as such. Through a double, those
        // beyond 2^53 would lose digits: 9007199254740993 would come out as 9007199254740992.
        out += value.toVariant().typeId() == QMetaType::LongLong ? QString::number(value.toInteger())
                                                                 : numberText(value.toDouble());
        return;
    case QJsonValue::String:
        out += jsonString(value.toString());
        return;
    case QJsonValue::Array: {
        const QJsonArray array = value.toArray();
        out += QLatin1Char('[');
        for (qsizetype i = 0; i < array.size(); ++i) {
            out += i == 0 ? QString() : QStringLiteral(",");
            newline(depth + 1);
            appendJson(out, array.at(i), indent, depth + 1);
        }
        // The closing bracket gets a line of its own only when there are elements; an empty array
        // is printed as [].
        if (!array.isEmpty()) {
            newline(depth);
        }
        out += QLatin1Char(']');
        return;
    }
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        out += QLatin1Char('{');
        bool first = true;
        // QJsonObject keeps its keys sorted, so members come out in key order and not in the order
        // they were inserted.
        for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
            out += first ? QString() : QStringLiteral(",");
            first = false;
            newline(depth + 1);
            out += jsonString(it.key());
            out += indent >= 0 ? QStringLiteral(": ") : QStringLiteral(":");
            appendJson(out, it.value(), indent, depth + 1);
        }
        if (!object.isEmpty()) {
            newline(depth);
        }
        out += QLatin1Char('}');
        return;
    }
    }
}

QString jsonText(const QJsonValue& value, int indent) {
    QString out;
    appendJson(out, value, indent, 0);
    return out;
}

// A property's value as plain text: "" for null, true/false, numbers in plain decimal, lists and
// maps as compact JSON.
QString valueText(const QVariant& value) {
    // Comes first so that a null value leaves an empty cell or element, whatever its type.
    if (value.isNull()) {
        return {};
    }
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    // Reals must not fall through to toString(), which writes small ones with an exponent, such as
    // 1e-06.
    case QMetaType::Double:
    case QMetaType::Float:
        return numberText(value.toDouble());
    case QMetaType::QVariantList:
    case QMetaType::QVariantMap:
        // Compact, so that a list stays on one line within its CSV cell or KML value.
        return jsonText(QJsonValue::fromVariant(value), -1);
    default:
        return value.toString();
    }
}

} // namespace

QByteArray scanGeoJson(const ScanExportData& scan) {
    QJsonArray features;
    for (const ScanExportRow& row : scan.rows) {
        QJsonObject properties;
        for (const ExportProperty& property : exportProperties(scan, row)) {
            // A null value is kept as JSON null, so the key is present in the feature. A repeated
            // name would replace the earlier value.
            properties.insert(property.name, QJsonValue::fromVariant(property.value));
        }
        QJsonObject feature{{QStringLiteral("type"), QStringLiteral("Feature")},
                            {QStringLiteral("id"), row.imageId},
                            {QStringLiteral("properties"), properties}};
        // GeoJSON puts longitude before latitude, the reverse of the order used elsewhere in the
        // exports.
        if (hasPosition(row)) {
            feature.insert(
                QStringLiteral("geometry"),
                QJsonObject{{QStringLiteral("type"), QStringLiteral("Point")},
                            {QStringLiteral("coordinates"), QJsonArray{row.longitude, row.latitude}}});
        } else {
            // GeoJSON requires the geometry member, with null for a feature that has no location.
            feature.insert(QStringLiteral("geometry"), QJsonValue::Null);
        }
        features.append(feature);
    }
    const QJsonObject collection{{QStringLiteral("type"), QStringLiteral("FeatureCollection")},
                                 {QStringLiteral("name"), scan.scanName},
                                 {QStringLiteral("features"), features}};
    return (jsonText(collection, 4) + QLatin1Char('\n')).toUtf8();
}

// Quotes a field only if a comma, a quote or a line break would upset the columns. Inner quotes
// are doubled before the outer ones go on: a "b", c becomes "a ""b"", c".
QString csvField(const QString& text) {
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) &&
        !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r'))) {
        return text;
    }
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QByteArray scanCsv(const ScanExportData& scan, bool byteOrderMark) {
    // Builds the fields for the header as well as for the rows, so names and values stay in the
    // same columns.
    const auto rowFields = [&scan](const ScanExportRow& row) {
        QList<ExportProperty> fields = exportProperties(scan, row);
        // The position beside the image id, where a spreadsheet user looks for it.
        const qsizetype at = 3;
        // Index 3 lies just after scanId, scanName and imageId, so a change to the order of those
        // in exportProperties() has to be followed here. Without a position both fields are still
        // inserted as null, or the later cells would move two columns to the left.
        fields.insert(at, ExportProperty{QStringLiteral("latitude"),
                                         hasPosition(row) ? QVariant(row.latitude) : QVariant()});
        fields.insert(at + 1, ExportProperty{QStringLiteral("longitude"),
                                             hasPosition(row) ? QVariant(row.longitude) : QVariant()});
        return fields;
    };
    QString text;
    // CSV ends its lines with CR LF, the last one included.
    const auto appendLine = [&text](const QStringList& fields) {
        text += fields.join(QLatin1Char(','));
        text += QStringLiteral("\r\n");
    };
    // The header comes from the first row, so extra properties name their own columns.
    const QList<ExportProperty> first = rowFields(scan.rows.isEmpty() ? ScanExportRow{} : scan.rows.first());
    // A scan without images takes its names from a default row and gives the header line alone,
    // with the fixed columns.
    QStringList header;
    for (const ExportProperty& property : first) {
        header.append(csvField(property.name));
    }
    appendLine(header);
    // Cells match the header by place and not by name, so the rows need the same extra properties
    // in the same order as the first row.
    for (const ScanExportRow& row : scan.rows) {
        QStringList fields;
        for (const ExportProperty& property : rowFields(row)) {
            fields.append(csvField(valueText(property.value)));
        }
        appendLine(fields);
    }
    // The mark tells spreadsheet programs that read a file in the system's code page that it is UTF-8.
    return byteOrderMark ? QByteArrayLiteral("\xEF\xBB\xBF") + text.toUtf8() : text.toUtf8();
}

QByteArray scanKml(const ScanExportData& scan) {
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    // Called before the first element is opened, so the declaration lands on the kml element and
    // covers everything inside it.
    xml.writeDefaultNamespace(QStringLiteral("http://www.opengis.net/kml/2.2"));
    xml.writeStartElement(QStringLiteral("kml"));
    xml.writeStartElement(QStringLiteral("Document"));
    xml.writeTextElement(QStringLiteral("name"), scan.scanName);
    xml.writeTextElement(
        QStringLiteral("description"),
        QStringLiteral("%1 images, %2 conditions").arg(scan.rows.size()).arg(scan.totalConditionsCount));
    // Lists all four conditions, None included, because a placemark of any of them refers to its
    // style by id.
    for (WorstCondition condition :
         {WorstCondition::Disease, WorstCondition::Pest, WorstCondition::Abiotic, WorstCondition::None}) {
        // Two digits with a leading zero per channel keep the value at eight characters: red 229,
        // green 57, blue 5 gives ff0539e5, with ff for opaque.
        const QColor colour = worstConditionColor(condition);
        xml.writeStartElement(QStringLiteral("Style"));
        xml.writeAttribute(QStringLiteral("id"), worstConditionKey(condition));
        xml.writeStartElement(QStringLiteral("IconStyle"));
        // KML writes colours as aabbggrr.
        xml.writeTextElement(QStringLiteral("color"), QStringLiteral("ff%1%2%3")
                                                          .arg(colour.blue(), 2, 16, QLatin1Char('0'))
                                                          .arg(colour.green(), 2, 16, QLatin1Char('0'))
                                                          .arg(colour.red(), 2, 16, QLatin1Char('0')));
        xml.writeEndElement();
        xml.writeEndElement();
    }
    for (const ScanExportRow& row : scan.rows) {
        const WorstCondition worst = worstCondition(row);
        xml.writeStartElement(QStringLiteral("Placemark"));
        xml.writeAttribute(QStringLiteral("id"), QStringLiteral("image-%1").arg(row.imageId));
        xml.writeTextElement(QStringLiteral("name"), QStringLiteral("Image %1").arg(row.imageId));
        xml.writeTextElement(QStringLiteral("description"),
                             QStringLiteral("%1: %2 (%3 conditions)")
                                 .arg(worstConditionLabel(worst), conditionNames(row))
                                 .arg(row.conditionsCount));
        // Points to a Style in this document, so the key must come from the same function that
        // wrote the style ids.
        xml.writeTextElement(QStringLiteral("styleUrl"), QLatin1Char('#') + worstConditionKey(worst));
        xml.writeStartElement(QStringLiteral("ExtendedData"));
        // KML has no column for these values, so they go in as name and value pairs, a null one
        // with an empty value.
        for (const ExportProperty& property : exportProperties(scan, row)) {
            xml.writeStartElement(QStringLiteral("Data"));
            xml.writeAttribute(QStringLiteral("name"), property.name);
            xml.writeTextElement(QStringLiteral("value"), valueText(property.value));
            xml.writeEndElement();
        }
        xml.writeEndElement();
        // The KML schema wants the geometry after the name, style and data. Without a position the
        // placemark is still listed but has no spot on the map.
        if (hasPosition(row)) {
            xml.writeStartElement(QStringLiteral("Point"));
            // Longitude first, with no space after the comma, since KML separates whole
            // coordinates by spaces.
            xml.writeTextElement(QStringLiteral("coordinates"),
                                 numberText(row.longitude) + QLatin1Char(',') + numberText(row.latitude));
            xml.writeEndElement();
        }
        xml.writeEndElement();
    }
    // Also closes the Document and kml elements, which are still open here.
    xml.writeEndDocument();
    return bytes;
}
