/*
 * Checks how the build manifest is parsed, located, read and kept, and how the version is cut out
 * of it. getVersion is asynchronous, so two helpers run the event loop until it ends and hand back
 * either the version or the failure text. AppConfig holds the manifest path and the manifest it
 * has read across calls, so the tests that ask for a version set the path first.
 */
#include "Utils/AppError.h"
#include "Utils/config.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <qcoro/qcorotask.h>

namespace {
// Waits up to 10 seconds; on expiry the returned marker makes the caller's comparison fail instead
// of hanging the test.
QString waitForVersion() {
    QString version;
    bool done = false;
    QCoro::connect(AppConfig::getVersion(), qApp, [&](const QString& value) {
        version = value;
        done = true;
    });
    if (!QTest::qWaitFor([&] { return done; }, 10000)) {
        return QStringLiteral("<timeout>");
    }
    return version;
}

// Awaits getVersion and reports its failure as text.
QString failureOfGetVersion() {
    QString failure;
    bool done = false;
    // The closure is a named local because the coroutine reaches its captures through it after
    // suspending. The Task returned by run() is dropped, so done is what tells that it has ended.
    auto run = [&]() -> QCoro::Task<> {
        try {
            QCoro::Task<QString> version = AppConfig::getVersion();
            co_await version;
            failure = QStringLiteral("<no failure>");
        } catch (const AppError& error) {
            failure = error.message();
        }
        done = true;
    };
    run();
    if (!QTest::qWaitFor([&] { return done; }, 10000)) {
        return QStringLiteral("<timeout>");
    }
    return failure;
}

// Replaces the earlier content, and the file is closed on return, so the next read sees the full
// text. A failed QVERIFY leaves only this helper, not the calling test.
void write(const QString& path, const QByteArray& text) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}
} // namespace

class TestConfig : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void versionIsThePartBeforeThePlus_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("version");
        QTest::newRow("build number") << QStringLiteral("1.2.3+45") << QStringLiteral("1.2.3");
        QTest::newRow("no build number") << QStringLiteral("2.0.0") << QStringLiteral("2.0.0");
        // The cut is at the first plus, not the last.
        QTest::newRow("two plus signs") << QStringLiteral("1.0.0+7+x") << QStringLiteral("1.0.0");
    }
    void versionIsThePartBeforeThePlus() {
        QFETCH(QString, value);
        QFETCH(QString, version);
        QCOMPARE(AppConfig::versionFromManifestValue(value), version);
    }

    void manifestIsParsedIntoAMap() {
        const QVariantMap map = AppConfig::parseManifest(
            "name: x\nversion: 1.0.0+3\nenv:\n  sdk: '>=3.0'\nassets:\n  - a\n  - b\n");
        QCOMPARE(map.value(QStringLiteral("version")).toString(), QStringLiteral("1.0.0+3"));
        QCOMPARE(map.value(QStringLiteral("env")).toMap().value(QStringLiteral("sdk")).toString(),
                 QStringLiteral(">=3.0"));
        QCOMPARE(map.value(QStringLiteral("assets")).toList().size(), 2);
        QVERIFY_THROWS_EXCEPTION(AppError, AppConfig::parseManifest("version: [unclosed"));
        // Valid YAML, but the top level must be a map.
        QVERIFY_THROWS_EXCEPTION(AppError, AppConfig::parseManifest("- just\n- a list\n"));
    }

    void packagedManifestNamesTheProgramVersion() {
        AppConfig::setManifestPath(QString());
        QVERIFY(QFile::exists(AppConfig::manifestPath()));
        QCOMPARE(waitForVersion(), QStringLiteral(VERDALIS_VERSION));
    }

    void failedReadIsNotKept() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("manifest.yaml"));
        AppConfig::setManifestPath(path);
        // The file does not exist yet. This failure must not be kept, or the next call would not
        // see the file written below.
        QVERIFY(failureOfGetVersion().contains(QStringLiteral("Cannot read the build manifest")));
        write(path, "name: x\n");
        QCOMPARE(failureOfGetVersion(), QStringLiteral("The build manifest has no version"));
        write(path, "version: 3.1.4+15\n");
        // A manifest without a version was read successfully, so it is kept for the process.
        QCOMPARE(failureOfGetVersion(), QStringLiteral("The build manifest has no version"));
        // Setting the path, even to the same value, drops the kept manifest, so 3.1.4 is read now.
        // The later write of 9.0.0 goes unseen because the path is not set again.
        AppConfig::setManifestPath(path);
        QCOMPARE(waitForVersion(), QStringLiteral("3.1.4"));
        write(path, "version: 9.0.0\n");
        QCOMPARE(waitForVersion(), QStringLiteral("3.1.4"));
    }

    void assetsAreFoundBesideTheBuildTree() {
        QVERIFY(QFile::exists(AppConfig::assetPath(QStringLiteral("assets/cashew.png"))));
        QVERIFY(QFile::exists(AppConfig::assetPath(QStringLiteral("assets/about.json"))));
    }
};

// Provides the QCoreApplication that the wait helpers need, without a GUI.
QTEST_GUILESS_MAIN(TestConfig)
#include "tst_config.moc"
