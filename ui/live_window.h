#pragma once
// The live window: a lab camera's or a webcam's frames shown as they
// arrive, the whole pattern measured on the newest frame whenever the
// previous measurement has finished, the spacing with its uncertainty, the
// frame rate, the frames not measured, the brightest spot's saturation
// and the trend of the last minutes. Average keeps a running mean from
// the press on; Freeze keeps the last measured frame as a 16-bit TIFF with
// its stored levels and its row in the results journal. Opened from the
// chooser (Live…, Ctrl+K), modal; Esc closes it and stops the camera.

#include "app/tform.h"
#include "camera/live_camera.h"
#include "camera/live_measurer.h"
#include "logic/live_average.h"

#include <QTimer>

#include <chrono>
#include <deque>
#include <memory>
#include <optional>

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class LiveTrend;
namespace platform {
class Loupe;
class TImage;
}

class LiveForm : public platform::TForm {
    Q_OBJECT

public:
    explicit LiveForm(QWidget* parent = nullptr);
    ~LiveForm() override;

    // Lists the cameras, then shows the window modally over `over` until
    // it is closed.
    void ShowLive(QWidget* over);
    void RefreshCameras();
    // Opens the camera listed under `id` and starts measuring; a failure
    // is said in the window.
    void OpenCamera(const QString& id);
    void CloseCamera();
    bool CameraOpen() const { return camera_ != nullptr; }

    void AverageButtonClick();
    void FreezeButtonClick();
    // Where Freeze keeps frames; empty: asked for on the first Freeze.
    QString FreezeFolder;
    QString LastFrozen() const { return lastFrozen_; }

    // What has been measured since the camera was opened.
    std::uint64_t Measured() const { return measured_; }
    std::uint64_t Dropped() const { return dropped_; }
    // The median time from a frame's arrival to its number on screen over
    // the last frames, milliseconds.
    double MedianLatencyMs() const;
    const logic::RunningAverage& Average() const { return average_; }

    QComboBox* CameraBox;
    QPushButton* OpenButton;
    QLabel* StatusLabel;
    QScrollArea* PictureArea;
    platform::TImage* Picture;
    QLabel* SpacingLabel;
    QLabel* RateLabel;
    QLabel* SaturationLabel;
    QProgressBar* SaturationBar;
    QDoubleSpinBox* ExposureBox;
    QDoubleSpinBox* GainBox;
    LiveTrend* Trend;
    QPushButton* AverageButton;
    QLabel* AverageLabel;
    QPushButton* FreezeButton;
    // The pixels under the pointer, enlarged, with their stored level.
    platform::Loupe* LiveLoupe;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void measured(const camera::LiveMeasurement& m, std::uint64_t generation);
    void showNewestFrame();
    void showPattern(const camera::LiveMeasurement& m);
    void refreshLoupe();
    void showAverage();
    void say(const QString& text, bool problem);

    std::unique_ptr<camera::LiveCamera> camera_;
    std::unique_ptr<camera::FrameRing> ring_;
    std::unique_ptr<camera::LiveMeasurer> measurer_;
    std::uint64_t generation_ = 0; // measurements of an earlier opening are let go
    QTimer display_;
    std::uint64_t shownSequence_ = 0;
    std::uint64_t measured_ = 0, dropped_ = 0;
    std::deque<std::pair<std::chrono::steady_clock::time_point, std::uint64_t>> arrivals_; // for the frame rate
    std::deque<std::chrono::steady_clock::time_point> measuredTimes_;
    std::deque<double> latencies_;
    logic::RunningAverage average_{logic::DefaultCalibration()};
    bool averaging_ = false;
    std::optional<camera::LiveMeasurement> last_;       // the last measured frame's
    std::shared_ptr<const camera::CameraFrame> lastFrame_; // and the frame
    QString lastFrozen_;
    bool endSaid_ = false;
};
