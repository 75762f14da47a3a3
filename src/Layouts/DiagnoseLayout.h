#pragma once

#include <QWidget>
#include <functional>
#include <memory>

class MainController;
class NewDiagnoseForm;
class ScanRunner;

// The Diagnose page of the home screen: the diagnosis form, centred.
class DiagnoseLayout : public QWidget {
    Q_OBJECT
public:
    using ScanRunnerFactory = std::function<std::unique_ptr<ScanRunner>(MainController&)>;

    // On the registered shared controller, with the application's scan run.
    explicit DiagnoseLayout(QWidget* parent = nullptr);
    DiagnoseLayout(MainController& controller, const ScanRunnerFactory& createRunner,
                   QWidget* parent = nullptr);

    NewDiagnoseForm* form() const { return m_form; }

    // The scan run the page binds its form to; tests put in their own.
    static void setScanRunnerFactory(ScanRunnerFactory factory);

private:
    NewDiagnoseForm* m_form;
};
