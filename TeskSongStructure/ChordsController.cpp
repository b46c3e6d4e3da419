/*
 * Connects the application's environment objects to the models behind two sheets. A model's
 * requests for action go through a client whose closures post to the main queue, call the
 * environment or a scrolling registry, then report completion; values pushed by the application go
 * straight to the model, without touching the views. Each controller shares a small Ref with its
 * callbacks, set once construction ends and cleared first at destruction, so a callback that runs
 * late finds null instead of a dead controller.
 */
#include "TeskSongStructure/ChordsController.h"

#include <QApplication>
#include <QThread>

#include <algorithm>

#include "Platform/Assert.h"
#include "Platform/Dispatch.h"
#include "TeskSongStructure/ChordSheetViews.h"
#include "TeskSongStructure/TapBeatsViews.h"

namespace TeskSongStructure {

namespace {
bool onMainThread() { return Platform::mainQueue().isMainThread() || QThread::currentThread() == qApp->thread(); }

Platform::Error unanchoredEditorError() {
    return Platform::Error(TeskSongStructureErrorDomain, unimplementedErrorCode + 1,
                           "The chord is not on screen, so its editor cannot be anchored.");
}
}  // namespace

// Reaches the controller's view controller, once it exists and while it lives.
struct TeskChordsController::Ref {
    TeskChordsController* controller = nullptr;
};

// The closures hold the environment and registries strongly, so a request already queued still has
// them after the controller is gone. Posting means a call returns before the environment hears of
// it; `done` follows on the main queue once the environment's call has returned, and may be empty.
ChordsClient boundChordsClient(const std::shared_ptr<TeskChordsControllerEnvironment>& environment,
                               const std::shared_ptr<ScrollingRegistry>& scrollRegistry,
                               const std::shared_ptr<ScrollingRegistry>& popoverRegistry,
                               std::function<std::shared_ptr<Tavrin::ViewController>()> viewController) {
    auto env = environment;
    auto onMain = [](std::function<void()> body) { Platform::mainQueue().async(std::move(body)); };
    ChordsClient client;
    client.auditionChord = [env, onMain](std::uint64_t id, Done done) {
        onMain([env, id, done] {
            env->auditionChordWithIdentifier(id);
            if (done) done();
        });
    };
    client.seekToChord = [env, onMain](std::uint64_t id, Done done) {
        onMain([env, id, done] {
            env->seekToChordWithIdentifier(id);
            if (done) done();
        });
    };
    client.seekToBar = [env, onMain](std::uint64_t id, Done done) {
        onMain([env, id, done] {
            env->seekToBarWithIdentifier(id);
            if (done) done();
        });
    };
    client.scrollToBar = [scrollRegistry, onMain](std::uint64_t id, Done done) {
        onMain([scrollRegistry, id, done] {
            scrollRegistry->scroll(AnyHashable(id), true);
            if (done) done();
        });
    };
    client.scrollToTop = [scrollRegistry, onMain](Done done) {
        onMain([scrollRegistry, done] {
            scrollRegistry->scrollToTop();
            if (done) done();
        });
    };
    client.presentChordEditor = [env, popoverRegistry, viewController, onMain](std::uint64_t id,
                                                                               Completion<std::uint64_t> done) {
        onMain([env, popoverRegistry, viewController, id, done] {
            // The lookup runs in the posted block, so it sees the cells as they are now, not as
            // they were when the request was made. No registration and a registration of another
            // type both end as a null `source`.
            auto element = std::dynamic_pointer_cast<WidgetRegistration>(popoverRegistry->lookUp(AnyHashable(id)));
            QWidget* source = element ? element->widget() : nullptr;
            auto presenting = viewController ? viewController() : nullptr;
            if (!source || !presenting) {
                // Nothing to anchor the editor to: the request ends without reaching the application.
                if (done) done(unanchoredEditorError());
                return;
            }
            // The rectangle is in the cell's own coordinates: a cell 60 wide and 80 high gives (0,
            // 0, 60, 80), wherever it has been scrolled to.
            const ChordEditorPresentationContext context(source, QRectF(source->rect()), presenting);
            // kNotFound is not singled out: it reaches `done` as a value, and only a missing
            // anchor is reported as an error.
            const std::uint64_t answer = env->presentChordEditorFor(id, context);
            if (done) done(answer);
        });
    };
    return client;
}

// Order matters: the client must exist before the model that is made with it, and the model before
// the view that draws it. The client can still reach the view controller, made later, because its
// closure reads `viewController_` when called, not when built.
TeskChordsController::TeskChordsController(std::shared_ptr<TeskChordsControllerEnvironment> environment,
                                           std::shared_ptr<Platform::UserDefaults> defaults)
    : environment_(std::move(environment)), scrollRegistry_(std::make_shared<ScrollingRegistry>()),
      popoverRegistry_(std::make_shared<ScrollingRegistry>()), ref_(std::make_shared<Ref>()) {
    PLATFORM_ASSERT(onMainThread());
    PLATFORM_ASSERT(environment_);
    std::weak_ptr<Ref> weak = ref_;
    DependencyValues scope = DependencyValues::live();
    scope.chordsClient = boundChordsClient(environment_, scrollRegistry_, popoverRegistry_,
                                           [weak]() -> std::shared_ptr<Tavrin::ViewController> {
                                               auto ref = weak.lock();
                                               return ref && ref->controller ? ref->controller->viewController_ : nullptr;
                                           });
    model_ = ChordsModel::make(scope);
    viewController_ = std::make_shared<Tavrin::ViewController>();
    viewController_->setView(new ChordsView(model_, scrollRegistry_, popoverRegistry_, std::move(defaults)));
    ref_->controller = this;
}

// Cleared before the members go, so an editor request still queued finds no presenter and ends
// with the unanchored error.
TeskChordsController::~TeskChordsController() { ref_->controller = nullptr; }

std::shared_ptr<Tavrin::ViewController> TeskChordsController::makeViewController() {
    PLATFORM_ASSERT(onMainThread());
    return viewController_;
}

void TeskChordsController::replace(const std::vector<BarItem>& bars, const std::vector<ChordItem>& chords,
                                   const std::vector<ChordSection>& sections) {
    model_->replace(bars, chords, sections);
}

void TeskChordsController::setPlaybackActive(bool active) { model_->setPlaybackActive(active); }
void TeskChordsController::reflectSeekToBeginning() { model_->reflectSeekToBeginning(); }
void TeskChordsController::reflectPlaying(std::uint64_t barID, std::uint64_t chordID) {
    model_->reflectPlaying(barID, chordID);
}
void TeskChordsController::updateChordsSize(ZOLTChordDrawing::ChordSize size) { model_->setSize(size); }

// ---- tap beats --------------------------------------------------------------------------------------

struct TeskTapBeatsController::Ref {
    TeskTapBeatsController* controller = nullptr;
};

// The waveform, its length, the bar locations and the beats per bar are read once, here; later
// changes in the environment do not reach this model through these values. `heardFrame` is asked
// afresh at each call and without the queue, since a posted read would give a later frame than the
// tap's.
TeskTapBeatsController::TeskTapBeatsController(std::int64_t startFrame,
                                               std::shared_ptr<TeskTapBeatsControllerEnvironment> environment)
    : ref_(std::make_shared<Ref>()) {
    PLATFORM_ASSERT(environment);
    auto env = environment;
    TapBeatsClient client;
    client.startRecording = [env](std::int64_t frame, Done done) {
        Platform::mainQueue().async([env, frame, done] {
            env->didStartRecordingWithLocation(frame);
            if (done) done();
        });
    };
    client.stopRecording = [env](Done done) {
        Platform::mainQueue().async([env, done] {
            env->didStopRecording();
            if (done) done();
        });
    };
    client.commitTappedBeats = [env](std::int64_t start, std::int64_t end, std::vector<std::int64_t> taps,
                                     std::int64_t beatsPerBar, Completion<void> done) {
        // The block owns the taps, since the caller's vector may be gone when it runs. The status
        // goes to `done` unchanged, so a refusal by the environment comes back with its message.
        Platform::mainQueue().async([env, start, end, taps = std::move(taps), beatsPerBar, done] {
            auto status = env->didCommitRecording(start, end, taps, beatsPerBar);
            if (done) done(std::move(status));
        });
    };
    DependencyValues scope = DependencyValues::live();
    scope.tapBeatsClient = client;
    TapBeatsModel::Values values;
    values.startFrame = startFrame;
    values.waveform = environment->waveform();
    values.waveformSampleLength = environment->waveformSampleLength();
    values.existingBarLocations = environment->barLocations();
    values.beatsPerBar = environment->beatsPerBar();
    values.heardFrame = [env] { return env->heardFrame(); };
    model_ = TapBeatsModel::make(std::move(values), scope);
    ref_->controller = this;
}

TeskTapBeatsController::~TeskTapBeatsController() { ref_->controller = nullptr; }

void TeskTapBeatsController::playbackDidStart() {
    // A start reported while an attempt is already recording changes nothing, so the attempt is
    // not begun twice.
    if (!model_->isRecording()) model_->setRecording(true);
}

void TeskTapBeatsController::playbackDidStop() { model_->finishRecordingAttempt(); }

void TeskTapBeatsController::updateCurrentFrame(std::int64_t frame) { model_->setPlaybackLocation(frame); }

std::shared_ptr<Tavrin::ViewController> TeskTapBeatsController::makeViewController() {
    PLATFORM_ASSERT(onMainThread());
    std::weak_ptr<Ref> weak = ref_;
    // The controller keeps no reference to this one, so the caller must hold it.
    auto viewController = std::make_shared<Tavrin::ViewController>();
    // The delegate is looked up when the closure runs, so one set after this call still counts.
    // Locking it keeps the delegate alive through the dismissal, even if its last other owner lets
    // go meanwhile.
    viewController->setView(new TapBeatsSheetView(model_, [weak] {
        auto ref = weak.lock();
        if (!ref || !ref->controller) return;
        if (auto delegate = ref->controller->delegate()) delegate->dismissTapBeatsView();
    }));
    return viewController;
}

}  // namespace TeskSongStructure
