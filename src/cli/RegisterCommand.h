#pragma once

#include <QStringList>

// verdalis register --name NAME --email EMAIL [--agree]
// The password comes from standard input as for login. On a terminal it is asked twice, and the second
// must match the first, as the form's "Re-enter Password"; piped, the one line is both. The terms are
// agreed to with --agree, or by answering y on a terminal. The registration page's checks apply; the
// new account is not signed in. Returns the exit code: 0 when registered, 1 when registering failed
// ("Error registering" and the reason on standard error), 2 for a usage error or a failed check.
int registerCommand(const QStringList& arguments);
