#pragma once

#include "entities/History.h"
#include "entities/Image.h"
#include "entities/Settings.h"

#include <QLatin1String>
#include <QVariant>

// One equality condition on a column of the Record's collection. The column is always one of the
// names below, never outside input; the value is bound as a parameter.
template <class Record> struct EqualityFilter {
    QLatin1String column;
    QVariant value;
};

inline EqualityFilter<Image> historyIdEqualTo(qint64 historyId) {
    return {QLatin1String("historyId"), QVariant(historyId)};
}

inline EqualityFilter<History> idEqualTo(qint64 id) {
    return {QLatin1String("id"), QVariant(id)};
}

// Case-sensitive: "setupcomplete" does not find "setUpComplete".
inline EqualityFilter<Settings> keyEqualTo(const QString& key) {
    return {QLatin1String("key"), QVariant(key)};
}
