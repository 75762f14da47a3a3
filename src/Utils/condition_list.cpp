/*
 * Reads a JSON list of conditions element by element, without parsing the whole list into one
 * document. readConditionList() walks the brackets and commas itself, valueEnd() finds where an
 * element stops, and elementAt() parses just that slice. Each element is counted by its name, but
 * detections are built only for the first keptDetections. A break in the list's form throws
 * AppError, so counts are returned only for a complete list.
 */
#include "Utils/condition_list.h"

#include "Utils/AppError.h"
#include "Utils/condition_elements.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

[[noreturn]] void notAList() {
    throw AppError(AppError::Kind::Format, QStringLiteral("the AI service's conditions are not a list"));
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

qsizetype skipSpace(const QByteArray& text, qsizetype at) {
    while (at < text.size() && isSpace(text.at(at))) {
        ++at;
    }
    return at;
}

// Where the JSON value that starts at `at` ends, found by following only strings and nesting: the
// element's own parse judges the rest. -1 when the text ends inside it.
qsizetype valueEnd(const QByteArray& text, qsizetype at) {
    qsizetype depth = 0;
    bool inString = false;
    for (qsizetype i = at; i < text.size(); ++i) {
        const char c = text.at(i);
        if (inString) {
            if (c == '\\') {
                // Skips the escaped character, so an escaped quote does not end the string.
                ++i;
            } else if (c == '"') {
                inString = false;
                if (depth == 0) {
                    return i + 1;
                }
            }
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            break;
        case '{':
        case '[':
            ++depth;
            break;
        case '}':
        case ']':
            if (depth == 0) {
                // At depth 0 this bracket closes the list and is not part of the value: in [1] the
                // scan that starts at 1 stops before it.
                return i;
            }
            // Braces and brackets share one depth, so a mismatched pair gets through here and
            // fails in the element's parse.
            if (--depth == 0) {
                return i + 1;
            }
            break;
        case ',':
            if (depth == 0) {
                return i;
            }
            break;
        default:
            if (depth == 0 && isSpace(c)) {
                return i;
            }
            break;
        }
    }
    return depth == 0 && !inString ? text.size() : -1;
}

QJsonObject elementAt(const QByteArray& text, qsizetype begin, qsizetype end) {
    // fromRawData() copies nothing; the slice points into text and must not outlive it.
    const QByteArray element = QByteArray::fromRawData(text.constData() + begin, end - begin);
    if (text.at(begin) == '{') {
        const QJsonDocument document = QJsonDocument::fromJson(element);
        if (!document.isObject()) {
            notAList();
        }
        return document.object();
    }
    // Valid JSON that is no object fails as the counting always did; anything else is no list at all.
    if (!QJsonDocument::fromJson(QByteArray("[") + element + QByteArray("]")).isArray()) {
        // The element was wrapped in brackets because a QJsonDocument holds only an object or an
        // array, so a bare 5 needs a list around it.
        notAList();
    }
    throw AppError(AppError::Kind::Format, QStringLiteral("A condition is not an object"));
}

} // namespace

ConditionList readConditionList(const QByteArray& utf8, qsizetype keptDetections) {
    qint64 all = 0;
    qint64 abiotic = 0;
    qint64 diseased = 0;
    qint64 pest = 0;
    ConditionList list;
    qsizetype at = skipSpace(utf8, 0);
    if (at >= utf8.size() || utf8.at(at) != '[') {
        notAList();
    }
    at = skipSpace(utf8, at + 1);
    bool closed = at < utf8.size() && utf8.at(at) == ']';
    if (closed) {
        ++at;
    }
    while (!closed) {
        const qsizetype end = valueEnd(utf8, at);
        // An empty slot gives end equal to at, as in [,] or after the last comma of [{},], and a
        // value cut off by the end of the text gives -1.
        if (end <= at) {
            notAList();
        }
        const QJsonObject element = elementAt(utf8, at, end);
        ++all;
        const QJsonValue name = element.value(QLatin1String("name"));
        // An element with another name, or none, counts only in the total, so the three kinds may
        // add up to less than it.
        if (name == QLatin1String("abiotic")) {
            ++abiotic;
        } else if (name == QLatin1String("disease")) {
            ++diseased;
        } else if (name == QLatin1String("insect")) {
            ++pest;
        }
        // Later elements are still parsed and counted: five elements with keptDetections 2 give
        // two detections and a conditionsCount of 5.
        if (list.detections.size() < keptDetections) {
            list.detections.append(detectionFromElement(element));
        }
        at = skipSpace(utf8, end);
        if (at >= utf8.size()) {
            notAList();
        }
        closed = utf8.at(at) == ']';
        if (!closed && utf8.at(at) != ',') {
            notAList();
        }
        // Steps over the comma or the closing bracket alike; after the bracket, only white space
        // may follow.
        at = skipSpace(utf8, at + 1);
    }
    if (skipSpace(utf8, at) != utf8.size()) {
        notAList();
    }
    list.counts = ConditionCounts{{QStringLiteral("conditionsCount"), all},
                                  {QStringLiteral("abioticCount"), abiotic},
                                  {QStringLiteral("diseasedCount"), diseased},
                                  {QStringLiteral("pestCount"), pest}};
    return list;
}
