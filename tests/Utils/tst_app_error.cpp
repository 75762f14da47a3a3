/*
 * Checks that an HttpError built from a status, a reason and a body returns status and body
 * unchanged, reports Kind::Http, and words what() from status and reason.
 */
#include "services/HttpError.h"

#include <QTest>

class TestAppError : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void httpErrorCarriesStatusAndBody() {
        const HttpError error(404, QStringLiteral("Not Found"), QByteArrayLiteral("{}"));
        QCOMPARE(error.kind(), AppError::Kind::Http);
        QCOMPARE(error.status(), 404);
        QCOMPARE(error.body(), QByteArrayLiteral("{}"));
        QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("HTTP 404 Not Found"));
    }
};

QTEST_GUILESS_MAIN(TestAppError)
#include "tst_app_error.moc"
