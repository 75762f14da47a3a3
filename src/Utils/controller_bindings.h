#pragma once

#include <QObject>
#include <QPointer>
#include <memory>

class AuthController;
class MainController;

// The registry of the shared controllers. Each is created at its first lookup and the
// same instance is returned to every later lookup. The registry owns what it holds.
class ControllerBindings : public QObject {
    Q_OBJECT
public:
    explicit ControllerBindings(QObject* parent = nullptr);
    ~ControllerBindings() override;

    // The application's registry, created on first use and owned by the application
    // object, so that the controllers go before it does.
    static ControllerBindings& instance();

    MainController& mainController();
    AuthController& authController();

    bool hasMainController() const { return !m_mainController.isNull(); }
    bool hasAuthController() const { return !m_authController.isNull(); }

    // The sign-in rule: the candidate is registered only when no controller is held yet;
    // otherwise it is dropped and the held one stays. Returns the registered controller.
    MainController& registerMainControllerIfAbsent(std::unique_ptr<MainController> candidate);

private:
    QPointer<MainController> m_mainController;
    QPointer<AuthController> m_authController;
};
