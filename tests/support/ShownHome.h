#pragma once

// The home screen as the route builds it, shown, with its first load of the scans done.

#include "Layouts/HomeLayout.h"

#include <QTest>
#include <memory>

namespace support {

inline std::unique_ptr<HomeLayout> shownHome() {
    auto home = std::make_unique<HomeLayout>();
    home->resize(1280, 720);
    home->show();
    if (!QTest::qWaitFor([&] { return home->showing() == HomeLayout::Showing::Frame; }, 20000)) {
        return nullptr;
    }
    return home;
}

} // namespace support
