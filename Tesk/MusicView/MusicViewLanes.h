#pragma once

// The lanes the music view hosts above and beside its own: the timeline and
// the chord strip. Each is a view the music view places and scrolls with the
// note surface; each is handed the music view's mapping, so that a frame has
// the same x in every lane.
//
// TimelineViewLane and ChordStripLane put the timeline and the chord strip of
// the user-interface library into this seam.
//
// Main thread only.

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>

#include "Tesk/MusicView/Core/MusicViewportManager.h"
#include "Tesk/MusicView/Core/TimelineViewportDataSource.h"

class TeskChordEntry;
class TeskChordEntryContainerDataSource;
class TeskChordEntryContainerViewController;
class TeskNoteEntryStorage;
class TimelineLaneDisplayControl;
class TimelineViewController;
namespace ZOLTMIR {
class Waveform;
}
namespace TeskAudio {
class PlaybackInfoManager;
}

namespace TeskMusicView {

class MusicViewLane {
public:
    virtual ~MusicViewLane() = default;
    virtual QWidget* view() const = 0;
    // The mapping every x comes from (none detaches the lane).
    virtual void setMusicViewportManager(MusicViewportManager* viewport) = 0;
    // Shows the song from the music view's x (its points, frame 0 at 0) at the lane's left edge.
    virtual void scrollToMusicX(double x) = 0;
    // Called with the music view's x when the user scrolls the lane itself.
    virtual void setScrollHandler(std::function<void(double)> handler) = 0;
    // After a zoom: the change of the content width and of the scroll origin, in points.
    virtual void invalidateLayoutWithWidthChange(double widthChange, double originChange) = 0;
    // Where the lane draws the frame, in the lane view's coordinates.
    virtual double viewXOfFrame(std::int64_t frame) const = 0;
    // The major tick positions the spectrogram draws its grid at; none without.
    virtual std::shared_ptr<TeskTimelineViewportDataSource> timelineViewportDataSource() const { return nullptr; }
    // While this playback plays, sideways wheel scrolling over the lane is ignored (the playhead leads).
    virtual void setPlaybackInfoManager(std::weak_ptr<TeskAudio::PlaybackInfoManager>) {}
    // The transport's rewind (backwards) or fast-forward, offered to the lane's
    // selection before the song; true when the lane took it.
    virtual bool performTransportStep(bool /*forward*/) { return false; }
    // Hosts a view over the lane's content, above every element of it, that the
    // lane's scroll moves with the content's pixels; none gives the last one
    // back (it stays the host's child until its owner moves it). False when
    // the lane hosts none.
    virtual bool setOverlay(QWidget* /*view*/) { return false; }
};

class MusicViewChordLane : public MusicViewLane {
public:
    // 1 label only, 2 guitar, 3 simple piano; other values keep the layout.
    virtual void didChangeChordDisplayModeTo(std::int64_t display) = 0;
    // 0 when chords are hidden.
    virtual double heightForChordDisplay(std::int64_t display) const = 0;
};

// The timeline lane of the user-interface library in the music view. Its
// content starts 8 points in (frame 0 at x = 8), so its scroll origin runs
// 8 points ahead of the music view's.
class TimelineViewLane final : public MusicViewLane {
public:
    static constexpr double contentInset = 8;

    TimelineViewLane();
    ~TimelineViewLane() override;

    TimelineViewController* timelineViewController() const { return timeline_.get(); }
    void setSong(std::shared_ptr<TeskNoteEntryStorage> storage, std::shared_ptr<const ZOLTMIR::Waveform> waveform,
                 std::int64_t frameCount, std::int64_t sampleRate);
    // The waveform the analysis delivers after the song.
    void setWaveform(std::shared_ptr<const ZOLTMIR::Waveform> waveform);
    // Time or bars: the lane shows the control's choice and writes the user's back to it.
    void setTimelineDisplayControl(std::shared_ptr<TimelineLaneDisplayControl> control);
    const std::shared_ptr<TimelineLaneDisplayControl>& timelineDisplayControl() const { return displayControl_; }

    QWidget* view() const override;
    void setMusicViewportManager(MusicViewportManager* viewport) override;
    void scrollToMusicX(double x) override;
    void setScrollHandler(std::function<void(double)> handler) override { scrollHandler_ = std::move(handler); }
    void invalidateLayoutWithWidthChange(double widthChange, double originChange) override;
    double viewXOfFrame(std::int64_t frame) const override;
    void setPlaybackInfoManager(std::weak_ptr<TeskAudio::PlaybackInfoManager> manager) override;
    // A selected marker or region steps to the previous or next one.
    bool performTransportStep(bool forward) override;
    // In the collection view's viewport, kept above its elements.
    bool setOverlay(QWidget* view) override;

private:
    class LaneViewport;

    std::shared_ptr<TimelineViewController> timeline_;
    std::shared_ptr<LaneViewport> laneViewport_;
    std::shared_ptr<TimelineLaneDisplayControl> displayControl_;
    MusicViewportManager* viewport_ = nullptr;
    std::function<void(double)> scrollHandler_;
    bool scrolling_ = false;
    double musicX_ = 0;
};

// The chord strip of the user-interface library in the music view. Its content
// starts at the song (frame 0 at x = 0), so it scrolls by the music view's x.
class ChordStripLane final : public MusicViewChordLane {
public:
    // What the strip asks of the music view; each may be empty.
    struct Requests {
        std::function<void(const std::shared_ptr<TeskChordEntry>&)> seek;
        std::function<void(const std::shared_ptr<TeskChordEntry>&)> playFeedback;
        std::function<void(const std::shared_ptr<TeskChordEntry>&, QWidget* relativeToView)> edit;
    };

    ChordStripLane();
    ~ChordStripLane() override;

    TeskChordEntryContainerViewController* chordEntryContainerViewController() const { return strip_.get(); }
    void setRequests(Requests requests);
    // The song's chords (none empties the strip); the strip becomes the source's delegate.
    void setDataSource(std::shared_ptr<TeskChordEntryContainerDataSource> source);

    QWidget* view() const override;
    void setMusicViewportManager(MusicViewportManager* viewport) override;
    void scrollToMusicX(double x) override;
    void setScrollHandler(std::function<void(double)> handler) override { scrollHandler_ = std::move(handler); }
    void invalidateLayoutWithWidthChange(double widthChange, double originChange) override;
    double viewXOfFrame(std::int64_t frame) const override;
    void didChangeChordDisplayModeTo(std::int64_t display) override;
    double heightForChordDisplay(std::int64_t display) const override;
    void setPlaybackInfoManager(std::weak_ptr<TeskAudio::PlaybackInfoManager> manager) override;
    // A selected chord steps the selection to the previous or next chord.
    bool performTransportStep(bool forward) override;

private:
    class LaneViewport;
    class Delegate;

    std::shared_ptr<LaneViewport> laneViewport_;
    std::shared_ptr<TeskChordEntryContainerViewController> strip_;
    std::shared_ptr<Delegate> delegate_;
    std::function<void(double)> scrollHandler_;
    bool scrolling_ = false;
    double musicX_ = 0;
};

}  // namespace TeskMusicView
