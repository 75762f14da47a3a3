// verdalis register, login, logout and sync run as a process against the Auth and Firestore emulators
// and the S3 peer, with stores of their own; scans come from verdalis scan with the AI service double.

#include "Utils/tst_helpers_fixtures.h"
#include "entities/History.h"
#include "entities/Image.h"
#include "entities/SettingsKeys.h"
#include "entities/User.h"
#include "peers/CloudEmulators.h"
#include "peers/s3/S3PeerProcess.h"
#include "services/AIServiceSettings.h"
#include "services/LocalDbServices.h"
#include "services/ObjectStore.h"
#include "services/StoreSession.h"
#include "support/AiServiceDouble.h"
#include "support/Await.h"
#include "support/StoreFiles.h"

#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <csignal>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

using support::await;

namespace {

// Also the password of every account that registered() makes. cleanup() searches the printed
// output for these exact bytes, so a test that types another password is not covered by that
// search.
const QString password = QStringLiteral("orchard-secret-7431");
// Reaches the program only through its environment; signInFailuresStoreNothing also puts it in a
// request it makes to the Auth emulator itself.
const QString apiKey = QStringLiteral("AIzaTestOnlyKey-0123456789abcdefghijkl");
const QString email = QStringLiteral("ama@example.com");

// What one run of the program left behind. The byte arrays are raw, so the tests match them
// against UTF-8 text.
struct Run {
    // Stays -1 when the program was killed after the time limit, died by a signal or was never
    // started, so such a run cannot pass for an expected exit of 0, 1 or 2.
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    // What the terminal showed of the typing, for a run on a terminal.
    QByteArray shown;
};

// One store folder, read through a store object of its own for each look, as another process would.
class StoreFolder {
public:
    StoreFolder() : m_dir(support::freshDirectory()) {}
    QString path() const { return m_dir->path(); }
    QString filePath() const { return QDir(path()).filePath(ObjectStore::fileName()); }

    // The store object lives only for this call, so each look reads what is in the folder now and
    // none is left open while the program runs on the same folder. The records are returned by
    // value and outlive it.
    template <class Record> QList<Record> all() const {
        ObjectStore store(path(), LocalDbServices::collectionSchemas());
        await(store.opened());
        return await(store.read([](StoreSession& session) { return session.findAll<Record>(); }));
    }
    // Returns only once the write is done. addScan() relies on that: its work captures locals by
    // reference and sets `id`, which is read straight afterwards.
    template <class Work> void write(Work work) const {
        ObjectStore store(path(), LocalDbServices::collectionSchemas());
        await(store.opened());
        await(store.write(std::move(work)));
    }
    // A scan of the store's own, with one image.
    qint64 addScan(const QString& name, bool synced) const {
        qint64 id = 0;
        write([&](StoreSession& session) {
            History history(name, 1, 1, 0, 0);
            history.isSynced = synced;
            // The scan goes in first because the id that put() returns is what ties the image to
            // it.
            id = session.put(history);
            session.put(Image(1, id, QStringLiteral("NA"), true, false, false, 5.6, -0.2, "jpeg"));
        });
        return id;
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

// The program's standard input on a new pseudo-terminal.
class Terminal {
public:
    // Each step needs the one before it, and the other end cannot be opened until grantpt() and
    // unlockpt() have succeeded. When a step fails m_slave stays empty, which is how isValid()
    // tells.
    Terminal() {
        // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test
        // process.
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (m_master >= 0 && ::grantpt(m_master) == 0 && ::unlockpt(m_master) == 0) {
            // ptsname() returns a buffer that a later call may overwrite, so the name is copied at
            // once.
            m_slave = QByteArray(::ptsname(m_master));
        }
    }
    // Closing this end hangs up the other, so a Terminal must outlive the process attached to it.
    // The tests declare it before their QProcess for that reason.
    ~Terminal() {
        if (m_master >= 0) {
            ::close(m_master);
        }
    }
    // To be asked before attach(): with an empty name the child would have nothing to open as its
    // standard input.
    bool isValid() const { return !m_slave.isEmpty(); }
    // Must be called before the process is started, as the modifier runs in the child between fork
    // and exec.
    void attach(QProcess& process) const {
        // Copied so that the modifier holds the name itself and does not refer back to this
        // object.
        const QByteArray slave = m_slave;
        process.setChildProcessModifier([slave] {
            // QProcess has already set up its pipes when this runs, so the dup2() below replaces
            // only standard input. Standard output and error stay pipes, which is how the tests
            // read prompts and echo apart from each other.
            const int fd = ::open(slave.constData(), O_RDWR | O_NOCTTY);
            ::dup2(fd, STDIN_FILENO);
            ::close(fd);
        });
    }
    // The added line end is needed because a terminal in its usual line mode hands input to the
    // reader only when the line is complete.
    void type(const QByteArray& line) const {
        const QByteArray bytes = line + '\n';
        // A failed check returns from type() only: the test is marked as failed, but the caller
        // goes on.
        QVERIFY(::write(m_master, bytes.constData(), size_t(bytes.size())) == bytes.size());
    }
    // Whether the terminal shows what is typed now.
    bool echoes() const {
        // Zeroed, so that a failed tcgetattr() reads as no echo. The two ends share one set of
        // settings, so asking on this end shows what the program changed on its own.
        struct termios settings = {};
        ::tcgetattr(m_master, &settings);
        return (settings.c_lflag & ECHO) != 0;
    }
    // What the terminal echoed so far.
    QByteArray shown() const {
        ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
        QByteArray all;
        char buffer[256];
        ssize_t read = 0;
        // This end was just made non-blocking, so the loop ends when nothing more is waiting
        // instead of hanging. What is read here is gone from the terminal: a second call returns
        // only newer text.
        while ((read = ::read(m_master, buffer, sizeof buffer)) > 0) {
            all.append(buffer, read);
        }
        return all;
    }

private:
    // -1 until the terminal is opened, and the destructor closes nothing then.
    int m_master = -1;
    // Path of the end that the child opens; empty means the terminal is not usable.
    QByteArray m_slave;
};

} // namespace

// Each test gives the program a StoreFolder, runs it to its end and then compares the exit code,
// both output streams and the records left in the folder. The emulators, the object store and the
// key folder are shared by all tests; init() empties the two emulators before each one, while the
// object store keeps what earlier tests put there.
class TestCliAccount : public QObject {
    Q_OBJECT

    cloud_peers::AuthEmulator m_auth;
    cloud_peers::FirestoreEmulator m_firestore;
    // A pointer so that a test can stop the peer with reset() and start a new one in the middle.
    std::unique_ptr<S3PeerProcess> m_s3;
    // Kept when the peer is stopped, so that the program still goes there.
    QString m_s3Endpoint;
    // One key folder for all runs and all stores, so that a later run on the same store is pointed
    // at the same keys. environment() dereferences it, so initTestCase() must have made it before
    // the program is first run.
    std::unique_ptr<QTemporaryDir> m_keys;
    // Everything the program printed in the current test, looked through for secrets after it.
    QByteArray m_printed;

    // Built anew for each run, so a run sees the object store's current endpoint. It starts from
    // the caller's environment, and the inserts replace whatever values for these names were set
    // there.
    QProcessEnvironment environment(const StoreFolder& store) const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("VERDALIS_DATA_DIR"), store.path());
        environment.insert(QStringLiteral("VERDALIS_KEY_DIR"), m_keys->path());
        // The tests write no such file; naming it here keeps the settings of the person running
        // the tests out of the result.
        environment.insert(QStringLiteral("VERDALIS_SETTINGS_FILE"),
                           m_keys->filePath(QStringLiteral("none.ini")));
        environment.insert(QStringLiteral("FIREBASE_AUTH_EMULATOR_HOST"), m_auth.host());
        environment.insert(QStringLiteral("FIRESTORE_EMULATOR_HOST"), m_firestore.host());
        environment.insert(QStringLiteral("VERDALIS_FIREBASE_API_KEY"), apiKey);
        environment.insert(QStringLiteral("VERDALIS_FIREBASE_PROJECT_ID"), cloud_peers::projectId);
        environment.insert(QStringLiteral("VERDALIS_SPACES_ENDPOINT"), m_s3Endpoint);
        environment.insert(QStringLiteral("VERDALIS_SPACES_BUCKET"),
                           QString::fromLatin1(S3PeerProcess::kBucket));
        environment.insert(QStringLiteral("VERDALIS_SPACES_REGION"),
                           QString::fromLatin1(S3PeerProcess::kRegion));
        environment.insert(QStringLiteral("VERDALIS_SPACES_ACCESS_KEY_ID"),
                           QString::fromLatin1(S3PeerProcess::kAccessKeyId));
        environment.insert(QStringLiteral("VERDALIS_SPACES_SECRET_ACCESS_KEY"),
                           QString::fromLatin1(S3PeerProcess::kSecretAccessKey));
        // The scan's service needs Debian's Python, which has Flask.
        environment.insert(QStringLiteral("PATH"),
                           QStringLiteral("/usr/bin:") + environment.value(QStringLiteral("PATH")));
        // Every category on, so that a secret in any line would show.
        environment.insert(QStringLiteral("QT_LOGGING_RULES"),
                           QStringLiteral("*.debug=true;qt.*.debug=false"));
        return environment;
    }

    // Runs verdalis with `input` piped to it.
    Run verdalis(const StoreFolder& store, const QStringList& arguments, const QByteArray& input = {}) {
        // Standard input is a pipe here, which the program treats differently from a terminal: the
        // password is read without a dialogue, and logout needs --yes.
        QProcess process;
        process.setProcessEnvironment(environment(store));
        process.start(QStringLiteral(VERDALIS_BINARY_DIR "/verdalis"), arguments);
        process.write(input);
        // The channel closes once the buffered input is written, so the program sees the end of
        // input after it. With an empty `input` it sees the end at once.
        process.closeWriteChannel();
        return finish(process);
    }

    // Starts verdalis with standard input on the terminal.
    void startOnTerminal(QProcess& process, const Terminal& terminal, const StoreFolder& store,
                         const QStringList& arguments) const {
        // Environment, terminal and read channel all have to be set before start() or before the
        // first wait.
        process.setProcessEnvironment(environment(store));
        terminal.attach(process);
        // waitForReadyRead() reports only on the current read channel, and the prompts come on
        // standard error. Without this waitForPrompt() would wait on the silent standard output.
        process.setReadChannel(QProcess::StandardError);
        process.start(QStringLiteral(VERDALIS_BINARY_DIR "/verdalis"), arguments);
    }

    // Reads standard error into `err` until the prompt shows after `from`; where it ends, or -1.
    static qsizetype waitForPrompt(QProcess& process, QByteArray& err, const QByteArray& prompt,
                                   qsizetype from) {
        // A guard against a hang only: each prompt comes at once.
        for (int wait = 0; wait < 120 && err.indexOf(prompt, from) < 0; ++wait) {
            // A false return means either that a second passed or that the process is gone. Only
            // the second case ends the loop; whatever was still unread then is picked up by
            // finish().
            if (!process.waitForReadyRead(1000) && process.state() != QProcess::Running) {
                break;
            }
            err += process.readAllStandardError();
        }
        // The end of the prompt is returned so that the next search starts behind it. With
        // "Password: " found at 0 the result is 0 + 10 = 10, and the same prompt cannot answer for
        // a second one.
        const qsizetype at = err.indexOf(prompt, from);
        return at < 0 ? -1 : at + prompt.size();
    }

    // Runs verdalis on a terminal: each answer is typed once its prompt has shown on standard error.
    Run onTerminal(const StoreFolder& store, const QStringList& arguments,
                   const QList<std::pair<QByteArray, QByteArray>>& dialogue) {
        // Declared before the process and so destroyed after it, which keeps the terminal open for
        // as long as the program may use it.
        Terminal terminal;
        if (!terminal.isValid()) {
            // An empty Run has exit code -1, so a caller that did not check for terminals fails
            // its comparison.
            return {};
        }
        QProcess process;
        startOnTerminal(process, terminal, store, arguments);
        QByteArray err;
        qsizetype from = 0;
        for (const auto& [prompt, answer] : dialogue) {
            // The text read so far stays in `err` from one prompt to the next, so a prompt that
            // arrived together with the one before it is still found.
            from = waitForPrompt(process, err, prompt, from);
            // The expected prompt never came, so nothing more is typed. If the program still waits
            // for input, finish() kills it after its time limit and the exit code stays -1.
            if (from < 0) {
                break;
            }
            terminal.type(answer);
        }
        Run run = finish(process);
        // finish() only sees what came after the last prompt; the part read during the dialogue
        // goes in front to make standard error whole and in order.
        run.err.prepend(err);
        run.shown = terminal.shown();
        // finish() has added its own part already, so only the dialogue's part and the terminal's
        // echo are added here.
        m_printed += err + run.shown;
        return run;
    }

    // Ends every run made through verdalis() or onTerminal(): it waits, collects the output and
    // hands it to cleanup() through m_printed.
    Run finish(QProcess& process) {
        Run run;
        // Two minutes at most. After kill() the second wait lets the process really end, so that
        // the output it left can be read in full.
        if (!process.waitForFinished(120'000)) {
            process.kill();
            process.waitForFinished();
        } else if (process.exitStatus() == QProcess::NormalExit) {
            // Set only for a normal exit. After a signal exitCode() has no useful value, and the
            // -1 stays.
            run.exitCode = process.exitCode();
        }
        run.out = process.readAllStandardOutput();
        run.err = process.readAllStandardError();
        m_printed += run.out + run.err;
        return run;
    }

    // Also used to bring the peer back after a test has stopped it. The endpoint is read again
    // each time, as the new peer need not have the old one's.
    void startObjectStore() {
        m_s3 = std::make_unique<S3PeerProcess>();
        m_s3Endpoint = m_s3->endpoint();
    }

    // The password is piped without a line end, so the end of input has to count as the end of the
    // line.
    Run login(const StoreFolder& store) {
        return verdalis(store, {QStringLiteral("login"), QStringLiteral("--email"), email},
                        password.toUtf8());
    }

    // Runs verdalis sync; the JSON object it printed, empty when it printed none or more.
    std::pair<Run, QJsonObject> sync(const StoreFolder& store, const QStringList& options = {}) {
        const Run run = verdalis(store, QStringList{QStringLiteral("sync")} + options);
        // Trimming drops the final line end, which would otherwise count as a second, empty line.
        // Empty output still gives one empty line, which does not parse and so leaves the object
        // empty.
        const QList<QByteArray> lines = run.out.trimmed().split('\n');
        QJsonObject printed;
        if (lines.size() == 1) {
            printed = QJsonDocument::fromJson(lines.first()).object();
        }
        return {run, printed};
    }

    // Reads result[outcome][record], as in upload.success.image. A missing level gives an empty
    // object and in the end -1, so a count that was not printed differs from a count of 0.
    static int count(const QJsonObject& result, const char* outcome, const char* record) {
        return result.value(QLatin1String(outcome)).toObject().value(QLatin1String(record)).toInt(-1);
    }

    // Makes an account by running the program itself. The account stays in the emulators until the
    // next init(), so a test calls this for itself.
    bool registered(const QString& address = email, const QString& name = QStringLiteral("Ama Mensah")) {
        // A store of its own, dropped on return, so that registering leaves no trace in the store
        // under test.
        const StoreFolder scratch;
        const Run run = verdalis(scratch,
                                 {QStringLiteral("register"), QStringLiteral("--name"), name,
                                  QStringLiteral("--email"), address, QStringLiteral("--agree")},
                                 password.toUtf8() + '\n');
        return run.exitCode == 0;
    }

private Q_SLOTS:
    // When a check here fails Qt Test runs none of the tests, so they can rely on the program file
    // and all three servers being there.
    void initTestCase() {
        QVERIFY(QFile::exists(QStringLiteral(VERDALIS_BINARY_DIR "/verdalis")));
        QVERIFY2(m_auth.start(), qPrintable(m_auth.failure()));
        QVERIFY2(m_firestore.start(), qPrintable(m_firestore.failure()));
        startObjectStore();
        // startObjectStore() does not report failure, so the peer's state is checked here.
        QVERIFY2(m_s3->isRunning(), qPrintable(m_s3->failure()));
        m_keys = support::freshDirectory();
    }

    // Runs before each test and each data row, which is why one address can be registered again in
    // every row.
    void init() {
        m_auth.reset();
        m_firestore.reset();
        m_printed.clear();
    }

    // Runs after each test and each data row, so every test also checks what its runs printed,
    // without asking for it.
    void cleanup() {
        // No password, key or token in anything printed. The emulator's ID tokens are JWTs, whose header
        // and claims both start "eyJ".
        for (const QByteArray& secret :
             {password.toUtf8(), apiKey.toUtf8(), QByteArray(S3PeerProcess::kSecretAccessKey)}) {
            QVERIFY2(!m_printed.contains(secret), m_printed.constData());
        }
        // Matches a header, the dot and the start of the claims together, so a stray "eyJ" in a
        // log line is not taken for a token. The signature part is not needed for a match.
        static const QRegularExpression token(QStringLiteral(R"(eyJ[A-Za-z0-9_-]+\.eyJ)"));
        QVERIFY2(!token.match(QString::fromUtf8(m_printed)).hasMatch(), m_printed.constData());
    }

    void registerThenLoginStoresOneProtectedUser() {
        const StoreFolder store;
        const Run registering =
            verdalis(store,
                     {QStringLiteral("register"), QStringLiteral("--name"), QStringLiteral("Ama Mensah"),
                      QStringLiteral("--email"), email, QStringLiteral("--agree")},
                     password.toUtf8() + '\n');
        QVERIFY2(registering.exitCode == 0, registering.err.constData());
        QVERIFY(registering.err.contains("Registeration successful"));
        // Registration signs nobody in here.
        QVERIFY(store.all<User>().isEmpty());

        // The second round signs in the same user on a store that already has one, which must be
        // allowed, unlike the sign-in of another account.
        for (int signIn = 0; signIn < 2; ++signIn) {
            // Piped: one line, with a Windows line end too.
            const Run login = verdalis(store, {QStringLiteral("login"), QStringLiteral("--email"), email},
                                       password.toUtf8() + "\r\n");
            QVERIFY2(login.exitCode == 0, login.err.constData());
            QVERIFY(login.err.contains("Login successful"));
            // Messages go to standard error; standard output stays empty for commands that have no
            // result to print.
            QVERIFY(login.out.isEmpty());
        }
        // Signing in again replaced the user instead of adding one.
        const QList<User> users = store.all<User>();
        QCOMPARE(users.size(), 1);
        QCOMPARE(users.first().email, email);
        QCOMPARE(users.first().name, QStringLiteral("Ama Mensah"));
        QVERIFY(!users.first().token.isEmpty());
        // Read as plain bytes and not through a store object, because this is about what lies on
        // the disk.
        QFile file(store.filePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(!file.readAll().contains(password.toUtf8()));
    }

    // Each row fails at a different point: the password, the address, and a valid sign-in that
    // finds no user document.
    void signInFailuresStoreNothing_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("withUserDocument");
        QTest::newRow("wrong password") << email << QStringLiteral("orchard-secret-7432") << true;
        QTest::newRow("unknown address") << QStringLiteral("kofi@example.com") << password << true;
        QTest::newRow("no user document") << email << password << false;
    }

    void signInFailuresStoreNothing() {
        QFETCH(QString, address);
        QFETCH(QString, typed);
        QFETCH(bool, withUserDocument);
        if (withUserDocument) {
            QVERIFY(registered());
        } else {
            // The account is made directly at the Auth emulator. Registering through the program
            // would also give it the user document that this row must lack.
            const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("email"), email},
                                                              {QStringLiteral("password"), password},
                                                              {QStringLiteral("returnSecureToken"), true}})
                                        .toJson();
            QCOMPARE(cloud_peers::call("POST",
                                       QUrl(m_auth.baseUrl() +
                                            QStringLiteral("/identitytoolkit.googleapis.com/v1/"
                                                           "accounts:signUp?key=") +
                                            apiKey),
                                       body),
                     200);
        }
        const StoreFolder store;
        const Run run = verdalis(store, {QStringLiteral("login"), QStringLiteral("--email"), address},
                                 typed.toUtf8() + '\n');
        // Exit 1 stands for an attempt that failed; input that is refused beforehand gives 2, as
        // in badInput().
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains("Error signing in: "), run.err.constData());
        QVERIFY(run.out.isEmpty());
        QVERIFY(store.all<User>().isEmpty());
    }

    // Another account's scans must not reach this one's cloud: its sign-in waits for a logout.
    void anotherAccountWaitsForLogout() {
        QVERIFY(registered());
        // Both accounts exist and share a password, so the refusal below can only come from who is
        // signed in on the store.
        QVERIFY(registered(QStringLiteral("kofi@example.com"), QStringLiteral("Kofi Boateng")));
        const StoreFolder store;
        QCOMPARE(
            verdalis(store, {QStringLiteral("login"), QStringLiteral("--email"), email}, password.toUtf8())
                .exitCode,
            0);

        const Run other = verdalis(
            store, {QStringLiteral("login"), QStringLiteral("--email"), QStringLiteral("kofi@example.com")},
            password.toUtf8());
        QCOMPARE(other.exitCode, 1);
        // The message names the address that is signed in, not the one that was tried.
        QVERIFY2(other.err.contains("Error signing in: ama@example.com is signed in"), other.err.constData());
        // The first user must be neither replaced nor joined by a second one.
        const QList<User> users = store.all<User>();
        QCOMPARE(users.size(), 1);
        QCOMPARE(users.first().email, email);
    }

    void badInput_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("message");
        const QString login = QStringLiteral("login");
        const QString reg = QStringLiteral("register");
        const QString mail = QStringLiteral("--email");
        const QString name = QStringLiteral("--name");
        const QString agree = QStringLiteral("--agree");
        // A valid password for the rows that are refused for another reason, so that it cannot be
        // the cause.
        const QByteArray typed = password.toUtf8() + '\n';
        QTest::newRow("login without address")
            << QStringList{login} << typed << QByteArray("login needs --email");
        QTest::newRow("login, address without value")
            << QStringList{login, mail} << typed << QByteArray("--email needs a value");
        // Has an @ but no dot after it, which is not enough for an address.
        QTest::newRow("login, not an address") << QStringList{login, mail, QStringLiteral("ama@example")}
                                               << typed << QByteArray("Enter valid email");
        // Spaces alone count as no password.
        QTest::newRow("login, blank password")
            << QStringList{login, mail, email} << QByteArray("   \n") << QByteArray("Password is required");
        // The input ends before any line, which gives the same message as a blank password.
        QTest::newRow("login, nothing piped")
            << QStringList{login, mail, email} << QByteArray() << QByteArray("Password is required");
        // A password cannot be given as an argument; the option is refused as unknown even though
        // a valid password is piped as well.
        QTest::newRow("login, unknown option")
            << QStringList{login, mail, email, QStringLiteral("--password")} << typed
            << QByteArray("unknown option: --password");
        QTest::newRow("register, blank name")
            << QStringList{reg, name, QStringLiteral(" "), mail, email, agree} << typed
            << QByteArray("Name is required");
        // Three characters, one below the minimum of four. The expected text is compared as bytes,
        // including its trailing space and line end.
        QTest::newRow("register, password of 3")
            << QStringList{reg, name, QStringLiteral("Ama"), mail, email, agree} << QByteArray("abc\n")
            << QByteArray("Minimum of four(4) characters \n");
        QTest::newRow("register, terms not agreed")
            << QStringList{reg, name, QStringLiteral("Ama"), mail, email} << typed
            << QByteArray("You must check this field to continue");
        // A piped "y" is not taken for an answer: without a terminal only --yes confirms.
        QTest::newRow("logout piped without --yes")
            << QStringList{QStringLiteral("logout")} << QByteArray("y\n") << QByteArray("pass --yes");
        QTest::newRow("sync with an unknown option")
            << QStringList{QStringLiteral("sync"), QStringLiteral("--upload-only")} << QByteArray()
            << QByteArray("unknown option: --upload-only");
        QTest::newRow("sync with an argument") << QStringList{QStringLiteral("sync"), QStringLiteral("all")}
                                               << QByteArray() << QByteArray("sync takes no arguments");
        QTest::newRow("logout with an argument")
            << QStringList{QStringLiteral("logout"), QStringLiteral("now")} << QByteArray()
            << QByteArray("logout takes no arguments");
    }

    // Refused before anything is asked of the cloud or the store: exit 2, the reason, nothing kept.
    void badInput() {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, message);
        // The account exists and the servers are up, so a login row would succeed if its input
        // were let through.
        QVERIFY(registered());
        const StoreFolder store;
        // Something for the logout rows to delete, should they not be refused.
        const qint64 scan = store.addScan(QStringLiteral("Block 7"), false);
        const Run run = verdalis(store, arguments, input);
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.err.contains(message), run.err.constData());
        QVERIFY(run.out.isEmpty());
        QVERIFY(store.all<User>().isEmpty());
        // Count and id together show that the same scan is still there, not a new one in its
        // place.
        QCOMPARE(store.all<History>().size(), 1);
        QCOMPARE(*store.all<History>().first().id, scan);
    }

    void logoutDeletesEverythingAndCountsUnsynced() {
        QVERIFY(registered());
        const StoreFolder store;
        QCOMPARE(
            verdalis(store, {QStringLiteral("login"), QStringLiteral("--email"), email}, password.toUtf8())
                .exitCode,
            0);
        // Two of the three scans are unsynced, so the warning must say 2; counting all scans would
        // give 3.
        store.addScan(QStringLiteral("North"), false);
        store.addScan(QStringLiteral("South"), false);
        store.addScan(QStringLiteral("Synced"), true);

        const Run run = verdalis(store, {QStringLiteral("logout"), QStringLiteral("--yes")});
        QVERIFY2(run.exitCode == 0, run.err.constData());
        QVERIFY2(run.err.contains("2 unsynced scans will be lost."), run.err.constData());
        QVERIFY(run.out.isEmpty());
        QVERIFY(store.all<User>().isEmpty());
        QVERIFY(store.all<History>().isEmpty());
        // addScan() gave each scan an image, so this shows that the images are deleted along with
        // their scans.
        QVERIFY(store.all<Image>().isEmpty());
    }

    // The store always starts with one scan, and a user is signed in beforehand only for the
    // logout rows; usersAfter and scansAfter are to be read against that.
    void terminalDialogues_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QList<QByteArray>>("prompts");
        QTest::addColumn<QList<QByteArray>>("answers");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<int>("usersAfter");
        QTest::addColumn<int>("scansAfter");
        const QByteArray typed = password.toUtf8();
        const QByteArray pass("Password: ");
        const QByteArray again("Re-enter password: ");
        const QByteArray terms("Agree to our Terms and conditions? [y/N] ");
        const QByteArray sure("Are you sure you want to logout? [y/N] ");
        const QStringList reg{QStringLiteral("register"), QStringLiteral("--name"), QStringLiteral("Kofi"),
                              QStringLiteral("--email"), QStringLiteral("kofi@example.com")};
        QTest::newRow("login") << QStringList{QStringLiteral("login"), QStringLiteral("--email"), email}
                               << QList<QByteArray>{pass} << QList<QByteArray>{typed} << 0
                               << QByteArray("Login successful") << 1 << 1;
        // One scan stays and no user is added, since registering does not sign in.
        QTest::newRow("register") << reg << QList<QByteArray>{pass, again, terms}
                                  << QList<QByteArray>{typed, typed, "y"} << 0
                                  << QByteArray("Registeration successful") << 0 << 1;
        // The passwords are compared after the whole dialogue, so the terms are still asked for
        // and answered before the refusal with exit 2.
        QTest::newRow("register, confirmation differs")
            << reg << QList<QByteArray>{pass, again, terms} << QList<QByteArray>{typed, typed + "x", "y"} << 2
            << QByteArray("Password did not match") << 0 << 1;
        // An empty answer takes the default, which the capital N in the prompt shows to be no.
        QTest::newRow("register, terms refused")
            << reg << QList<QByteArray>{pass, again, terms} << QList<QByteArray>{typed, typed, ""} << 2
            << QByteArray("You must check this field to continue") << 0 << 1;
        // The capital letter is accepted as well, and the warning uses the singular for one scan.
        QTest::newRow("logout, yes") << QStringList{QStringLiteral("logout")} << QList<QByteArray>{sure}
                                     << QList<QByteArray>{"Y"} << 0
                                     << QByteArray("1 unsynced scan will be lost.") << 0 << 0;
        // Declining gives exit 1 and leaves the user and the scan in place.
        QTest::newRow("logout, no") << QStringList{QStringLiteral("logout")} << QList<QByteArray>{sure}
                                    << QList<QByteArray>{"n"} << 1 << QByteArray("Nothing was deleted") << 1
                                    << 1;
    }

    // On a terminal the password is asked for and not shown; the logout asks first.
    void terminalDialogues() {
        QFETCH(QStringList, arguments);
        QFETCH(QList<QByteArray>, prompts);
        QFETCH(QList<QByteArray>, answers);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, message);
        QFETCH(int, usersAfter);
        QFETCH(int, scansAfter);
        // A throwaway terminal, opened only to find out whether the machine has any, before
        // accounts and stores are made.
        if (!Terminal().isValid()) {
            QSKIP("No pseudo-terminals on this machine");
        }
        QVERIFY(registered());
        const StoreFolder store;
        store.addScan(QStringLiteral("Block 7"), false);
        // Signed in through a pipe, so that the only dialogue in the test is the one from the row.
        if (arguments.first() == QLatin1String("logout")) {
            QCOMPARE(verdalis(store, {QStringLiteral("login"), QStringLiteral("--email"), email},
                              password.toUtf8())
                         .exitCode,
                     0);
        }
        QList<std::pair<QByteArray, QByteArray>> dialogue;
        // The lists are paired by position, so a row needs as many answers as prompts.
        for (qsizetype i = 0; i < prompts.size(); ++i) {
            dialogue.append({prompts.at(i), answers.at(i)});
        }
        const Run run = onTerminal(store, arguments, dialogue);
        QCOMPARE(run.exitCode, exitCode);
        QVERIFY2(run.err.contains(message), run.err.constData());
        QVERIFY(run.out.isEmpty());
        QCOMPARE(store.all<User>().size(), usersAfter);
        QCOMPARE(store.all<History>().size(), scansAfter);
        // cleanup() finds the typed password nowhere, also not in what the terminal showed; a plain
        // answer is shown as typed.
        if (!answers.last().startsWith(password.toUtf8()) && !answers.last().isEmpty()) {
            QVERIFY2(run.shown.contains(answers.last()), run.shown.constData());
        }
    }

    void syncWithoutAUserSyncsNothing() {
        const StoreFolder store;
        store.addScan(QStringLiteral("Block 7"), false);
        const auto [run, printed] = sync(store);
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains("No user is signed in on this store"), run.err.constData());
        QVERIFY(run.out.isEmpty());
        // The scan must keep its unsynced mark, or a later sync would pass over it.
        QVERIFY(!store.all<History>().first().isSynced);
    }

    // Register, sign in, scan and sync; a second store signs in as the same user and syncs the scan
    // down with its images' bytes; logging out leaves that store empty.
    void aScanTravelsToASecondStore() {
        const QString python = ai_double::python();
        if (python.isEmpty()) {
            QSKIP("No Python with Flask on this machine");
        }
        QVERIFY(registered());
        const StoreFolder first;
        QCOMPARE(login(first).exitCode, 0);

        ai_double::Double service;
        QVERIFY(service.isValid());
        // The results are keyed by file name, so the pictures written below must have exactly
        // these names.
        service.setScript(QJsonObject{
            {QStringLiteral("images"),
             QJsonObject{{QStringLiteral("a.jpg"), ai_double::image({QStringLiteral("disease")})},
                         {QStringLiteral("b.jpg"), ai_double::image({QStringLiteral("insect")})}}}});
        // The program is told through its store's settings which Python to run, where the service
        // lies and at which address, so this has to come before the scan.
        first.write([&](StoreSession& session) {
            session.put(Settings{std::nullopt, QString(SettingsKeys::pythonCommand), python});
            session.put(Settings{std::nullopt, QString(AIServiceSettings::folderKey), service.folder()});
            session.put(
                Settings{std::nullopt, QString(AIServiceSettings::addressKey), service.address().toString()});
        });
        // Serves only as a temporary folder for the pictures; no store is opened in it.
        const StoreFolder pictures;
        for (const QString& name : {QStringLiteral("a.jpg"), QStringLiteral("b.jpg")}) {
            fixtures::writeJpegWithTags(QDir(pictures.path()).filePath(name), fixtures::accraTags());
        }
        const Run scan = verdalis(first, {QStringLiteral("scan"), QStringLiteral("--name"),
                                          QStringLiteral("North block"), pictures.path()});
        QVERIFY2(scan.exitCode == 0, scan.err.constData());
        QCOMPARE(first.all<Image>().size(), 2);

        const auto [up, uploaded] = sync(first);
        QVERIFY2(up.exitCode == 0, up.err.constData());
        const QJsonObject upload = uploaded.value(QLatin1String("upload")).toObject();
        QCOMPARE(count(upload, "success", "history"), 1);
        QCOMPARE(count(upload, "success", "image"), 2);
        QCOMPARE(count(upload, "failed", "history"), 0);
        QCOMPARE(count(upload, "failed", "image"), 0);
        QCOMPARE(uploaded.value(QLatin1String("failureTotal")).toInt(-1), 0);
        // One history and two images make 3; other records may be counted too, hence at least 3.
        QVERIFY(uploaded.value(QLatin1String("successTotal")).toInt() >= 3);
        const QString summary = uploaded.value(QLatin1String("summary")).toString();
        QVERIFY2(summary.startsWith(QStringLiteral("Uploaded 1 history, Uploaded 2 images")),
                 qPrintable(summary));
        QVERIFY(up.err.contains(summary.toUtf8()));
        // The progress ends with everything it counted done.
        static const QRegularExpression progress(
            QStringLiteral(R"(Syncing: (\d+) of (\d+) scans, (\d+) of (\d+) images)"));
        // Holds no match until the loop finds one, so hasMatch() below also catches output without
        // any progress line. The loop runs to the end because only the last line has the final
        // figures.
        QRegularExpressionMatch last;
        for (QRegularExpressionMatchIterator lines = progress.globalMatch(QString::fromUtf8(up.err));
             lines.hasNext();) {
            last = lines.next();
        }
        QVERIFY2(last.hasMatch(), up.err.constData());
        // Done must equal total, as in "Syncing: 1 of 1 scans, 2 of 2 images".
        QCOMPARE(last.captured(1), last.captured(2));
        QCOMPARE(last.captured(3), last.captured(4));
        QVERIFY(last.captured(4).toInt() >= 2);
        // Read after the sync, so it has the url and the synced mark that the upload wrote back;
        // it is also what the second store is compared with.
        const QList<Image> sent = first.all<Image>();
        for (const Image& image : sent) {
            QVERIFY(image.isSynced);
            QVERIFY(image.url && !image.url->isEmpty());
        }
        QVERIFY(first.all<History>().first().isSynced);

        const StoreFolder second;
        QCOMPARE(login(second).exitCode, 0);
        const auto [down, downloaded] = sync(second, {QStringLiteral("--download-only")});
        QVERIFY2(down.exitCode == 0, down.err.constData());
        // The key has to be there with a null value: isNull() is false for a missing key. A
        // skipped direction is thus told apart from one that ran and counted 0.
        QVERIFY(downloaded.value(QLatin1String("upload")).isNull());
        const QJsonObject download = downloaded.value(QLatin1String("download")).toObject();
        QCOMPARE(count(download, "success", "history"), 1);
        QCOMPARE(count(download, "success", "image"), 2);
        QCOMPARE(count(download, "failed", "image"), 0);
        const QList<History> arrived = second.all<History>();
        QCOMPARE(arrived.size(), 1);
        // The scan keeps its id when it moves to another store.
        QCOMPARE(arrived.first().id, first.all<History>().first().id);
        QCOMPARE(arrived.first().scanName, QStringLiteral("North block"));
        QList<Image> received = second.all<Image>();
        QCOMPARE(received.size(), sent.size());
        for (const Image& image : sent) {
            // Matched by id, since the two stores need not list their images in the same order.
            const auto same = std::find_if(received.cbegin(), received.cend(),
                                           [&](const Image& other) { return other.id == image.id; });
            QVERIFY(same != received.cend());
            QCOMPARE(same->scanImage, image.scanImage);
        }

        // Nothing new either way.
        const auto [again, nothing] = sync(first);
        QCOMPARE(again.exitCode, 0);
        QCOMPARE(nothing.value(QLatin1String("successTotal")).toInt(-1), 0);
        QCOMPARE(nothing.value(QLatin1String("failureTotal")).toInt(-1), 0);
        QVERIFY(again.err.contains("No data to sync"));

        const Run logout = verdalis(second, {QStringLiteral("logout"), QStringLiteral("--yes")});
        QCOMPARE(logout.exitCode, 0);
        QVERIFY(second.all<User>().isEmpty());
        QVERIFY(second.all<History>().isEmpty());
        QVERIFY(second.all<Image>().isEmpty());
    }

    // With the object store down the image files fail and are counted; nothing is lost, and the next
    // sync sends them.
    void objectStoreDownCountsFailuresAndLosesNothing() {
        QVERIFY(registered());
        const StoreFolder store;
        QCOMPARE(login(store).exitCode, 0);
        const qint64 scan = store.addScan(QStringLiteral("Block 7"), false);
        // Kept from before the failure, to show later that the image's bytes were not touched.
        const QByteArray bytes = store.all<Image>().first().scanImage;

        // Stops the peer but leaves m_s3Endpoint as it was, so the program runs into a dead
        // address and not into a missing setting.
        m_s3.reset();
        const auto [down, failing] = sync(store);
        // Started again before the first check, because a failing check leaves the test at once
        // and the tests after it need the peer.
        startObjectStore();
        QCOMPARE(down.exitCode, 1);
        const QJsonObject upload = failing.value(QLatin1String("upload")).toObject();
        QCOMPARE(count(upload, "failed", "image"), 1);
        QCOMPARE(count(upload, "success", "image"), 0);
        // The scan itself goes up although its image file fails: the two are counted apart.
        QCOMPARE(count(upload, "success", "history"), 1);
        QVERIFY(failing.value(QLatin1String("failureTotal")).toInt() >= 1);
        QVERIFY(down.err.contains("Failed to upload 1 images"));
        const QList<Image> kept = store.all<Image>();
        QCOMPARE(kept.size(), 1);
        QCOMPARE(kept.first().historyId, scan);
        QCOMPARE(kept.first().scanImage, bytes);
        // Without a url the image still counts as not uploaded, and the sync below picks it up.
        QVERIFY(!kept.first().url);
        QCOMPARE(store.all<History>().size(), 1);

        // environment() is built again for this run and carries the new peer's endpoint.
        const auto [up, sent] = sync(store);
        QVERIFY2(up.exitCode == 0, up.err.constData());
        QCOMPARE(count(sent.value(QLatin1String("upload")).toObject(), "success", "image"), 1);
        QVERIFY(store.all<Image>().first().url);
    }

    // Stopped while the password is typed, the program gives the terminal its echo back.
    void stopAtThePasswordPromptLeavesTheTerminalEchoing() {
        Terminal terminal;
        if (!terminal.isValid()) {
            QSKIP("No pseudo-terminals on this machine");
        }
        // Shows that the echo is on to begin with, so that the last check proves it was given
        // back.
        QVERIFY(terminal.echoes());
        const StoreFolder store;
        QProcess process;
        startOnTerminal(process, terminal, store,
                        {QStringLiteral("login"), QStringLiteral("--email"), email});
        QByteArray err;
        QVERIFY(waitForPrompt(process, err, "Password: ", 0) > 0);
        // Checked as soon as the prompt is seen, so the program has to turn the echo off before it
        // prints the prompt.
        QVERIFY(!terminal.echoes());
        ::kill(static_cast<pid_t>(process.processId()), SIGINT);
        QVERIFY(process.waitForFinished(30'000));
        // QProcess reports CrashExit for a process ended by a signal. The program must therefore
        // restore the terminal and still die of the SIGINT, not exit with a code of its own.
        QCOMPARE(process.exitStatus(), QProcess::CrashExit);
        QVERIFY(terminal.echoes());
        QVERIFY(store.all<User>().isEmpty());
    }
};

// The test class is defined in this .cpp file and not in a header, so its moc output has to be
// included after it.
QTEST_MAIN(TestCliAccount)
#include "tst_cli_account.moc"
