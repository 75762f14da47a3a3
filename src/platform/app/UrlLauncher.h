#pragma once

#include <QUrl>

// Opens web addresses in the user's browser. The runner registers the desktop one; tests put in their own.
class UrlLauncher {
public:
    virtual ~UrlLauncher() = default;
    virtual bool launchUrl(const QUrl& url) = 0;

    // The registered launcher; the desktop one when none has been registered.
    static UrlLauncher& instance();
    // Registers a launcher (not owned); nullptr goes back to the desktop one.
    static void setInstance(UrlLauncher* launcher);
};

// Through the desktop's URL handler.
class DesktopUrlLauncher : public UrlLauncher {
public:
    bool launchUrl(const QUrl& url) override;
};

// Opens the address of a link; a link that cannot be opened has no visible effect.
void createHyperLink(const QUrl& url);
