#pragma once

#include <QStringList>

// verdalis logout [--yes]
// Does what the logout dialog's "Logout" does: deletes the local users, then the scans, then the images,
// each after the one before has finished; nothing in the cloud. It says how many unsynced scans that
// loses, and asks first on a terminal unless --yes is given. Returns the exit code: 0 when logged out,
// 1 when the answer was not yes or a deletion failed (the sequence stops there), 2 for a usage error or
// when it cannot ask (standard input is not a terminal) and --yes is missing.
int logoutCommand(const QStringList& arguments);
