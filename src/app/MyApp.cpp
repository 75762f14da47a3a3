#include "app/MyApp.h"

#include "Themes/app_theme.h"
#include "Utils/PageInits.h"
#include "Utils/controller_bindings.h"
#include "app/Navigator.h"
#include "controls/ButtonKeyActivation.h"

#include <QApplication>
#include <QLocale>
#include <QVBoxLayout>

namespace {

// The shared controllers are created at their first lookup; the bindings only make them known.
void registerStartUpBindings() {
    ControllerBindings::instance();
}

} // namespace

MyApp::MyApp(QWidget* parent) : QWidget(parent), m_navigator(nullptr) {
    setObjectName(QStringLiteral("myApp"));
    if (auto* application = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        AppTheme::apply(*application, AppTheme::dark(), AppTheme::dark());
        application->installEventFilter(new ButtonKeyActivation(this));
    }
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    registerStartUpBindings();

    m_navigator = new Navigator(Pages::pageList(), this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_navigator);
    m_navigator->offNamed(initialRoute);
}

QSize MyApp::minimumSizeHint() const {
    return {640, 400};
}
