/*
 * Drives getData and postData against a small server on the loopback address and checks what they
 * make of its raw answers. A typical test composes the answer's bytes, gives them to a
 * RawHttpServer, awaits the call, and compares the text or the exception that comes out; some also
 * read the request the server kept. The server lives in the test's own thread and works by
 * signals, so it can answer while an event loop runs there during await. Its request buffer is not
 * cleared, so each server is used for a single request.
 */
#include "Utils/AppError.h"
#include "services/HttpError.h"
#include "services/ai_services.h"
#include "support/Await.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using namespace std::chrono_literals;
using support::await;

namespace {

// A local HTTP server that answers every request with one fixed raw answer (or none), keeping the
// raw requests it got.
class RawHttpServer : public QObject {
public:
    explicit RawHttpServer(QByteArray answer) : m_answer(std::move(answer)) {
        // Port 0 lets the system choose a free port; address() reads the chosen one back, so it is
        // meaningful only after this call.
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    m_request += socket->readAll();
                    const int headerEnd = m_request.indexOf("\r\n\r\n");
                    if (headerEnd < 0) {
                        return;
                    }
                    const QByteArray lengthHeader = headerValue("content-length");
                    // The 4 is the length of \r\n\r\n. A missing Content-Length converts to 0, so
                    // a GET is complete at the end of its headers; with 100 bytes before the blank
                    // line and a length of 2, the server waits for 106 bytes.
                    if (m_request.size() < headerEnd + 4 + lengthHeader.toInt()) {
                        return;
                    }
                    // An empty answer leaves the connection open and silent, which the time limit
                    // test relies on.
                    if (!m_answer.isEmpty()) {
                        socket->write(m_answer);
                        socket->disconnectFromHost();
                    }
                });
            }
        });
    }

    QUrl address() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(m_server.serverPort())); }
    QByteArray request() const { return m_request; }
    // Takes the first header line that matches. The name must be given in lower case, as the
    // received name is lowered before the comparison; trimming also drops the \r left by splitting
    // at \n.
    QByteArray headerValue(const QByteArray& name) const {
        for (const QByteArray& line : m_request.left(m_request.indexOf("\r\n\r\n")).split('\n')) {
            const int colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().toLower() == name) {
                return line.mid(colon + 1).trimmed();
            }
        }
        return {};
    }
    QByteArray body() const { return m_request.mid(m_request.indexOf("\r\n\r\n") + 4); }

private:
    QTcpServer m_server;
    QByteArray m_answer;
    QByteArray m_request;
};

// An empty content type leaves that header out altogether.
QByteArray answer(const QByteArray& status, const QByteArray& contentType, const QByteArray& body) {
    QByteArray raw = "HTTP/1.1 " + status + "\r\n";
    if (!contentType.isEmpty()) {
        raw += "Content-Type: " + contentType + "\r\n";
    }
    raw += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    return raw;
}

} // namespace

class TestAIServices : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void decodesByTheAnswersCharset_data() {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("text");
        // The é tells the encodings apart: one byte, E9, in Latin-1 and two, C3 A9, in UTF-8.
        const QString cafe = QStringLiteral("{\"status\":\"caf\u00e9\"}");
        QTest::newRow("utf-8") << QByteArray("application/json; charset=utf-8") << cafe.toUtf8() << cafe;
        QTest::newRow("quoted UTF-8")
            << QByteArray("application/json;charset=\"UTF-8\"") << cafe.toUtf8() << cafe;
        QTest::newRow("no charset is Latin-1") << QByteArray("application/json") << cafe.toLatin1() << cafe;
        QTest::newRow("no content type") << QByteArray() << cafe.toLatin1() << cafe;
        // Both UTF-8 bytes of é are expected back as a Latin-1 character of their own: without a
        // charset the encoding is not guessed from the bytes.
        QTest::newRow("utf-8 read without charset")
            << QByteArray("application/json") << cafe.toUtf8() << QString::fromLatin1(cafe.toUtf8());
    }

    void decodesByTheAnswersCharset() {
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(QString, text);
        RawHttpServer server(answer("200 OK", contentType, body));
        QCOMPARE(await(getData(server.address(), 5s)), text);
        QVERIFY(server.request().startsWith("GET / HTTP/1.1"));
    }

    void postsJsonAndIgnoresTheStatus() {
        RawHttpServer server(answer("500 Internal Server Error", "text/plain", "broken"));
        const QString body = QStringLiteral("{\"imagePath\":\"/tmp/\u00e9t\u00e9.jpg\"}");
        QCOMPARE(await(postData(server.address(), body, 5s)), QStringLiteral("broken"));
        QVERIFY(server.request().startsWith("POST / HTTP/1.1"));
        QCOMPARE(server.headerValue("content-type"), QByteArray("Application/json"));
        QCOMPARE(server.body(), body.toUtf8());
    }

    // The body is taken up to the limit; one longer, with its length named or not, fails without
    // being read whole.
    void answerLongerThanTheLimitFails_data() {
        QTest::addColumn<int>("bodySize");
        QTest::addColumn<bool>("namesLength");
        QTest::addColumn<bool>("tooLong");
        QTest::newRow("at the limit") << 4096 << true << false;
        QTest::newRow("at the limit, no length") << 4096 << false << false;
        QTest::newRow("one byte over") << 4097 << true << true;
        QTest::newRow("one byte over, no length") << 4097 << false << true;
        // 4 << 20 is 4194304 bytes, 1024 times the limit.
        QTest::newRow("far over, no length") << (4 << 20) << false << true;
    }

    void answerLongerThanTheLimitFails() {
        QFETCH(int, bodySize);
        QFETCH(bool, namesLength);
        QFETCH(bool, tooLong);
        const QByteArray body(bodySize, 'x');
        QByteArray raw = answer("200 OK", "text/plain", body);
        if (!namesLength) {
            // Without a Content-Length the end of the body is marked by the server closing the
            // connection.
            raw = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n" + body;
        }
        RawHttpServer server(raw);
        try {
            const QString text = await(postData(server.address(), QStringLiteral("{}"), 5s, 4096));
            // Reached only when nothing was thrown, so an overlong body that came back as text
            // fails here.
            QVERIFY(!tooLong);
            QCOMPARE(text, QString::fromLatin1(body));
        } catch (const HttpError& error) {
            QVERIFY2(tooLong, qPrintable(error.message()));
            QCOMPARE(error.failure(), HttpError::Failure::TooLarge);
            QVERIFY(error.body().isEmpty());
        }
    }

    void refusedConnectionFails() {
        quint16 port = 0;
        {
            QTcpServer probe;
            // Takes a free port and gives it up when probe leaves the block, so that nothing
            // listens there when the requests go out.
            probe.listen(QHostAddress::LocalHost, 0);
            port = probe.serverPort();
        }
        const QUrl address(QStringLiteral("http://127.0.0.1:%1/").arg(port));
        QVERIFY_THROWS_EXCEPTION(AppError, await(getData(address, 5s)));
        QVERIFY_THROWS_EXCEPTION(AppError, await(postData(address, QStringLiteral("{}"), 5s)));
    }

    void unansweredRequestFailsAtItsTimeLimit() {
        // Braces are needed: with parentheses this line would declare a function.
        RawHttpServer silent{QByteArray()};
        try {
            await(postData(silent.address(), QStringLiteral("{}"), 300ms));
            QFAIL("the request should have failed");
        } catch (const AppError& error) {
            QCOMPARE(error.kind(), AppError::Kind::Network);
            QVERIFY2(error.message().contains(QLatin1String("within")), qPrintable(error.message()));
        }
    }
};

// Runs the tests with a QCoreApplication, which gives an event loop without a display. The moc
// file is included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestAIServices)
#include "tst_ai_services.moc"
