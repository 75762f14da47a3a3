#pragma once

#include "app/Navigator.h"

#include <QList>
#include <QString>

// The route table of the shell: each entry of a route builds a new screen.
class Pages {
public:
    static inline const QString AUTH_LAYOUT = QStringLiteral("/AUTH_LAYOUT");
    static inline const QString HOME_PAGE = QStringLiteral("/HOME_PAGE");
    static inline const QString SETUP_LAYOUT = QStringLiteral("/SETUP_LAYOUT");

    static QList<GetPage> pageList();
};
