/*
 * Connects the application to the song structure model. The environment's plain calls become
 * closures that run on the main queue and hand each answer to the caller's continuation in the
 * same turn. The constructor gives these closures to the model, and the application's pushes and
 * commands are forwarded to it. In the other direction, a tracked change in the model queues an
 * update that sends three flags and starts tracking again.
 */
#include "TeskSongStructure/Core/Controller.h"

#include "Platform/Assert.h"
#include "Platform/Dispatch.h"

namespace TeskSongStructure {

namespace {
// Runs the environment message on the main queue and continues there with its result.
template <class Message, class Continue>
void onMainQueue(Message message, Continue next) {
    // The message finishes before its continuation starts, with no other main queue block in
    // between. As both are queued, a continuation never runs inside the call that made the
    // request.
    Platform::mainQueue().async([message = std::move(message), next = std::move(next)]() mutable { next(message()); });
}
}  // namespace

DependencyValues boundDependencies(const std::shared_ptr<TeskSongStructureEnvironment>& environment,
                                   const std::shared_ptr<ScrollingRegistry>& registry) {
    // The closures below capture this shared pointer by value, so a request still queued keeps the
    // environment alive even after the controller is gone.
    auto env = environment;
    // Starting from the live values means that whatever is not set below keeps its live value.
    DependencyValues scope = DependencyValues::live();

    SectionEditing sections;
    sections.deleteSection = [env](Section::ID id, Done done) {
        // The 0 is a placeholder: onMainQueue passes the message's result on as an argument, which
        // a void call cannot supply. The continuation ignores it.
        onMainQueue([env, id] { env->deleteSectionWithId(id.rawValue); return 0; },
                    [done](int) { if (done) done(); });
    };
    sections.createSectionAtBar = [env](Bar::ID bar, Completion<Section::ID> done) {
        // Callbacks that take an answer are called without a test, so the caller must supply one.
        // Only the plain Done callbacks may be empty.
        onMainQueue([env, bar] { return Section::ID(env->createSectionAtBarWithId(bar.rawValue)); },
                    [done](Section::ID id) { done(id); });
    };
    sections.setTitleAndColorForSection = [env](Section::ID id, std::string title, std::string color,
                                                Completion<Section::ID> done) {
        // The environment takes the title and color first and the identifier last here, while the
        // two single setters below take the identifier first. The strings are captured by value
        // because the block runs after this call has returned.
        onMainQueue([env, id, title, color] { return Section::ID(env->setTitle(title, color, id.rawValue)); },
                    [done](Section::ID changed) { done(changed); });
    };
    sections.setTitleForSection = [env](Section::ID id, std::string title, Completion<Section::ID> done) {
        onMainQueue([env, id, title] { return Section::ID(env->setTitleForSectionWithId(id.rawValue, title)); },
                    [done](Section::ID changed) { done(changed); });
    };
    sections.setColorForSection = [env](Section::ID id, std::string color, Completion<Section::ID> done) {
        onMainQueue([env, id, color] { return Section::ID(env->setColorNameForSectionWithId(id.rawValue, color)); },
                    [done](Section::ID changed) { done(changed); });
    };
    scope.sectionEditing = sections;

    ScrollControl scroll;
    scroll.scrollToBar = [registry](Bar::ID bar) {
        // The registry is given the whole Bar::ID, wrapped, where the environment gets its raw
        // number. There is no answer to carry, so the block is queued without onMainQueue.
        Platform::mainQueue().async([registry, bar] { registry->scroll(AnyHashable(bar), false); });
    };
    scroll.scrollToTop = [registry] { Platform::mainQueue().async([registry] { registry->scrollToTop(); }); };
    scope.scrollControl = scroll;

    BarEditing bars;
    bars.getBeatCount = [env](Bar::ID bar, Completion<std::int64_t> done) {
        onMainQueue([env, bar] { return env->getNumberOfBeatsForBarWithId(bar.rawValue); },
                    [done](std::int64_t count) { done(count); });
    };
    bars.setBeatCount = [env](Bar::ID bar, std::int64_t count, Completion<Bar::ID> done) {
        onMainQueue([env, bar, count] { return Bar::ID(env->setNumberOfBeats(count, bar.rawValue)); },
                    [done](Bar::ID changed) { done(changed); });
    };
    bars.applyBarAdjustment = [env](Bar::ID bar, double adjustment, Completion<Bar::ID> done) {
        onMainQueue([env, bar, adjustment] { return Bar::ID(env->applyAdjustment(adjustment, bar.rawValue)); },
                    [done](Bar::ID moved) { done(moved); });
    };
    bars.loadBarAdjustmentWaveform = [env](Bar::ID bar, Completion<std::vector<double>> done) {
        onMainQueue(
            [env, bar] {
                // A null segment becomes an empty vector, so the caller still gets its answer. The
                // values are returned as a vector of their own and stay valid after the segment is
                // released.
                auto segment = env->beatAdjustmentWaveformFor(bar.rawValue);
                return segment ? segment->waveform() : std::vector<double>();
            },
            [done](std::vector<double> values) { done(std::move(values)); });
    };
    scope.barEditing = bars;

    BarAdjustmentAuditioning auditioning;
    auditioning.auditionAdjustment = [env](double adjustment, Bar::ID bar, Done done) {
        onMainQueue([env, adjustment, bar] { env->auditionAdjustment(adjustment, bar.rawValue); return 0; },
                    [done](int) { if (done) done(); });
    };
    auditioning.endAdjustmentAuditions = [env](Bar::ID bar, Done done) {
        onMainQueue([env, bar] { env->endAdjustmentAuditionsForBarId(bar.rawValue); return 0; },
                    [done](int) { if (done) done(); });
    };
    scope.barAdjustmentAuditioning = auditioning;

    scope.seekToBar = [env](Bar::ID bar, Done done) {
        onMainQueue([env, bar] { env->seekToBarWithId(bar.rawValue); return 0; }, [done](int) { if (done) done(); });
    };
    return scope;
}

// The flag updates refer to the controller through this, cleared when it goes.
struct TeskSongStructureController::FlagObservation {
    // Queued updates hold this object weakly, so a pending one does not prolong its life; the
    // controller owns it through flags_.
    TeskSongStructureController* controller = nullptr;
};

TeskSongStructureController::TeskSongStructureController(std::shared_ptr<TeskSongStructureEnvironment> environment)
    : environment_(std::move(environment)), scrollRegistry_(std::make_shared<ScrollingRegistry>()) {
    PLATFORM_ASSERT(Platform::mainQueue().isMainThread());
    // The bound closures use the environment without testing it, so it must not be null.
    PLATFORM_ASSERT(environment_);
    // The order matters: the model takes closures over the environment and registry set up in the
    // initializer list, and observeFlags needs both the model and flags_ in place.
    model_ = SongStructureModel::make(boundDependencies(environment_, scrollRegistry_));
    flags_ = std::make_shared<FlagObservation>();
    flags_->controller = this;
    observeFlags();
}

// This runs before the members are destroyed. An update still queued then finds no controller and
// returns without touching it.
TeskSongStructureController::~TeskSongStructureController() { flags_->controller = nullptr; }

void TeskSongStructureController::observeFlags() {
    std::weak_ptr<FlagObservation> weak = flags_;
    // The values read in the first block are discarded; the reads themselves mark what is to be
    // watched. The second block runs on a change and only queues the update, so sendFlags reads
    // the model once the change is complete.
    withObservationTracking(
        [this] {
            (void)model_->selection();
            (void)model_->canCreateSection();
        },
        [weak] {
            // Changes made before the update runs are folded into it.
            Platform::mainQueue().async([weak] {
                auto flags = weak.lock();
                if (!flags || !flags->controller) return;
                flags->controller->sendFlags();
                // Tracking must be started again after each update, or later changes would go
                // unreported.
                flags->controller->observeFlags();
            });
        });
}

void TeskSongStructureController::sendFlags() {
    const auto& selection = model_->selection();
    using Kind = SongStructureModel::Selection::Kind;
    // One selected bar gives true; none, two or more, or a selected section give false.
    const bool singleBar = selection.kind == Kind::bars && selection.bars.size() == 1;
    const bool section = selection.kind == Kind::section;
    const bool canCreate = model_->canCreateSection();
    // All three values are worked out before the first send, so they describe the same moment even
    // if a receiver changes the model.
    hasSingleBarSelection_.send(singleBar);
    isSectionSelected_.send(section);
    canCreateSection_.send(canCreate);
}

void TeskSongStructureController::replace(const std::vector<Section>& sections, const std::vector<Bar>& bars) {
    model_->replace(sections, bars);
}

// Scrolling goes through the model's scroll control, not straight to scrollRegistry_.
void TeskSongStructureController::reflectSeekToBeginning() { model_->scrollControl().scrollToTop(); }

// The application's plain number is wrapped here, the reverse of the rawValue unwrapping in the
// closures above.
void TeskSongStructureController::reflectPlayingBar(std::uint64_t barID) { model_->reflectPlayingBar(Bar::ID(barID)); }

// This and the three commands below each override the method of that name in both base classes, so
// a call through either interface ends in the same body.
void TeskSongStructureController::createNewSection() { model_->createNewSection(); }

void TeskSongStructureController::deleteSection() { model_->deleteSection(); }

void TeskSongStructureController::editSelectedBar() { model_->editSelectedBar(); }

void TeskSongStructureController::editBeatCountForSelectedBar() { model_->editBeatCountForSelectedBar(); }

}  // namespace TeskSongStructure
