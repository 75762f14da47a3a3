/*
 * Runs the built verdalis program as a child process and judges its export command from outside:
 * by exit code, by the two output streams and by what is left on disk. One scan of 60 images is
 * stored once before the tests, in a data directory that the child is pointed to through its
 * environment. The tests then export that scan to files and check success, refusal and recovery
 * after a killed run. Most of them write to one shared output folder, so they rely on distinct
 * file names. Expected counts such as 60 images or 61 CSV lines follow from that one stored scan.
 */
#include "Utils/export/ExportTestSupport.h"

#include "Utils/export/ExportTargetFile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

using support::await;

// "verdalis export" run as a process on a store it shares with the test, without a display.
class TestExportCommand : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dataDir;
    // Shared by the tests and not emptied between them. Each test uses its own file names here,
    // and killedExportLeavesNoTemporary expects no temporary of any export in it, so a test must
    // not leave one behind.
    std::unique_ptr<QTemporaryDir> m_out;
    // Set by initTestCase; the tests dereference its id to build their arguments, so it has to be
    // stored before any of them runs.
    History m_scan;

    // Starts from the system environment, so paths and locale carry over, and changes only the
    // variables below. The word "export" is put in front, so callers pass just what follows it.
    export_test::ToolRun verdalis(const QStringList& arguments) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("VERDALIS_DATA_DIR"), m_dataDir->path());
        // The report is painted with no display and no platform chosen for it.
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        return export_test::runTool(QStringLiteral(VERDALIS_BINARY_DIR "/verdalis"),
                                    QStringList{QStringLiteral("export")} + arguments, environment);
    }

    // A file that can't be opened gives the same empty result as an empty file. Callers compare
    // with text that isn't empty, so a missing file still fails their check.
    static QByteArray contents(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // QVERIFY and QCOMPARE return from this helper only. A failure here is recorded, but the
    // calling test goes on to its next line.
    static void writeFile(const QString& path, const QByteArray& bytes) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), bytes.size());
    }

    // Takes the name from ExportTargetFile itself, so the tests look for the temporary under the
    // name that class gives, in the target's own folder.
    static QString temporaryBeside(const QString& path) {
        const QFileInfo target(path);
        return target.absolutePath() + QLatin1Char('/') + ExportTargetFile::temporaryName(target.fileName());
    }

    // Includes --force, since the tests that use it put an old file at the target first.
    QStringList exportArguments(const QString& format, const QString& path) const {
        return {
            QString::number(*m_scan.id), QStringLiteral("--format"), format, QStringLiteral("--output"), path,
            QStringLiteral("--force")};
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(QFile::exists(QStringLiteral(VERDALIS_BINARY_DIR "/verdalis")));
        m_dataDir = support::freshDirectory();
        m_out = support::freshDirectory();
        // Set in the test process too, before storeScan, so that the scan goes into the same data
        // directory that verdalis() hands to the child.
        qputenv("VERDALIS_DATA_DIR", m_dataDir->path().toUtf8());
        QList<export_test::StoredImage> images;
        // The count is relied on elsewhere: the summary must say 60 images and the CSV must have
        // 61 line ends. The first value runs from 5.65 to 5.6559, and the i % 3 and i % 2
        // arguments mix the images: i % 3 == 0 holds for 20 of the 60.
        for (int i = 0; i < 60; ++i) {
            images.append(
                export_test::stored(5.65 + i * 0.0001, -0.158, i % 3, i % 2 == 0, false, i % 3 == 0));
        }
        m_scan = export_test::storeScan(QStringLiteral("Batch"), images);
    }

    void writesEachFormat_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QByteArray>("start");
        QTest::newRow("geojson") << QStringLiteral("geojson") << QByteArray("{");
        QTest::newRow("csv") << QStringLiteral("csv") << QByteArray("scanId,scanName,");
        QTest::newRow("kml") << QStringLiteral("kml") << QByteArray("<?xml");
        // Upper case on purpose: the format name must be accepted in either case. The test lowers
        // it for the file name, giving batch.pdf.
        QTest::newRow("pdf") << QStringLiteral("PDF") << QByteArray("%PDF-");
    }

    // Exit 0, the written path on standard output, progress and a summary on standard error.
    void writesEachFormat() {
        QFETCH(QString, format);
        QFETCH(QByteArray, start);
        // The extension differs in each row, so the target is new each time and the export needs
        // no --force.
        const QString path = m_out->filePath(QStringLiteral("batch.") + format.toLower());
        const export_test::ToolRun run = verdalis({QString::number(*m_scan.id), QStringLiteral("--format"),
                                                   format, QStringLiteral("--output"), path});
        QVERIFY2(run.exitCode == 0, run.err.constData());
        // Only the line end is trimmed, so the path must be all that standard output holds; a
        // script can then take it as it is.
        QCOMPARE(run.out.trimmed(), QDir::toNativeSeparators(path).toLocal8Bit());
        QVERIFY(run.err.contains("Exporting: 100%"));
        QVERIFY(run.err.contains("Exported 60 images of \"Batch\""));
        QVERIFY(contents(path).startsWith(start));
    }

    // --force never turns a device or a pipe into a file: the export is refused, the node stays.
    void forceLeavesSpecialFilesAlone_data() {
        QTest::addColumn<QString>("node");
        QTest::newRow("the null device") << QStringLiteral("/dev/null");
        QTest::newRow("a named pipe") << QStringLiteral("fifo");
    }
    void forceLeavesSpecialFilesAlone() {
        QFETCH(QString, node);
        QString path = node;
        if (!QDir::isAbsolutePath(node)) {
            path = m_out->filePath(node);
            // mkfifo fails if the name is already taken, so anything of that name goes first.
            QFile::remove(path);
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        }
        struct stat before {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &before), 0);
        const export_test::ToolRun run =
            verdalis({QString::number(*m_scan.id), QStringLiteral("--format"), QStringLiteral("csv"),
                      QStringLiteral("--output"), path, QStringLiteral("--force")});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(
                     QByteArray(QDir::toNativeSeparators(path).toLocal8Bit() + " is not a regular file")),
                 run.err.constData());
        struct stat after {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &after), 0);
        // st_mode holds the file type as well as the permissions, so a pipe turned into a regular
        // file shows here. The inode would change if another file were renamed over the node, and
        // st_rdev tells which device a device node stands for.
        QCOMPARE(after.st_mode, before.st_mode);
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(after.st_rdev, before.st_rdev);
        // Nothing beside it either.
        if (!QDir::isAbsolutePath(node)) {
            // QDir::System is needed because a pipe isn't listed under QDir::Files. The filter
            // keeps every name that contains "fifo", and the one expected is the pipe itself.
            QCOMPARE(
                QDir(m_out->path()).entryList(QDir::Files | QDir::System | QDir::Hidden).filter(node).size(),
                1);
        }
    }

    // The command line writes no byte order mark unless asked.
    void csvByteOrderMarkOnlyWhenAsked() {
        const QString plain = m_out->filePath(QStringLiteral("plain.csv"));
        const QString marked = m_out->filePath(QStringLiteral("marked.csv"));
        QCOMPARE(verdalis({QString::number(*m_scan.id), QStringLiteral("--format"), QStringLiteral("csv"),
                           QStringLiteral("--output"), plain})
                     .exitCode,
                 0);
        QCOMPARE(verdalis({QString::number(*m_scan.id), QStringLiteral("--format"), QStringLiteral("csv"),
                           QStringLiteral("--output"), marked, QStringLiteral("--csv-bom")})
                     .exitCode,
                 0);
        QVERIFY(contents(plain).startsWith("scanId,"));
        // The escape \xBF ends at the "s", which is no hex digit, so the literal is the three
        // bytes of the mark followed by the header.
        QVERIFY(contents(marked).startsWith("\xEF\xBB\xBFscanId,"));
        // Past those three bytes the files must be equal: the option adds the mark and changes
        // nothing else.
        QCOMPARE(contents(marked).mid(3), contents(plain));
    }

    // An existing file stays unless --force is given; then it is replaced whole.
    void replacesOnlyWithForce() {
        const QString path = m_out->filePath(QStringLiteral("existing.csv"));
        {
            // The inner block closes the file, and so flushes it, before the export looks at it.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("mine\n");
        }
        const QStringList arguments{QString::number(*m_scan.id), QStringLiteral("--format"),
                                    QStringLiteral("csv"), QStringLiteral("--output"), path};
        const export_test::ToolRun refused = verdalis(arguments);
        QCOMPARE(refused.exitCode, 1);
        const QByteArray expected = QDir::toNativeSeparators(path).toLocal8Bit() +
                                    QByteArray(" already exists; use --force to replace it");
        QVERIFY2(refused.err.contains(expected), refused.err.constData());
        // The refusal must come before the target is opened for writing, or the old text would be
        // lost.
        QCOMPARE(contents(path), QByteArray("mine\n"));

        const export_test::ToolRun forced = verdalis(arguments + QStringList{QStringLiteral("--force")});
        QCOMPARE(forced.exitCode, 0);
        // One header line and 60 image lines, each ended by CR LF, the last one too: 1 + 60 = 61.
        QCOMPARE(contents(path).count("\r\n"), 61);
    }

    // A report killed while it is written leaves its temporary and the old file as they were; the
    // next export to the folder removes the temporary and replaces the file whole.
    void killedExportLeavesNoTemporary() {
        const QString path = m_out->filePath(QStringLiteral("killed.pdf"));
        const QString temporary = temporaryBeside(path);
        writeFile(path, "mine\n");
        // Run directly and not through verdalis(), because the test needs the process id and has
        // to act while the export is still at work.
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("VERDALIS_DATA_DIR"), m_dataDir->path());
        environment.remove(QStringLiteral("DISPLAY"));
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(VERDALIS_BINARY_DIR "/verdalis"),
                      QStringList{QStringLiteral("export")} + exportArguments(QStringLiteral("pdf"), path));
        QVERIFY(process.waitForStarted());
        // Killed once the temporary is there and has bytes: the report is being written into it.
        QElapsedTimer waited;
        waited.start();
        // A new QFileInfo on each pass reads the size afresh; it is 0 both for a missing and for
        // an empty file. The pauses are short so that the kill falls while the report is still
        // being written, and the wait ends after 60 seconds at the latest.
        while (QFileInfo(temporary).size() == 0 && process.state() == QProcess::Running &&
               waited.elapsed() < 60'000) {
            QThread::usleep(200);
        }
        QCOMPARE(process.state(), QProcess::Running);
        ::kill(static_cast<pid_t>(process.processId()), SIGKILL);
        QVERIFY(process.waitForFinished());
        // CrashExit shows that the signal ended the process; an export that had finished first
        // would give NormalExit.
        QCOMPARE(process.exitStatus(), QProcess::CrashExit);
        // SIGKILL can't be caught, so the process had no chance to tidy up and its partly written
        // temporary must still be there.
        QVERIFY(QFileInfo(temporary).size() > 0);
        QCOMPARE(contents(path), QByteArray("mine\n"));

        const export_test::ToolRun next = verdalis(exportArguments(QStringLiteral("pdf"), path));
        QVERIFY2(next.exitCode == 0, next.err.constData());
        QVERIFY(contents(path).startsWith("%PDF-"));
        QVERIFY(!QFileInfo::exists(temporary));
        // Looks for the temporaries of any target, not just this one, and includes hidden files so
        // that names with a leading dot are seen.
        QCOMPARE(
            QDir(m_out->path())
                .entryList({QStringLiteral("*.verdalis-export")}, QDir::Files | QDir::Hidden | QDir::System),
            QStringList());
    }

    // What the clean-up takes: a killed export's temporary, for this target or another in the folder;
    // not one that a running export holds, nor a link that only bears such a name.
    void leftoverTemporaries_data() {
        QTest::addColumn<QString>("leftoverOf");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("removed");
        QTest::addColumn<bool>("exported");
        QTest::newRow("this target, complete")
            << QStringLiteral("left.csv") << QStringLiteral("file") << true << true;
        QTest::newRow("another target")
            << QStringLiteral("other.kml") << QStringLiteral("file") << true << true;
        // The new export needs this very temporary name, so it must give up. In the next row the
        // held file belongs to another target, so it's left in place and the export goes on.
        QTest::newRow("held by a running export")
            << QStringLiteral("left.csv") << QStringLiteral("held") << false << false;
        QTest::newRow("another target, held")
            << QStringLiteral("other.kml") << QStringLiteral("held") << false << true;
        QTest::newRow("a link with such a name")
            << QStringLiteral("other.kml") << QStringLiteral("link") << false << true;
    }
    void leftoverTemporaries() {
        QFETCH(QString, leftoverOf);
        QFETCH(QString, kind);
        QFETCH(bool, removed);
        QFETCH(bool, exported);
        // A new folder for each row, so that one row's leftovers can't affect the next.
        const auto folder = support::freshDirectory();
        const QString path = folder->filePath(QStringLiteral("left.csv"));
        const QString leftover = temporaryBeside(folder->filePath(leftoverOf));
        const QString kept = folder->filePath(QStringLiteral("kept.txt"));
        writeFile(path, "mine\n");
        writeFile(kept, "keep me\n");
        int held = -1;
        if (kind == QLatin1String("link")) {
            // The link bears the temporary's name and points to kept.txt, so following it to
            // delete or write would show in that file's contents.
            QVERIFY(QFile::link(kept, leftover));
        } else {
            writeFile(leftover, "scanId,scanName\r\n1,Batch\r\n");
        }
        if (kind == QLatin1String("held")) {
            // The test plays the running export. An flock lock belongs to this open file, so
            // another process that opens the file and tries to lock it is refused. O_CLOEXEC keeps
            // the child from inheriting the descriptor, and with it the lock.
            held = ::open(QFile::encodeName(leftover).constData(), O_RDONLY | O_CLOEXEC);
            QVERIFY(held >= 0);
            QCOMPARE(::flock(held, LOCK_EX | LOCK_NB), 0);
        }
        const export_test::ToolRun run = verdalis(exportArguments(QStringLiteral("csv"), path));
        // Closing releases the lock, so this has to wait until the run is over.
        if (held >= 0) {
            ::close(held);
        }
        // exists() follows a link and is false when its target is gone; isSymLink() still sees the
        // link itself then. Together they tell whether anything bears the name.
        QCOMPARE(QFileInfo::exists(leftover) || QFileInfo(leftover).isSymLink(), !removed);
        QCOMPARE(contents(kept), QByteArray("keep me\n"));
        if (exported) {
            QVERIFY2(run.exitCode == 0, run.err.constData());
            QCOMPARE(contents(path).count("\r\n"), 61);
        } else {
            QCOMPARE(run.exitCode, 1);
            QVERIFY2(run.err.contains("another export to this file is under way"), run.err.constData());
            QCOMPARE(contents(path), QByteArray("mine\n"));
        }
        // For left.csv the leftover is this same path and was checked above; for another target,
        // the export's own temporary must be gone as well.
        if (leftoverOf != QLatin1String("left.csv")) {
            QVERIFY(!QFileInfo::exists(temporaryBeside(path)));
        }
    }

    void failures_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("message");
        // The process id makes the folder name one that is unlikely to exist: with a temporary
        // path of /tmp and process 4711 it is /tmp/verdalis-no-such-folder-4711/x.kml.
        const QString out =
            QDir::tempPath() +
            QStringLiteral("/verdalis-no-such-folder-%1/x.kml").arg(QCoreApplication::applicationPid());
        // The output folder exists here, so the unknown id is the only thing wrong. Exit code 1
        // stands for an export that couldn't be done, 2 for a command line that is wrong in
        // itself.
        QTest::newRow("unknown scan")
            << QStringList{QStringLiteral("424242"), QStringLiteral("--format"), QStringLiteral("kml"),
                           QStringLiteral("--output"), m_out->filePath(QStringLiteral("unused.kml"))}
            << 1 << QByteArray("No scan with id 424242");
        QTest::newRow("missing folder") << QStringList{QStringLiteral("SCAN"), QStringLiteral("--format"),
                                                       QStringLiteral("kml"), QStringLiteral("--output"), out}
                                        << 1 << QByteArray("does not exist");
        // The folder is missing here too, yet 2 is expected: the command line is judged before the
        // target is looked at. The message spans the line end, so the usage text must follow the
        // error directly.
        QTest::newRow("unknown format")
            << QStringList{QStringLiteral("SCAN"), QStringLiteral("--format"), QStringLiteral("shp"),
                           QStringLiteral("--output"), out}
            << 2 << QByteArray("verdalis: unknown format: shp\nusage: verdalis export");
        QTest::newRow("no format") << QStringList{QStringLiteral("SCAN"), QStringLiteral("--output"), out}
                                   << 2 << QByteArray("export needs --format");
        QTest::newRow("no output") << QStringList{QStringLiteral("SCAN"), QStringLiteral("--format"),
                                                  QStringLiteral("csv")}
                                   << 2 << QByteArray("export needs --output PATH");
        QTest::newRow("not an id") << QStringList{QStringLiteral("first"), QStringLiteral("--format"),
                                                  QStringLiteral("csv"), QStringLiteral("--output"), out}
                                   << 2 << QByteArray("not a scan id: first");
    }

    void failures() {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, message);
        // The rows carry SCAN in place of the stored id. The replacement works inside each string
        // and heeds case, so no other argument should contain that word in capitals.
        arguments.replaceInStrings(QStringLiteral("SCAN"), QString::number(*m_scan.id));
        const QStringList before = QDir(m_out->path()).entryList(QDir::Files);
        const export_test::ToolRun run = verdalis(arguments);
        QCOMPARE(run.exitCode, exitCode);
        QVERIFY2(run.err.contains(message), run.err.constData());
        QVERIFY(run.out.isEmpty());
        // Both lists are sorted by name, so they are equal only if the failed export added no file
        // to the folder and removed none.
        QCOMPARE(QDir(m_out->path()).entryList(QDir::Files), before);
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so its moc output has to be included after
// it, as the next line does.
QTEST_MAIN(TestExportCommand)
#include "tst_export_command.moc"
