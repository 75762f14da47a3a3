/*
 * Writes JSON by appending bytes, because QJsonObject would sort the keys and the documented order
 * would be lost. The shorter historyJsonLine() makes the base object; the longer one reopens it
 * and adds the extras, with detectionJson() giving each image's detections. Texts go through
 * jsonString() and fractional numbers through jsonNumber(), so both come out as Qt's compact JSON
 * has them.
 */
#include "cli/HistoryJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <algorithm>
#include <charconv>
#include <iterator>

namespace {

// The key comes with its own comma, quotes and colon. std::to_chars ignores the locale and writes
// no terminator, so the length is taken from the pointer it returns. The longest qint64 needs 20
// characters, a sign and 19 digits, which fits the buffer.
void appendNumber(QByteArray& out, const char* key, qint64 value) {
    char digits[24];
    const auto end = std::to_chars(std::begin(digits), std::end(digits), value).ptr;
    out += key;
    out.append(digits, end - digits);
}

// Fills the field from the right and pads it with zeros: 7 with width 3 gives "007". The value
// must not be negative and the width must not exceed 4, the size of the buffer; digits beyond the
// width are dropped.
void appendDigits(QByteArray& out, int value, int width) {
    char digits[4];
    for (int i = width - 1; i >= 0; --i) {
        digits[i] = char('0' + value % 10);
        value /= 10;
    }
    out.append(digits, width);
}

// "yyyy-MM-ddTHH:mm:ss.zzz" of local time: milliseconds always; further microsecond digits would
// follow when not zero, and QDateTime has none.
void appendIsoLocal(QByteArray& out, const QDateTime& timestamp, LocalTimeOffsets* localTimes) {
    const QDateTime local = localTimes != nullptr ? localTimes->toLocal(timestamp) : timestamp.toLocalTime();
    const QDate date = local.date();
    const QTime time = local.time();
    // appendDigits() can write only years from 0 to 9999 in four digits, so other years, and
    // invalid dates, go to Qt's formatter. An invalid timestamp comes out as empty text.
    if (!date.isValid() || date.year() < 0 || date.year() > 9999) {
        out += local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).toUtf8();
        return;
    }
    appendDigits(out, date.year(), 4);
    out += '-';
    appendDigits(out, date.month(), 2);
    out += '-';
    appendDigits(out, date.day(), 2);
    out += 'T';
    appendDigits(out, time.hour(), 2);
    out += ':';
    appendDigits(out, time.minute(), 2);
    out += ':';
    appendDigits(out, time.second(), 2);
    out += '.';
    appendDigits(out, time.msec(), 3);
}

} // namespace

QByteArray jsonString(const QString& text) {
    static constexpr char hex[] = "0123456789abcdef";
    // Most texts need no escape: they go over as their UTF-8 in one step.
    const bool plain = std::none_of(text.cbegin(), text.cend(), [](QChar c) {
        // Surrogates rule out the short way even when they are properly paired, since only the
        // loop below tells a pair from a lone half.
        return c.unicode() < 0x20 || c == u'"' || c == u'\\' || c.isSurrogate();
    });
    if (plain) {
        return '"' + text.toUtf8() + '"';
    }
    QByteArray out;
    // Room for the quotes and one byte per unit; escapes and longer UTF-8 sequences make the array
    // grow.
    out.reserve(text.size() + 2);
    out += '"';
    const char16_t* at = reinterpret_cast<const char16_t*>(text.utf16());
    const char16_t* const end = at + text.size();
    while (at != end) {
        const char16_t unit = *at;
        if (unit < 0x80) {
            switch (unit) {
            case u'"':
                out += "\\\"";
                break;
            case u'\\':
                out += "\\\\";
                break;
            case u'\b':
                out += "\\b";
                break;
            case u'\f':
                out += "\\f";
                break;
            case u'\n':
                out += "\\n";
                break;
            case u'\r':
                out += "\\r";
                break;
            case u'\t':
                out += "\\t";
                break;
            default:
                if (unit < 0x20) {
                    const char escaped[] = {'\\', 'u', '0', '0', hex[unit >> 4], hex[unit & 0xf]};
                    out.append(escaped, sizeof(escaped));
                } else {
                    out += char(unit);
                }
            }
            ++at;
            continue;
        }
        // The rest as UTF-8; a lone surrogate, which has none, as its escape.
        const bool pair = QChar::isHighSurrogate(unit) && at + 1 != end && QChar::isLowSurrogate(at[1]);
        if (QChar::isSurrogate(unit) && !pair) {
            const char escaped[] = {
                '\\', 'u', hex[unit >> 12], hex[(unit >> 8) & 0xf], hex[(unit >> 4) & 0xf], hex[unit & 0xf]};
            out.append(escaped, sizeof(escaped));
            ++at;
            continue;
        }
        // Both halves of a pair must be converted together: D83D DE00 is one character of four
        // UTF-8 bytes, and neither half has an encoding by itself.
        const qsizetype length = pair ? 2 : 1;
        out += QStringView(at, length).toUtf8();
        at += length;
    }
    out += '"';
    return out;
}

QByteArray historyJsonLine(const History& history, LocalTimeOffsets* localTimes) {
    QByteArray line;
    // One UTF-16 unit takes at most three bytes in UTF-8. This is only a reservation, so a name
    // full of six-byte escapes may still go past it.
    line.reserve(160 + history.scanName.size() * 3);
    line += "{\"id\":";
    line += history.id ? QByteArray::number(*history.id) : QByteArray("null");
    line += ",\"scanName\":" + jsonString(history.scanName);
    line += ",\"timestamp\":\"";
    appendIsoLocal(line, history.timestamp, localTimes);
    line += '"';
    appendNumber(line, ",\"totalConditions\":", history.totalConditionsCount);
    appendNumber(line, ",\"totalAbiotic\":", history.totalAbiotic);
    appendNumber(line, ",\"totalDiseased\":", history.totalDiseased);
    appendNumber(line, ",\"totalPest\":", history.totalPest);
    line += "}";
    return line;
}

namespace {

// QJsonDocument takes only an array or an object at the top, so the number is wrapped in an array
// and the brackets are cut off: "[0.5]" has 5 bytes, and the 3 from index 1 are "0.5". Qt writes
// null for NaN and infinity, which keeps the line valid JSON.
QByteArray jsonNumber(double value) {
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

} // namespace

QByteArray detectionJson(const Detection& detection) {
    QByteArray json = "{\"name\":" + jsonString(detection.name);
    // A detection without a confidence, a box or an element leaves that key out; it is not written
    // as null.
    if (detection.confidence) {
        json += ",\"confidence\":" + jsonNumber(*detection.confidence);
    }
    if (const std::optional<QRectF>& box = detection.box) {
        json += ",\"box\":{\"x\":" + jsonNumber(box->x()) + ",\"y\":" + jsonNumber(box->y()) +
                ",\"width\":" + jsonNumber(box->width()) + ",\"height\":" + jsonNumber(box->height()) + "}";
    }
    if (!detection.element.isEmpty()) {
        // The element is kept as text. When it parses as a JSON object it is embedded as one, in
        // compact form; anything else, such as an array or broken JSON, is written as a JSON
        // string, so the line stays valid either way.
        const QJsonDocument element = QJsonDocument::fromJson(detection.element.toUtf8());
        json += ",\"element\":" +
                (element.isObject() ? element.toJson(QJsonDocument::Compact) : jsonString(detection.element));
    }
    return json + "}";
}

QByteArray historyJsonLine(const History& history, const HistoryJsonExtras& extras,
                           LocalTimeOffsets* localTimes) {
    QByteArray line = historyJsonLine(history, localTimes);
    // Takes off the closing brace so that more keys can follow; the return puts it back. This
    // relies on the base line ending in exactly one "}" with nothing after it.
    line.chop(1);
    line += ",\"checked\":[";
    bool first = true;
    // The classes are written in the order of classNames(), and the comma goes before each one but
    // the first.
    for (const QString& name : CheckedClasses::classNames()) {
        if (extras.checked.checks(name)) {
            line += first ? "" : ",";
            line += jsonString(name);
            first = false;
        }
    }
    line += "]";
    // An empty list still writes "skipped":[], while an absent one writes no key, so a reader can
    // tell "none" from "not told". "images" follows the same rule.
    if (extras.skipped) {
        QByteArrayList skipped;
        for (const SkippedImage& image : *extras.skipped) {
            skipped.append("{\"path\":" + jsonString(image.path) + ",\"reason\":" + jsonString(image.reason) +
                           "}");
        }
        line += ",\"skipped\":[" + skipped.join(',') + "]";
    }
    if (extras.images) {
        QByteArrayList images;
        for (const auto& [id, detections] : *extras.images) {
            // An image without detections keeps its entry, with "detections":[].
            QByteArrayList each;
            for (const Detection& detection : detections) {
                each.append(detectionJson(detection));
            }
            images.append("{\"id\":" + QByteArray::number(id) + ",\"detections\":[" + each.join(',') + "]}");
        }
        line += ",\"images\":[" + images.join(',') + "]";
    }
    return line + "}";
}
