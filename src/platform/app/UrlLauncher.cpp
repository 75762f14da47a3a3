#include "platform/app/UrlLauncher.h"

#include <QDesktopServices>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcUrlLauncher, "verdalis.urllauncher")

namespace {
UrlLauncher* registeredLauncher = nullptr;
}

UrlLauncher& UrlLauncher::instance() {
    static DesktopUrlLauncher desktop;
    return registeredLauncher != nullptr ? *registeredLauncher : desktop;
}

void UrlLauncher::setInstance(UrlLauncher* launcher) {
    registeredLauncher = launcher;
}

bool DesktopUrlLauncher::launchUrl(const QUrl& url) {
    return QDesktopServices::openUrl(url);
}

void createHyperLink(const QUrl& url) {
    // Only web addresses: the link table is content, and content must not start local programs.
    if (!url.isValid() || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http"))) {
        qCWarning(lcUrlLauncher) << "refusing to open" << url.toString();
        return;
    }
    if (!UrlLauncher::instance().launchUrl(url)) {
        qCWarning(lcUrlLauncher) << "could not open" << url.toString();
    }
}
