/*
 * Creates the shared controllers on demand and parents them to the registry, which is itself
 * parented to the application object.
 */
#include "Utils/controller_bindings.h"

#include "Controllers/AuthController.h"
#include "Controllers/MainController.h"

#include <QCoreApplication>

ControllerBindings::ControllerBindings(QObject* parent) : QObject(parent) {}

ControllerBindings::~ControllerBindings() = default;

ControllerBindings& ControllerBindings::instance() {
    // The QPointer turns null when the application object deletes the registry, so a later call
    // makes a new one instead of returning a dangling reference.
    static QPointer<ControllerBindings> shared;
    if (shared.isNull()) {
        shared = new ControllerBindings(QCoreApplication::instance());
    }
    return *shared;
}

MainController& ControllerBindings::mainController() {
    if (m_mainController.isNull()) {
        m_mainController = new MainController(this);
    }
    return *m_mainController;
}

AuthController& ControllerBindings::authController() {
    if (m_authController.isNull()) {
        m_authController = new AuthController(this);
    }
    return *m_authController;
}

MainController&
ControllerBindings::registerMainControllerIfAbsent(std::unique_ptr<MainController> candidate) {
    // Ownership passes to the registry before the smart pointer lets go. A null candidate falls
    // through to mainController(), which creates a default one.
    if (m_mainController.isNull() && candidate) {
        candidate->setParent(this);
        m_mainController = candidate.release();
    }
    return mainController();
}
