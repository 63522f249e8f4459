/*
 * Shows one opened picture in a scrolling, zoomable view and turns presses on it into the point
 * pairs the measurement window (Form3) measures, writing each press into that window's Edit1/Edit5
 * (first point x, y) and Edit2/Edit6 (second point) fields. Marks, a floating loupe with pixel
 * values, a spacing preview and the last spot fit are redrawn from those fields and from the probe
 * pixel the image control reports. Snapping with c keeps a sub-pixel centre in snapped_, which the
 * next press on that pixel stores in pressedCentres_ for PairSpacingUnder. Whole-pattern and
 * fringe measurements, page changes and saving a captioned PNG run from keys, the slow ones behind
 * a progress window. Most of this needs Form3 to exist, and its fields are watched only from the
 * first show on.
 */
#include "ui/unit2.h"

#include "ui/Unit3.h"
#include "ui/form_frames.h"
#include "ui/keys_help.h"
#include "ui/keys_hint.h"
#include "logic/integer_text.h"
#include "controls/loupe.h"
#include "picture/float_samples.h"
#include "picture/stored_levels.h"
#include "app/background_work.h"
#include "app/progress_window_load.h"
#include "state/calibration_store.h"
#include "ui/calibrations_window.h"
#include "controls/zoomed_view.h"
#include "app/handler_guard.h"
#include "logic/measurement_error.h"
#include "logic/pattern_measurement.h"
#include "logic/usable_cores.h"
#include "ui/pattern_result.h"
#include "state/picture_intensities.h"
#include "logic/point_capture.h"
#include "logic/spacing.h"
#include "logic/spot_fit.h"
#include "logic/uncertainty_text.h"
#include "ui/annotated_picture.h"
#include "ui/profile_window.h"
#include "ui/program_windows.h"
#include "logic/fringe_measurement.h"
#include "files/kept_file.h"
#include "logic/measurement_record.h"
#include "files/native_path.h"
#include "controls/overlay_painting.h"
#include "logic/result_row.h"
#include "state/open_picture.h"
#include "state/results_store.h"
#include "ui/results_window.h"
#include "ui/saved_picture_caption.h"
#include "ui/window_keys.h"

#include <QBuffer>
#include <QCursor>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageWriter>
#include <QKeyEvent>
#include <QWheelEvent>
#include <QScrollBar>

#include <algorithm>
#include <cmath>
#include <new>
#include <thread>

// Stays null until the window is made; AddCalibrationsKey checks it before every use.
TForm2* Form2 = nullptr;

namespace {

// Maps logic's field names to Form3's line edits: Edit1 and Edit5 hold the first point's x and y,
// Edit2 and Edit6 the second's. A value outside the four cases gives null.
QLineEdit* pointField(logic::PointField field)
{
    switch (field) {
    case logic::PointField::Edit1:
        return Form3->Edit1;
    case logic::PointField::Edit5:
        return Form3->Edit5;
    case logic::PointField::Edit2:
        return Form3->Edit2;
    case logic::PointField::Edit6:
        return Form3->Edit6;
    }
    return nullptr;
}

// A text that does not convert surfaces as the logic::MeasurementError that fieldPoint catches.
std::int32_t fieldValue(const QLineEdit* field)
{
    return logic::ParseInteger(field->text().toStdString());
}

// The point two fields hold, if both convert as the compute button would.
std::optional<QPoint> fieldPoint(const QLineEdit* x, const QLineEdit* y)
{
    // Either field failing to convert makes the whole point absent, so a half-typed point draws no
    // mark.
    try {
        return QPoint(fieldValue(x), fieldValue(y));
    } catch (const logic::MeasurementError&) {
        return std::nullopt;
    }
}

// The spacing a press at `pixel` would give with the pending first point,
// in the words of the measurement window, or the error it would report.
QString spacingText(QPoint first, QPoint pixel)
{
    // ComputeSpacing takes both x values, then both y values. Its errors become the loupe's line
    // instead of leaving the loupe.
    try {
        const logic::SpacingResult result =
            logic::FormatSpacing(logic::ComputeSpacing(first.x(), pixel.x(), first.y(), pixel.y()));
        return QString::fromStdString(result.integerPart + "." + result.fraction + " " + logic::kSpacingUnit);
    } catch (const logic::MeasurementError& error) {
        return QString::fromStdString(error.what());
    }
}

// What the loupe says of a fitted spot: its centre to 0.001 px, each
// coordinate's standard uncertainty to two significant digits.
QStringList spotReport(const logic::SpotCentre& spot, QPointF centre)
{
    // Formats one coordinate line: the value to three decimals and its uncertainty through
    // UncertaintyText.
    auto coordinate = [](const char* axis, double value, double uncertainty) {
        return QStringLiteral("spot %1 %2 \u00b1 %3")
            .arg(QLatin1String(axis))
            .arg(QString::fromStdString(logic::FixedText(value, 3)))
            .arg(QString::fromStdString(logic::UncertaintyText(uncertainty)));
    };
    QStringList lines{coordinate("x", centre.x(), spot.uX), coordinate("y", centre.y(), spot.uY)};
    // The saturation line appears only when the fit left some pixels out.
    if (spot.saturatedPixels > 0)
        lines << QStringLiteral("saturated: %1 px left out").arg(spot.saturatedPixels);
    return lines;
}

} // namespace

// setupUi must run first, because everything below uses Image1 and ScrollBox; zoom_ then drives
// both.
TForm2::TForm2(QWidget* parent) : TForm(parent)
{
    setupUi(this);
    zoom_.emplace(Image1, ScrollBox);
    SetDesignedFrame(kForm2Frame);
    Image1->SetPointPicking(true);
    Image1->OnMouseDown = [this](Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y) {
        Image1MouseDown(button, shift, x, y);
    };
    Image1->OnProbeChanged = [this] { probeChanged(); };

    // A child of the viewport, so the loupe floats over the picture and does not scroll with it;
    // it stays hidden until refreshLoupe finds a place for it.
    loupe_ = new platform::Loupe(ScrollBox->viewport());
    loupe_->setObjectName(QStringLiteral("Loupe"));
    loupe_->hide();
    // Scrolling moves the probe's pixel within the viewport, so the loupe must be placed again.
    for (QScrollBar* bar : {ScrollBox->horizontalScrollBar(), ScrollBox->verticalScrollBar()})
        connect(bar, &QScrollBar::valueChanged, this, [this] { refreshLoupe(); });
    patternForm_ = std::make_unique<PatternResultForm>();
    profileForm_ = std::make_unique<ProfileForm>();
    AddCalibrationsKey(this);
    AddResultsKey(this);
    AddKeysHelp(this,
                {{"arrow keys", "move the point under the pointer by a pixel (with Shift: ten)"},
                 {"Space or Enter", "press there, as a mouse press would"},
                 {"c", "snap the point to the centre of the nearest spot"},
                 {"p", "measure the whole pattern"},
                 {"l", "the light along the pair's line (or from the first point to the pointer), its fringes fitted"},
                 {"m", "hide or show the loupe"},
                 {"+ / -, Ctrl+wheel", "zoom in or out around the pointer"},
                 {"0", "natural size"},
                 {"f", "fit the picture in the window"},
                 {"Ctrl+Page Down / Up", "the next or previous page of a file of several"},
                 {"Ctrl+S", "save the picture with its marks and a caption"},
                 {"Ctrl+L", "the calibrations"},
                 {"Ctrl+T", "the results table"}},
                true);
    // Ctrl+wheel zooms, over the picture or beside it.
    Image1->installEventFilter(this);
    // The viewport is watched as well as the image, so Ctrl+wheel zooms even where a small picture
    // leaves the viewport bare.
    ScrollBox->viewport()->installEventFilter(this);
}

TForm2::~TForm2() = default;

// Every press counts, whatever the button and modifiers; X and Y are
// picture pixels because the image control moves with the scroll position.
void TForm2::Image1MouseDown(Qt::MouseButton, Qt::KeyboardModifiers, int X, int Y)
{
    // A press on the pixel `c` has just snapped to keeps that centre.
    std::optional<PressedCentre>& pressed = pressedCentres_[logic::CapturedPoints == 0 ? 0 : 1];
    // Slot 0 is used when no point has been captured yet, slot 1 otherwise. It is cleared first so
    // that a plain press never inherits an earlier snapped centre.
    pressed.reset();
    // snapped_ survives only until the probe moves (probeChanged clears it), and the press must
    // land on that same probe pixel.
    if (snapped_ && Image1->Probe() == QPoint(X, Y))
        pressed = PressedCentre{QPoint(X, Y), *snapped_};
    // RecordPoint writes the point through the first callback and opens the measurement through
    // the second.
    logic::RecordPoint(
        X, Y,
        [this](logic::PointField field, std::string_view text) {
            // Raised around setText so that the textChanged watcher from showEvent does not also
            // treat this text as typed; the point is placed once, just below.
            writingFields_ = true;
            pointField(field)->setText(QString::fromUtf8(text.data(), qsizetype(text.size())));
            writingFields_ = false;
            const bool first = field == logic::PointField::Edit1 || field == logic::PointField::Edit5;
            ShownPicture().PlacePoint(first ? 0 : 1);
        },
        [this] {
            // While Form3 is open modally, firstPointPending is false, so both marks of the pair
            // being measured are drawn, joined.
            measuring_ = true;
            RefreshMarks();
            Form3->ShowModal();
            measuring_ = false;
        });
    // Redraws after RecordPoint has changed CapturedPoints, whichever callback ran.
    RefreshMarks();
}

// After one press the first point waits for its second; otherwise the
// fields hold a pair (the one just measured, or being measured), joined.
bool TForm2::firstPointPending() const
{
    // Example: after the first press CapturedPoints is 1 and only the first mark shows, even
    // though Edit2/Edit6 still hold the previous pair's second point.
    return logic::CapturedPoints == 1 && !measuring_;
}

void TForm2::RefreshMarks()
{
    using Mark = platform::TImage::Mark;
    using Style = platform::TImage::MarkStyle;
    const std::optional<QPoint> first = fieldPoint(Form3->Edit1, Form3->Edit5);
    // While the first point waits, the second fields still hold the old pair, so they draw
    // nothing.
    const std::optional<QPoint> second = firstPointPending() ? std::nullopt : fieldPoint(Form3->Edit2, Form3->Edit6);
    QList<Mark> marks;
    // A point of another picture is drawn hollow, with that picture's name.
    const OpenPicture& opened = ShownPicture();
    const auto elsewhere = [&opened](int which) {
        // An empty name marks a point of this picture, drawn solid.
        return opened.PointIsHere(which) ? QString() : opened.PointPictureName(which);
    };
    if (first)
        marks << Mark{*first, Style::First, elsewhere(0)};
    if (second)
        marks << Mark{*second, Style::Second, elsewhere(1)};
    // The pair is joined by a line only when both points convert and both belong to the shown
    // picture.
    Image1->SetMarks(marks, first && second && opened.PointIsHere(0) && opened.PointIsHere(1));
    refreshLoupe();
}

void TForm2::showEvent(QShowEvent* event)
{
    TForm::showEvent(event);
    // The measurement window exists only after this one: watch its point
    // fields once both are there, so that a typed value moves its mark.
    if (!fieldsWatched_ && Form3 != nullptr) {
        for (QLineEdit* field : {Form3->Edit1, Form3->Edit5, Form3->Edit2, Form3->Edit6}) {
            // A typed point belongs to the picture shown as it is typed.
            const int which = field == Form3->Edit1 || field == Form3->Edit5 ? 0 : 1;
            // Connected before RefreshMarks, and Qt calls slots in connection order, so ownership
            // is updated before the mark is drawn solid or hollow.
            connect(field, &QLineEdit::textChanged, this, [this, which] {
                if (!writingFields_)
                    ShownPicture().PlacePoint(which);
            });
            connect(field, &QLineEdit::textChanged, this, &TForm2::RefreshMarks);
        }
        fieldsWatched_ = true;
    }
    // The fields may have changed while the window was hidden.
    if (Form3 != nullptr)
        RefreshMarks();
    // A picture opens at natural size, captioned as set.
    naturalTitle_ = windowTitle();
    // Keys reach keyPressEvent only while the picture has focus.
    Image1->setFocus();
    ShowKeysHintOnce(this, ScrollBox->viewport());
}

void TForm2::keyPressEvent(QKeyEvent* event)
{
    // Keypad and Shift are dropped, so keypad digits and a shifted + or = still count as having no
    // modifier.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
    if (modifiers == Qt::NoModifier && event->key() == Qt::Key_M) {
        loupeWanted_ = !loupeWanted_;
        refreshLoupe();
        return;
    }
    if (modifiers == Qt::NoModifier && event->key() == Qt::Key_C) {
        snapToSpot();
        return;
    }
    if (modifiers == Qt::NoModifier && event->key() == Qt::Key_P) {
        // measurePattern and measureProfile report failures by throwing logic::MeasurementError,
        // so they run through CallHandler.
        platform::CallHandler([this] { measurePattern(); });
        return;
    }
    if (modifiers == Qt::NoModifier && event->key() == Qt::Key_L) {
        platform::CallHandler([this] { measureProfile(); });
        return;
    }
    if (modifiers == Qt::ControlModifier && (event->key() == Qt::Key_PageDown || event->key() == Qt::Key_PageUp)) {
        // ShowPage itself refuses a page below 0 or past the file's last page.
        const int page = ShownPicture().Page() + (event->key() == Qt::Key_PageDown ? 1 : -1);
        platform::CallHandler([this, page] { ShowPage(page); });
        return;
    }
    if (event->matches(QKeySequence::Save)) {
        platform::CallHandler([this] { SaveAnnotatedPicture(); });
        return;
    }
    // + is Shift and = on many keyboards; the keypad has its own.
    if ((modifiers == Qt::NoModifier) && (event->key() == Qt::Key_Plus || event->key() == Qt::Key_Equal)) {
        ZoomIn(pointerInView());
        return;
    }
    if (modifiers == Qt::NoModifier && event->key() == Qt::Key_Minus) {
        ZoomOut(pointerInView());
        return;
    }
    if (modifiers == Qt::NoModifier && event->key() == Qt::Key_0) {
        ZoomTo(1, pointerInView());
        return;
    }
    if (modifiers == Qt::NoModifier && event->key() == Qt::Key_F) {
        // Fitting never enlarges past natural size, and it is anchored at the top-left corner.
        ZoomTo(std::min(1.0, FittingZoom()), QPoint(0, 0));
        return;
    }
    TForm::keyPressEvent(event);
}

void TForm2::probeChanged()
{
    // The snap result belongs to the pixel the probe was on, so any move drops it.
    snapReport_.clear();
    snapped_.reset();
    const std::optional<QPoint> probe = Image1->Probe();
    // A point moved by the keys stays in view.
    if (probe && Image1->ProbeShown()) {
        const QPoint at = Image1->PixelBox(*probe).center();
        // The 24-pixel margins keep a little picture visible around the moved point.
        ScrollBox->ensureVisible(at.x(), at.y(), 24, 24);
    }
    refreshLoupe();
}

void TForm2::refreshLoupe()
{
    const std::optional<QPoint> probe = Image1->Probe();
    const QImage& picture = Image1->Picture();
    // The loupe hides when turned off with m, with no probe, with a probe off the picture, or
    // before Form3 exists.
    if (!loupeWanted_ || !probe || !picture.valid(*probe) || Form3 == nullptr) {
        loupe_->hide();
        return;
    }
    QStringList lines{QStringLiteral("x %1, y %2").arg(probe->x()).arg(probe->y())};
    if (firstPointPending()) {
        if (const std::optional<QPoint> first = fieldPoint(Form3->Edit1, Form3->Edit5)) {
            // On the first point's own pixel there is no spacing to preview yet.
            if (*first == *probe) {
                lines << QStringLiteral("move to the second point");
            } else {
                // Example: a first point at (10, 10) and the pointer at (13, 14) give "d 5.00 px",
                // followed by the spacing that pair would measure.
                const double distance = std::hypot(double(probe->x()) - first->x(), double(probe->y()) - first->y());
                lines << QStringLiteral("d %1 px").arg(distance, 0, 'f', 2) << spacingText(*first, *probe);
            }
        }
    }
    // Empty unless c has just been pressed on this probe pixel.
    lines << snapReport_;
    // Of a 16-bit picture, shown stretched, the stored value as the fits see
    // it, and how many bits of data it has.
    if (platform::HasDeepLevels(picture)) {
        const int significant = platform::SignificantBits(picture);
        lines << QStringLiteral("value %1 (%2)")
                     .arg(platform::StoredValueText(picture, *probe),
                          significant < 16 ? QStringLiteral("%1 of 16 bits").arg(significant)
                                           : QStringLiteral("16 bits"));
        if (const QString found = platform::FoundSaturationText(picture); !found.isEmpty())
            lines << found;
    } else if (platform::HasFloatSamples(picture)) {
        lines << platform::FloatLoupeLine(picture, *probe);
    }
    loupe_->SetView(Image1->ShownPicture(), *probe);
    constexpr int kGap = 6; // as placeLoupe leaves
    // The text may be as wide as the viewport less a gap on each side.
    loupe_->SetLines(lines, ScrollBox->viewport()->width() - 2 * kGap);
    placeLoupe(*probe);
}

// In a corner of the visible area, never over the pixels around the probe.
void TForm2::placeLoupe(QPoint probe)
{
    constexpr int kGap = 6;
    constexpr int kClearance = 24;
    const QRect view = ScrollBox->viewport()->rect();
    const QPoint at = Image1->mapTo(ScrollBox->viewport(), Image1->PixelBox(probe).center());
    // A 49-by-49 box around the centre of the probe's pixel, which the loupe must never cover.
    const QRect around(at - QPoint(kClearance, kClearance), QSize(2 * kClearance + 1, 2 * kClearance + 1));
    // The marks too, where a corner is free of them.
    QList<QRect> marks;
    // Each mark's pixel box, grown by the reach of the drawn mark, in viewport coordinates.
    for (const platform::TImage::Mark& mark : Image1->Marks())
        marks << QRect(Image1->mapTo(ScrollBox->viewport(), Image1->PixelBox(mark.pixel).topLeft()),
                       Image1->PixelBox(mark.pixel).size())
                     .adjusted(-platform::overlay::kMarkReach, -platform::overlay::kMarkReach,
                               platform::overlay::kMarkReach, platform::overlay::kMarkReach);
    const QSize size = loupe_->size();
    // Tried in order: top right, top left, bottom right, bottom left, each 6 px in from the edges.
    const QPoint corners[] = {
        {view.right() - kGap - size.width() + 1, view.top() + kGap},
        {view.left() + kGap, view.top() + kGap},
        {view.right() - kGap - size.width() + 1, view.bottom() - kGap - size.height() + 1},
        {view.left() + kGap, view.bottom() - kGap - size.height() + 1},
    };
    // The first pass also keeps clear of the marks, the second lets the loupe cover them. If no
    // corner fits inside the view clear of the probe, for example a loupe wider than the viewport,
    // it hides.
    for (const bool sparingMarks : {true, false})
        for (const QPoint corner : corners) {
            const QRect place(corner, size);
            const bool overMarks =
                std::any_of(marks.begin(), marks.end(), [&](const QRect& mark) { return place.intersects(mark); });
            if (view.contains(place) && !place.intersects(around) && !(sparingMarks && overMarks)) {
                loupe_->move(corner);
                loupe_->show();
                return;
            }
        }
    loupe_->hide();
}

void TForm2::snapToSpot()
{
    const std::optional<QPoint> probe = Image1->Probe();
    const QImage& picture = Image1->Picture();
    if (!probe || !picture.valid(*probe))
        return;
    const int reach = logic::kSpotGridRadius;
    // A square of kSpotGridRadius around the probe, cut to the picture, so near an edge it is
    // smaller and off-centre.
    const QRect area = QRect(*probe - QPoint(reach, reach), QSize(2 * reach + 1, 2 * reach + 1)) & picture.rect();
    const logic::IntensityGrid grid = IntensitiesOf(picture, area);
    // The probe is given relative to the cut area, and the fitted centre comes back in the same
    // frame.
    const logic::SpotSearch search = logic::FitSpot(grid, probe->x() - area.left(), probe->y() - area.top());
    if (!search.spot) {
        const std::string_view reason = logic::RefusalText(search.refusal);
        // The refusal replaces the snap lines in the loupe, and the probe stays where it was.
        snapReport_ = {QStringLiteral("no spot: ") + QString::fromUtf8(reason.data(), qsizetype(reason.size()))};
        refreshLoupe();
        return;
    }
    const QPointF centre(area.left() + search.spot->x, area.top() + search.spot->y);
    // A spot cut by the picture's edge may have its centre just outside:
    // the point goes to the nearest pixel of the picture.
    const QPoint pixel(std::clamp(int(std::lround(centre.x())), 0, picture.width() - 1),
                       std::clamp(int(std::lround(centre.y())), 0, picture.height() - 1));
    // Example: a centre at (-0.3, 12.6) moves the probe to the pixel (0, 13).
    Image1->SetProbe(pixel, true);
    // Both are set only after SetProbe, so that a probe change it reports, which runs probeChanged
    // and clears them, cannot wipe them.
    snapReport_ = spotReport(*search.spot, centre);
    // Keeps the sub-pixel centre and its uncertainties for the next press on this pixel and for
    // measurePattern's zero order.
    snapped_ = logic::PairEnd{centre.x(), centre.y(), search.spot->uX, search.spot->uY};
    refreshLoupe();
}

// Every spot of the picture and the lattice through them, off the
// interface thread (a progress window with Cancel after half a second).
// The zero order is the spot just snapped to with c, else the brightest.
void TForm2::measurePattern()
{
    // A QImage of its own (Qt shares the data implicitly) for the worker thread to read.
    const QImage picture = Image1->Picture();
    if (picture.isNull())
        return;
    const logic::Calibration calibration = Calibrations().InUse();
    const logic::LatticeSetup setup = logic::SetupUnder(calibration);
    std::optional<logic::SnappedSpot> snapped;
    if (snapped_)
        snapped = logic::SnappedSpot{snapped_->x, snapped_->y};
    // The thread count is limited by the memory the picture needs; zero means even one thread does
    // not fit.
    const unsigned threads = PatternThreadsInMemory(picture, logic::UsableCores());
    if (threads == 0)
        throw logic::MeasurementError("Not enough memory to measure the pattern of this picture");
    logic::PatternMeasurement measured;
    bool outOfMemory = false;
    const bool ran = platform::RunShowingProgress(
        QStringLiteral("Measuring the pattern of %1").arg(windowTitle()), this, [&](platform::WorkProgress& progress) {
            // The grid is counted as the first tenth of the work.
            progress.total = 1000;
            try {
                const logic::IntensityGrid grid = IntensitiesOf(picture, picture.rect(), &progress.cancelled);
                progress.done = 100;
                logic::PatternWork work;
                work.threads = threads;
                work.cancelled = [&progress] { return progress.cancelled.load(); };
                work.progress = [&progress](int done, int tiles) {
                    progress.done = 100 + std::uint64_t(done) * 900 / std::uint64_t(std::max(1, tiles));
                };
                // A cancel during the grid skips the pattern search altogether.
                if (!progress.cancelled)
                    measured = logic::MeasurePattern(grid, setup, snapped, &work);
            } catch (const std::bad_alloc&) {
                // Memory running out on the worker is only noted here and is reported as a
                // MeasurementError back on the interface thread.
                outOfMemory = true;
            }
        });
    // When RunShowingProgress returns false, nothing is drawn, kept or reported.
    if (!ran)
        return;
    if (outOfMemory)
        throw logic::MeasurementError("Not enough memory to measure the pattern of this picture");

    platform::TImage::PatternOverlay overlay;
    if (!measured.search.lattice) {
        // The spots found stay drawn, crossed out, so that the reason can
        // be seen on the picture.
        for (const logic::PatternSpot& spot : measured.spots)
            overlay.spots << platform::TImage::PatternSpot{QPointF(spot.centre.x, spot.centre.y), false};
        Image1->SetPattern(overlay);
        throw logic::MeasurementError("No lattice: " + measured.search.reason);
    }
    const logic::LatticeResult& lattice = *measured.search.lattice;
    // lattice.used is indexed like measured.spots and says whether each spot joined the lattice.
    for (std::size_t i = 0; i < measured.spots.size(); ++i)
        overlay.spots << platform::TImage::PatternSpot{
            QPointF(measured.spots[i].centre.x, measured.spots[i].centre.y), bool(lattice.used[i])};
    overlay.origin = QPointF(lattice.originX, lattice.originY);
    overlay.vectors << QPointF(lattice.a1x, lattice.a1y);
    if (lattice.dimensions == 2)
        overlay.vectors << QPointF(lattice.a2x, lattice.a2y);
    Image1->SetPattern(overlay);
    // The result row is kept with the calibration and channel it was measured under.
    ShownPicture().Keep(logic::PatternRow(lattice, calibration), calibration, measured.channel);
    // The spots in view stay in sight beside the result where they can.
    QList<QPoint> spotsInView;
    // In global coordinates, like the spot positions, so the result window can be placed away from
    // them.
    const QRect view(ScrollBox->viewport()->mapToGlobal(QPoint(0, 0)), ScrollBox->viewport()->size());
    for (const platform::TImage::PatternSpot& spot : overlay.spots) {
        const QPoint at = Image1->mapToGlobal(Image1->ControlPoint(spot.centre).toPoint());
        if (view.contains(at))
            spotsInView << at;
    }
    std::vector<logic::SpotCentre> centres;
    for (const logic::PatternSpot& spot : measured.spots)
        centres.push_back(spot.centre);
    patternForm_->ShowResult(
        {lattice, setup, measured.zeroOrderSnapped, calibration, logic::SpotRecords(centres, &lattice), measured.channel},
        this, spotsInView);
}

// The fringes along the last pair's line, or from a first point waiting
// for its second through the pointer.
void TForm2::measureProfile()
{
    const QImage picture = Image1->Picture();
    if (picture.isNull())
        return;
    const OpenPicture& opened = ShownPicture();
    // A first point typed on another picture is not used here.
    const std::optional<QPoint> first = opened.PointIsHere(0) ? fieldPoint(Form3->Edit1, Form3->Edit5) : std::nullopt;
    std::optional<QPoint> second;
    // While the first point waits, the pointer's probe pixel serves as the second end.
    if (firstPointPending())
        second = Image1->Probe();
    else if (opened.PointIsHere(1))
        second = fieldPoint(Form3->Edit2, Form3->Edit6);
    // Equal ends give no line to sample along.
    if (!first || !second || *first == *second)
        throw logic::MeasurementError(
            "Press two points across the fringes first, or one with the pointer across them from it");
    const logic::IntensityGrid grid = IntensitiesOf(picture, picture.rect());
    ProfileOutcome outcome;
    // Kept in the outcome so the profile window shows the calibration it was measured under.
    outcome.calibration = Calibrations().InUse();
    outcome.measurement = logic::MeasureFringes(
        grid, {double(first->x()), double(first->y()), double(second->x()), double(second->y()), 0}, outcome.calibration);
    profileForm_->ShowProfile(outcome, this);
}

double TForm2::FittingZoom() const
{
    return zoom_->FittingZoom();
}

double TForm2::SmallestZoom() const
{
    return zoom_->SmallestZoom();
}

void TForm2::ZoomTo(double zoom, QPoint anchor)
{
    // ZoomTo, ZoomIn and ZoomOut return whether the level changed; only then are the caption and
    // loupe redone.
    if (zoom_->ZoomTo(zoom, anchor))
        zoomed();
}

void TForm2::ZoomIn(QPoint anchor)
{
    if (zoom_->ZoomIn(anchor))
        zoomed();
}

void TForm2::ZoomOut(QPoint anchor)
{
    if (zoom_->ZoomOut(anchor))
        zoomed();
}

// The level ends the caption, except at natural size.
void TForm2::zoomed()
{
    const double zoom = Image1->Zoom();
    const double percent = zoom * 100;
    // Example: a zoom of 0.05 gives "name (5.0 %)", and 2.5 gives "name (250 %)"; below 10 % one
    // decimal is kept.
    setWindowTitle(zoom == 1 ? naturalTitle_
                             : QStringLiteral("%1 (%2 %)").arg(naturalTitle_, QString::number(percent, 'f', percent < 10 ? 1 : 0)));
    refreshLoupe();
}

QPoint TForm2::viewCentre() const
{
    return ScrollBox->viewport()->rect().center();
}

// The pointer over the picture's view, or else the view's centre.
QPoint TForm2::pointerInView() const
{
    const QPoint pointer = ScrollBox->viewport()->mapFromGlobal(QCursor::pos());
    // underMouse also excludes a pointer over another window that covers the viewport.
    return ScrollBox->viewport()->rect().contains(pointer) && ScrollBox->viewport()->underMouse() ? pointer : viewCentre();
}

bool TForm2::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Wheel) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        // Only Ctrl with no other modifier and a vertical turn; anything else scrolls as usual.
        if (wheel->modifiers() == Qt::ControlModifier && wheel->angleDelta().y() != 0) {
            auto* widget = static_cast<QWidget*>(watched);
            // The anchor is mapped from whichever watched widget got the wheel, image or viewport,
            // into viewport coordinates.
            const QPoint anchor = widget->mapTo(ScrollBox->viewport(), wheel->position().toPoint());
            if (wheel->angleDelta().y() > 0)
                ZoomIn(anchor);
            else
                ZoomOut(anchor);
            // Consumed, so the scroll area does not also scroll.
            return true;
        }
    }
    return TForm::eventFilter(watched, event);
}

TForm2::PairUnderCalibration TForm2::PairSpacingUnder(const logic::Calibration& calibration, int x1, int y1, int x2,
                                                      int y2) const
{
    // A snapped centre counts only while the field still holds its pixel; a point typed over it
    // falls back to the whole pixel.
    const auto end = [this](int which, int x, int y) -> std::optional<logic::PairEnd> {
        const std::optional<PressedCentre>& pressed = pressedCentres_[std::size_t(which)];
        if (pressed && pressed->pixel == QPoint(x, y))
            return pressed->centre;
        return std::nullopt;
    };
    const std::optional<logic::PairEnd> first = end(0, x1, y1), second = end(1, x2, y2);
    const logic::PairEnd a = first.value_or(logic::WholePixel(x1, y1));
    const logic::PairEnd b = second.value_or(logic::WholePixel(x2, y2));
    // The zero order `p` found on this picture, where it found a lattice:
    // a pair from it, or two neighbouring orders about it, is exact.
    PairUnderCalibration pair;
    const platform::TImage::PatternOverlay& pattern = Image1->Pattern();
    if (!pattern.spots.isEmpty()) {
        // Within 1 px of the overlay's origin counts as pressed on the zero order.
        const auto near = [&](const logic::PairEnd& p) {
            return std::hypot(p.x - pattern.origin.x(), p.y - pattern.origin.y()) <= 1;
        };
        // A pair with one end at the origin is measured exactly from it; otherwise the two points
        // are taken as orders about the origin.
        if (near(a) || near(b))
            pair.spacing = logic::SpacingOfPair(calibration, a, b, true);
        else
            pair.spacing = logic::SpacingOfOrdersAbout(calibration, a, b, {pattern.origin.x(), pattern.origin.y(), 0, 0});
    } else {
        // Without a pattern overlay the small-angle spacing is used.
        pair.spacing = logic::SpacingOfPair(calibration, a, b, false);
    }
    const QString positions = first && second ? QStringLiteral("from the snapped centres")
                              : first || second ? QStringLiteral("one snapped centre, one whole pixel \u00b1 0.5 px")
                                                : QStringLiteral("whole pixels \u00b1 0.5 px");
    // Example: two snapped centres with one at the origin read "exact, from the snapped centres".
    pair.how = (pair.spacing.exact ? QStringLiteral("exact, ") : QStringLiteral("small-angle, ")) + positions;
    return pair;
}

void TForm2::ReleasePicture()
{
    // An empty image lets the picture's memory go, and the zoom state is forgotten with it.
    Image1->SetPicture(QImage());
    zoom_->Forget();
}

void TForm2::ShowPage(int page)
{
    const QImage& shown = Image1->Picture();
    // A page at or past PageCount is refused unless HasManyPages holds for the picture.
    if (shown.isNull() || page < 0 || (page >= platform::PageCount(shown) && !platform::HasManyPages(shown)))
        return;
    // The window's background colour is passed to the loader for the page.
    const QRgb background = ScrollBox->palette().color(QPalette::Window).rgb();
    const QByteArray& path = ShownPicture().Path();
    const std::optional<QImage> loaded = platform::LoadPictureShowingProgress(path, this, background, page);
    if (!loaded)
        return;
    // The same place of the next page, at the same zoom.
    const double zoom = Image1->Zoom();
    // Saved before SetPicture, which may change the scroll ranges and positions.
    const QPoint scrolled(ScrollBox->horizontalScrollBar()->value(), ScrollBox->verticalScrollBar()->value());
    Image1->SetPicture(*loaded);
    ShownPicture().SetPage(page);
    ScrollBox->SetHorzRange(loaded->width());
    ScrollBox->SetVertRange(loaded->height());
    const QString name = platform::ShownName(path.mid(path.lastIndexOf('/') + 1));
    naturalTitle_ = name + platform::PageCaption(page, *loaded);
    // The zoom state of the old page is forgotten before the same zoom is applied to the new one;
    // at natural size zoomed() would not run, so the caption is set directly.
    zoom_->Forget();
    if (zoom != 1)
        ZoomTo(zoom, QPoint(0, 0));
    else
        setWindowTitle(naturalTitle_);
    ScrollBox->horizontalScrollBar()->setValue(scrolled.x());
    ScrollBox->verticalScrollBar()->setValue(scrolled.y());
    // The old page's snap and loupe text are dropped, and the marks are redrawn on the new page.
    probeChanged();
    RefreshMarks();
}

QStringList TForm2::AnnotationCaption() const
{
    const OpenPicture& opened = ShownPicture();
    QStringList caption{platform::ShownName(opened.Path())};
    // Example: a point that converts reads "x 12, y 40"; empty fields read "none"; anything else
    // is quoted as typed.
    auto pointText = [](const std::optional<QPoint>& p, const QLineEdit* x, const QLineEdit* y) {
        if (p)
            return QStringLiteral("x %1, y %2").arg(p->x()).arg(p->y());
        if (x->text().isEmpty() && y->text().isEmpty())
            return QStringLiteral("none");
        return QStringLiteral("x \"%1\", y \"%2\"").arg(x->text(), y->text());
    };
    // Only this picture's points are named as its own.
    const auto point = [&](int which, const QLineEdit* x, const QLineEdit* y) {
        if (!opened.PointIsHere(which))
            return QStringLiteral("on %1").arg(opened.PointPictureName(which));
        return pointText(fieldPoint(x, y), x, y);
    };
    caption << QStringLiteral("First point %1; second point %2")
                   .arg(point(0, Form3->Edit1, Form3->Edit5), point(1, Form3->Edit2, Form3->Edit6));
    // The last result kept for this picture's folder and file closes the caption.
    caption << ResultCaption(Results().LatestFor(opened.Folder(), opened.File()));
    return caption;
}

void TForm2::SaveAnnotatedPicture()
{
    // The picture as it is displayed, not the stored levels.
    const QImage picture = Image1->ShownPicture();
    if (picture.isNull())
        return;
    const OpenPicture& opened = ShownPicture();
    const QString shown = platform::ShownName(opened.Path());
    const QString folder = QFile::decodeName(platform::ParentPath(opened.Path()));
    QString base = shown.mid(shown.lastIndexOf(QLatin1Char('/')) + 1);
    // Example: "scan.tif" gives "scan", so the suggested name is "scan measured.png"; a name whose
    // only dot is at its start is kept whole.
    base.truncate(base.lastIndexOf(QLatin1Char('.')) > 0 ? base.lastIndexOf(QLatin1Char('.')) : base.size());
    QFileDialog dialog(this, QStringLiteral("Save the picture with its marks"), folder, QStringLiteral("PNG pictures (*.png)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setDefaultSuffix(QStringLiteral("png"));
    dialog.selectFile(base + QStringLiteral(" measured.png"));
    // A cancelled dialog writes nothing.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString path = dialog.selectedFiles().constFirst();
    // The marks of this picture's own points only.
    const std::optional<QPoint> first = opened.PointIsHere(0) ? fieldPoint(Form3->Edit1, Form3->Edit5) : std::nullopt;
    const std::optional<QPoint> second = opened.PointIsHere(1) ? fieldPoint(Form3->Edit2, Form3->Edit6) : std::nullopt;
    const QStringList caption = AnnotationCaption();
    QByteArray png;
    bool outOfMemory = false;
    const bool ran = platform::RunShowingProgress(QStringLiteral("Saving %1").arg(path), this, [&](platform::WorkProgress&) {
        try {
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            QImageWriter writer(&buffer, "png");
            // A failed write empties the buffer, so it is reported like a lack of memory.
            if (!writer.write(AnnotatedPicture(picture, first, second, caption)))
                png.clear();
        } catch (const std::bad_alloc&) {
            outOfMemory = true;
        }
    });
    if (!ran)
        return;
    if (outOfMemory || png.isEmpty())
        throw logic::MeasurementError(QStringLiteral("Cannot write %1: not enough memory for the picture").arg(path).toStdString());
    // The file is written only after the whole PNG has been made in memory.
    platform::WriteFileAtomically(path, png);
}

void TForm2::ShowCalibrations(QWidget* over)
{
    // This window's picture and title go to the calibrations window only when it is asked for over
    // this window while it is shown.
    const bool fromHere = over == this && isVisible();
    CalibrationsWindow()->ShowOver(over, fromHere ? Image1->Picture() : QImage(), fromHere ? naturalTitle_ : QString());
}

void AddCalibrationsKey(QWidget* window)
{
    // Does nothing until the picture window has been made.
    AddControlKey(window, Qt::Key_L, [](QWidget* over) {
        if (Form2 != nullptr)
            Form2->ShowCalibrations(over);
    });
}
