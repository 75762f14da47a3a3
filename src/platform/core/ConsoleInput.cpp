#include "platform/core/ConsoleInput.h"

#include <QByteArray>
#include <cstdio>
#include <iterator>

#if defined(Q_OS_WIN)
#include "platform/win32/console_echo.h"
#else
#include <csignal>
#include <termios.h>
#include <unistd.h>
#endif

namespace ConsoleInput {

namespace {

std::optional<QString> readRawLine() {
    QByteArray line;
    for (;;) {
        const int c = std::fgetc(stdin);
        if (c == EOF) {
            if (line.isEmpty()) {
                return std::nullopt;
            }
            break;
        }
        if (c == '\n') {
            break;
        }
        line.append(static_cast<char>(c));
    }
    if (line.endsWith('\r')) {
        line.chop(1);
    }
    return QString::fromLocal8Bit(line);
}

#if defined(Q_OS_WIN)

using HiddenTyping = win32::ConsoleEchoOff;

#else

// What the terminal was before the echo went off, for the signal handler to put back.
struct termios g_savedTerminal;
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};

extern "C" void restoreTerminalAndResignal(int signal) {
    ::tcsetattr(STDIN_FILENO, TCSANOW, &g_savedTerminal);
    // The handler was reset on entry, so the signal now does what it would have done.
    ::raise(signal);
}

// The terminal's echo off while the line is read; a stop signal meanwhile puts it back first.
class HiddenTyping {
public:
    HiddenTyping() {
        if (::tcgetattr(STDIN_FILENO, &g_savedTerminal) != 0) {
            return;
        }
        struct sigaction handler = {};
        handler.sa_handler = restoreTerminalAndResignal;
        handler.sa_flags = SA_RESETHAND;
        sigemptyset(&handler.sa_mask);
        for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
            ::sigaction(kStopSignals[i], nullptr, &m_previous[i]);
            // A signal the program was told to ignore stays ignored.
            m_installed[i] =
                m_previous[i].sa_handler != SIG_IGN && ::sigaction(kStopSignals[i], &handler, nullptr) == 0;
        }
        struct termios hidden = g_savedTerminal;
        hidden.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        hidden.c_lflag |= ECHONL;
        m_changed = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &hidden) == 0;
    }
    ~HiddenTyping() {
        if (m_changed) {
            ::tcsetattr(STDIN_FILENO, TCSANOW, &g_savedTerminal);
        }
        for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
            if (m_installed[i]) {
                ::sigaction(kStopSignals[i], &m_previous[i], nullptr);
            }
        }
    }
    HiddenTyping(const HiddenTyping&) = delete;
    HiddenTyping& operator=(const HiddenTyping&) = delete;

private:
    struct sigaction m_previous[std::size(kStopSignals)] = {};
    bool m_installed[std::size(kStopSignals)] = {};
    bool m_changed = false;
};

#endif

} // namespace

bool isInteractive() {
#if defined(Q_OS_WIN)
    return win32::isConsoleInput();
#else
    return ::isatty(STDIN_FILENO) != 0;
#endif
}

std::optional<QString> readLine(const QString& prompt, bool hideTyping) {
    if (!isInteractive()) {
        return readRawLine();
    }
    std::optional<HiddenTyping> hidden;
    if (hideTyping) {
        hidden.emplace();
    }
    std::fputs(prompt.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
    std::optional<QString> line = readRawLine();
#if defined(Q_OS_WIN)
    if (hideTyping) {
        // The console did not echo the Enter either.
        std::fputc('\n', stderr);
    }
#endif
    return line;
}

} // namespace ConsoleInput
