/*
 * Assigns slot offsets in schema order without gaps, starting at 2 to leave room for the 16-bit
 * size header.
 */
#include "entities/SlotLayout.h"

SlotLayout SlotLayout::packed(const CollectionSchema& schema) {
    SlotLayout layout;
    layout.schema = schema;
    quint32 offset = 2;
    for (const PropertySchema& property : schema.properties) {
        layout.offsets.append(offset);
        offset += CollectionSchema::slotSize(property.type);
    }
    layout.fixedSize = offset;
    return layout;
}
