#include "cli/CommandLine.h"

#include "Utils/AppError.h"
#include "platform/core/ConsoleInput.h"
#include "platform/core/LocalFileName.h"
#include "services/FirebaseAuthClient.h"
#include "services/FirebaseSettings.h"
#include "services/FirestoreClient.h"
#include "services/InMemoryTokenStore.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <exception>
#include <memory>

namespace cli {

namespace {

// Any failure not handled on the way is reported, never left to end the program silently.
QCoro::Task<int> guarded(std::function<QCoro::Task<int>()> work) {
    try {
        QCoro::Task<int> running = work();
        const int code = co_await running;
        co_return code;
    } catch (const std::exception& error) {
        printErr(reasonOf(error));
    }
    co_return 1;
}

} // namespace

std::optional<ParsedArguments> parseArguments(const QStringList& arguments, qsizetype from,
                                              const OptionSpec& spec, QString& error) {
    ParsedArguments parsed;
    bool onlyPlain = false;
    for (qsizetype i = from; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (onlyPlain || !argument.startsWith(QLatin1String("--"))) {
            parsed.plain.append(argument);
        } else if (spec.endOfOptions && argument == QLatin1String("--")) {
            onlyPlain = true;
        } else if (spec.valued.contains(argument)) {
            if (i + 1 >= arguments.size()) {
                error = QStringLiteral("%1 needs a value").arg(argument);
                return std::nullopt;
            }
            parsed.values.insert(argument, arguments.at(++i));
        } else if (spec.flags.contains(argument)) {
            parsed.flags.insert(argument);
        } else {
            error = QStringLiteral("unknown option: %1").arg(argument);
            return std::nullopt;
        }
    }
    return parsed;
}

QStringList localArguments(int argc, char** argv) {
#ifdef Q_OS_WIN
    Q_UNUSED(argc);
    Q_UNUSED(argv);
    return QCoreApplication::arguments(); // from the wide command line: nothing is lost
#else
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments.append(LocalFileName::decode(QByteArray(argv[i])));
    }
    return arguments;
#endif
}

void printErr(const QString& text) {
    // What went to standard output before stays before it where both reach one terminal or file.
    std::fflush(stdout);
    std::fputs(text.toLocal8Bit().constData(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

void printOut(const QByteArray& line) {
    // Through the stream's buffer: a list of many lines is a few writes, not one per line. The C
    // library flushes it at exit, and a terminal gets each line as it comes.
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
    std::fputc('\n', stdout);
}

QString reasonOf(const std::exception& error) {
    if (const auto* appError = dynamic_cast<const AppError*>(&error)) {
        return appError->message();
    }
    return QString::fromLocal8Bit(error.what());
}

bool askYes(const QString& question) {
    std::fflush(stdout);
    const QString answer = ConsoleInput::readLine(question).value_or(QString()).trimmed().toLower();
    return answer == QLatin1String("y") || answer == QLatin1String("yes");
}

int usageError(const QString& error, const char* usage) {
    printErr(QStringLiteral("verdalis: %1").arg(error));
    std::fputs(usage, stderr);
    std::fflush(stderr);
    return kUsageError;
}

void initializeCloudClients() {
    const FirebaseSettings settings = FirebaseSettings::load();
    FirebaseAuthClient::initialize(settings, std::make_shared<InMemoryTokenStore>());
    FirestoreClient::initialize(settings, FirebaseAuthClient::instance());
}

int runInEventLoop(std::function<QCoro::Task<int>()> work) {
    QCoreApplication* app = QCoreApplication::instance();
    int exitCode = 1;
    QTimer::singleShot(0, app, [&] {
        QCoro::Task<int> running = guarded(std::move(work));
        QCoro::connect(std::move(running), app, [&exitCode](int code) {
            exitCode = code;
            QCoreApplication::exit(code);
        });
    });
    QCoreApplication::exec();
    std::fflush(stdout);
    return exitCode;
}

} // namespace cli
