// Sign-in, registration, sign-out and the cloud documents against the real emulators.

#include "Utils/AppError.h"
#include "Utils/images.h"
#include "entities/History.h"
#include "entities/Image.h"
#include "peers/CloudEmulators.h"
#include "services/AccountFlows.h"
#include "services/FirebaseAuthClient.h"
#include "services/FirebaseAuthError.h"
#include "services/FirebaseServices.h"
#include "services/FirestoreClient.h"
#include "services/FirestoreServices.h"
#include "services/LocalDbServices.h"
#include "services/SignInFailure.h"
#include "support/Await.h"
#include "support/Guarded.h"
#include "support/RecordBuilders.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QLoggingCategory>
#include <QMutex>
#include <QTest>

using support::await;

namespace {

const QString apiKey = QStringLiteral("AIzaTestOnlyKey-0123456789abcdefghijkl");
// The password of the accounts made here, and one of the secrets searched for later.
const QString password = QStringLiteral("orchard-secret-7431");

// Guards g_output: Qt may call a message handler from several threads at once.
QMutex g_outputMutex;
QString g_output;
// The handler that was in place before recordOutput, kept so that messages still get through and
// cleanupTestCase can put it back.
QtMessageHandler g_previousHandler = nullptr;

// Keeps a copy of the message and passes it on. The inner block releases the lock first, because
// the mutex is not recursive: a message logged by the previous handler would otherwise come back
// here and deadlock.
void recordOutput(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    {
        QMutexLocker lock(&g_outputMutex);
        g_output += message + QLatin1Char('\n');
    }
    g_previousHandler(type, context, message);
}

// Valid only after initTestCase has called FirebaseAuthClient::initialize, as the instance is
// dereferenced unchecked.
FirebaseAuthClient& auth() {
    return *FirebaseAuthClient::instance();
}

// The picture is plain text, not a real JPEG, so a test that uses it must not need it decoded.
ScanImageItem scanImage(qint64 historyId) {
    return support::scanImageItem(historyId, QByteArrayLiteral("jpeg bytes"), support::cloudImageFields());
}

// Signs a fresh account in, for the document tests; returns its address.
QString signedInAccount(const QString& email = QStringLiteral("documents@example.com")) {
    // signUp leaves the client signed in, which gives the document requests that follow their
    // token. init signs out again before the next test.
    await(auth().signUp(email, password));
    return email;
}

} // namespace

class CloudAccountsTest : public QObject {
    Q_OBJECT

    cloud_peers::AuthEmulator m_auth;
    cloud_peers::FirestoreEmulator m_firestore;
    // ID and refresh tokens that were really in use, gathered across tests by rememberTokens. init
    // must not clear them.
    QStringList m_secretsSeen;

    // What has ended of the peers, for the failure of a test that needed them.
    QString peersReport() {
        return support::joinedReports({m_auth.endedReport(QStringLiteral("Auth emulator")),
                                       m_firestore.endedReport(QStringLiteral("Firestore emulator"))});
    }

    // The report is passed as a function, so it can be made after the body has run, when an
    // emulator may have ended in the meantime. QVERIFY and QCOMPARE inside a body return from the
    // lambda and not from the test slot, so nothing that depends on them should follow the guarded
    // call.
    void guarded(const std::function<void()>& body) {
        support::guarded(body, [this] { return peersReport(); });
    }

    // Must be called while the account is still signed in; with no tokens in the store it adds
    // nothing.
    void rememberTokens() {
        if (const std::optional<AuthTokens> tokens = auth().tokenStore().tokens()) {
            m_secretsSeen << tokens->idToken << tokens->refreshToken;
        }
    }

private Q_SLOTS:
    // The order is fixed: the emulators start first because their hosts go into the environment,
    // the environment is set before the settings are loaded, and the authentication client is
    // initialized before the Firestore client, which is given its instance. If a check here fails,
    // Qt Test runs none of the tests.
    void initTestCase() {
        QVERIFY2(m_auth.start(), qPrintable(m_auth.failure()));
        QVERIFY2(m_firestore.start(), qPrintable(m_firestore.failure()));
        qputenv("FIREBASE_AUTH_EMULATOR_HOST", m_auth.host().toUtf8());
        qputenv("FIRESTORE_EMULATOR_HOST", m_firestore.host().toUtf8());
        qputenv("VERDALIS_FIREBASE_API_KEY", apiKey.toUtf8());
        qputenv("VERDALIS_FIREBASE_PROJECT_ID", cloud_peers::projectId.toUtf8());
        const FirebaseSettings settings = FirebaseSettings::load();
        // Shows that the key from the environment is the one in effect; otherwise the later search
        // for it would look for a key the program does not use.
        QCOMPARE(settings.effectiveApiKey(), apiKey);
        // The tokens are held in memory, so a run starts without any left by an earlier one.
        FirebaseAuthClient::initialize(settings, std::make_shared<InMemoryTokenStore>());
        FirestoreClient::initialize(settings, FirebaseAuthClient::instance());
        // Everything the program could print, every category on.
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=true\nqt.*=false"));
        // From here on messages are recorded as well as printed; anything logged earlier is not
        // part of the later search.
        g_previousHandler = qInstallMessageHandler(recordOutput);
    }

    void init() {
        // This test runs after the authentication emulator was stopped, so the check below would
        // fail it for no reason of its own. The QByteArray makes == compare the text and not the
        // pointers.
        if (QByteArray(QTest::currentTestFunction()) == "authErrorCodesAreRead") {
            return;
        }
        const QString ended = peersReport();
        // A failure in init keeps the test itself from running, so a peer that has ended is
        // reported as such and not as a puzzling failure further on.
        QVERIFY2(ended.isEmpty(), qPrintable(ended));
        guarded([&] {
            m_auth.reset();
            m_firestore.reset();
            // The tokens and the local database belong to this program, so resetting the emulators
            // does not touch them; both have to be cleared here.
            auth().signOut();
            await(account_flows::forgetLocalAccount());
        });
    }

    void registrationThenSignInStoresOneUser() {
        guarded([&] {
            await(account_flows::registerAccount(QStringLiteral("Ama Mensah"),
                                                 QStringLiteral("ama@example.com"), password));
            // Registration leaves nobody signed in.
            QVERIFY(!auth().isSignedIn());
            // Nor does registration write a user to the local database; that is left to the
            // sign-in.
            QVERIFY(await(LocalDbServices().getUsers()).isEmpty());

            const User user =
                await(account_flows::signInAndRemember(QStringLiteral("ama@example.com"), password));
            // Gives the search for secrets a real pair of tokens. It has to happen here, before
            // the next init signs out.
            rememberTokens();
            const QList<FirestoreDocument> documents =
                await(FirestoreServices().getUserByEmail(QStringLiteral("ama@example.com")));
            QCOMPARE(documents.size(), 1);
            const QList<User> stored = await(LocalDbServices().getUsers());
            QCOMPARE(stored.size(), 1);
            QCOMPARE(stored.first().name, QStringLiteral("Ama Mensah"));
            QCOMPARE(stored.first().email, QStringLiteral("ama@example.com"));
            // The token of a User is the id of its Firestore document, not one of the
            // authentication tokens.
            QCOMPARE(stored.first().token, documents.first().id());
            // The password reads back as it was typed, yet the search for secrets demands that its
            // plain text stands in no file. A change to how it is stored has to keep both.
            QCOMPARE(stored.first().password, password);
            QCOMPARE(user.token, stored.first().token);
        });
    }

    void signInFailuresStoreNothing_data() {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("typedPassword");
        // When false, the account exists for the authentication service but has no document in
        // Firestore.
        QTest::addColumn<bool>("withUserDocument");
        QTest::addColumn<QString>("cause");
        QTest::newRow("wrong password")
            << QStringLiteral("kofi@example.com") << QStringLiteral("not-the-password") << true
            << QStringLiteral("Wrong e-mail or password");
        QTest::newRow("unknown address") << QStringLiteral("nobody@example.com") << password << true
                                         << QStringLiteral("No account with this e-mail");
        // The password is right here, so authentication passes and the sign-in fails at the lookup
        // of the user document. The user is told the same as for an unknown address.
        QTest::newRow("account without a user document")
            << QStringLiteral("kofi@example.com") << password << false
            << QStringLiteral("No account with this e-mail");
    }

    void signInFailuresStoreNothing() {
        QFETCH(QString, email);
        QFETCH(QString, typedPassword);
        QFETCH(bool, withUserDocument);
        QFETCH(QString, cause);
        guarded([&] {
            // registerAccount makes the account and its document, while signUp makes the account
            // alone. signUp also leaves the client signed in, hence the signOut that the other
            // branch does without.
            if (withUserDocument) {
                await(account_flows::registerAccount(QStringLiteral("Kofi"),
                                                     QStringLiteral("kofi@example.com"), password));
            } else {
                await(auth().signUp(QStringLiteral("kofi@example.com"), password));
                auth().signOut();
            }
            // Stays empty if the sign-in throws nothing, which the check after the try block turns
            // into a failure before the value is read.
            std::optional<SignInFailure::Cause> failed;
            try {
                await(account_flows::signInAndRemember(email, typedPassword));
            } catch (const SignInFailure& failure) {
                failed = failure.cause();
            }
            QVERIFY(failed.has_value());
            QCOMPARE(SignInFailure::causeLine(*failed), cause);
            // Also covers the row where authentication passed: the user may be stored only once
            // the document has been found.
            QVERIFY(await(LocalDbServices().getUsers()).isEmpty());
        });
    }

    void registeringATakenAddressFails() {
        guarded([&] {
            await(account_flows::registerAccount(QStringLiteral("Esi"), QStringLiteral("esi@example.com"),
                                                 password));
            QVERIFY_THROWS_EXCEPTION(
                AppError, await(account_flows::registerAccount(QStringLiteral("Esi again"),
                                                               QStringLiteral("esi@example.com"),
                                                               QStringLiteral("another-password"))));
            // The failure comes back as the service's text, not as an exception.
            const FirebaseServices::Result result =
                await(FirebaseServices().signUp(QStringLiteral("esi@example.com"), password));
            // Must come before std::get, which throws if the result holds an account instead of a
            // text.
            QVERIFY(!FirebaseServices::isAccount(result));
            QCOMPARE(std::get<QString>(result), QStringLiteral("EMAIL_EXISTS"));
        });
    }

    // Two documents with one address can exist, since addUser does not refuse the second. The
    // sign-in must then settle on one of them, for the name and the token alike.
    void firstOfTwoUserDocumentsSuppliesNameAndToken() {
        guarded([&] {
            await(account_flows::registerAccount(QStringLiteral("First"), QStringLiteral("twin@example.com"),
                                                 password));
            // Registration has left nobody signed in, and writing a document needs a token.
            await(auth().signInWithPassword(QStringLiteral("twin@example.com"), password));
            await(FirestoreServices().addUser(
                QVariantMap{{QStringLiteral("email"), QStringLiteral("twin@example.com")},
                            {QStringLiteral("name"), QStringLiteral("Second")}}));
            const QList<FirestoreDocument> documents =
                await(FirestoreServices().getUserByEmail(QStringLiteral("twin@example.com")));
            QCOMPARE(documents.size(), 2);
            auth().signOut();

            const User user =
                await(account_flows::signInAndRemember(QStringLiteral("twin@example.com"), password));
            // The expected values come from the first document of the query and not from the
            // literal "First", because the order of two equal matches is decided by the query and
            // not by which was written earlier.
            QCOMPARE(user.token, documents.first().id());
            QCOMPARE(user.name, documents.first().fields.value(QStringLiteral("name")).toString());
            // Two documents in the cloud still give one local user.
            QCOMPARE(await(LocalDbServices().getUsers()).size(), 1);
        });
    }

    // Works on the local database alone: nobody is signed in, and forgetLocalAccount has to clear
    // it all the same.
    void signOutLeavesNoUserScanOrImage() {
        guarded([&] {
            LocalDbServices store;
            await(store.saveUser(User{std::nullopt, QStringLiteral("Yaw"), QStringLiteral("yaw@example.com"),
                                      password, QStringLiteral("doc-id")}));
            // The scan is saved before its image because the database assigns the id that the
            // image refers to.
            const History saved = await(store.saveScan(History(QStringLiteral("North block"), 1, 1, 0, 0)));
            await(store.saveScanImages(scanImage(*saved.id)));
            await(account_flows::forgetLocalAccount());
            QVERIFY(await(store.getUsers()).isEmpty());
            QVERIFY(await(store.getAllHistory()).isEmpty());
            // Asks with the id of the deleted scan, so an image left behind without its scan would
            // be found.
            QVERIFY(await(store.getImagesForHistory(*saved.id)).isEmpty());
        });
    }

    void anExpiredIdTokenIsRefreshedBeforeUse() {
        guarded([&] {
            signedInAccount();
            // A copy is changed and put back. Its refresh token stays the real one, without which
            // the refresh could not succeed.
            AuthTokens tokens = *auth().tokenStore().tokens();
            // An ID token the store would refuse, marked as expired: only a refresh makes the request pass.
            tokens.idToken = QStringLiteral("not-a-token");
            // Ten seconds in the past, so the token counts as expired by the time of the request.
            tokens.expiresAt = QDateTime::currentDateTimeUtc().addSecs(-10);
            auth().tokenStore().setTokens(tokens);
            await(FirestoreServices().addHistory(QStringLiteral("someone"),
                                                 History(QStringLiteral("scan"), 0, 0, 0, 0).toJson()));
            const AuthTokens refreshed = *auth().tokenStore().tokens();
            QVERIFY(refreshed.idToken != QStringLiteral("not-a-token"));
            // The new expiry must be stored along with the new token. It was 10 seconds past and
            // has to be more than 600 seconds ahead, or the next request would soon refresh again.
            QVERIFY(refreshed.expiresAt > QDateTime::currentDateTimeUtc().addSecs(600));
            // One scan means that the write went through once under the refreshed token.
            QCOMPARE(await(FirestoreServices().getAllHistory(QStringLiteral("someone"))).size(), 1);
            rememberTokens();
        });
    }

    // init has signed out, so there is no token. The client's own request must end in an AppError;
    // the raw POST goes around the client and must get 403 from the emulator. That second check
    // proves that the rules are in force, so the other document tests cannot pass without a token.
    void documentRequestsNeedATokenAndAreRefusedWithoutAValidOne() {
        guarded([&] {
            QVERIFY_THROWS_EXCEPTION(
                AppError, await(FirestoreServices().getUserByEmail(QStringLiteral("a@example.com"))));
            // The rules let only a signed-in caller in.
            QCOMPARE(cloud_peers::call("POST",
                                       QUrl(m_firestore.baseUrl() + QStringLiteral("/v1/projects/") +
                                            cloud_peers::projectId +
                                            QStringLiteral("/databases/(default)/documents/users")),
                                       QByteArrayLiteral("{\"fields\": {}}")),
                     403);
        });
    }

    void everyValueTypeSurvivesARealDocument() {
        guarded([&] {
            signedInAccount();
            // Whole numbers are written as qint64 because that is the type they come back with,
            // and the types are compared below. The large value is 2^53 + 1, the first whole
            // number that a double cannot hold: on a way through double it would turn into
            // 9007199254740992.
            const QVariantMap map{
                {QStringLiteral("integer"), qint64(42)},
                {QStringLiteral("large"), qint64(9007199254740993)},
                {QStringLiteral("negative"), qint64(-7)},
                {QStringLiteral("real"), 0.25},
                {QStringLiteral("wholeReal"), 2.0},
                {QStringLiteral("flag"), true},
                {QStringLiteral("text"), QStringLiteral("Cashew – north")},
                {QStringLiteral("nothing"), QVariant::fromValue(nullptr)},
                {QStringLiteral("nested"), QVariantMap{{QStringLiteral("inner"), qint64(1)}}},
                {QStringLiteral("list"), QVariantList{qint64(1), QStringLiteral("two"), 3.5}},
            };
            await(FirestoreClient::instance()->createDocument({QStringLiteral("values")}, map));
            const QList<FirestoreDocument> documents = await(FirestoreClient::instance()->runQuery(
                {},
                QJsonObject{{QStringLiteral("from"), QJsonArray{QJsonObject{{QStringLiteral("collectionId"),
                                                                             QStringLiteral("values")}}}}}));
            QCOMPARE(documents.size(), 1);
            const QVariantMap back = documents.first().fields;
            // Comes before the loop so that a missing field shows as a missing key. Both maps sort
            // their keys, so the order in the document does not matter.
            QCOMPARE(back.keys(), map.keys());
            // Each value comes back with its kind: a whole real stays a real, an integer keeps all 64 bits.
            for (auto it = map.cbegin(); it != map.cend(); ++it) {
                // The types need a check of their own, because QVariant compares numbers by value:
                // a real 2.0 that came back as the integer 2 would still count as equal.
                QCOMPARE(back.value(it.key()).typeId(), it.value().typeId());
            }
            QCOMPARE(back, map);
            QCOMPARE(back.value(QStringLiteral("large")).toLongLong(), qint64(9007199254740993));
        });
    }

    void scanAndImageFormsSurviveRealDocuments() {
        guarded([&] {
            signedInAccount();
            FirestoreServices documents;
            History history(QStringLiteral("East block"), 5, 2, 2, 1);
            // The id is set by hand, as this scan does not pass through the local database that
            // would assign one.
            history.id = 17;
            await(documents.addHistory(QStringLiteral("token-a"), history.toJson()));
            Image image(3, 17, QStringLiteral("2024:03:01 10:00:00"), true, false, true, 5.6557387,
                        -0.1582376, QByteArrayLiteral("bytes"));
            image.id = 4;
            await(documents.addImage(QStringLiteral("token-a"), image.toJson()));

            const QList<FirestoreDocument> scans = await(documents.getAllHistory(QStringLiteral("token-a")));
            QCOMPARE(scans.size(), 1);
            History expected = history;
            // The one expected difference: a scan read from the cloud counts as synced.
            expected.isSynced = true;
            QCOMPARE(History::fromJson(scans.first().fields), expected);

            const QList<FirestoreDocument> images =
                await(documents.getImagesForHistory(QStringLiteral("token-a"), 17));
            QCOMPARE(images.size(), 1);
            const Image read = await(Image::fromJson(images.first().fields));
            // The picture's bytes do not travel in the document, so the image read back carries
            // the placeholder instead of "bytes".
            QCOMPARE(read.scanImage, placeholderImage());
            // The capture date travels with the image.
            QCOMPARE(read.imageDate, image.imageDate);
            // The address is expected to be present but empty, which is not the same as an
            // optional without a value.
            QCOMPARE(read.url, std::optional<QString>(QString()));
            QCOMPARE(read.timestamp, image.timestamp);
            QCOMPARE(read.latCoordinates, image.latCoordinates);
            QCOMPARE(read.historyId, qint64(17));
            // isDiseased is the one flag that was false, so flags swapped on the way with either
            // of the others would show.
            QVERIFY(read.isSynced && read.isAbiotic && read.isPest && !read.isDiseased);
            // The same token with another scan's id finds nothing, so the query filters by both.
            QVERIFY(await(documents.getImagesForHistory(QStringLiteral("token-a"), 18)).isEmpty());
        });
    }

    void scanQueriesOrderByIdAndKeepDuplicates() {
        guarded([&] {
            signedInAccount();
            FirestoreServices documents;
            // A token without any scans gives an empty list and no error.
            QVERIFY(await(documents.getAllHistory(QStringLiteral("token-b"))).isEmpty());
            // Written out of order and with 3 twice. Reading back 1, 2, 3, 3 shows that the query
            // sorts by id and that addHistory adds a second document instead of replacing the
            // first.
            for (const qint64 id : {qint64(3), qint64(1), qint64(3), qint64(2)}) {
                History history(QStringLiteral("scan %1").arg(id), 0, 0, 0, 0);
                history.id = id;
                await(documents.addHistory(QStringLiteral("token-b"), history.toJson()));
            }
            QList<qint64> ids;
            for (const FirestoreDocument& document :
                 await(documents.getAllHistory(QStringLiteral("token-b")))) {
                ids.append(document.fields.value(QStringLiteral("id")).toLongLong());
            }
            QCOMPARE(ids, (QList<qint64>{1, 2, 3, 3}));
        });
    }

    void updateImageChangesOnlyTheMaskedFieldsOfTheFirstMatch() {
        guarded([&] {
            signedInAccount();
            FirestoreServices documents;
            Image image(2, 9, QStringLiteral("NA"), false, true, false, 1.5, 2.5, {});
            image.id = 31;
            await(documents.addImage(QStringLiteral("token-c"), image.toJson()));
            // The same image is added twice, which gives two documents with the id 31, so that the
            // update has a twin it must leave alone.
            await(documents.addImage(QStringLiteral("token-c"), image.toJson()));
            const QList<FirestoreDocument> before =
                await(documents.getImagesForHistory(QStringLiteral("token-c"), 9));
            QCOMPARE(before.size(), 2);

            // The id in the map picks the document; the other keys are the fields to write.
            await(documents.updateImage(
                QStringLiteral("token-c"),
                QVariantMap{{QStringLiteral("id"), qint64(31)},
                            {QStringLiteral("url"), QStringLiteral("https://bucket.example/a.jpg")},
                            {QStringLiteral("isPest"), true}}));

            const QList<FirestoreDocument> after =
                await(documents.getImagesForHistory(QStringLiteral("token-c"), 9));
            QCOMPARE(after.size(), 2);
            // Finds a document by its name, so the test does not depend on the order after the
            // update. The result of the search is not checked against the end, so the name must be
            // one that is still in after.
            const auto byName = [&](const QString& name) {
                return std::find_if(after.cbegin(), after.cend(),
                                    [&](const FirestoreDocument& d) { return d.name == name; })
                    ->fields;
            };
            // The expected fields are the old ones with two values replaced. An update that wrote
            // the whole document from its map would lose the rest and fail the comparison.
            QVariantMap changed = before.first().fields;
            changed.insert(QStringLiteral("url"), QStringLiteral("https://bucket.example/a.jpg"));
            changed.insert(QStringLiteral("isPest"), true);
            // before.first() is taken to be the document that was updated, so updateImage must
            // pick the same one that getImagesForHistory lists first.
            QCOMPARE(byName(before.first().name), changed);
            QCOMPARE(byName(before.last().name), before.last().fields);

            // An id without a document has to fail; the update must not create one.
            QVERIFY_THROWS_EXCEPTION(
                AppError,
                await(documents.updateImage(QStringLiteral("token-c"),
                                            QVariantMap{{QStringLiteral("id"), qint64(99)},
                                                        {QStringLiteral("url"), QStringLiteral("x")}})));
        });
    }

    void noSecretReachesTheFilesOrTheOutput() {
        guarded([&] {
            // The earlier tests signed in, refreshed and failed with these secrets.
            QStringList secrets = m_secretsSeen;
            secrets << password << apiKey;
            // Without at least one ID token and one refresh token the search would prove little.
            // For the same reason this test fails when it is run alone.
            QVERIFY(m_secretsSeen.size() >= 2);
            const QStringList folders{
                LocalDbServices::dataDirectory(),
                QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                    QStringLiteral("/verdalis-kernvista")};
            for (const QString& folder : folders) {
                // Takes in hidden files and subfolders, as a secret may end up in either. A folder
                // that does not exist gives no files and so passes.
                QDirIterator files(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
                while (files.hasNext()) {
                    QFile file(files.next());
                    QVERIFY(file.open(QIODevice::ReadOnly));
                    const QByteArray content = file.readAll();
                    for (const QString& secret : std::as_const(secrets)) {
                        // The file is searched as raw bytes, which also works for a binary file
                        // such as a database. On failure the file is named, not the secret.
                        QVERIFY2(!content.contains(secret.toUtf8()), qPrintable(file.fileName()));
                    }
                }
            }
            // Held to the end of the body, since other threads may still log. Nothing may be
            // logged from this thread below: recordOutput takes the same mutex and would deadlock.
            QMutexLocker lock(&g_outputMutex);
            // An empty record would pass the search without meaning anything.
            QVERIFY(!g_output.isEmpty());
            for (const QString& secret : std::as_const(secrets)) {
                QVERIFY2(!g_output.contains(secret), "a secret was printed");
            }
        });
    }

    // Last: it stops the authentication emulator.
    void signInFailsWhenTheServiceIsGone() {
        guarded([&] {
            // Registered while the service still runs, so the address and the password are right
            // and the stopped service is the one reason left for the failure.
            await(account_flows::registerAccount(QStringLiteral("Adwoa"), QStringLiteral("adwoa@example.com"),
                                                 password));
            m_auth.stop();
            std::optional<SignInFailure::Cause> failed;
            try {
                await(account_flows::signInAndRemember(QStringLiteral("adwoa@example.com"), password));
            } catch (const SignInFailure& failure) {
                failed = failure.cause();
            }
            // Compares the optionals themselves: if nothing was thrown, failed is empty, the
            // comparison fails and the test returns before the value is read below.
            QCOMPARE(failed, std::optional(SignInFailure::Cause::Unreachable));
            QCOMPARE(SignInFailure::causeLine(*failed),
                     QStringLiteral("The sign-in service could not be reached"));
            QVERIFY(await(LocalDbServices().getUsers()).isEmpty());
        });
    }

    // Covers answers in several forms without any emulator: the bodies are fixed texts and the
    // status is passed in directly.
    void authErrorCodesAreRead_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("credentialRefusal");
        QTest::addColumn<QString>("cause");
        QTest::newRow("wrong password, older form")
            << QByteArrayLiteral(R"({"error": {"code": 400, "message": "INVALID_PASSWORD"}})")
            << QStringLiteral("INVALID_PASSWORD") << 400 << true
            << QStringLiteral("Wrong e-mail or password");
        QTest::newRow("unknown address, older form")
            << QByteArrayLiteral(R"({"error": {"code": 400, "message": "EMAIL_NOT_FOUND"}})")
            << QStringLiteral("EMAIL_NOT_FOUND") << 400 << true
            << QStringLiteral("No account with this e-mail");
        QTest::newRow("either, newer form")
            << QByteArrayLiteral(R"({"error": {"code": 400, "message": "INVALID_LOGIN_CREDENTIALS"}})")
            << QStringLiteral("INVALID_LOGIN_CREDENTIALS") << 400 << true
            << QStringLiteral("Wrong e-mail or password");
        // The code keeps the whole message, reason included, so the cause has to be recognized by
        // the part before the colon and not by the full text.
        QTest::newRow("too many attempts with its reason")
            << QByteArrayLiteral(
                   R"({"error": {"code": 400, "message": "TOO_MANY_ATTEMPTS_TRY_LATER : Access to this account has been temporarily disabled"}})")
            << QStringLiteral(
                   "TOO_MANY_ATTEMPTS_TRY_LATER : Access to this account has been temporarily disabled")
            << 400 << false << QStringLiteral("Too many attempts; try again later");
        // The code is read, but no cause line belongs to it, so the text stays empty.
        QTest::newRow("weak password with its reason")
            << QByteArrayLiteral(
                   R"({"error": {"code": 400, "message": "WEAK_PASSWORD : Password should be at least 6 characters"}})")
            << QStringLiteral("WEAK_PASSWORD : Password should be at least 6 characters") << 400 << false
            << QString();
        // A body that is not JSON gives an empty code, which leaves the status to decide. 502
        // counts as an unreachable service, while the next row has the same kind of body with 400
        // and gets no cause line.
        QTest::newRow("not JSON, from a gateway")
            << QByteArrayLiteral("<html>bad gateway</html>") << QString() << 502 << false
            << QStringLiteral("The sign-in service could not be reached");
        QTest::newRow("not JSON") << QByteArrayLiteral("<html>bad request</html>") << QString() << 400
                                  << false << QString();
    }

    void authErrorCodesAreRead() {
        QFETCH(QByteArray, body);
        QFETCH(QString, code);
        QFETCH(int, status);
        QFETCH(bool, credentialRefusal);
        QFETCH(QString, cause);
        // Built the way a failed request would be reported: the code comes out of the body and the
        // status stands beside it.
        const FirebaseAuthError error(status, FirebaseAuthError::codeFromBody(body));
        QCOMPARE(error.code(), code);
        QCOMPARE(error.isCredentialRefusal(), credentialRefusal);
        QCOMPARE(SignInFailure::causeLine(SignInFailure::causeOf(error)), cause);
    }

    void cleanupTestCase() {
        // Put back first, so that messages logged while the emulators stop, or later at exit, no
        // longer reach recordOutput and the globals it writes to.
        qInstallMessageHandler(g_previousHandler);
        // signInFailsWhenTheServiceIsGone has stopped this emulator already in a full run, so stop
        // must bear a second call.
        m_auth.stop();
        m_firestore.stop();
    }
};

QTEST_GUILESS_MAIN(CloudAccountsTest)
#include "tst_cloud_accounts.moc"
