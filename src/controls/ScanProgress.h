#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <chrono>
#include <optional>

class QLabel;
class RepeatingAnimation;
class textAnimation;

// The percentage text in the ring: one decimal and a "%" sign.
QString scanProgressPercentageText(double percentage);
// Share of a run that is done, 0 to 100: (n − toGo) / n × 100; 0 while there is nothing to scan.
double scanProgressPercentage(int totalImages, int imagesToGo);
// "3 of 5 images done".
QString scanProgressDoneText(int done, int total);
// "Storing 3 of 5": the kept images written into the store so far.
QString scanProgressStoringText(int stored, int total);
// The estimate of the time left, rounded up to the second: "About 45 s remaining", "About 2 min 05 s
// remaining", "About 1 h 02 min remaining".
QString scanProgressRemainingText(std::chrono::milliseconds remaining);

// What the diagnosis form shows in place of its image area while a scan runs: a ring filled with the
// percentage done, a fading "Please wait" line with an animation of its own, how many images are done
// of how many and, once there is one, the estimate of the time left.
class ScanProgress : public QWidget {
    Q_OBJECT
public:
    explicit ScanProgress(double percentage, QWidget* parent = nullptr);
    ~ScanProgress() override;

    double percentage() const { return m_percentage; }
    void setPercentage(double percentage);
    // The counts under the ring; the estimate line is shown only while there is an estimate.
    void setImageCounts(int done, int total, std::optional<std::chrono::milliseconds> remaining);
    // Once every image is handled and the scan is being stored, this replaces the counts.
    void setStoringCounts(int stored, int total);

    QString percentageText() const;
    QString doneText() const;
    // Empty while no estimate is shown.
    QString remainingText() const;
    RepeatingAnimation* animation() const { return m_animation; }
    textAnimation* waitText() const { return m_waitText; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QRect ringRect() const;

    double m_percentage;
    RepeatingAnimation* m_animation;
    QLabel* m_percentageLabel;
    textAnimation* m_waitText;
    QLabel* m_doneLabel;
    QLabel* m_remainingLabel;
};
