// A second device for the synchronisation tests: the store of VERDALIS_DATA_DIR, the cloud peers of the
// environment (as the program reads them). One command a run, its answer as JSON on standard output:
//   sync_device sign-in EMAIL PASSWORD TOKEN   stores the signed-in user
//   sync_device add-scan NAME COUNT SEED       a scan with COUNT images (DeviceStore.h); {"id": n}
//   sync_device add-scan-with-findings NAME COUNT SEED CLASSES
//                                              the same with dates and detections, its service
//                                              checking the comma-separated CLASSES; {"id": n}
//   sync_device rename ID NAME                 renames the stored scan as the editor does
//   sync_device sync                           signs in again as the stored user, synchronises;
//                                              {"results": [upload, download]}
//   sync_device dump                           the store (DeviceStore.h)

#include "peers/sync_device/DeviceStore.h"
#include "services/CloudServices.h"
#include "services/FirebaseAuthClient.h"
#include "services/FirestoreClient.h"
#include "services/InMemoryTokenStore.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QTimer>
#include <cstdio>

namespace {

void print(const QJsonObject& answer) {
    std::fputs(QJsonDocument(answer).toJson(QJsonDocument::Compact).constData(), stdout);
    std::fputs("\n", stdout);
}

QCoro::Task<int> runCommand(QStringList arguments) {
    const QString command = arguments.value(1);
    LocalDbServices store;
    if (command == QStringLiteral("sign-in") && arguments.size() == 5) {
        QCoro::Task<void> clearing = store.deleteUsers();
        co_await clearing;
        QCoro::Task<void> saving = store.saveUser(User{std::nullopt, QStringLiteral("Device user"),
                                                       arguments.at(2), arguments.at(3), arguments.at(4)});
        co_await saving;
        print({});
        co_return 0;
    }
    if (command == QStringLiteral("add-scan") && arguments.size() == 5) {
        QCoro::Task<History> adding =
            device_store::addScan(arguments.at(2), arguments.at(3).toInt(), arguments.at(4).toInt());
        const History scan = co_await adding;
        print({{QStringLiteral("id"), *scan.id}});
        co_return 0;
    }
    if (command == QStringLiteral("add-scan-with-findings") && arguments.size() == 6) {
        QCoro::Task<History> adding = device_store::addScanWithFindings(
            arguments.at(2), arguments.at(3).toInt(), arguments.at(4).toInt(),
            CheckedClasses::fromNames(arguments.at(5).split(QLatin1Char(','))));
        const History scan = co_await adding;
        print({{QStringLiteral("id"), *scan.id}});
        co_return 0;
    }
    if (command == QStringLiteral("rename") && arguments.size() == 4) {
        QCoro::Task<QList<History>> reading = store.getAllHistory();
        for (History scan : co_await reading) {
            if (scan.id == arguments.at(2).toLongLong()) {
                scan.scanName = arguments.at(3);
                QCoro::Task<void> updating = store.updateHistory(scan);
                co_await updating;
                print({});
                co_return 0;
            }
        }
        std::fputs("no such scan\n", stderr);
        co_return 1;
    }
    if (command == QStringLiteral("sync") && arguments.size() == 2) {
        const FirebaseSettings settings = FirebaseSettings::load();
        FirebaseAuthClient::initialize(settings, std::make_shared<InMemoryTokenStore>());
        FirestoreClient::initialize(settings, FirebaseAuthClient::instance());
        QCoro::Task<QList<User>> reading = store.getUsers();
        const QList<User> users = co_await reading;
        if (users.isEmpty()) {
            std::fputs("no stored user\n", stderr);
            co_return 1;
        }
        QCoro::Task<AuthAccount> signingIn =
            FirebaseAuthClient::instance()->signInWithPassword(users.first().email, users.first().password);
        co_await signingIn;
        QCoro::Task<QList<SyncResult>> syncing = CloudServices::syncData();
        const QList<SyncResult> results = co_await syncing;
        QJsonArray answer;
        for (const SyncResult& result : results) {
            answer.append(QJsonObject::fromVariantMap(result.toMap()));
        }
        print({{QStringLiteral("results"), answer}});
        co_return 0;
    }
    if (command == QStringLiteral("dump") && arguments.size() == 2) {
        QCoro::Task<QJsonObject> dumping = device_store::dump();
        print(co_await dumping);
        co_return 0;
    }
    std::fputs("usage: sync_device sign-in EMAIL PASSWORD TOKEN | add-scan NAME COUNT SEED | "
               "add-scan-with-findings NAME COUNT SEED CLASSES | rename ID NAME | sync | dump\n",
               stderr);
    co_return 2;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    int exitCode = 1;
    auto run = [&]() -> QCoro::Task<> {
        try {
            QCoro::Task<int> running = runCommand(application.arguments());
            exitCode = co_await running;
        } catch (const std::exception& error) {
            std::fprintf(stderr, "sync_device failed: %s\n", error.what());
        }
        QCoreApplication::exit(exitCode);
    };
    QTimer::singleShot(0, &application, [&] { run(); });
    application.exec();
    return exitCode;
}
