/*
 * Turns a merged tree into a JSON object, and that object into compact text without line breaks,
 * so that one tree fits on one line of output.
 */
#include "trees/tree_json.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace tree_json {

QJsonObject treeObject(const Tree& tree) {
    QJsonArray images;
    for (const qint64 id : tree.imageIds) {
        images.append(id);
    }
    QJsonObject object{{QStringLiteral("id"), tree.id},
                       {QStringLiteral("latitude"), tree.latitude},
                       {QStringLiteral("longitude"), tree.longitude},
                       {QStringLiteral("errorM"), tree.errorM},
                       {QStringLiteral("classes"), QJsonArray::fromStringList(tree.classes)},
                       {QStringLiteral("imageIds"), images},
                       {QStringLiteral("detections"), tree.detectionCount}};
    // The key is left out rather than written as null or 0, so a reader can tell an unknown
    // confidence from a low one.
    if (tree.bestConfidence) {
        object.insert(QStringLiteral("confidence"), *tree.bestConfidence);
    }
    return object;
}

QByteArray treeLine(const Tree& tree) {
    return QJsonDocument(treeObject(tree)).toJson(QJsonDocument::Compact);
}

} // namespace tree_json
