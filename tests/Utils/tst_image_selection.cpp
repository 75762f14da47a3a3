/*
 * Checks which paths count as images and what a drop of files or a folder selects.
 * selectionFromDrop has three outcomes that the tests keep apart: a list of images, an empty list
 * when there are none, and nullopt when the selection should stay as it was. The last dropped item
 * decides whether the drop is read as files or as a folder, so the folder tests build real folders
 * in a temporary directory.
 */
#include "Utils/image_selection.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

void touch(const QString& path) {
    // Opening for writing creates the empty file. QVERIFY2 records a failure but returns from this
    // helper only, so the calling test runs on.
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
}

} // namespace

class TestImageSelection : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void acceptsImageExtensionsInAnyCase_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("jpg") << "/d/a.jpg" << true;
        QTest::newRow("JPG") << "/d/a.JPG" << true;
        QTest::newRow("jpeg mixed case") << "/d/a.JpEg" << true;
        QTest::newRow("png") << "/d/a.png" << true;
        QTest::newRow("gif") << "/d/a.GIF" << true;
        QTest::newRow("bmp") << "/d/a.bmp" << true;
        QTest::newRow("text") << "/d/a.txt" << false;
        QTest::newRow("tiff") << "/d/a.tiff" << false;
        // What follows the last dot decides, so the inner ".jpg" does not count.
        QTest::newRow("extension inside the name") << "/d/a.jpg.txt" << false;
        QTest::newRow("no extension") << "/d/jpg" << false;
    }
    void acceptsImageExtensionsInAnyCase() {
        QFETCH(QString, path);
        QFETCH(bool, accepted);
        QCOMPARE(isAcceptedImagePath(path), accepted);
    }

    void aDropOfFilesKeepsTheImagesInDropOrder() {
        // The files need not exist: a drop whose last item has a "." is taken by its paths.
        const QStringList dropped{u"/m/c.JPG"_s, u"/m/notes.txt"_s, u"/m/a.JPG"_s, u"/m/b.JPG"_s};
        QCOMPARE(selectionFromDrop(dropped), QStringList({u"/m/c.JPG"_s, u"/m/a.JPG"_s, u"/m/b.JPG"_s}));
        // Files without an image among them give an empty list, not nullopt.
        QCOMPARE(selectionFromDrop({u"/m/notes.txt"_s}), QStringList());
    }

    void aFolderGivesTheImagesDirectlyInsideIt() {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("orchard"));
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/nested")));
        touch(folder + QStringLiteral("/one.jpg"));
        touch(folder + QStringLiteral("/two.jpg"));
        // Neither this file nor the images in the nested folder may be selected.
        touch(folder + QStringLiteral("/readme"));
        touch(folder + QStringLiteral("/nested/three.jpg"));
        touch(folder + QStringLiteral("/nested/four.jpg"));

        // Earlier dropped items are ignored when the last one is a folder.
        const auto selection = selectionFromDrop({dir.filePath(QStringLiteral("x.jpg")), folder});
        QVERIFY(selection.has_value());
        QStringList sorted = *selection;
        // Sorted because the order in which a folder is listed is not part of this check.
        sorted.sort();
        QCOMPARE(sorted,
                 QStringList({folder + QStringLiteral("/one.jpg"), folder + QStringLiteral("/two.jpg")}));
    }

    void aFolderWithADotInItsPathIsTakenAsFiles() {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("j.doe"));
        QVERIFY(QDir().mkpath(folder));
        touch(folder + QStringLiteral("/one.jpg"));
        // The dot makes the path count as a file, and it has no image extension, so one.jpg inside
        // is not found and the list is empty.
        QCOMPARE(selectionFromDrop({folder}), QStringList());
    }

    void anEmptyFolderSelectsNothing() {
        QTemporaryDir dir;
        QCOMPARE(selectionFromDrop({dir.path()}), QStringList());
    }

    void aFolderThatCannotBeListedChangesNothing() {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("noextension"));
        touch(file);
        // A path without a dot is tried as a folder; this one is a file, so it can't be listed and
        // the result is nullopt.
        QCOMPARE(selectionFromDrop({file}), std::nullopt);
        QCOMPARE(selectionFromDrop({dir.filePath(QStringLiteral("missing"))}), std::nullopt);
        QCOMPARE(selectionFromDrop({}), std::nullopt);
    }

    void aFolderWithoutReadPermissionChangesNothing() {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("locked"));
        QVERIFY(QDir().mkpath(folder));
        touch(folder + QStringLiteral("/one.jpg"));
        // Without the read right the folder exists but can't be listed.
        QVERIFY(QFile::setPermissions(folder, QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        // Some accounts, such as root, can read the folder regardless of its permissions; the case
        // can't be set up then and is skipped.
        if (QDir(folder).isReadable()) {
            QFile::setPermissions(folder,
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            QSKIP("Running with rights that read any folder");
        }
        const auto selection = selectionFromDrop({folder});
        // The rights come back before the comparison, because a failing QCOMPARE returns at once
        // and would leave a folder that QTemporaryDir can't clear away.
        QFile::setPermissions(folder,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QCOMPARE(selection, std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestImageSelection)
#include "tst_image_selection.moc"
