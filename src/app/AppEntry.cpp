#include "app/AppEntry.h"

#include "app/MyApp.h"
#include "platform/app/UrlLauncher.h"
#include "platform/core/ApplicationEnd.h"
#include "platform/core/LargeBufferRelease.h"
#include "services/FirebaseAuthClient.h"
#include "services/FirebaseSettings.h"
#include "services/FirestoreClient.h"
#include "services/InMemoryTokenStore.h"

#include <QByteArray>
#include <QLoggingCategory>
#include <QVBoxLayout>
#include <QWidget>
#include <exception>
#include <memory>

Q_LOGGING_CATEGORY(lcAppEntry, "verdalis.entry")

namespace {

// Cloud sign-in tokens live in memory only, so every start begins signed out of the cloud.
std::shared_ptr<InMemoryTokenStore> createInMemoryTokenStore() {
    return std::make_shared<InMemoryTokenStore>();
}

// The process-wide authentication client, with the project's Web API key and the token store.
void initializeAuthenticationClient(const FirebaseSettings& settings,
                                    std::shared_ptr<InMemoryTokenStore> tokens) {
    FirebaseAuthClient::initialize(settings, std::move(tokens));
    if (settings.authEmulatorHost.isEmpty() && settings.webApiKey.isEmpty()) {
        qCWarning(lcAppEntry) << "no Firebase Web API key is set: signing in will fail";
    }
}

// The process-wide document-store client, bound to the authentication client.
void initializeFirestoreClient(const FirebaseSettings& settings) {
    FirestoreClient::initialize(settings, FirebaseAuthClient::instance());
}

} // namespace

bool verdalis_app_register_plugin(const char* name) {
    const QByteArray plugin(name);
    if (plugin == "url_launcher") {
        static DesktopUrlLauncher desktopLauncher;
        UrlLauncher::setInstance(&desktopLauncher);
        return true;
    }
    // Qt serves these from its own platform integration; registering them only records that the host
    // provides them.
    return plugin == "connectivity" || plugin == "desktop_drop" || plugin == "object_database" ||
           plugin == "inference_support";
}

QWidget* verdalis_app_create_view(QWidget* host, int /*argc*/, const char* const* /*argv*/) {
    if (host == nullptr) {
        return nullptr;
    }
    try {
        // SIGTERM, SIGINT or the console closing end the program as its window closing does, so that
        // the AI service it started ends with it.
        ApplicationEnd::instance().handleStopRequests(ApplicationEnd::OnStopRequest::LeaveEventLoop);
        releaseLargeBuffersToTheSystem();
        const FirebaseSettings settings = FirebaseSettings::load();
        initializeAuthenticationClient(settings, createInMemoryTokenStore());
        initializeFirestoreClient(settings);
        auto* view = new MyApp(host);
        auto* layout = new QVBoxLayout(host);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(view);
        return view;
    } catch (const std::exception& error) {
        qCCritical(lcAppEntry) << "the application shell could not start:" << error.what();
        return nullptr;
    }
}
