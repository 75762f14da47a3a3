#pragma once

#include "entities/CheckedClasses.h"
#include "entities/History.h"

#include <QVariantMap>
#include <optional>

// A scan document as a download takes it: the History form, and beside it under "checkedClasses" the
// names of the classes the scan's service could detect (a document without them says nothing, and the
// scan then counts as having checked all three).
struct CloudScanForm {
    History history;
    std::optional<CheckedClasses> checkedClasses;

    static const QString checkedClassesKey;

    // The History form with the classes.
    static QVariantMap write(const History& history, const CheckedClasses& classes);
    // Everything History::fromJson checks, an "id" present, and "checkedClasses" a list of texts
    // where given (names other than the three are left out). Throws AppError (Format) naming the
    // member at fault; nothing of the document may be used then.
    static CloudScanForm read(const QVariantMap& fields);
};
