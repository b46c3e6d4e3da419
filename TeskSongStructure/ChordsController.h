#pragma once

// The entry points through which the application hosts the chord sheet and the
// tap-the-downbeats sheet. The application makes a controller with its
// environment (its side of every request), shows the view controller that the
// controller vends, and pushes values through the controller's actions; the
// sheets never see the document.
//
// Main thread only; every environment message is sent on the main queue.

#include <QPointer>
#include <QRectF>

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "Platform/UserDefaults.h"
#include "Tavrin/ViewController.h"
#include "TeskSongStructure/Core/ChordsModels.h"
#include "TeskSongStructure/Core/SharedModels.h"
#include "TeskSongStructure/Core/TapBeatsModel.h"

namespace TeskSongStructure {

// The application's answer when it finds nothing.
inline constexpr std::uint64_t kNotFound = std::uint64_t(std::numeric_limits<std::int64_t>::max());

class ViewControllerVending {
public:
    virtual ~ViewControllerVending() = default;
    virtual std::shared_ptr<Tavrin::ViewController> makeViewController() = 0;
};

// Where the chord editor is to be anchored: the chord's cell, its bounds and the
// sheet's view controller.
class ChordEditorPresentationContext {
public:
    ChordEditorPresentationContext(QWidget* sourceView, QRectF sourceRect,
                                   std::shared_ptr<Tavrin::ViewController> presentingViewController)
        : sourceView_(sourceView), sourceRect_(sourceRect), presentingViewController_(std::move(presentingViewController)) {}
    QWidget* sourceView() const { return sourceView_; }
    QRectF sourceRect() const { return sourceRect_; }
    const std::shared_ptr<Tavrin::ViewController>& presentingViewController() const { return presentingViewController_; }

private:
    QPointer<QWidget> sourceView_;
    QRectF sourceRect_;
    std::shared_ptr<Tavrin::ViewController> presentingViewController_;
};

// The application's side of the chord sheet; identifiers are those of the pushed items.
class TeskChordsControllerEnvironment {
public:
    virtual ~TeskChordsControllerEnvironment() = default;
    virtual void seekToChordWithIdentifier(std::uint64_t chordID) = 0;
    virtual void seekToBarWithIdentifier(std::uint64_t barID) = 0;
    virtual void auditionChordWithIdentifier(std::uint64_t chordID) = 0;
    // Presents the chord editor anchored as the context says; the answer is passed back unread.
    virtual std::uint64_t presentChordEditorFor(std::uint64_t chordID, const ChordEditorPresentationContext& context) = 0;
};

class TeskChordsControllerActions {
public:
    virtual ~TeskChordsControllerActions() = default;
    virtual void replace(const std::vector<BarItem>& bars, const std::vector<ChordItem>& chords,
                         const std::vector<ChordSection>& sections) = 0;
    virtual void setPlaybackActive(bool active) = 0;
    virtual void reflectSeekToBeginning() = 0;
    virtual void reflectPlaying(std::uint64_t barID, std::uint64_t chordID) = 0;
    virtual void updateChordsSize(ZOLTChordDrawing::ChordSize size) = 0;
};

class TeskChordsController final : public ViewControllerVending, public TeskChordsControllerActions {
public:
    // Holds the environment for its whole life. The layout strategy is read from
    // (and followed in) `defaults`.
    explicit TeskChordsController(std::shared_ptr<TeskChordsControllerEnvironment> environment,
                                  std::shared_ptr<Platform::UserDefaults> defaults =
                                      Platform::UserDefaults::standardUserDefaults());
    ~TeskChordsController() override;
    TeskChordsController(const TeskChordsController&) = delete;
    TeskChordsController& operator=(const TeskChordsController&) = delete;

    // The same view controller at every call.
    std::shared_ptr<Tavrin::ViewController> makeViewController() override;

    void replace(const std::vector<BarItem>& bars, const std::vector<ChordItem>& chords,
                 const std::vector<ChordSection>& sections) override;
    void setPlaybackActive(bool active) override;
    void reflectSeekToBeginning() override;
    void reflectPlaying(std::uint64_t barID, std::uint64_t chordID) override;
    void updateChordsSize(ZOLTChordDrawing::ChordSize size) override;

    const std::shared_ptr<TeskChordsControllerEnvironment>& chordsEnvironment() const { return environment_; }
    const std::shared_ptr<ChordsModel>& chordsModel() const { return model_; }
    const std::shared_ptr<ScrollingRegistry>& scrollRegistry() const { return scrollRegistry_; }
    const std::shared_ptr<ScrollingRegistry>& popoverRegistry() const { return popoverRegistry_; }

private:
    struct Ref;
    std::shared_ptr<TeskChordsControllerEnvironment> environment_;
    std::shared_ptr<ScrollingRegistry> scrollRegistry_;
    std::shared_ptr<ScrollingRegistry> popoverRegistry_;
    std::shared_ptr<Ref> ref_;
    std::shared_ptr<ChordsModel> model_;
    std::shared_ptr<Tavrin::ViewController> viewController_;
};

// The chords client bound to the environment, the registries and (through `viewController`,
// which may give none once the sheet is gone) the presenting view controller.
ChordsClient boundChordsClient(const std::shared_ptr<TeskChordsControllerEnvironment>& environment,
                               const std::shared_ptr<ScrollingRegistry>& scrollRegistry,
                               const std::shared_ptr<ScrollingRegistry>& popoverRegistry,
                               std::function<std::shared_ptr<Tavrin::ViewController>()> viewController);

// ---- tap beats -----------------------------------------------------------------------------------

// The application's side of the tap sheet.
class TeskTapBeatsControllerEnvironment {
public:
    virtual ~TeskTapBeatsControllerEnvironment() = default;
    virtual void didStartRecordingWithLocation(std::int64_t startFrame) = 0;
    virtual void didStopRecording() = 0;
    // Fails with what the user is told when the taps cannot become the song's bars.
    virtual Platform::Status didCommitRecording(std::int64_t startLocation, std::int64_t endLocation,
                                                const std::vector<std::int64_t>& events, std::int64_t beatsPerBar) = 0;
    virtual std::vector<double> waveform() const = 0;
    virtual std::int64_t waveformSampleLength() const = 0;
    virtual std::vector<std::int64_t> barLocations() const = 0;
    virtual std::int64_t beatsPerBar() const = 0;
    // The frame heard now, read at a tap; none where nothing plays it.
    virtual std::optional<std::int64_t> heardFrame() const = 0;
};

class TeskTapBeatsControllerDelegate {
public:
    virtual ~TeskTapBeatsControllerDelegate() = default;
    virtual void dismissTapBeatsView() = 0;
};

class TeskTapBeatsController final : public ViewControllerVending {
public:
    // Every attempt plays from `startFrame`. The environment lives as long as the model.
    TeskTapBeatsController(std::int64_t startFrame, std::shared_ptr<TeskTapBeatsControllerEnvironment> environment);
    ~TeskTapBeatsController() override;
    TeskTapBeatsController(const TeskTapBeatsController&) = delete;
    TeskTapBeatsController& operator=(const TeskTapBeatsController&) = delete;

    // Held weakly.
    std::shared_ptr<TeskTapBeatsControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<TeskTapBeatsControllerDelegate> delegate) { delegate_ = std::move(delegate); }

    void playbackDidStart();
    void playbackDidStop();
    void updateCurrentFrame(std::int64_t frame);

    // A new view controller over the same model at every call; its done button
    // asks the delegate to dismiss the sheet, while controller and delegate live.
    std::shared_ptr<Tavrin::ViewController> makeViewController() override;

    const std::shared_ptr<TapBeatsModel>& model() const { return model_; }

private:
    struct Ref;
    std::weak_ptr<TeskTapBeatsControllerDelegate> delegate_;
    std::shared_ptr<TapBeatsModel> model_;
    std::shared_ptr<Ref> ref_;
};

}  // namespace TeskSongStructure
