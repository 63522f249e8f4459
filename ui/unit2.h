#pragma once
// The picture window: the chosen picture at its natural size in a scrolling
// area. Presses on it become measurement points (the point capture
// sequence), which fill the measurement window (Unit3) and open it after
// every second press. Loaded and shown by the picture chooser (unit1).
//
// To place points precisely it shows a crosshair pointer, marks the points
// that the measurement window's fields hold (the fields stay their only
// store), a loupe by the pointer with the spacing a press there would give,
// and takes keys: arrows move the point under the pointer, Space or Enter
// press there, c snaps it to a spot's centre, m hides or shows the loupe.
// Ctrl+S saves the picture with its marks and a caption as PNG.
// p measures the whole pattern: every spot, the lattice through them, the
// result in a window of its own (pattern_result), the spots marked.
// + and - (and Ctrl+wheel) zoom by steps of the square root of two, 0
// returns to natural size and f fits the picture in the window.

#include "app/tform.h"
#include "controls/zoom_steps.h"
#include "logic/pair_spacing.h"
#include "ui_unit2.h"

#include <QPointF>

#include <array>
#include <memory>
#include <optional>
#include <string>

class PatternResultForm;
class ProfileForm;
class CalibrationsForm;

namespace platform {
class Loupe;
}

class TForm2 : public platform::TForm, public Ui::TForm2 {
    Q_OBJECT

public:
    explicit TForm2(QWidget* parent = nullptr);
    ~TForm2() override;

    void Image1MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);

    // Marks the points that the measurement window's fields hold now.
    void RefreshMarks();
    platform::Loupe* Loupe() const { return loupe_; }
    PatternResultForm* PatternWindow() const { return patternForm_.get(); }
    ProfileForm* ProfileWindow() const { return profileForm_.get(); }
    // The calibrations window, modally over `over` (any of the three
    // windows); from this one, L can be fitted from its picture.
    void ShowCalibrations(QWidget* over);

    // Gives back the picture's memory once the window has closed: the
    // picture, its zoomed copies and the pattern drawn over it.
    void ReleasePicture();

    // Page `page` (from 0) of the open picture's file; Ctrl+Page Down and
    // Ctrl+Page Up move through the pages of a file of several.
    void ShowPage(int page);
    // The spacing the point fields' pair stands for under `calibration`,
    // as well as this pair gives it: a point pressed where `c` had just
    // snapped counts at that centre while its field holds that pixel; the
    // exact equation when a point is the zero order `p` found here. `how`
    // says which, for the measurement window's added line.
    struct PairUnderCalibration {
        logic::PairSpacing spacing;
        QString how;
    };
    PairUnderCalibration PairSpacingUnder(const logic::Calibration& calibration, int x1, int y1, int x2, int y2) const;

    // Ctrl+S: the picture with the marks, the line between them and a
    // caption (file, points, the latest result kept for this picture)
    // saved as PNG where the user chooses.
    void SaveAnnotatedPicture();
    QStringList AnnotationCaption() const;

    // Zoom levels (ZoomSteps): the smallest is the smaller of natural size
    // and the level that fits the picture in the window.
    double SmallestZoom() const;
    double FittingZoom() const;
    // Zooms to `zoom` keeping the picture point under `anchor` (viewport
    // coordinates) where it is; a level beyond the range is ignored.
    void ZoomTo(double zoom, QPoint anchor);
    void ZoomIn(QPoint anchor);
    void ZoomOut(QPoint anchor);

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool firstPointPending() const;
    void probeChanged();
    void refreshLoupe();
    void placeLoupe(QPoint probe);
    void snapToSpot();
    void measurePattern();
    void measureProfile();
    QPoint viewCentre() const;
    QPoint pointerInView() const;

    platform::Loupe* loupe_ = nullptr;
    bool loupeWanted_ = true;
    bool measuring_ = false;       // the measurement window is open
    QStringList snapReport_;       // what the last snap found, until the probe moves
    std::optional<logic::PairEnd> snapped_; // the centre the last snap found, with its u, until the probe moves
    // Where the first and the second point were pressed on a snapped
    // centre: the pixel pressed and the centre.
    struct PressedCentre {
        QPoint pixel;
        logic::PairEnd centre;
    };
    std::array<std::optional<PressedCentre>, 2> pressedCentres_;
    bool writingFields_ = false; // a press is writing the point fields
    std::unique_ptr<PatternResultForm> patternForm_;
    std::unique_ptr<ProfileForm> profileForm_;
    QString naturalTitle_; // the caption at natural size
    std::optional<platform::ZoomSteps> zoom_; // made once the controls are
    void zoomed();
    bool fieldsWatched_ = false;
};

extern TForm2* Form2;

// Ctrl+L in `window` opens the calibrations window over it.
void AddCalibrationsKey(QWidget* window);
