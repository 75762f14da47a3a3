/*
 * Builds a one-line summary of a scan's trees. Each tree adds one to the count of its leading
 * class, the counts are sorted, and only then are the stored class names replaced by their labels.
 * The number of unplaced detections is added at the end, also when there are no trees.
 */
#include "trees/trees_line.h"

#include <QList>
#include <QStringList>
#include <algorithm>
#include <utility>

namespace {

// As the page names the classes elsewhere.
QString labelOf(const QString& name) {
    return name == QLatin1String("insect") ? QStringLiteral("pest") : name;
}

// Decides between classes with equal counts. Names outside the list share rank 3, after the listed
// ones, and are then ordered by name.
int rankOf(const QString& name) {
    static const QStringList order{QStringLiteral("disease"), QStringLiteral("abiotic"),
                                   QStringLiteral("insect")};
    const qsizetype at = order.indexOf(name);
    return at < 0 ? int(order.size()) : int(at);
}

} // namespace

namespace trees_line {

QString text(const ScanTrees& trees) {
    QList<std::pair<QString, qint64>> counts;
    for (const Tree& tree : trees.trees) {
        // The classes are already sorted by how often they were seen, so the first one leads;
        // value() gives an empty string when there is none.
        const QString name = tree.classes.value(0);
        const auto it =
            std::find_if(counts.begin(), counts.end(), [&name](const auto& c) { return c.first == name; });
        if (it == counts.end()) {
            counts.append({name, 1});
        } else {
            ++it->second;
        }
    }
    // With 4 insect, 4 disease and 9 abiotic trees the order is abiotic, disease, insect: count
    // first, then rank.
    std::sort(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
        if (a.second != b.second) {
            return a.second > b.second;
        }
        return rankOf(a.first) != rankOf(b.first) ? rankOf(a.first) < rankOf(b.first) : a.first < b.first;
    });
    QStringList parts;
    for (const auto& [name, count] : counts) {
        parts.append(QStringLiteral("%1 %2").arg(count).arg(labelOf(name)));
    }
    const qsizetype n = trees.trees.size();
    QString line =
        n == 0   ? QStringLiteral("No trees with findings")
        : n == 1 ? QStringLiteral("1 tree with findings: %1").arg(parts.join(QStringLiteral(", ")))
                 : QStringLiteral("%1 trees with findings: %2").arg(n).arg(parts.join(QStringLiteral(", ")));
    if (trees.unplacedCount == 1) {
        line += QStringLiteral(" (1 detection could not be placed)");
    } else if (trees.unplacedCount > 1) {
        line += QStringLiteral(" (%1 detections could not be placed)").arg(trees.unplacedCount);
    }
    return line;
}

} // namespace trees_line
