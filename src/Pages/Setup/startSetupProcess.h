#pragma once

#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

// The setup check of the sign-in screen: while the first-run setup has not completed, the setup route
// replaces `screen`, as long as that is still the current page. True when it did. A store that cannot
// be read leaves the screen as it is.
QCoro::Task<bool> startSetupProcess(QPointer<QWidget> screen);
