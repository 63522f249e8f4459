/*
 * Lists cameras, opens one, and shows its frames and measured spacing live. The camera fills a
 * frame ring, and a LiveMeasurer reads it and posts each result back to this window. There
 * measured() updates the labels, saturation bar, pattern marks, trend and average. A separate 100
 * ms timer shows the newest frame and the frame rates. A generation counter, raised at every open
 * and close, lets results from a closed camera be ignored, and Freeze writes the last measured
 * frame as TIFF and adds its row to the results.
 */
#include "ui/live_window.h"

#include "camera/camera_list.h"
#include "camera/frame_file.h"
#include "controls/loupe.h"
#include "controls/timage.h"
#include "ui/live_trend.h"
#include "picture/stored_levels.h"
#include "logic/result_row.h"
#include "state/results_store.h"
#include "logic/uncertainty_text.h"
#include "logic/usable_cores.h"

#include <QComboBox>
#include <QCursor>
#include <QDateTime>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

namespace {

QString measuredText(double value, double uncertainty)
{
    // Value and uncertainty take the same number of decimals, chosen from the uncertainty, so the
    // digits of both end at the same place.
    const int decimals = logic::UncertaintyDecimals(uncertainty);
    return QString::fromStdString(logic::FixedText(value, decimals) + " ± " + logic::FixedText(uncertainty, decimals));
}

// The frame as a picture: 8-bit grey, or its 16-bit levels with their top.
QImage pictureOf(const camera::CameraFrame& frame)
{
    // Rows are copied one at a time because a QImage scan line can be padded past its width, while
    // the frame's bytes are packed.
    if (frame.bits <= 8) {
        QImage picture(frame.width, frame.height, QImage::Format_Grayscale8);
        for (int y = 0; y < frame.height; ++y)
            std::copy_n(frame.bytes.data() + std::size_t(y) * frame.width, frame.width, picture.scanLine(y));
        return picture;
    }
    QImage picture(frame.width, frame.height, QImage::Format_Grayscale16);
    for (int y = 0; y < frame.height; ++y)
        std::memcpy(picture.scanLine(y), frame.bytes.data() + std::size_t(y) * frame.width * 2, std::size_t(frame.width) * 2);
    // The top level the bits allow is stored with the picture; 12 bits give 4095.
    platform::SetStoredMaximum(picture, (1 << frame.bits) - 1);
    return picture;
}

constexpr std::size_t kLatencies = 50;

} // namespace

LiveForm::LiveForm(QWidget* parent) : TForm(parent)
{
    setWindowTitle(QStringLiteral("Live"));
    setAccessibleName(QStringLiteral("Live"));
    resize(900, 640);
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    CameraBox = new QComboBox(this);
    CameraBox->setAccessibleName(QStringLiteral("Camera"));
    CameraBox->setMinimumWidth(320);
    OpenButton = new QPushButton(QStringLiteral("&Open"), this);
    OpenButton->setAccessibleDescription(QStringLiteral("Opens the camera chosen and measures its frames"));
    auto* refresh = new QPushButton(QStringLiteral("&Look again"), this);
    refresh->setAccessibleDescription(QStringLiteral("Lists the cameras again"));
    top->addWidget(new QLabel(QStringLiteral("Camera:"), this));
    top->addWidget(CameraBox, 1);
    top->addWidget(OpenButton);
    top->addWidget(refresh);
    layout->addLayout(top);
    StatusLabel = new QLabel(this);
    StatusLabel->setWordWrap(true);
    StatusLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(StatusLabel);

    auto* middle = new QHBoxLayout;
    PictureArea = new QScrollArea(this);
    Picture = new platform::TImage;
    Picture->setAccessibleName(QStringLiteral("Live picture"));
    PictureArea->setWidget(Picture);
    PictureArea->setMinimumSize(400, 300);
    LiveLoupe = new platform::Loupe(PictureArea->viewport());
    LiveLoupe->setObjectName(QStringLiteral("Loupe"));
    LiveLoupe->hide();
    // The pointer's pixel is followed (for the loupe); a press picks no point here.
    Picture->SetPointPicking(true);
    // Each move of the pointer to another pixel redraws the loupe.
    Picture->OnProbeChanged = [this] { refreshLoupe(); };
    middle->addWidget(PictureArea, 1);
    auto* side = new QGridLayout;
    int row = 0;
    const auto addRow = [&](const QString& caption, QWidget* field) {
        auto* label = new QLabel(caption, this);
        label->setBuddy(field);
        side->addWidget(label, row, 0);
        side->addWidget(field, row++, 1);
    };
    SpacingLabel = new QLabel(QStringLiteral("–"), this);
    SpacingLabel->setAccessibleName(QStringLiteral("Spacing"));
    QFont big = SpacingLabel->font();
    // pixelSize is -1 when the font is set in points, so the 1.6 enlargement goes to whichever
    // size is set.
    if (big.pixelSize() > 0)
        big.setPixelSize(big.pixelSize() * 8 / 5);
    else
        big.setPointSizeF(big.pointSizeF() * 1.6);
    big.setBold(true);
    SpacingLabel->setFont(big);
    SpacingLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    addRow(QStringLiteral("Spacing (µm):"), SpacingLabel);
    RateLabel = new QLabel(QStringLiteral("–"), this);
    RateLabel->setAccessibleName(QStringLiteral("Frame rate"));
    addRow(QStringLiteral("Frames:"), RateLabel);
    SaturationBar = new QProgressBar(this);
    SaturationBar->setRange(0, 100);
    SaturationBar->setFormat(QStringLiteral("%v %"));
    SaturationBar->setAccessibleName(QStringLiteral("Saturation of the brightest spot"));
    addRow(QStringLiteral("Saturated:"), SaturationBar);
    SaturationLabel = new QLabel(this);
    side->addWidget(SaturationLabel, row++, 1);
    ExposureBox = new QDoubleSpinBox(this);
    ExposureBox->setSuffix(QStringLiteral(" µs"));
    ExposureBox->setDecimals(0);
    ExposureBox->setAccessibleName(QStringLiteral("Exposure"));
    addRow(QStringLiteral("&Exposure:"), ExposureBox);
    GainBox = new QDoubleSpinBox(this);
    GainBox->setSuffix(QStringLiteral(" dB"));
    GainBox->setAccessibleName(QStringLiteral("Gain"));
    addRow(QStringLiteral("&Gain:"), GainBox);
    AverageButton = new QPushButton(QStringLiteral("&Average"), this);
    AverageButton->setAccessibleDescription(QStringLiteral("Averages the spacing of the frames measured from now on"));
    FreezeButton = new QPushButton(QStringLiteral("&Freeze"), this);
    FreezeButton->setAccessibleDescription(QStringLiteral("Keeps the last measured frame as a 16-bit TIFF and its row in the results"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(AverageButton);
    buttons->addWidget(FreezeButton);
    side->addLayout(buttons, row++, 0, 1, 2);
    AverageLabel = new QLabel(this);
    AverageLabel->setWordWrap(true);
    AverageLabel->setAccessibleName(QStringLiteral("Average"));
    AverageLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    side->addWidget(AverageLabel, row++, 0, 1, 2);
    side->setRowStretch(row, 1);
    middle->addLayout(side);
    layout->addLayout(middle, 1);
    Trend = new LiveTrend(this);
    layout->addWidget(Trend);

    connect(OpenButton, &QPushButton::clicked, this, [this] { OpenCamera(CameraBox->currentData().toString()); });
    connect(refresh, &QPushButton::clicked, this, [this] { RefreshCameras(); });
    connect(AverageButton, &QPushButton::clicked, this, [this] { AverageButtonClick(); });
    connect(FreezeButton, &QPushButton::clicked, this, [this] { FreezeButtonClick(); });
    connect(ExposureBox, &QDoubleSpinBox::editingFinished, this, [this] {
        // A refused value is reported in the status line, and the box keeps what was typed.
        try {
            if (camera_)
                camera_->SetExposure(ExposureBox->value());
        } catch (const camera::CameraError& error) {
            say(QString::fromStdString(error.what()), true);
        }
    });
    connect(GainBox, &QDoubleSpinBox::editingFinished, this, [this] {
        try {
            if (camera_)
                camera_->SetGain(GainBox->value());
        } catch (const camera::CameraError& error) {
            say(QString::fromStdString(error.what()), true);
        }
    });
    // Ten frames a second shown: enough to follow a screw turned, and a
    // 4-megapixel frame scaled for the screen at every arrival would take
    // most of a core from the measurement.
    display_.setInterval(100);
    connect(&display_, &QTimer::timeout, this, [this] { showNewestFrame(); });
    // Closing the window closes the camera. The call below puts the controls in their closed state
    // before any camera is open.
    OnClose = [this] { CloseCamera(); };
    CloseCamera();
}

LiveForm::~LiveForm() { CloseCamera(); }

void LiveForm::ShowLive(QWidget* over)
{
    // Cameras are listed afresh at every showing, and the window is centred over `over` before it
    // goes modal.
    RefreshCameras();
    if (over != nullptr)
        move(over->geometry().center() - rect().center());
    ShowModal();
}

void LiveForm::say(const QString& text, bool problem)
{
    StatusLabel->setText(text);
    StatusLabel->setStyleSheet(problem ? QStringLiteral("color: #b00000") : QString());
}

void LiveForm::RefreshCameras()
{
    // The wait cursor covers only the listing, not the filling of the box.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const camera::CameraListing listing = camera::ListCameras();
    QGuiApplication::restoreOverrideCursor();
    CameraBox->clear();
    for (const camera::CameraInfo& info : listing.cameras) {
        QString shown = QString::fromStdString(info.name);
        if (!info.serial.empty())
            shown += QStringLiteral(" (%1)").arg(QString::fromStdString(info.serial));
        shown += QStringLiteral(" – ") + QString::fromStdString(info.address);
        // The item's data is the camera id that Open passes to OpenCamera; the text is only for
        // reading.
        CameraBox->addItem(shown, QString::fromStdString(info.id));
    }
    OpenButton->setEnabled(!listing.cameras.empty());
    if (listing.cameras.empty()) {
        QStringList notes;
        // With nothing found, the listing's notes are joined to say why.
        for (const std::string& note : listing.notes)
            notes << QString::fromStdString(note);
        say(QStringLiteral("No camera found: ") + notes.join(QStringLiteral("; ")), true);
    } else {
        say(QStringLiteral("%1 %2 found; choose one and press Open.")
                .arg(listing.cameras.size())
                .arg(listing.cameras.size() == 1 ? QStringLiteral("camera") : QStringLiteral("cameras")),
            false);
    }
}

void LiveForm::OpenCamera(const QString& id)
{
    // Any open camera is closed first, and that also raises the generation.
    CloseCamera();
    try {
        camera_ = camera::OpenCamera(id.toStdString());
        ring_ = std::make_unique<camera::FrameRing>(4);
        // The generation is taken after CloseCamera's increment, so results queued by the camera
        // just closed carry an older number and measured() drops them.
        const std::uint64_t generation = ++generation_;
        const unsigned threads = logic::UsableCores();
        measurer_ = std::make_unique<camera::LiveMeasurer>(
            *ring_, logic::DefaultCalibration(), threads, [this, generation](const camera::LiveMeasurement& m) {
                // Queued, so measured() runs later in this window's thread, whatever thread the
                // measurer calls from; m and the generation are captured by copy.
                QMetaObject::invokeMethod(this, [this, m, generation] { measured(m, generation); }, Qt::QueuedConnection);
            });
        // The measurer exists before the camera starts filling the ring.
        camera_->Start(*ring_);
    } catch (const camera::CameraError& error) {
        // A partly opened camera is closed again before the error is shown.
        CloseCamera();
        say(QString::fromStdString(error.what()), true);
        return;
    }
    const camera::CameraInfo& info = camera_->Info();
    say(QStringLiteral("Measuring %1%2.")
            .arg(QString::fromStdString(info.name),
                 info.serial.empty() ? QString() : QStringLiteral(", serial ") + QString::fromStdString(info.serial)),
        false);
    // Exposure and gain are set up the same way, and a box stays disabled where the camera has no
    // such setting.
    for (auto [box, setting] : {std::pair{ExposureBox, camera_->Exposure()}, std::pair{GainBox, camera_->Gain()}}) {
        box->setEnabled(setting.has_value());
        if (setting) {
            // The box's signals are blocked while it is set to the camera's own range and value.
            const QSignalBlocker quiet(box);
            box->setRange(setting->minimum, setting->maximum);
            box->setValue(setting->value);
        }
    }
    AverageButton->setEnabled(true);
    display_.start();
}

void LiveForm::CloseCamera()
{
    // Raised first, so measurements already queued for this camera are dropped by measured().
    ++generation_;
    display_.stop();
    // The measurement stops at its next tile; the camera after it.
    if (measurer_)
        measurer_->Stop();
    measurer_.reset();
    if (camera_)
        camera_->Stop();
    camera_.reset();
    // The ring goes last: the measurer was built on *ring_, and the camera was started on it.
    ring_.reset();
    // Counters, rate windows, latencies and the average start again from zero for the next camera.
    measured_ = dropped_ = shownSequence_ = 0;
    arrivals_.clear();
    measuredTimes_.clear();
    latencies_.clear();
    averaging_ = false;
    average_.Clear();
    last_.reset();
    lastFrame_.reset();
    endSaid_ = false;
    Trend->Clear();
    Picture->SetPattern({});
    LiveLoupe->hide();
    SpacingLabel->setText(QStringLiteral("–"));
    RateLabel->setText(QStringLiteral("–"));
    AverageLabel->clear();
    SaturationBar->setValue(0);
    SaturationLabel->clear();
    ExposureBox->setEnabled(false);
    GainBox->setEnabled(false);
    AverageButton->setEnabled(false);
    FreezeButton->setEnabled(false);
}

void LiveForm::keyPressEvent(QKeyEvent* event)
{
    // Only a bare Escape closes; Escape with any modifier goes on to TForm.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    TForm::keyPressEvent(event);
}

void LiveForm::showNewestFrame()
{
    // There is nothing to show between a close and the next open.
    if (!ring_)
        return;
    const auto now = std::chrono::steady_clock::now();
    const camera::RingCounts counts = ring_->Counts();
    arrivals_.emplace_back(now, counts.arrived);
    // Samples older than two seconds are dropped, but once two exist two always stay, so the rate
    // below has a span to divide by.
    while (arrivals_.size() > 2 && now - arrivals_.front().first > std::chrono::seconds(2))
        arrivals_.pop_front();
    while (!measuredTimes_.empty() && now - measuredTimes_.front() > std::chrono::seconds(2))
        measuredTimes_.pop_front();
    // During the first ticks the span is under half a second, and the rate line stays as it was.
    const double seconds = std::chrono::duration<double>(now - arrivals_.front().first).count();
    if (seconds > 0.5) {
        // Frames that arrived over the span give the rate: counts of 100 two seconds ago and 160
        // now give 30.0 a second. The measured rate is the number of measurements in the fixed
        // two-second window halved, so 50 of them give 25.0.
        const double arriving = double(counts.arrived - arrivals_.front().second) / seconds;
        RateLabel->setText(QStringLiteral("%1 a second arriving, %2 measured; %3 not measured, %4 lost, %5 refused")
                               .arg(arriving, 0, 'f', 1)
                               .arg(double(measuredTimes_.size()) / 2.0, 0, 'f', 1)
                               .arg(dropped_)
                               .arg(counts.lost)
                               .arg(counts.refused));
    }
    // Comparing against the last sequence shown keeps the same frame from being drawn twice.
    if (const std::shared_ptr<const camera::CameraFrame> frame = ring_->Newest(); frame && frame->sequence != shownSequence_) {
        shownSequence_ = frame->sequence;
        // A new picture comes without marks: the last measurement's again.
        const platform::TImage::PatternOverlay marks = Picture->Pattern();
        Picture->SetPicture(pictureOf(*frame));
        Picture->SetPattern(marks);
        // The whole frame in sight (a new picture comes at natural size).
        const double fit = std::min(double(PictureArea->viewport()->width()) / frame->width,
                                    double(PictureArea->viewport()->height()) / frame->height);
        // Zoomed down to fit but never up: a 2048×1536 frame in an 800×600 view gets 0.390625,
        // while a 640×480 frame stays at 1.
        Picture->SetZoom(std::min(1.0, fit));
        // The widget takes its zoomed size so that the scroll area's range matches the picture
        // shown.
        Picture->resize(Picture->ZoomedSize());
        refreshLoupe();
    }
    // endSaid_ makes the end reason appear once, not at every tick.
    if (ring_->Ended() && !endSaid_) {
        endSaid_ = true;
        QString text = QString::fromStdString(ring_->EndReason());
        if (counts.refused > 0)
            text += QStringLiteral("; %1 frames refused: %2").arg(counts.refused).arg(QString::fromStdString(ring_->LastRefusal()));
        say(text[0].toUpper() + text.mid(1) + QStringLiteral(". Choose a camera and press Open to go on."), true);
    }
}

void LiveForm::measured(const camera::LiveMeasurement& m, std::uint64_t generation)
{
    // Results queued before the last open or close carry an older generation and change nothing.
    if (generation != generation_)
        return;
    const auto now = std::chrono::steady_clock::now();
    ++measured_;
    dropped_ += m.dropped;
    measuredTimes_.push_back(now);
    // The share is a fraction, so 0.237 shows as 24.
    SaturationBar->setValue(int(std::lround(100 * m.saturatedShare)));
    // Red once the spot fit leaves saturated pixels out.
    SaturationBar->setStyleSheet(m.saturatedPixels > 0 ? QStringLiteral("QProgressBar::chunk { background: #d00000; }")
                                                       : QString());
    showPattern(m);
    SaturationLabel->setText(m.saturatedPixels > 0
                                 ? QStringLiteral("%1 saturated pixels left out of the brightest spot").arg(m.saturatedPixels)
                                 : QString());
    // Only a lattice fit feeds the trend, the average and what Freeze keeps. An error leaves
    // last_, lastFrame_ and the trend as they were.
    if (m.lattice) {
        const logic::LatticeResult& l = *m.lattice;
        QString text = measuredText(l.spacing, l.uSpacing);
        if (l.dimensions == 2)
            text += QStringLiteral("\n%1 (second)\nangle %2°")
                        .arg(measuredText(l.spacing2, l.uSpacing2), measuredText(l.angle, l.uAngle));
        // With 3 spots off and 17 used, this reads "3 of 20 spots off the lattice".
        if (l.spotsLeftOut > 0)
            text += QStringLiteral("\n%1 of %2 spots off the lattice").arg(l.spotsLeftOut).arg(l.spotsUsed + l.spotsLeftOut);
        SpacingLabel->setText(text);
        SpacingLabel->setStyleSheet(QString());
        Trend->Add(m.arrived, l.spacing, l.uSpacing);
        if (averaging_) {
            average_.Add(l.spacing);
            showAverage();
        }
        last_ = m;
        lastFrame_ = m.frame;
        FreezeButton->setEnabled(true);
    } else {
        // No number where the pattern does not fit: said instead.
        SpacingLabel->setText(QString::fromStdString(m.error));
        SpacingLabel->setStyleSheet(QStringLiteral("color: #b00000"));
    }
    // Latency runs from the frame's arrival to the end of this handling, queueing included; the
    // last 50 are kept for the median.
    latencies_.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - m.arrived).count());
    if (latencies_.size() > kLatencies)
        latencies_.pop_front();
}

// The spots of the last measurement over the newest frame (the pattern
// drifts little from one frame to the next), as the picture window marks
// them: those off the lattice, or all where no lattice fits, crossed out.
void LiveForm::showPattern(const camera::LiveMeasurement& m)
{
    platform::TImage::PatternOverlay overlay;
    for (std::size_t i = 0; i < m.spots.size(); ++i) {
        // The used flag is read only within its vector's size. A spot past that size, or any spot
        // when there is no lattice, is drawn as not used.
        const bool used = m.lattice && i < m.lattice->used.size() && m.lattice->used[i];
        overlay.spots << platform::TImage::PatternSpot{QPointF(m.spots[i].x, m.spots[i].y), used};
    }
    // With a lattice, the origin and the first vector are always drawn, and the second vector only
    // in two dimensions.
    if (m.lattice) {
        overlay.origin = QPointF(m.lattice->originX, m.lattice->originY);
        overlay.vectors << QPointF(m.lattice->a1x, m.lattice->a1y);
        if (m.lattice->dimensions == 2)
            overlay.vectors << QPointF(m.lattice->a2x, m.lattice->a2y);
    }
    Picture->SetPattern(overlay);
}

// The loupe over the pixel under the pointer, with the stored level the
// fits take there, in the corner of the view away from the pointer.
void LiveForm::refreshLoupe()
{
    const std::optional<QPoint> probe = Picture->Probe();
    const QImage& picture = Picture->Picture();
    // The loupe is hidden when the pointer is off the picture or its point falls outside it.
    if (!probe || !picture.valid(*probe)) {
        LiveLoupe->hide();
        return;
    }
    QStringList lines{QStringLiteral("x %1, y %2").arg(probe->x()).arg(probe->y())};
    // Deep pictures show their stored level and how many of 16 bits are significant; 8-bit ones
    // show the pixel's grey.
    if (platform::HasDeepLevels(picture))
        lines << QStringLiteral("value %1 (%2 of 16 bits)")
                     .arg(platform::StoredValueText(picture, *probe))
                     .arg(platform::SignificantBits(picture));
    else
        lines << QStringLiteral("value %1").arg(qGray(picture.pixel(*probe)));
    LiveLoupe->SetView(Picture->ShownPicture(), *probe);
    constexpr int kGap = 6;
    // The lines are given the view's width less a gap on each side.
    LiveLoupe->SetLines(lines, PictureArea->viewport()->width() - 2 * kGap);
    const QRect view = PictureArea->viewport()->rect();
    const QPoint at = Picture->mapTo(PictureArea->viewport(), Picture->PixelBox(*probe).center());
    const QSize size = LiveLoupe->size();
    // The loupe takes the horizontal half and the vertical half away from the pointer. The +1 is
    // there because QRect::right() is left + width - 1: with a view 800 wide and a loupe 200 wide,
    // x = 799 - 6 - 200 + 1 = 594, leaving 6 px to the edge.
    const bool right = at.x() < view.center().x();
    LiveLoupe->move(right ? view.right() - kGap - size.width() + 1 : view.left() + kGap,
                    at.y() < view.center().y() ? view.bottom() - kGap - size.height() + 1 : view.top() + kGap);
    LiveLoupe->show();
}

double LiveForm::MedianLatencyMs() const
{
    if (latencies_.empty())
        return 0;
    std::vector<double> sorted(latencies_.begin(), latencies_.end());
    // A partial sort is enough to place the middle element. With an even count the upper of the
    // two middles is taken, so 10, 20, 30, 40 give 30.
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    return sorted[sorted.size() / 2];
}

void LiveForm::AverageButtonClick()
{
    // Earlier frames are dropped, and the average begins with the next measured frame.
    average_.Clear();
    averaging_ = true;
    showAverage();
}

void LiveForm::showAverage()
{
    const logic::AverageResult a = average_.Result();
    // Below two frames only the count is shown, since a scatter needs at least two values.
    if (a.frames < 2) {
        AverageLabel->setText(QStringLiteral("Averaging from now on: %1 frame(s) so far").arg(a.frames));
        return;
    }
    AverageLabel->setText(QStringLiteral("Mean of %1 frames: %2 µm\nstandard error from their scatter %3, "
                                         "set-up (λ, L) %4 µm")
                              .arg(a.frames)
                              .arg(measuredText(a.mean, a.total),
                                   QString::fromStdString(logic::UncertaintyText(a.standardError)),
                                   QString::fromStdString(logic::UncertaintyText(a.common))));
}

void LiveForm::FreezeButtonClick()
{
    // Freeze needs a measured lattice, its frame and an open camera; otherwise nothing happens.
    if (!last_ || !lastFrame_ || !camera_)
        return;
    // Kept now: the frame does not change while the folder is asked for.
    const camera::LiveMeasurement kept = *last_;
    const std::shared_ptr<const camera::CameraFrame> frame = lastFrame_;
    // The folder is asked for once and kept in FreezeFolder for later freezes. Cancelling the
    // dialog leaves it empty, and nothing is saved.
    if (FreezeFolder.isEmpty())
        FreezeFolder = QFileDialog::getExistingDirectory(this, QStringLiteral("Keep frozen frames in"));
    if (FreezeFolder.isEmpty())
        return;
    const camera::CameraInfo& info = camera_->Info();
    // The stamp is the time the frame was taken, in UTC, to the millisecond.
    const QString stamp = QDateTime::fromMSecsSinceEpoch(
                              std::chrono::duration_cast<std::chrono::milliseconds>(kept.taken.time_since_epoch()).count())
                              .toUTC()
                              .toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    QString base = QString::fromStdString(info.serial.empty() ? std::string("camera") : info.serial);
    // A slash in the serial would split the path, so "A/7" becomes "A_7".
    base.replace(QLatin1Char('/'), QLatin1Char('_'));
    const QString name = QStringLiteral("%1-%2-frame%3.tif").arg(base, stamp).arg(kept.sequence);
    const QString path = FreezeFolder + QLatin1Char('/') + name;
    try {
        // When the frame cannot be written, the results stay unchanged.
        camera::SaveFrameTiff(*frame, path);
    } catch (const camera::CameraError& error) {
        say(QString::fromStdString(error.what()), true);
        return;
    }
    // kept.lattice is present here, since last_ is set only where a lattice was measured.
    logic::ResultRow row = logic::PatternRow(*kept.lattice, logic::DefaultCalibration());
    // The lattice's uncertainties already hold the set-up's.
    row.uSpacing = kept.lattice->uSpacing;
    row.uCalibrated = row.uSpacing;
    if (kept.lattice->dimensions == 2)
        row.uSpacing2 = kept.lattice->uSpacing2;
    // Folder and file names go into the row as encoded by QFile::encodeName.
    row.folder = QFile::encodeName(FreezeFolder).toStdString();
    row.file = QFile::encodeName(name).toStdString();
    row.camera = info.name;
    if (!info.serial.empty())
        row.cameraSerial = info.serial;
    // Exposure and gain are read from the camera at freeze time, and left out where the camera has
    // no such setting.
    if (const std::optional<camera::Setting> exposure = camera_->Exposure())
        row.exposureUs = exposure->value;
    if (const std::optional<camera::Setting> gain = camera_->Gain())
        row.gainDb = gain->value;
    Results().Add(row);
    lastFrozen_ = path;
    say(QStringLiteral("Frame %1 kept as %2 and in the results.").arg(kept.sequence).arg(path), false);
    // A write problem is shown after the success line and replaces it.
    if (Results().TakeNewWriteProblem())
        say(Results().WriteProblem(), true);
}
