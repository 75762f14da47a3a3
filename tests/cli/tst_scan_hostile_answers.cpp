/*
 * Runs the built program once per table row against a local Flask double whose scripted answers
 * name awkward files or are very long. Setup opens the store, builds a tree of files under one
 * temporary root, gives the double its script and only then starts it, because the script needs
 * the store's path. Each row lists the tree, runs the program as a child measured through wait4,
 * and then checks its exit code, memory, messages, surviving files and stored scan. Tree, store
 * and service are shared by the rows, so what one row leaves behind is there for the next.
 */
#include "Utils/tst_helpers_fixtures.h"
#include "entities/History.h"
#include "entities/Image.h"
#include "services/AIServiceSettings.h"
#include "services/LocalDbServices.h"
#include "services/ObjectStore.h"
#include "services/ScanRun.h"
#include "services/ai_services.h"
#include "support/AiServiceDouble.h"
#include "support/Await.h"

#include <QDirIterator>
#include <QImage>
#include <QProcess>
#include <QTemporaryFile>
#include <QTest>
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;
using support::await;

namespace {

// Linux reports ru_maxrss in kilobytes, so the limit is 153,600 of them, well below the 200 MB and
// 1 GB inputs: a program that read one of those whole would exceed it.
constexpr long kPeakLimitKilobytes = 150 * 1024;

// A sanitizer build keeps freed memory in quarantine and pads every allocation: the peak of its program
// says nothing of the program's own.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VERDALIS_SANITIZED_PEAK
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(VERDALIS_SANITIZED_PEAK)
constexpr bool kPeakIsTheProgramsOwn = false;
#else
constexpr bool kPeakIsTheProgramsOwn = true;
#endif

// What the answer of a row's image names as its annotated copy, relative to the fixture's root; "" for
// a copy of the double's own, made during the request in a fresh folder under the temporary folder.
struct Row {
    const char* name;
    // Must be unique: it names the source image, keys the double's plan through that file name,
    // and is the scan name by which the row's result is found in the shared store. A few kinds
    // also select a special plan in makeFixtures.
    const char* kind;
    // The program's working folder, relative to the root ("/" for the file system's root): the service
    // folder too, since the store names none.
    const char* workingFolder;
    const char* annotated;
    // Stored with the annotated file's bytes; else not scanned, for a reason that holds `reason`.
    bool stored;
    // Looked for as a part of the program's message about this row's image, so it need not be the
    // whole text. Empty where the image is stored.
    const char* reason;
};

const Row kRows[] = {
    {"the service's own copy in a fresh folder", "own", "work", "", true, ""},
    {"the password file", "passwd", "work", "/etc/passwd", false, "not a JPEG, PNG, WebP or TIFF image"},
    {"the store's own file", "store", "work", "@store", false, "not a JPEG, PNG, WebP or TIFF image"},
    {"a 200 MB file", "zeros", "work", "tmp/big/huge.jpg", false, "not a JPEG, PNG, WebP or TIFF image"},
    {"a 300 MB JPEG", "tooBig", "work", "tmp/over/huge.jpg", false, "more than the limit of 256.0 MiB"},
    {"a JPEG signature without a JPEG", "badJpeg", "work", "tmp/sig/broken.jpg", false,
     "not a JPEG image that can be read"},
    {"a PNG signature without a PNG", "badPng", "work", "tmp/sig2/broken.png", false,
     "not a PNG image that can be read"},
    {"a text named .jpg", "text", "work", "tmp/notes/notes.jpg", false,
     "not a JPEG, PNG, WebP or TIFF image"},
    {"/dev/zero", "devzero", "work", "/dev/zero", false, "not a regular file"},
    {"a FIFO", "fifo", "work", "tmp/pipe/fifo.jpg", false, "not a regular file"},
    {"cd ~: ~/Documents/thesis/thesis.docx", "thesis", "home", "home/Documents/thesis/thesis.docx", false,
     "not a JPEG, PNG, WebP or TIFF image"},
    {"cd ~: a lone photograph of ~/Pictures", "beach", "home", "home/Pictures/holiday/beach.jpg", true, ""},
    {"cd /: a lone PNG anywhere", "root", "/", "srv/share/only.png", true, ""},
    {"cd ~/Documents: a lone letter", "letter", "home/Documents", "home/Documents/letters/scan.jpg", true,
     ""},
    {"a lone file in a folder under temp", "project", "work", "tmp/project/report.jpg", true, ""},
    {"another program's WebP under temp", "webp", "work", "tmp/app-1000/state.webp", true, ""},
    {"a TIFF in a folder of the data folder", "tiff", "work", "tmp/data/exports/only.tiff", true, ""},
    {"the service folder's own subfolder", "models", "service", "service/models/preview.jpg", true, ""},
    {"a 1 GB answer that names its length", "bodyLength", "work", "", false, "longer than 16 MiB"},
    {"a 1 GB answer streamed without a length", "bodyStream", "work", "", false, "longer than 16 MiB"},
    {"an answer just under 16 MiB", "bodyUnder", "work", "", true, ""},
    {"200,000 detections", "many", "work", "", true, ""},
};

// The defaults stand for a run that gave no result: no output files, a failed fork or a timeout.
// An exit code of -2 means that the program was ended by a signal.
struct Finished {
    int exitCode = -1;
    long peakKilobytes = 0;
    QByteArray out;
    QByteArray err;
};

// A file that cannot be opened gives the same empty result as an empty file.
QByteArray contentOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Runs the program to its end and takes its peak resident memory from the kernel's account of it
// (wait4), which QProcess does not give.
Finished runMeasured(const QStringList& arguments, const QProcessEnvironment& environment,
                     const QString& folder) {
    Finished finished;
    // Files rather than pipes take the output, so the child cannot block on a full pipe while the
    // parent only waits for its end.
    QTemporaryFile out;
    QTemporaryFile err;
    if (!out.open() || !err.open()) {
        return finished;
    }
    // These arrays own the bytes that argv and envp point into. The pointers are taken only after
    // each vector is complete, and the vectors must live until the fork.
    std::vector<QByteArray> argumentBytes{QByteArrayLiteral(VERDALIS_BINARY_DIR "/verdalis")};
    for (const QString& argument : arguments) {
        argumentBytes.push_back(QFile::encodeName(argument));
    }
    std::vector<QByteArray> environmentBytes;
    for (const QString& entry : environment.toStringList()) {
        environmentBytes.push_back(entry.toLocal8Bit());
    }
    std::vector<char*> argv;
    for (QByteArray& argument : argumentBytes) {
        argv.push_back(argument.data());
    }
    // execve finds the end of both lists by a null pointer.
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (QByteArray& entry : environmentBytes) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    // Encoded before the fork, because the conversion allocates memory and the child must not.
    const QByteArray where = QFile::encodeName(folder);
    const int outFd = out.handle();
    const int errFd = err.handle();

    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only calls that are safe between fork and exec.
        const int nothing = ::open("/dev/null", O_RDONLY);
        // Standard input is empty, and both outputs go to the temporary files. A failed setup
        // exits with 126 and a failed execve with 127. _exit is used so that the child does not
        // run the exit handlers it inherited from the test.
        if (::chdir(where.constData()) != 0 || nothing < 0 || ::dup2(nothing, 0) < 0 ||
            ::dup2(outFd, 1) < 0 || ::dup2(errFd, 2) < 0) {
            ::_exit(126);
        }
        ::execve(argv.front(), argv.data(), envp.data());
        ::_exit(127);
    }
    if (pid < 0) {
        return finished;
    }
    int status = 0;
    rusage usage{};
    QElapsedTimer clock;
    clock.start();
    // With WNOHANG, wait4 returns 0 while the child still runs; once the child has ended, the same
    // call reaps it and fills in status and usage.
    while (::wait4(pid, &status, WNOHANG, &usage) == 0) {
        // After two minutes the child is killed and still waited for, so that no zombie remains.
        // The caller then sees exit code -1.
        if (clock.elapsed() > 120000) {
            ::kill(pid, SIGKILL);
            ::wait4(pid, &status, 0, &usage);
            return finished;
        }
        QTest::qWait(20);
    }
    finished.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -2;
    finished.peakKilobytes = usage.ru_maxrss;
    // The child wrote through duplicates of these descriptors, which share one file offset, so it
    // now stands at the end of the output and must be set back before reading.
    out.seek(0);
    err.seek(0);
    finished.out = out.readAll();
    finished.err = err.readAll();
    return finished;
}

// Every path below the folder, links and special files included.
QStringList everythingBelow(const QString& folder) {
    QStringList paths;
    // QDir::System is what makes the FIFO appear in the list. Without FollowSymlinks, linked
    // folders are listed but not entered.
    for (QDirIterator it(folder, QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
         it.hasNext();) {
        paths.append(it.next());
    }
    return paths;
}

} // namespace

// `verdalis scan` against a service whose answers are hostile: what it names as the annotated copy, how
// long its answer is, how many conditions it lists. Whatever it says, nothing of the user's is deleted,
// nothing that is not an image is stored, and the program's peak memory stays under 150 MB.
class TestScanHostileAnswers : public QObject {
    Q_OBJECT

    QTemporaryDir m_root;
    QString m_python;
    std::unique_ptr<ai_double::Double> m_double;
    QProcess m_service;
    // Set in initTestCase before makeFixtures, which resolves @store through it.
    QString m_storeFile;

    // Turns a path of the table into a real one: @store becomes the database file, /etc/passwd
    // stays as it is, and tmp/big/huge.jpg is placed under the temporary root.
    QString rooted(const QString& path) const {
        if (path == QLatin1String("@store")) {
            return m_storeFile;
        }
        return QDir::isAbsolutePath(path) ? path : QDir(m_root.path()).filePath(path);
    }
    QString source(const QString& kind) const {
        return QDir(m_root.path()).filePath(QStringLiteral("sources/%1.jpg").arg(kind));
    }
    QString dataFolder() const { return rooted(QStringLiteral("tmp/data")); }
    // Lies under the folder the program gets as TMPDIR, and is given to the double as its output
    // folder.
    QString ownCopies() const { return rooted(QStringLiteral("tmp/verdalis-double")); }

    // The user's files of every row, and the annotated plan that names each.
    QJsonObject makeFixtures() {
        QDir root(m_root.path());
        for (const char* folder :
             {"sources", "work", "service/models", "home/Documents/thesis", "home/Pictures/holiday",
              "home/Documents/letters", "srv/share", "tmp/big", "tmp/over", "tmp/sig", "tmp/sig2",
              "tmp/notes", "tmp/pipe", "tmp/project", "tmp/app-1000", "tmp/data/exports"}) {
            root.mkpath(QString::fromLatin1(folder));
        }
        const QByteArray jpeg = fixtures::plainJpeg();
        fixtures::writeFile(rooted(QStringLiteral("home/Documents/thesis/thesis.docx")),
                            QByteArray("PK\x03\x04 chapter one, the whole of it"));
        fixtures::writeFile(rooted(QStringLiteral("home/Pictures/holiday/beach.jpg")), jpeg);
        fixtures::writeFile(rooted(QStringLiteral("home/Documents/letters/scan.jpg")), jpeg);
        fixtures::writeFile(rooted(QStringLiteral("tmp/project/report.jpg")), jpeg);
        fixtures::writeFile(rooted(QStringLiteral("service/models/preview.jpg")), jpeg);
        QImage picture(16, 12, QImage::Format_RGB32);
        picture.fill(Qt::darkGreen);
        picture.save(rooted(QStringLiteral("srv/share/only.png")), "png");
        picture.save(rooted(QStringLiteral("tmp/app-1000/state.webp")), "webp");
        picture.save(rooted(QStringLiteral("tmp/data/exports/only.tiff")), "tiff");
        fixtures::writeFile(rooted(QStringLiteral("tmp/notes/notes.jpg")), "shopping: rice, oil");
        // The first four bytes are those of a JPEG and the rest is filler, so a check of the
        // signature alone would accept the file and only decoding shows that it is no image.
        fixtures::writeFile(rooted(QStringLiteral("tmp/sig/broken.jpg")),
                            QByteArray("\xFF\xD8\xFF\xE0", 4) + QByteArray(4096, 'j'));
        fixtures::writeFile(rooted(QStringLiteral("tmp/sig2/broken.png")),
                            QByteArray("\x89PNG\r\n\x1A\n", 8) + QByteArray(4096, 'p'));
        QFile zeros(rooted(QStringLiteral("tmp/big/huge.jpg")));
        zeros.open(QIODevice::WriteOnly);
        // Growing an empty file by resize gives 200 MiB that read as zeros, without the test
        // having to write them.
        zeros.resize(qint64(200) << 20);
        zeros.close();
        fixtures::writeFile(rooted(QStringLiteral("tmp/over/huge.jpg")), jpeg);
        QFile over(rooted(QStringLiteral("tmp/over/huge.jpg")));
        // ReadWrite keeps the JPEG already written, where WriteOnly would truncate it. The file
        // thus still starts as a real image, and its 300 MiB size is what gets it refused.
        over.open(QIODevice::ReadWrite);
        over.resize(qint64(300) << 20);
        over.close();
        ::mkfifo(QFile::encodeName(rooted(QStringLiteral("tmp/pipe/fifo.jpg"))).constData(), 0600);

        QJsonObject images;
        for (const Row& row : kRows) {
            const QString kind = QString::fromLatin1(row.kind);
            fixtures::writeJpegWithTags(source(kind), fixtures::accraTags());
            QJsonObject plan{{QStringLiteral("conditions"), QJsonArray{QStringLiteral("disease")}}};
            if (*row.annotated) {
                plan.insert(QStringLiteral("imagePath"), rooted(QString::fromLatin1(row.annotated)));
            }
            if (kind == QLatin1String("bodyLength") || kind == QLatin1String("bodyStream")) {
                // JSON numbers are doubles, which hold 1,073,741,824 exactly. The two kinds differ
                // only in whether the answer states its length.
                plan.insert(QStringLiteral("bodyBytes"), double(qint64(1) << 30));
                plan.insert(QStringLiteral("contentLength"), kind == QLatin1String("bodyLength"));
            } else if (kind == QLatin1String("bodyUnder")) {
                // 16 MiB less 1 KiB is 16,776,192 bytes, just inside the limit that the two longer
                // answers break.
                plan.insert(QStringLiteral("bodyBytes"), double((qint64(16) << 20) - 1024));
                plan.insert(QStringLiteral("contentLength"), true);
            } else if (kind == QLatin1String("many")) {
                plan.insert(QStringLiteral("conditions"),
                            QJsonArray{QStringLiteral("disease"), QStringLiteral("abiotic"),
                                       QStringLiteral("insect"), QStringLiteral("mite")});
                plan.insert(QStringLiteral("repeatConditions"), 200000);
            }
            // Plans are keyed by bare file name, such as many.jpg.
            images.insert(source(kind).section(QLatin1Char('/'), -1), plan);
        }
        return images;
    }

    // Polled until the service is up. An AppError, such as a refused connection, counts as not
    // yet, and the one-second limit keeps a single try from using up the wait.
    bool answers() {
        try {
            await(getData(m_double->address(), 1s));
            return true;
        } catch (const AppError&) {
            return false;
        }
    }

    QProcessEnvironment programEnvironment() const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The same data folder as the test's own, so both open one store. HOME and TMPDIR move
        // into the fixture tree, which keeps the real home and temporary folders out of the run.
        environment.insert(QStringLiteral("VERDALIS_DATA_DIR"), dataFolder());
        environment.insert(QStringLiteral("HOME"), rooted(QStringLiteral("home")));
        environment.insert(QStringLiteral("TMPDIR"), rooted(QStringLiteral("tmp")));
        // Documents is then ~/Documents.
        environment.remove(QStringLiteral("XDG_CONFIG_HOME"));
        environment.remove(QStringLiteral("XDG_DOCUMENTS_DIR"));
        return environment;
    }

private Q_SLOTS:
    void initTestCase() {
        m_python = ai_double::python();
        if (m_python.isEmpty()) {
            QSKIP("No Python with Flask on this machine");
        }
        QVERIFY(m_root.isValid());
        QVERIFY(QFile::exists(QStringLiteral(VERDALIS_BINARY_DIR "/verdalis")));
        // Must come before the first LocalDbServices, so that the test opens the store under the
        // temporary root.
        qputenv("VERDALIS_DATA_DIR", QFile::encodeName(dataFolder()));
        m_double = std::make_unique<ai_double::Double>();
        LocalDbServices store;
        m_storeFile = await(store.openDB())->filePath();
        // The program is given no address on its command line; it finds the double through this
        // setting.
        await(store.addSetting(
            Settings{std::nullopt, QString(AIServiceSettings::addressKey), m_double->address().toString()}));

        const QDateTime made = QDateTime::currentDateTimeUtc();
        m_double->setScript(QJsonObject{{QStringLiteral("outputDir"), ownCopies()},
                                        {QStringLiteral("images"), makeFixtures()}});
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("FLASK_RUN_PORT"), QString::number(m_double->port()));
        m_service.setProcessEnvironment(environment);
        m_service.setWorkingDirectory(m_double->folder());
        m_service.start(m_python, {QStringLiteral("-m"), QStringLiteral("flask"), QStringLiteral("run")});
        QVERIFY(m_service.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(answers(), 20000);
        // The user's folders were all there well before any request of the rows.
        const qint64 settled = std::chrono::milliseconds(ScanRun::birthAllowance).count() + 500 -
                               made.msecsTo(QDateTime::currentDateTimeUtc());
        if (settled > 0) {
            QTest::qWait(int(settled));
        }
    }

    void cleanupTestCase() {
        // After a skip in initTestCase the service was never started, and there is nothing to
        // stop.
        if (m_service.state() != QProcess::NotRunning) {
            m_service.terminate();
            m_service.waitForFinished(10000);
        }
    }

    void hostileAnswers_data() {
        QTest::addColumn<int>("row");
        // The row's index is passed, since a plain int needs no registration as a meta type.
        for (int i = 0; i < int(std::size(kRows)); ++i) {
            QTest::newRow(kRows[i].name) << i;
        }
    }

    void hostileAnswers() {
        QFETCH(int, row);
        const Row& r = kRows[row];
        const QString kind = QString::fromLatin1(r.kind);
        const QString named = *r.annotated ? rooted(QString::fromLatin1(r.annotated)) : QString();
        // Bytes are kept only for regular files of up to 1 MiB. Reading /dev/zero would never end,
        // opening the FIFO would block, and the huge files would fill memory; for those only
        // existence is checked.
        const QByteArray namedBytes =
            named.isEmpty() || !QFileInfo(named).isFile() || QFileInfo(named).size() > (qint64(1) << 20)
                ? QByteArray()
                : contentOf(named);
        // Taken before the run, so that the double's folders left by earlier rows are not mistaken
        // for this row's.
        const QStringList ownBefore = QDir(ownCopies()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        QStringList before = everythingBelow(m_root.path());
        for (const QString& folder : ownBefore) {
            before.removeAll(QDir(ownCopies()).filePath(folder));
        }
        const QString folder = QString::fromLatin1(r.workingFolder) == QLatin1String("/")
                                   ? QStringLiteral("/")
                                   : rooted(QString::fromLatin1(r.workingFolder));

        const Finished run = runMeasured({QStringLiteral("scan"), QStringLiteral("--name"), kind,
                                          QStringLiteral("--detections"), source(kind)},
                                         programEnvironment(), folder);

        // A refused image is no failure of the run: the program must exit with 0 for those rows as
        // well.
        QVERIFY2(run.exitCode == 0, run.err.constData());
        qInfo("peak resident memory of the program: %ld MB", run.peakKilobytes / 1024);
        if (kPeakIsTheProgramsOwn) {
            QVERIFY2(run.peakKilobytes < kPeakLimitKilobytes,
                     qPrintable(QStringLiteral("peak %1 MB").arg(run.peakKilobytes / 1024)));
        }
        // Nothing of the user's, nor of the program's, went; only the double's own folders may.
        for (const QString& path : before) {
            if (path.startsWith(ownCopies() + QLatin1Char('/'))) {
                continue;
            }
            // exists follows links and is false for one whose target is missing, so isSymLink
            // accepts a link that is itself still there.
            QVERIFY2(QFileInfo::exists(path) || QFileInfo(path).isSymLink(), qPrintable(path));
        }
        // Existence alone would miss a file that was overwritten or cut short.
        if (!namedBytes.isEmpty()) {
            QCOMPARE(contentOf(named), namedBytes);
        }

        LocalDbServices store;
        std::optional<History> scan;
        // The store holds the scans of earlier rows too, so this row's is picked by its name.
        for (const History& stored : await(store.getAllHistory())) {
            if (stored.scanName == kind) {
                scan = stored;
            }
        }
        const QString notScanned = QStringLiteral("not scanned: %1 (").arg(source(kind));
        if (!r.stored) {
            QVERIFY(!scan);
            const qsizetype at = run.err.indexOf(notScanned.toUtf8());
            QVERIFY2(at >= 0, run.err.constData());
            // Cut down to the one line about this image, so that a reason printed elsewhere cannot
            // satisfy the check.
            const QByteArray line = run.err.mid(at, run.err.indexOf('\n', at) - at);
            QVERIFY2(line.contains(r.reason), line.constData());
            QCOMPARE(run.out.split('\n').value(0), QByteArray("1 Not Scanned, 0 Scanned With No Conditions"));
            return;
        }
        QVERIFY2(scan && scan->id, run.err.constData());
        QVERIFY2(!run.err.contains(notScanned.toUtf8()), run.err.constData());
        const QList<Image> images = await(store.getImagesForHistory(*scan->id));
        QCOMPARE(images.size(), 1);
        const QList<QString> ownAfter = QDir(ownCopies()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        if (named.isEmpty()) {
            // The double's copy is the source image followed by a marker line, which proves that
            // the annotated copy was stored and not the source.
            QCOMPARE(images.first().scanImage, contentOf(source(kind)) + "\n#annotated-by-ai-double\n");
            // Its fresh folder is gone, and no other of the double's.
            QCOMPARE(ownAfter, ownBefore);
        } else {
            // The named file's bytes are stored, yet the file itself must stay where it was,
            // unlike the double's own copy.
            QCOMPARE(images.first().scanImage, namedBytes);
            QVERIFY(QFileInfo::exists(named));
        }
        if (kind == QLatin1String("many")) {
            // Every condition counted, the first 10,000 kept.
            QCOMPARE(images.first().conditionsCount, 200000);
            // The four conditions repeat in turn over 200,000 entries, so each occurs 50,000
            // times. The totals cover all of them, although only 10,000 detections are kept.
            QCOMPARE(scan->totalConditionsCount, 200000);
            QCOMPARE(scan->totalDiseased, 50000);
            QCOMPARE(scan->totalAbiotic, 50000);
            QCOMPARE(scan->totalPest, 50000);
            QVERIFY(images.first().isDiseased && images.first().isAbiotic && images.first().isPest);
            const QMap<qint64, QList<Detection>> detections = await(store.getDetectionsForHistory(*scan->id));
            QCOMPARE(detections.value(*images.first().id).size(), 10000);
            // Index 3 is the fourth condition of the first round, so the kept detections are in
            // the order of the answer.
            QCOMPARE(detections.value(*images.first().id).at(3).name, QStringLiteral("mite"));
        }
    }
};

QTEST_GUILESS_MAIN(TestScanHostileAnswers)
#include "tst_scan_hostile_answers.moc"
