/*
 * Runs a whole scan over a generated flight whose trees are known and checks the result against
 * that ground truth. The test script tells the AI double what each frame shows, MainController and
 * ScanRun carry the scan through, and the merged trees are then read back from the store. They are
 * matched to the true trees by distance in metres, and the command-line program must print the
 * same list. Later steps depend on earlier ones: the script has to be set and the service online
 * before the scan starts.
 */
#include "Controllers/MainController.h"
#include "OrchardFlight.h"
#include "services/AIServiceHost.h"
#include "services/LocalDbServices.h"
#include "services/ObjectStore.h"
#include "services/ScanRun.h"
#include "services/StoreSession.h"
#include "services/TreeStore.h"
#include "support/AiServiceDouble.h"
#include "support/Await.h"
#include "trees/tree_json.h"

#include <QProcess>
#include <QTest>

using support::await;

namespace {

struct ToolRun {
    // Stays -1 when the program did not start, ran out of time or crashed, so such a run can't
    // pass for one of the exit codes the tests expect.
    int exitCode = -1;
    QList<QByteArray> lines;
    QString errors;
};

// The command-line program on the same store.
ToolRun runTrees(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral(VERDALIS_BINARY_DIR "/verdalis"),
                  QStringList{QStringLiteral("trees")} + arguments);
    ToolRun run;
    // False after a minute without an end, and also when the program could not be started. The
    // result then keeps its defaults: exit code -1 and no output.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.lines = process.readAllStandardOutput().split('\n');
    // Output ending in a newline splits into one empty last piece; without this the comparison
    // with the expected lines would be one entry too long.
    run.lines.removeAll(QByteArray());
    run.errors = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

} // namespace

// A whole scan run over a synthetic survey flight of known trees: the Flask double answers each frame
// with the boxes of the stressed crowns in it, the run places them from the frames' own metadata and
// merges overlapping frames' detections into trees.
class TestOrchardFlight : public ai_double::DoubleTest {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { prepareOrSkip(); }

    void countsEachStressedTreeOnce() {
        LocalDbServices store;
        QVERIFY(renewDouble(store));
        QTemporaryDir sources;
        QVERIFY(sources.isValid());
        const orchard::Plan plan;
        const orchard::Flight flight = orchard::fly(plan, sources.path());
        // Guards the test's own premise: with few frames there would be little overlap, and the
        // merging would hardly be exercised.
        QVERIFY(flight.frames.size() >= 40);

        QJsonObject images;
        QStringList paths;
        for (const orchard::Frame& frame : flight.frames) {
            // Keyed by file name alone, while the paths given to the scan are absolute.
            images.insert(frame.fileName, QJsonObject{{QStringLiteral("conditions"), frame.conditions}});
            paths.append(QDir(sources.path()).filePath(frame.fileName));
        }
        m_double->setScript(QJsonObject{{QStringLiteral("images"), images}});

        MainController controller;
        AIServiceHost host(controller);
        ScanRun run(controller);
        const qint64 pid = ai_double::startOnline(host, controller.appState());
        QVERIFY(pid > 0 && controller.appState().isAIServiceOnline());
        // A failed QVERIFY or QCOMPARE returns from the function at once, so the service is
        // stopped by a guard. It is declared after the host and therefore runs before the host is
        // destroyed.
        const auto stop = qScopeGuard([&host] { host.stopStartedService(); });
        controller.appState().newScanName = QStringLiteral("Block 7 survey");
        controller.updateSelectedFilesList(std::make_shared<QStringList>(paths));

        const std::optional<History> scan = await(run.doScan(), std::chrono::minutes(3));
        QVERIFY(scan && scan->id);
        std::shared_ptr<ObjectStore> db = await(store.openDB());
        const qint64 id = *scan->id;
        const std::optional<ScanTrees> trees =
            await(db->read([id](StoreSession& session) { return TreeStore::treesOf(session, id); }));
        QVERIFY(trees);

        QList<orchard::TrueTree> stressed;
        for (const orchard::TrueTree& tree : flight.trees) {
            // An empty condition marks a tree without stress, for which no found tree is expected.
            if (!tree.condition.isEmpty()) {
                stressed.append(tree);
            }
        }
        QCOMPARE(stressed.size(), 60);
        // Every scripted box arrived as one raw detection, so a wrong tree count further down
        // comes from placing or merging and not from lost boxes.
        QCOMPARE(trees->detectionCount, flight.boxCount);
        QCOMPARE(trees->unplacedCount, 0);

        // Each found tree near a true stressed one, and no true one found twice.
        QList<int> foundPerTrueTree(stressed.size(), 0);
        double farthest = 0;
        for (const Tree& tree : trees->trees) {
            // Degrees become metres from the plan's origin, the same frame in which the true
            // trees' east and north are given.
            const drone::EastNorth at =
                drone::eastNorth(plan.latitude, plan.longitude, tree.latitude, tree.longitude);
            qsizetype nearest = -1;
            // Larger than any distance in the orchard, so the first candidate always replaces it.
            // The list holds 60 trees by the check above, hence nearest is a valid index after the
            // loop.
            double distance = 1e9;
            for (qsizetype i = 0; i < stressed.size(); ++i) {
                const double d = std::hypot(at.east - stressed[i].east, at.north - stressed[i].north);
                if (d < distance) {
                    distance = d;
                    nearest = i;
                }
            }
            farthest = std::max(farthest, distance);
            QVERIFY2(distance <= 1.5, qPrintable(QStringLiteral("tree %1 lies %2 m from the nearest true one")
                                                     .arg(tree.id)
                                                     .arg(distance)));
            // The first class is the most frequent one among the tree's detections.
            QCOMPARE(tree.classes.first(), stressed[nearest].condition);
            ++foundPerTrueTree[nearest];
        }
        // Two found trees that share a nearest true tree mean that one crown's detections were not
        // fully merged.
        const qsizetype twice =
            std::count_if(foundPerTrueTree.begin(), foundPerTrueTree.end(), [](int n) { return n > 1; });
        const qsizetype missed = std::count(foundPerTrueTree.begin(), foundPerTrueTree.end(), 0);
        qInfo().noquote() << QStringLiteral(
                                 "%1 frames, %2 raw detections, %3 trees found of %4 stressed (%5 missed, "
                                 "%6 counted twice), farthest %7 m from the truth")
                                 .arg(flight.frames.size())
                                 .arg(trees->detectionCount)
                                 .arg(trees->trees.size())
                                 .arg(stressed.size())
                                 .arg(missed)
                                 .arg(twice)
                                 .arg(farthest, 0, 'f', 2);
        QCOMPARE(twice, 0);
        // A tenth of 60 is 6. As no true tree is found twice, the found ones can't exceed 60, so
        // in effect 54 to 60 pass.
        QVERIFY(std::abs(double(trees->trees.size()) - stressed.size()) <= 0.1 * stressed.size());
        // Overlap shows: most trees were seen in several frames.
        QVERIFY(trees->detectionCount > 3 * trees->trees.size());

        // The command line prints the same trees, one JSON line each.
        const ToolRun printed = runTrees({QString::number(id)});
        QCOMPARE(printed.exitCode, 0);
        QList<QByteArray> expected;
        for (const Tree& tree : trees->trees) {
            expected.append(tree_json::treeLine(tree));
        }
        // Compares order as well as content: the program must list the trees in the order the
        // store returns them.
        QCOMPARE(printed.lines, expected);
        // The summary goes to standard error, which leaves standard output with nothing but JSON
        // lines.
        QVERIFY2(printed.errors.contains(QStringLiteral("%1 trees from %2 detections; 0 not placed")
                                             .arg(trees->trees.size())
                                             .arg(trees->detectionCount)),
                 qPrintable(printed.errors));
    }

    // Exit code 2 stands for arguments that can't be used, 1 for a well-formed id that matches no
    // scan.
    void commandRefuses_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        QTest::newRow("no id") << QStringList{} << 2 << QStringLiteral("trees takes one SCAN_ID");
        QTest::newRow("two ids") << QStringList{QStringLiteral("1"), QStringLiteral("2")} << 2
                                 << QStringLiteral("trees takes one SCAN_ID");
        // Starts with a digit on purpose: a parser that stops at the first other character would
        // take it for scan 1. It reaches the program as one argument, since QProcess passes the
        // list without a shell.
        QTest::newRow("not a number")
            << QStringList{QStringLiteral("1; DROP TABLE ScanTree")} << 2 << QStringLiteral("not a scan id");
        QTest::newRow("an option") << QStringList{QStringLiteral("--all")} << 2
                                   << QStringLiteral("unknown option");
        QTest::newRow("no such scan")
            << QStringList{QStringLiteral("987654")} << 1 << QStringLiteral("no scan 987654");
    }

    void commandRefuses() {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        const ToolRun printed = runTrees(arguments);
        QCOMPARE(printed.exitCode, exitCode);
        // A refusal leaves standard output empty, so a reader of the JSON lines never takes an
        // error message for data.
        QVERIFY(printed.lines.isEmpty());
        QVERIFY2(printed.errors.contains(message), qPrintable(printed.errors));
    }
};

QTEST_MAIN(TestOrchardFlight)
#include "tst_orchard_flight.moc"
