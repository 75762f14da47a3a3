#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>

#include "controls/ScanProgress.h"

class MainController;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class ScanRunner;
class filePicker;

// The diagnosis form: the scan name, the image area (or the progress while a scan runs), the count of
// chosen images, the Scan button, the AI service's state and the notice on suitable images. Redrawn on
// every update of the shared controller and every change of the run's counters.
class NewDiagnoseForm : public QWidget {
    Q_OBJECT
public:
    NewDiagnoseForm(MainController& controller, std::unique_ptr<ScanRunner> runner,
                    QWidget* parent = nullptr);
    ~NewDiagnoseForm() override;

    // The service is online, a name is entered and at least one image is chosen.
    static bool isAllReadyForScan(const MainController& controller);
    // What the Scan button still waits for, as the line under it and its tooltip say: "Scan needs a
    // title, images and the AI service (starting)"; empty once all is ready.
    static QString missingForScan(const MainController& controller);

    void refresh();

    ScanRunner& runner() const { return *m_runner; }
    QLineEdit* nameField() const { return m_nameField; }
    filePicker* picker() const { return m_picker; }
    // Only while a scan runs.
    ScanProgress* progress() const { return m_progress; }
    QPushButton* scanButton() const { return m_scanButton; }
    QLabel* missingLine() const { return m_missing; }
    QString imagesUploadedText() const;
    // The label showing the service's state (a fading text while it starts).
    QLabel* serviceStatus() const { return m_serviceStatus; }
    QString noticeText() const;
    // The layer over the whole window while a scan runs; null otherwise.
    QWidget* modalLayer() const { return m_modalLayer; }

private:
    enum class ServiceState { Starting, Failed, Online };

    void showServiceStatus();
    void showModalLayer();
    void removeModalLayer();

    MainController& m_controller;
    std::unique_ptr<ScanRunner> m_runner;
    QLineEdit* m_nameField;
    QVBoxLayout* m_areaHost;
    filePicker* m_picker;
    QPointer<ScanProgress> m_progress;
    QLabel* m_imagesUploaded;
    QPushButton* m_scanButton;
    QLabel* m_missing;
    QVBoxLayout* m_statusHost;
    QLabel* m_serviceStatus = nullptr;
    ServiceState m_shownServiceState = ServiceState::Starting;
    const QObject* m_shownAnimation = nullptr;
    QLabel* m_notice;
    QPointer<QWidget> m_modalLayer;
};
