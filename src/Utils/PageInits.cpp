/*
 * Pairs the three route names with functions that build their screens, so no widget exists until
 * its function runs; no parent is passed to the widget.
 */
#include "Utils/PageInits.h"

#include "Layouts/AuthLayout.h"
#include "Layouts/HomeLayout.h"
#include "Layouts/SetupLayout.h"

QList<GetPage> Pages::pageList() {
    return {
        GetPage{AUTH_LAYOUT,
                [] {
                    return static_cast<QWidget*>(new AuthLayout());
                }},
        GetPage{HOME_PAGE,
                [] {
                    return static_cast<QWidget*>(new HomeLayout());
                }},
        GetPage{SETUP_LAYOUT,
                [] {
                    return static_cast<QWidget*>(new SetupLayout());
                }},
    };
}
