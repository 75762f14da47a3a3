#pragma once

// A test function's body run so that a failure it throws fails that test function only: QtTest ends
// the whole test program at an exception that leaves a test function.

#include <QString>
#include <QStringList>
#include <QTest>
#include <exception>
#include <functional>

namespace support {

// `context` adds what explains the failure, such as the output of a peer that has ended.
inline void guarded(const std::function<void()>& body, const std::function<QString()>& context = {}) {
    QString failure;
    try {
        body();
        return;
    } catch (const std::exception& error) {
        failure = QStringLiteral("Unexpected failure: ") + QString::fromUtf8(error.what());
    } catch (...) {
        failure = QStringLiteral("Unexpected failure of an unknown kind");
    }
    const QString more = context ? context() : QString();
    if (!more.isEmpty()) {
        failure += QLatin1Char('\n') + more;
    }
    QTest::qFail(qPrintable(failure), __FILE__, __LINE__);
}

// The reports of the ones that have ended, one to a paragraph.
inline QString joinedReports(const QStringList& reports) {
    QStringList ended;
    for (const QString& report : reports) {
        if (!report.isEmpty()) {
            ended.append(report);
        }
    }
    return ended.join(QStringLiteral("\n\n"));
}

} // namespace support
