/*
 * Places the boxed detections of a scan on the ground and joins neighbours of one class group into
 * trees. Placing fills a flat list in image order; merging turns its positions into local metres,
 * sorts them into square cells of one radius, and joins close pairs in a union-find. A last pass
 * over the same list numbers the trees, writes the number back into each detection and sums up
 * what the tree's averages need. The numbering relies on the list's order and on the smallest
 * index being the root of its set.
 */
#include "trees/tree_merge.h"

#include <QHash>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>
#include <vector>

namespace {

constexpr double kRadian = std::numbers::pi / 180.0;
// Metres per degree of latitude, near enough for neighbours a few metres apart.
constexpr double kMetresPerDegree = 111'320.0;

bool isStressClass(const QString& name) {
    return name == QLatin1String("abiotic") || name == QLatin1String("disease") ||
           name == QLatin1String("insect");
}

// Disjoint sets over the detections' indexes. An entry that is its own parent is a root, and each
// index starts as one, so a detection without neighbours ends as a tree of its own.
class UnionFind {
public:
    explicit UnionFind(std::size_t size) : m_parent(size) { std::iota(m_parent.begin(), m_parent.end(), 0); }
    std::size_t find(std::size_t i) {
        while (m_parent[i] != i) {
            // Pointing the entry at its grandparent halves the path on the way up, which keeps
            // later lookups short without a second pass.
            m_parent[i] = m_parent[m_parent[i]];
            i = m_parent[i];
        }
        return i;
    }
    // The smaller index stays the root, so that a tree's root is its first detection.
    void join(std::size_t a, std::size_t b) {
        a = find(a);
        b = find(b);
        if (a != b) {
            m_parent[std::max(a, b)] = std::min(a, b);
        }
    }

private:
    std::vector<std::size_t> m_parent;
};

// Packs two cell numbers into one key, x in the high and y in the low 32 bits. The step through
// quint32 stops a negative y from filling the upper half with ones: (-1, 2) gives
// 0xFFFFFFFF00000002.
quint64 cellKey(qint64 x, qint64 y) {
    return (quint64(quint32(qint32(x))) << 32) | quint64(quint32(qint32(y)));
}

} // namespace

namespace tree_merge {

bool sameClassGroup(const QString& a, const QString& b) {
    return a == b || (isStressClass(a) && isStressClass(b));
}

// Needs a radius above zero, since positions are divided by it to find their cells.
QList<Tree> mergeIntoTrees(QList<PlacedDetection>& placed, double radiusM) {
    const std::size_t n = std::size_t(placed.size());
    if (n == 0) {
        return {};
    }
    // Local metres around the first detection.
    const double lat0 = placed.front().ground.latitude;
    const double lon0 = placed.front().ground.longitude;
    // A degree of longitude shrinks with the cosine of the latitude: at 60 degrees it is 55,660 m
    // instead of 111,320 m.
    const double eastScale = kMetresPerDegree * std::cos(lat0 * kRadian);
    std::vector<double> xs(n);
    std::vector<double> ys(n);
    std::vector<std::pair<quint64, std::size_t>> cells(n);
    for (std::size_t i = 0; i < n; ++i) {
        xs[i] = (placed[qsizetype(i)].ground.longitude - lon0) * eastScale;
        ys[i] = (placed[qsizetype(i)].ground.latitude - lat0) * kMetresPerDegree;
        // Floor, not truncation: with a radius of 2.5, x = -0.5 belongs to cell -1 and x = 0.5 to
        // cell 0. Truncating would put both in cell 0 and make that cell twice as wide as the
        // others.
        cells[i] = {cellKey(qint64(std::floor(xs[i] / radiusM)), qint64(std::floor(ys[i] / radiusM))), i};
    }
    // Sorting by key brings the detections of one cell together, so a start and an end index
    // describe it.
    std::sort(cells.begin(), cells.end());
    // Each occupied cell's range in `cells`.
    QHash<quint64, std::pair<std::size_t, std::size_t>> ranges;
    ranges.reserve(qsizetype(n));
    for (std::size_t start = 0; start < n;) {
        std::size_t end = start + 1;
        while (end < n && cells[end].first == cells[start].first) {
            ++end;
        }
        ranges.insert(cells[start].first, {start, end});
        start = end;
    }
    const double radiusSquared = radiusM * radiusM;
    UnionFind sets(n);
    for (std::size_t i = 0; i < n; ++i) {
        const qint64 cx = qint64(std::floor(xs[i] / radiusM));
        const qint64 cy = qint64(std::floor(ys[i] / radiusM));
        const QString& name = placed[qsizetype(i)].name;
        // Two points within one radius differ by at most one cell on each axis, so these nine
        // cells hold every possible partner.
        for (qint64 dx = -1; dx <= 1; ++dx) {
            for (qint64 dy = -1; dy <= 1; ++dy) {
                const auto range = ranges.constFind(cellKey(cx + dx, cy + dy));
                if (range == ranges.cend()) {
                    continue;
                }
                for (std::size_t k = range->first; k < range->second; ++k) {
                    const std::size_t j = cells[k].second;
                    // Each pair once.
                    if (j <= i) {
                        continue;
                    }
                    const double ex = xs[i] - xs[j];
                    const double ey = ys[i] - ys[j];
                    if (ex * ex + ey * ey <= radiusSquared &&
                        sameClassGroup(name, placed[qsizetype(j)].name)) {
                        // Joining is transitive: with a radius of 2.5, detections of one class at
                        // 0, 2 and 4 m in a row become one tree, although the outer two are 4 m
                        // apart.
                        sets.join(i, j);
                    }
                }
            }
        }
    }

    // Roots in ascending order are the trees in the order of their first detections.
    std::vector<qint64> treeOfRoot(n, 0);
    QList<Tree> trees;
    struct Sums {
        double weight = 0;
        double lat = 0;
        double lon = 0;
        double error = 0;
        QHash<QString, qint64> classes;
    };
    std::vector<Sums> sums;
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t root = sets.find(i);
        // The root is the smallest index of its set, so this loop meets it before the other
        // members, and their tree exists by the time they look it up.
        if (root == i) {
            Tree tree;
            tree.id = trees.size() + 1;
            trees.append(tree);
            sums.emplace_back();
            treeOfRoot[i] = tree.id;
        }
        PlacedDetection& detection = placed[qsizetype(i)];
        detection.treeId = treeOfRoot[root];
        Tree& tree = trees[detection.treeId - 1];
        Sums& sum = sums[std::size_t(detection.treeId - 1)];
        // A detection without a confidence counts as a sure one.
        const double weight = std::max(detection.confidence.value_or(1.0), 1e-6);
        // The lower bound on the weight keeps this sum above zero for the divisions below, even
        // when all confidences are 0.
        sum.weight += weight;
        sum.lat += weight * detection.ground.latitude;
        sum.lon += weight * detection.ground.longitude;
        sum.error += weight * detection.ground.errorM;
        sum.classes[detection.name] += 1;
        // A missing confidence weighs as 1.0 in the mean but does not count as the tree's best
        // confidence.
        if (detection.confidence && (!tree.bestConfidence || *detection.confidence > *tree.bestConfidence)) {
            tree.bestConfidence = detection.confidence;
        }
        if (tree.imageIds.isEmpty() || tree.imageIds.last() != detection.imageId) {
            tree.imageIds.append(detection.imageId);
        }
        ++tree.detectionCount;
    }
    for (qsizetype t = 0; t < trees.size(); ++t) {
        Tree& tree = trees[t];
        const Sums& sum = sums[std::size_t(t)];
        // Weights of 0.9 and 0.3 with errors of 1 m and 2 m give (0.9 + 0.6) / 1.2 = 1.25 m.
        tree.latitude = sum.lat / sum.weight;
        tree.longitude = sum.lon / sum.weight;
        tree.errorM = sum.error / sum.weight;
        tree.classes = sum.classes.keys();
        // Equal counts fall back to the name, because the hash returns its keys in no fixed order.
        std::sort(tree.classes.begin(), tree.classes.end(), [&sum](const QString& a, const QString& b) {
            const qint64 ca = sum.classes.value(a);
            const qint64 cb = sum.classes.value(b);
            return ca != cb ? ca > cb : a < b;
        });
        // Detections come in image order, but images of one tree may interleave with others'.
        std::sort(tree.imageIds.begin(), tree.imageIds.end());
        tree.imageIds.erase(std::unique(tree.imageIds.begin(), tree.imageIds.end()), tree.imageIds.end());
    }
    return trees;
}

ScanTrees placeAndMerge(const QList<ImageFindings>& images, double radiusM) {
    ScanTrees result;
    result.radiusM = radiusM;
    for (const ImageFindings& image : images) {
        for (qsizetype i = 0; i < image.detections.size(); ++i) {
            const Detection& detection = image.detections.at(i);
            // Counted before the check, so this total is the sum of the placed and the unplaced.
            ++result.detectionCount;
            if (!image.frame || !detection.box) {
                ++result.unplacedCount;
                continue;
            }
            PlacedDetection placed;
            placed.imageId = image.imageId;
            // The index also counts skipped detections: if the first of an image has no box, the
            // second is still stored with ordinal 1.
            placed.ordinal = i;
            placed.name = detection.name;
            placed.confidence = detection.confidence;
            placed.ground = image.frame->place(detection.box->center());
            result.placed.append(placed);
        }
    }
    result.trees = mergeIntoTrees(result.placed, radiusM);
    return result;
}

} // namespace tree_merge
