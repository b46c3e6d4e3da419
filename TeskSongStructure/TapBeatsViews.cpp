/*
 * Lets the user tap downbeats on a waveform that slides under a fixed playhead, and wraps that
 * panel in a beats-per-bar field, a record button and a sheet with a Done button. The three nested
 * views share one TapBeatsModel and each registers its own observer; input goes to the model, and
 * the views change when the observers run again. In the waveform panel render() does the observing
 * and marks the contents dirty, while the painting and mouse code read the model untracked.
 */
#include "TeskSongStructure/TapBeatsViews.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QVBoxLayout>

#include <cmath>

#include "Tavrin/Resources.h"
#include "TeskSongStructure/Core/Geometry.h"

namespace TeskSongStructure {

namespace {
QColor named(const char* name, const QWidget* widget) { return Tavrin::colorNamed(kBundle, name, widget); }
}  // namespace

// ---- TapWaveformView ------------------------------------------------------------------------------

TapWaveformView::TapWaveformView(std::shared_ptr<TapBeatsModel> model, QWidget* parent)
    : Tavrin::CustomView(parent), model_(std::move(model)) {
    setMinimumSize(600, 200);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    renderObserving(this, [this] { render(); });
}

void TapWaveformView::render() {
    // What the drawing reads; any change redraws.
    (void)model_->isRecording();
    (void)model_->playbackLocation();
    (void)model_->tappedBarLocations();
    (void)model_->existingBarLocations();
    (void)model_->waveform();
    // The panel is the tap target only while an attempt runs.
    const bool recording = model_->isRecording();
    // An attempt can end while the mouse button is still held; without this the panel would stay
    // drawn as pressed until the release.
    if (!recording && touchDown_) touchDown_ = false;
    setCursor(recording ? Qt::CrossCursor : Qt::ArrowCursor);
    markContentsDirty();
}

// The x of the song's start, chosen so that the playback location falls mid-panel. At width 600
// and scale 4 the song is 2400 wide; a quarter of the way through, the start lies at 300 - 600 =
// -300.
double TapWaveformView::waveformOffset() const {
    double playback = 0, length = 1, scale = 4;
    withoutObservationTracking([&] {
        playback = double(model_->playbackLocation());
        length = double(model_->waveformSampleLength());
        scale = model_->waveformScale();
    });
    const double w = width();
    return w / 2 - w * scale * (playback / length);
}

double TapWaveformView::xForPosition(double position) const {
    double scale = 4;
    withoutObservationTracking([&] { scale = model_->waveformScale(); });
    return waveformOffset() + position * width() * scale;
}

void TapWaveformView::renderContents(QPainter& painter, const QRectF&) {
    bool recording = false;
    std::vector<double> waveform, existing, tapped;
    double scale = 4;
    // Everything is copied out in one untracked read, so painting adds no observation of its own.
    withoutObservationTracking([&] {
        recording = model_->isRecording();
        waveform = model_->waveform();
        existing = model_->existingBarPositions();
        tapped = model_->tappedBarPositions();
        scale = model_->waveformScale();
    });
    const double w = width(), h = height();
    painter.setRenderHint(QPainter::Antialiasing);
    if (touchDown_) {
        // Pressed: drawn at 90 % about the centre.
        painter.translate(w / 2, h / 2);
        painter.scale(kPressedScale, kPressedScale);
        painter.translate(-w / 2, -h / 2);
    }
    // Set after the pressed scaling, so the rounded corners shrink with the panel. The clip also
    // cuts off the waveform and bar lines that run past the edges.
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, w, h), kCornerRadius, kCornerRadius);
    painter.setClipPath(clip);

    // Dims all that follows, the playhead included, until the opacity is put back for the prompt.
    painter.setOpacity(recording ? 1.0 : kInactiveOpacity);
    painter.fillRect(QRectF(0, 0, w, h), named("tapBeats.waveformBackground", this));
    const double offset = waveformOffset();
    const double songWidth = w * scale;
    const auto outline = rectifiedWaveformOutline(waveform, songWidth, h - kHeadBand);
    // The first point is read unconditionally below, so an empty outline has to be skipped.
    if (!outline.empty()) {
        QPainterPath wave;
        wave.moveTo(offset + outline[0].first, kHeadBand + outline[0].second);
        for (std::size_t k = 1; k < outline.size(); ++k)
            wave.lineTo(offset + outline[k].first, kHeadBand + outline[k].second);
        painter.fillPath(wave, named("tapBeats.waveform", this));
    }
    // Existing bars: a line from below the head band down; tapped ones carry a ring.
    const QColor existingColor = named("tapBeats.existingBeat", this);
    // A bar at 0.25 of a song 2400 wide that starts at -300 is drawn at x = 300. Bars more than
    // one unit outside the panel are skipped; those the line's width could still touch are kept.
    for (double p : existing) {
        const double x = offset + p * songWidth;
        if (x < -1 || x > w + 1) continue;
        painter.fillRect(QRectF(x, 3 + kHeadDiameter, 1, h), existingColor);
    }
    const QColor tappedColor = named("tapBeats.tappedBeat", this);
    for (double p : tapped) {
        const double x = offset + p * songWidth;
        // The margin is wider than for existing bars because the ring extends to both sides of x
        // and must stay visible while its line is already outside.
        if (x < -kHeadDiameter || x > w + kHeadDiameter) continue;
        painter.setPen(QPen(tappedColor, 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
        painter.setBrush(Qt::NoBrush);
        // The rectangle is inset by half the pen's width, so the stroke stays inside the head's
        // diameter. Were that 10, the stroke would span x - 5 to x + 5 and 3 to 13 downwards,
        // ending where the line begins.
        painter.drawEllipse(QRectF(x + 0.5 - kHeadDiameter / 2, 3 + 0.5, kHeadDiameter - 1, kHeadDiameter - 1));
        painter.fillRect(QRectF(x, 3 + kHeadDiameter, 1, h), tappedColor);
    }
    // The playhead, fixed mid-panel.
    painter.fillRect(QRectF(std::floor(w / 2), 0, 1, h), named("tapBeats.playhead", this));

    // The prompt is drawn at full strength over the dimmed panel.
    painter.setOpacity(1.0);
    if (!recording) {
        painter.setFont(Tavrin::systemFont(12));
        // The label colour of the appearance: white was lost on the light panel.
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(QRectF(0, 0, w, h), Qt::AlignCenter,
                         Tavrin::localizedQString(kBundle, "tap_beats_click_here"));
    }
}

void TapWaveformView::mousePressEvent(QMouseEvent* event) {
    bool recording = false;
    withoutObservationTracking([&] { recording = model_->isRecording(); });
    // Presses outside an attempt and those of other buttons go to the base class and leave
    // touchDown_ unset, which is how the release handler tells them apart.
    if (!recording || event->button() != Qt::LeftButton) return Tavrin::CustomView::mousePressEvent(event);
    // A tap counts when the button goes down.
    touchDown_ = true;
    model_->recordTap();
    markContentsDirty();
}

void TapWaveformView::mouseReleaseEvent(QMouseEvent* event) {
    // Also taken when render() has already cleared the flag because the attempt ended during the
    // press.
    if (!touchDown_) return Tavrin::CustomView::mouseReleaseEvent(event);
    touchDown_ = false;
    markContentsDirty();
}

// ---- TapBeatsView ---------------------------------------------------------------------------------

TapBeatsView::TapBeatsView(std::shared_ptr<TapBeatsModel> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    waveform_ = new TapWaveformView(model_, this);
    column->addWidget(waveform_, 1);
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    // The callbacks hold their own reference to the model, so they depend neither on this view nor
    // on its members.
    auto m = model_;
    beatsPerBar_ = new IncrementingView([m] { return m->beatsPerBar(); }, [m](std::int64_t v) { m->setBeatsPerBar(v); },
                                        Tavrin::localizedQString(kBundle, "beat_grid_beats_per_bar"), this);
    row->addWidget(beatsPerBar_);
    row->addStretch(1);
    column->addLayout(row);
    // Made without an action; the first render(), run at once by renderObserving below, supplies
    // it together with the right title.
    record_ = new FullWidthButton(StringsKey::tap_beats_start_recording, {}, this);
    record_->setMinimumHeight(32);
    column->addWidget(record_);
    renderObserving(this, [this] { render(); });
}

void TapBeatsView::render() {
    // Both values are read before the branch, so a change of either one is followed in both
    // states.
    const bool recording = model_->isRecording();
    const auto attempts = model_->numberOfAttempts();
    auto m = model_;
    if (recording) {
        record_->setTitleKey(StringsKey::tap_beats_stop_recording);
        record_->setAction([m] { m->stopAttempt(); });
    } else {
        // With 0 attempts the title offers a start, from 1 on a repeat; the action is the same.
        // Title and action are replaced together so that a click does what the button says.
        record_->setTitleKey(attempts < 1 ? StringsKey::tap_beats_start_recording : StringsKey::tap_beats_repeat_recording);
        record_->setAction([m] { m->startAttempt(); });
    }
}

// ---- TapBeatsSheetView ------------------------------------------------------------------------------

TapBeatsSheetView::TapBeatsSheetView(std::shared_ptr<TapBeatsModel> model, std::function<void()> done, QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
    background_ = new VisualEffectBlur(VisualEffectBlur::Material::popover, this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    auto* title = new QLabel(Tavrin::localizedQString(kBundle, "tap_beats_tap_downbeats"), this);
    title->setFont(Tavrin::systemFont(13, QFont::DemiBold));
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    tapBeats_ = new TapBeatsView(model_, this);
    column->addWidget(tapBeats_, 1);
    refusal_ = new QLabel(this);
    refusal_->setObjectName("tapBeatsRefusal");
    refusal_->setWordWrap(true);
    refusal_->setAlignment(Qt::AlignCenter);
    refusal_->setFont(Tavrin::systemFont(12, QFont::DemiBold));
    // A hidden label takes no room in the column; the observer below shows it once there is a
    // refusal to report.
    refusal_->hide();
    column->addWidget(refusal_);
    done_ = new FullWidthButton(StringsKey::tap_beats_done, std::move(done), this);
    done_->setMinimumHeight(32);
    column->addWidget(done_);
    // Done is disabled during an attempt, so it cannot be clicked before the recording has
    // stopped. An empty refusal hides the label again.
    renderObserving(this, [this] {
        done_->setEnabled(!model_->isRecording());
        const auto& refusal = model_->commitRefusal();
        refusal_->setText(QString::fromStdString(refusal));
        refusal_->setVisible(!refusal.empty());
    });
}

void TapBeatsSheetView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The blur is not in the column layout, so it has to be fitted to the sheet by hand; lowering
    // it keeps it behind the other children.
    background_->setGeometry(rect());
    background_->lower();
}

}  // namespace TeskSongStructure
