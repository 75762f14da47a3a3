/*
 * Checks the sentence that sums up a scan's trees: the total, the count per class and the
 * detections that could not be placed. Each row builds a ScanTrees from the leading class of every
 * tree and compares the full text, so wording, order and plural forms are all fixed here.
 */
#include "trees/trees_line.h"

#include <QTest>

namespace {

// Sets only ids, classes and the unplaced count; everything else keeps its default.
ScanTrees treesOf(const QStringList& firstClasses, qint64 unplaced = 0) {
    ScanTrees trees;
    trees.unplacedCount = unplaced;
    for (const QString& name : firstClasses) {
        Tree tree;
        tree.id = trees.trees.size() + 1;
        // The second class is the same for every tree and must not be counted: otherwise the first
        // row would report 37 abiotic instead of 12.
        tree.classes = {name, QStringLiteral("abiotic")};
        trees.trees.append(tree);
    }
    return trees;
}

QStringList repeated(const QString& name, int times) {
    QStringList names;
    for (int i = 0; i < times; ++i) {
        names.append(name);
    }
    return names;
}

} // namespace

// The details page's line on a scan's trees.
class TestTreesLine : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void text_data() {
        QTest::addColumn<ScanTrees>("trees");
        QTest::addColumn<QString>("expected");
        const QString disease = QStringLiteral("disease");
        const QString abiotic = QStringLiteral("abiotic");
        const QString insect = QStringLiteral("insect");
        // Given as abiotic, insect, disease but expected by falling count, 21, 12, 4. The class
        // insect is shown as pest.
        QTest::newRow("the three classes")
            << treesOf(repeated(abiotic, 12) + repeated(insect, 4) + repeated(disease, 21))
            << QStringLiteral("37 trees with findings: 21 disease, 12 abiotic, 4 pest");
        QTest::newRow("one tree") << treesOf({insect}) << QStringLiteral("1 tree with findings: 1 pest");
        // With equal counts the order is disease, abiotic, pest, whatever the order of the trees.
        QTest::newRow("ties in the classes' order")
            << treesOf({insect, abiotic, disease})
            << QStringLiteral("3 trees with findings: 1 disease, 1 abiotic, 1 pest");
        // A class outside the three known ones appears under its own name.
        QTest::newRow("a class of a model of its own")
            << treesOf({QStringLiteral("anthracnose"), disease, disease})
            << QStringLiteral("3 trees with findings: 2 disease, 1 anthracnose");
        QTest::newRow("none, all placed") << treesOf({}) << QStringLiteral("No trees with findings");
        QTest::newRow("some not placed")
            << treesOf({disease}, 7)
            << QStringLiteral("1 tree with findings: 1 disease (7 detections could not be placed)");
        // Unplaced detections are mentioned even without any tree, and one of them takes the
        // singular.
        QTest::newRow("one not placed")
            << treesOf({}, 1) << QStringLiteral("No trees with findings (1 detection could not be placed)");
    }

    void text() {
        QFETCH(ScanTrees, trees);
        QFETCH(QString, expected);
        QCOMPARE(trees_line::text(trees), expected);
    }
};

QTEST_GUILESS_MAIN(TestTreesLine)
#include "tst_trees_line.moc"
