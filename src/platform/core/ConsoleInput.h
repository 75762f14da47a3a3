#pragma once

#include <QString>
#include <optional>

// Lines that a person types at the console or a script pipes in, for the command line.
namespace ConsoleInput {

// True when standard input is a terminal, so that a person can be asked.
bool isInteractive();

// Shows the prompt on standard error when standard input is a terminal, then reads one line without
// its line end; nothing at the end of the input. With hideTyping, a terminal does not show what is
// typed (the password prompt), and gets its echo back also when the program is stopped meanwhile.
std::optional<QString> readLine(const QString& prompt, bool hideTyping = false);

} // namespace ConsoleInput
