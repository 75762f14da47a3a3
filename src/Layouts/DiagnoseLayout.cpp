/*
 * Wraps the diagnosis form in a page and decides which factory makes its scan runner: the
 * registered one, or createScanRunner when none is set.
 */
#include "Layouts/DiagnoseLayout.h"

#include "Controllers/MainController.h"
#include "Pages/diagnosis/NewDiagnoseForm.h"
#include "Pages/diagnosis/ScanRunner.h"
#include "Pages/diagnosis/createScanRunner.h"
#include "Utils/controller_bindings.h"

#include <QVBoxLayout>

namespace {
// A local static exists from its first use, so a factory can be registered at any time.
DiagnoseLayout::ScanRunnerFactory& registeredFactory() {
    static DiagnoseLayout::ScanRunnerFactory factory;
    return factory;
}
} // namespace

DiagnoseLayout::DiagnoseLayout(QWidget* parent)
    : DiagnoseLayout(ControllerBindings::instance().mainController(),
                     registeredFactory() ? registeredFactory() : ScanRunnerFactory(createScanRunner),
                     parent) {}

DiagnoseLayout::DiagnoseLayout(MainController& controller, const ScanRunnerFactory& createRunner,
                               QWidget* parent)
    : QWidget(parent), m_form(new NewDiagnoseForm(controller, createRunner(controller), this)) {
    setObjectName(QStringLiteral("diagnoseLayout"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_form);
}

// Affects only pages built afterwards; an empty factory brings back the default.
void DiagnoseLayout::setScanRunnerFactory(ScanRunnerFactory factory) {
    registeredFactory() = std::move(factory);
}
