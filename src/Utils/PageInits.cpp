#include "Utils/PageInits.h"

#include "Layouts/AuthLayout.h"
#include "Layouts/HomeLayout.h"
#include "Layouts/SetupLayout.h"
#include "app/HomeBackend.h"

QList<GetPage> Pages::pageList() {
    return {
        GetPage{AUTH_LAYOUT,
                [] {
                    return static_cast<QWidget*>(new AuthLayout());
                }},
        GetPage{HOME_PAGE,
                [] {
                    auto* home = new HomeLayout(createHomeBackend());
                    return static_cast<QWidget*>(home);
                }},
        GetPage{SETUP_LAYOUT,
                [] {
                    return static_cast<QWidget*>(new SetupLayout());
                }},
    };
}
