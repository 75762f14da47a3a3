#pragma once

#include "entities/CollectionSchema.h"

#include <QList>

// Where each property's fixed slot lies in a record of one collection, as the store assigned it.
// offsets[i] belongs to property i of the schema; fixedSize is the size of the fixed part that a
// newly written record gets (the 16-bit size field included).
struct SlotLayout {
    CollectionSchema schema;
    QList<quint32> offsets;
    quint32 fixedSize = 2;

    // Slots packed in property-index order from offset 2: the layout of a new collection.
    static SlotLayout packed(const CollectionSchema& schema);
};
