#pragma once

#include <QStringList>

// verdalis login --email EMAIL
// The password comes from standard input: typed without echo on a terminal, one line when piped.
// Signs in as the sign-in page does and stores the one local user. Returns the exit code: 0 when
// signed in, 1 when signing in failed ("Error signing in" and the reason on standard error), 2 for a
// usage error or a value that fails the form's checks.
int loginCommand(const QStringList& arguments);
