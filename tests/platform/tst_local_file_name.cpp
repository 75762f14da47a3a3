/*
 * Checks that file names survive the trip between raw bytes and QString even when they are not
 * valid UTF-8, and that such names can be used to classify, open and list files. Each undecodable
 * byte is expected as one lone low surrogate, 0xDC00 plus the byte, which lets encode restore it
 * exactly. The first test runs a table through decode and encode; the second builds a real folder
 * with POSIX calls, since Qt's own file functions cannot reach those names.
 */
#include "platform/core/LocalFileName.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Makes a file by its raw bytes, as another program would, beside Qt's encoding.
bool writeRaw(const QByteArray& path, const QByteArray& bytes) {
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    // A short write and an error (-1) both differ from the size and count as failure. The result
    // is kept so that the descriptor is closed either way.
    const bool written = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    ::close(fd);
    return written;
}

} // namespace

class TestLocalFileName : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void namesComeBackAsTheirBytes_data() {
        QTest::addColumn<QByteArray>("native");
        QTest::addColumn<QString>("name");
        QTest::newRow("ASCII") << QByteArray("drone_01.jpg") << QStringLiteral("drone_01.jpg");
        QTest::newRow("UTF-8") << QByteArray("caf\xC3\xA9 \xE6\x9C\xA8.jpg")
                               << QString::fromUtf8("café 木.jpg");
        QTest::newRow("four-byte UTF-8") << QByteArray("\xF0\x9F\x8C\xB3.jpg") << QString::fromUtf8("🌳.jpg");
        // 0xE9 opens a three-byte sequence in UTF-8, but a dot follows, so it stands alone: 0xDC00
        // + 0xE9 = 0xDCE9.
        QTest::newRow("Latin-1 byte")
            << QByteArray("caf\xE9.jpg") << QStringLiteral("caf") + QChar(0xDCE9) + QStringLiteral(".jpg");
        QTest::newRow("cut UTF-8 sequence")
            << QByteArray("a\xC3.jpg") << QStringLiteral("a") + QChar(0xDCC3) + QStringLiteral(".jpg");
        // A lax decoder would read C0 AF as a slash and so turn one name into a path. Both bytes
        // are escaped separately instead.
        QTest::newRow("overlong slash")
            << QByteArray("a\xC0\xAF") << QStringLiteral("a") + QChar(0xDCC0) + QChar(0xDCAF);
        // These three bytes would spell the surrogate U+D800, which UTF-8 forbids, so each is
        // escaped by itself.
        QTest::newRow("encoded surrogate")
            << QByteArray("\xED\xA0\x80") << QString(QChar(0xDCED)) + QChar(0xDCA0) + QChar(0xDC80);
        // The valid é becomes 0xE9 while the stray byte becomes 0xDCFF, so one bad byte does not
        // change how its neighbours are read.
        QTest::newRow("valid and stray bytes mixed")
            << QByteArray("\xC3\xA9\xFF\xC3\xA9") << QString(QChar(0xE9)) + QChar(0xDCFF) + QChar(0xE9);
    }

    void namesComeBackAsTheirBytes() {
        QFETCH(QByteArray, native);
        QFETCH(QString, name);
        QCOMPARE(LocalFileName::decode(native), name);
        QCOMPARE(LocalFileName::encode(name), native);
    }

    // A file whose name is not UTF-8 is opened, told apart from a folder, and listed by its own name.
    void filesWithAnyNameAreFoundAndOpened() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QByteArray folder = QFile::encodeName(dir.path());
        // QTemporaryDir cannot see names that are not UTF-8, so cannot remove them.
        const auto removeAll = qScopeGuard([folder] { std::filesystem::remove_all(folder.toStdString()); });
        const QByteArray raw = folder + "/caf\xE9.jpg";
        QVERIFY(writeRaw(raw, "picture"));
        QVERIFY(writeRaw(folder + "/b.jpg", "other"));
        QVERIFY(::mkdir(QByteArray(folder + "/sub\xE9").constData(), 0700) == 0);
        // An ordinary blocking open of a pipe for reading waits for a writer, and none exists
        // here, so openRegularFile has to refuse it without getting stuck.
        QVERIFY(::mkfifo(QByteArray(folder + "/pipe").constData(), 0600) == 0);

        const QString name = LocalFileName::decode(raw);
        QVERIFY(!QFile::exists(name)); // Qt's own encoding cannot find it
        QCOMPARE(LocalFileName::kindOf(name), LocalFileName::Kind::File);
        QCOMPARE(LocalFileName::kindOf(LocalFileName::decode(folder + "/sub\xE9")),
                 LocalFileName::Kind::Folder);
        QCOMPARE(LocalFileName::kindOf(dir.filePath(QStringLiteral("gone.jpg"))),
                 LocalFileName::Kind::Missing);
        QCOMPARE(LocalFileName::kindOf(dir.filePath(QStringLiteral("pipe"))), LocalFileName::Kind::Other);

        QFile file;
        QString problem;
        QVERIFY2(LocalFileName::openRegularFile(file, name, &problem), qPrintable(problem));
        QCOMPARE(file.readAll(), QByteArray("picture"));
        for (const QString& refused :
             {dir.filePath(QStringLiteral("pipe")), dir.path(), dir.filePath(QStringLiteral("gone.jpg"))}) {
            QFile other;
            QVERIFY2(!LocalFileName::openRegularFile(other, refused, &problem), qPrintable(refused));
            QVERIFY(!problem.isEmpty());
        }

        const std::optional<QStringList> files = LocalFileName::filesIn(dir.path());
        QVERIFY(files);
        // The subfolder and the pipe must be left out, and b.jpg comes before the caf name. The
        // extra parentheses keep the commas inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(*files, (QStringList{dir.filePath(QStringLiteral("b.jpg")), name}));
    }
};

QTEST_GUILESS_MAIN(TestLocalFileName)
#include "tst_local_file_name.moc"
