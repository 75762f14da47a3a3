#pragma once

#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <exception>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

// What every verdalis command shares: its options read the same way, its messages printed the same
// way, and its work run in the event loop with any failure reported.
namespace cli {

inline constexpr int kUsageError = 2;

// The options one command takes.
struct OptionSpec {
    // Options followed by a value ("--name NAME").
    QStringList valued;
    // Options that stand alone ("--force").
    QStringList flags;
    // Whether "--" makes every later argument a plain one.
    bool endOfOptions = false;
};

struct ParsedArguments {
    QMap<QString, QString> values; // the last value given to each valued option
    QSet<QString> flags;
    QStringList plain; // the arguments that are not options, in order

    bool has(const QString& option) const { return values.contains(option) || flags.contains(option); }
    QString value(const QString& option) const { return values.value(option); }
};

// Reads the arguments from index `from` on. Fails with the error set for an option without its value
// or an option the command does not take.
std::optional<ParsedArguments> parseArguments(const QStringList& arguments, qsizetype from,
                                              const OptionSpec& spec, QString& error);

// The program's arguments: file names that are not valid UTF-8 come through in the form that opens
// them (QCoreApplication::arguments() would turn their bytes into U+FFFD). Needs the application made.
QStringList localArguments(int argc, char** argv);

// A line on standard error, in the console's encoding.
void printErr(const QString& text);
// A line on standard output, as given, through the stream's buffer (flushed before any line on
// standard error, a question and the end of the run).
void printOut(const QByteArray& line);
// What went wrong, for a message: an AppError's own text, or the exception's.
QString reasonOf(const std::exception& error);
// Asks on the terminal; true for the answer y or yes, in any case.
bool askYes(const QString& question);
// "verdalis: ERROR" and the usage on standard error; the usage error's exit code.
int usageError(const QString& error, const char* usage);

// The process-wide authentication and document-store clients, with the window's settings and emulator
// variables and the sign-in tokens in memory only.
void initializeCloudClients();

// Runs the work in the application's event loop and returns its exit code; a failure it does not
// handle itself is printed and ends it with 1.
int runInEventLoop(std::function<QCoro::Task<int>()> work);

} // namespace cli
