/*
 * Seals bytes with DataProtection and opens them again, then checks the key file behind the two
 * calls and the errors that bad input brings. Each test starts with its own key directory, named
 * by VERDALIS_KEY_DIR, so a key made in one test is not there in the next. Failures come as
 * AppError; failureKind turns one into a value that a test can compare.
 */
#include "Utils/AppError.h"
#include "platform/core/DataProtection.h"
#include "support/Await.h"
#include "support/StoreFiles.h"

#include <QFileInfo>
#include <QTest>

namespace {

// State stands for "nothing was thrown", so bytes that open against expectation fail a comparison
// with Protection.
AppError::Kind failureKind(const QByteArray& bytes) {
    try {
        DataProtection::unprotect(bytes);
    } catch (const AppError& error) {
        return error.kind();
    }
    return AppError::Kind::State;
}

class TestDataProtection : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_keyDir;

private Q_SLOTS:
    // Qt Test calls this before each test function and each data row.
    void init() {
        m_keyDir = support::freshDirectory();
        qputenv("VERDALIS_KEY_DIR", m_keyDir->path().toUtf8());
    }

    void roundTrip_data() {
        QTest::addColumn<QByteArray>("plain");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("text") << QStringLiteral("p\u00e4ss w0rd!").toUtf8();
        QTest::newRow("long") << QByteArray(4096, '\x01');
    }
    void roundTrip() {
        QFETCH(QByteArray, plain);
        const QByteArray once = DataProtection::protect(plain);
        const QByteArray twice = DataProtection::protect(plain);
        QVERIFY(once != twice); // a fresh nonce each time
        if (!plain.isEmpty()) {
            QVERIFY(!once.contains(plain));
        }
        QCOMPARE(DataProtection::unprotect(once), plain);
        QCOMPARE(DataProtection::unprotect(twice), plain);
    }

    void keyFileIsPrivateAndStable() {
        DataProtection::protect("x");
        QFileInfo key(DataProtection::keyFilePath());
        QVERIFY(key.exists());
        QCOMPARE(key.size(), 32);
        // Masks out read and write for the owner and the current user; a bit left over, such as
        // group read or owner execute, fails the test.
        QCOMPARE(key.permissions() &
                     ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
                 QFileDevice::Permissions());
        QFile file(key.filePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray first = file.readAll();
        DataProtection::protect("y");
        // The first readAll left the position at the end, where a second read would return
        // nothing.
        file.seek(0);
        QCOMPARE(file.readAll(), first);
    }

    void alteredOrForeignBytesFail() {
        const QByteArray sealed = DataProtection::protect("secret");
        QByteArray flipped = sealed;
        // Flips one bit and keeps the length, so only the content can give the change away.
        flipped[flipped.size() - 1] = char(flipped[flipped.size() - 1] ^ 1);
        QCOMPARE(failureKind(flipped), AppError::Kind::Protection);
        QCOMPARE(failureKind(sealed.left(10)), AppError::Kind::Protection);

        const auto otherUser = support::freshDirectory();
        // The sealed bytes are whole here; only the key differs, because the new directory holds
        // none of the first one's files.
        qputenv("VERDALIS_KEY_DIR", otherUser->path().toUtf8());
        QCOMPARE(failureKind(sealed), AppError::Kind::Protection);
    }

    void damagedKeyFileIsAClearError() {
        QDir().mkpath(m_keyDir->path());
        // Written before the first protect call, so five bytes stand where a 32-byte key belongs.
        QFile key(DataProtection::keyFilePath());
        QVERIFY(key.open(QIODevice::WriteOnly));
        key.write("short");
        // Closing flushes the bytes to disk before protect reads them.
        key.close();
        try {
            DataProtection::protect("x");
            QFAIL("a damaged key was used");
        } catch (const AppError& error) {
            QVERIFY(error.message().contains(QStringLiteral("damaged")));
        }
    }
};

} // namespace

QTEST_GUILESS_MAIN(TestDataProtection)
#include "tst_data_protection.moc"
