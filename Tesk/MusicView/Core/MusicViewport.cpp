/*
 * Converts between the song's frames and notes and the view's points, and changes the zoom.
 * Horizontal conversions combine zoomLevel_ with the maximum zoom, which follows from the song's
 * length, the spectrogram's skip length and the root view's width. Zooming therefore runs through
 * recalculateViewBounds, which renews the maximum before it measures the content. The host is held
 * weakly and locked in each method that needs it, so a view that has gone away turns those calls
 * into defaults or no-ops.
 */
#include "Tesk/MusicView/Core/MusicViewport.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Tesk/MusicView/Core/SpectrogramDrawing.h"

namespace TeskMusicView {

namespace Drawing = SpectrogramDrawing;

MusicViewport::MusicViewport(std::weak_ptr<MusicViewportHost> host) : host_(std::move(host)) {}

// Zero marks a maximum not computed yet, as a computed one is at least 1. While the host is
// missing or its view is not loaded it stays zero, conversions use 1, and the next call tries
// again.
void MusicViewport::refreshMaximumIfUnset() const {
    if (maximumZoomLevel_ == 0) const_cast<MusicViewport*>(this)->updateMaximumZoomLevel();
}

std::int64_t MusicViewport::totalFrames() const {
    return playbackInfoManager_ ? playbackInfoManager_->totalFrames() : 0;
}

std::int64_t MusicViewport::sampleRate() const {
    return playbackInfoManager_ ? playbackInfoManager_->sampleRate() : 0;
}

std::uint8_t MusicViewport::startNote() const { return spectrogram_ ? spectrogram_->startNote() : 0; }
std::uint8_t MusicViewport::endNote() const { return spectrogram_ ? spectrogram_->endNote() : 0; }

double MusicViewport::pointFromSample(std::int64_t frame) const {
    refreshMaximumIfUnset();
    if (!spectrogram_ || spectrogram_->skipLength() == 0) return 0;
    // Snapping comes before the floor because a point that should be 300 but comes out as
    // 299.9999999 would otherwise lose a whole point.
    return std::floor(Drawing::snappedToWhole(Drawing::pointFromSample(*spectrogram_, frame, conversionMaximum(), zoomLevel_)));
}

double MusicViewport::pointFromFractionalSample(double frame) const {
    refreshMaximumIfUnset();
    if (!spectrogram_ || spectrogram_->skipLength() == 0) return 0;
    return Drawing::pointFromFractionalSample(*spectrogram_, frame, conversionMaximum(), zoomLevel_);
}

std::int64_t MusicViewport::sampleFromPoint(double x) const {
    const std::int64_t total = totalFrames();
    const std::int64_t frame =
        spectrogram_ ? Drawing::sampleFromPoint(*spectrogram_, x, conversionMaximum(), zoomLevel_) : 0;
    // Points outside the song are held to its ends: with 1000 frames, an x past the end gives 999
    // and an x left of the start gives 0.
    if (frame >= total) return total - 1;
    if (frame <= 0) return 0;
    return frame;
}

double MusicViewport::fractionalSampleFromPoint(double x) const {
    const auto total = double(totalFrames());
    const double frame =
        spectrogram_ ? Drawing::fractionalSampleFromPoint(*spectrogram_, x, conversionMaximum(), zoomLevel_) : 0.0;
    if (frame >= total) return total - 1;
    // Written as a negated comparison so that NaN, for which every ordered comparison is false,
    // also ends as 0.
    if (!(frame >= 0)) return 0;
    return frame;
}

double MusicViewport::pointFromCombinedPitchAdjustment() const {
    const double adjustment = playbackInfoManager_ ? playbackInfoManager_->combinedPitchAdjustment() : 0.0;
    return Drawing::noteHeight() * adjustment;
}

double MusicViewport::pointFromNote(std::int32_t note, bool transposed) const {
    if (!spectrogram_) return 0;
    // The transposition interval alone moves the row here, not the combined pitch adjustment.
    // noteFromPoint uses the same shift, and the two must agree for a click to find the note drawn
    // there.
    const double shift = transposed && playbackInfoManager_ ? double(playbackInfoManager_->transpositionInterval()) : 0.0;
    return Drawing::pointFromNote(*spectrogram_, note, shift);
}

std::int32_t MusicViewport::noteFromPoint(double y, bool transposed) const {
    if (!spectrogram_) return 0;
    const double shift = transposed && playbackInfoManager_ ? double(playbackInfoManager_->transpositionInterval()) : 0.0;
    return Drawing::noteFromPoint(*spectrogram_, y, shift);
}

std::uint64_t MusicViewport::barIndexOfSample(std::int64_t frame) const {
    return beatsInfoManager_ ? beatsInfoManager_->barBeatIndexOfFrame(frame).bar : 0;
}

ViewportRect MusicViewport::viewportRect() const {
    auto h = host();
    if (!h) return {};
    return h->noteEntryClipBounds().value_or(ViewportRect{});
}

void MusicViewport::updateMaximumZoomLevel() {
    auto h = host();
    if (!h || !h->isViewLoaded()) return;
    const double skip = spectrogram_ ? double(spectrogram_->skipLength()) : 0.0;
    const double d = skip * h->rootFrameWidth();
    // The song's length in window widths at one spectrogram column per point. With skip length 512
    // and width 1000, a song of 5120000 frames gives 10; one of 256000 gives 0.5, raised to 1. A
    // product of zero, as without a spectrogram, would divide by zero and gives 1 instead.
    maximumZoomLevel_ = d <= 0 ? 1.0 : std::max(double(totalFrames()) / d, 1.0);
}

void MusicViewport::recalculateViewBounds() {
    if (!spectrogram_) return;
    const double height =
        Drawing::noteHeight() * (double(spectrogram_->endNote()) - double(spectrogram_->startNote()));
    // The old maximum and end must be read before the update, since both conversions change with
    // it.
    const double oldMaximum = conversionMaximum();
    const double oldEnd = lastSamplePoint();
    updateMaximumZoomLevel();
    auto h = host();
    if (!h) return;
    // A song narrower than the window still gets content as wide as the window.
    const double width = std::max(pointFromSample(totalFrames()), h->rootFrameWidth());
    h->setContentSize(width, height);
    // The maximum follows the view's width, and the scale follows the maximum:
    // a new width is a new scale for every lane, as a zoom is. A lane may
    // have laid itself out for its own new width already, on the old scale.
    if (conversionMaximum() != oldMaximum) h->invalidateLaneLayouts(lastSamplePoint() - oldEnd, 0);
}

double MusicViewport::zoomForZoomLevel(double zoomLevel, double maxZoom) const {
    return Drawing::zoomForZoomLevel(zoomLevel, maxZoom);
}

double MusicViewport::zoomLevelToFitRange(std::uint64_t location, std::uint64_t length) const {
    auto h = host();
    if (!spectrogram_ || !h) return 0;
    // The share of a column each point would show, at most 1. With skip length 512, a width of
    // 1040 and a range of 1024000 frames, it is 512 * 1000 / 1024000 = 0.5. An empty range divides
    // to infinity and is capped at 1.
    const double scale =
        std::min(1.0, double(spectrogram_->skipLength()) * (h->rootBoundsWidth() - fitMargin) / double(length));
    const double zoom = zoomForZoomLevel(scale, maximumZoomLevel_);
    return (std::isnan(zoom) || zoom < 0) ? 0.0 : zoom;
}

std::int64_t MusicViewport::startFrameForRange(std::uint64_t location, std::uint64_t length) const {
    // For a range within 20 points of the song's start the subtraction goes negative, and
    // sampleFromPoint holds it at frame 0.
    return sampleFromPoint(pointFromSample(std::int64_t(location)) - leadIn);
}

std::int64_t MusicViewport::visibleStartFrame() const {
    auto h = host();
    const auto visible = h ? h->playheadVisibleRect() : std::nullopt;
    return visible ? sampleFromPoint(visible->x) : 0;
}

std::int64_t MusicViewport::visibleEndFrame() const {
    auto h = host();
    const auto visible = h ? h->playheadVisibleRect() : std::nullopt;
    return visible ? sampleFromPoint(visible->maxX()) : 0;
}

std::pair<std::int64_t, std::int64_t> MusicViewport::visibleFrameRange() const {
    const std::int64_t start = visibleStartFrame();
    return {start, visibleEndFrame() - start};
}

void MusicViewport::setVisibleStartFrame(std::int64_t frame) {
    if (auto h = host()) h->scrollNoteEntryTo(pointFromSample(frame));
}

void MusicViewport::setZoomLevel(double zoom) {
    // The anchor is the playback manager's frame, not the currentFrame_ stored here.
    setZoomLevel(zoom, playbackInfoManager_ ? playbackInfoManager_->currentFrame() : 0, false);
}

void MusicViewport::setZoomLevel(double zoom, std::int64_t anchor, bool ignoringCursorVisible) {
    // Beyond 0 ... 1 a point would hold less than a spectrogram column (the lanes'
    // width and items without bound) or the song would not fill the window.
    zoom = std::isfinite(zoom) ? std::clamp(zoom, 0.0, 1.0) : initialZoomLevel;
    // Everything up to the lambdas is measured on the old scale and must stay ahead of apply().
    const double oldEnd = pointFromSample(totalFrames());
    const std::int64_t oldStart = visibleStartFrame();
    const ViewportRect viewport = viewportRect();
    const double oldX = viewport.x;
    const double anchorPoint = pointFromSample(anchor);
    auto apply = [&] {
        zoomLevel_ = zoom;
        recalculateViewBounds();
    };
    // Valid only after apply(): the first conversion uses the new scale, the captured points the
    // old one. An anchor at 500 with the left edge at 300 sits 200 points in; if it moves to 900,
    // the new left edge is 700.
    auto keepingAnchor = [&] { return sampleFromPoint(pointFromSample(anchor) - (anchorPoint - oldX)); };

    std::int64_t newStart = oldStart;
    if (ignoringCursorVisible) {
        apply();
        newStart = keepingAnchor();
    } else if (anchorPoint < viewport.x) {
        apply();
    } else {
        const double right = viewport.maxX();
        apply();
        // An anchor beyond the right edge, like one left of the view, leaves newStart at the old
        // first visible frame.
        if (right >= anchorPoint) newStart = keepingAnchor();
    }
    const double newEnd = pointFromSample(totalFrames());
    const double newX = pointFromSample(newStart);
    if (auto h = host()) {
        // The lanes hear of the new width and origin before the scroll moves the surface to that
        // origin.
        h->invalidateLaneLayouts(newEnd - oldEnd, newX - oldX);
        h->scrollNoteEntryTo(newX);
    }
}

std::int64_t MusicViewport::idealSampleStep() const {
    const std::int64_t rate = sampleRate();
    std::int64_t step = rate / 10;
    constexpr std::int64_t largest = std::numeric_limits<std::int32_t>::max();
    while (pointFromSample(step) < 10 && step < largest) {
        std::int64_t next = step;
        // Takes the first candidate above the current step. At rate 44100 and 3 points a second,
        // 0.1, 1 and 2 seconds give 0.3, 3 and 6 points, so 6 seconds, 264600 frames, is chosen.
        for (std::int64_t multiple : {1, 2, 6, 12}) {
            if (multiple * rate > step) {
                next = multiple * rate;
                break;
            }
        }
        // Nothing larger is left after 12 seconds, so that step is returned even if it is under 10
        // points wide. A rate of 0 also ends here, with step 0.
        if (next == step) break;
        step = next;
    }
    return step;
}

}  // namespace TeskMusicView
