#pragma once

// The song structure editor's one entry point. The application makes one
// controller per document window with its environment (its side of every
// edit), pushes the song's sections, bars and playhead through
// TeskSongStructureControllerActions, drives the editing commands through
// SongStructureEditing and enables its controls from the three flags. The
// editor never touches the song: every edit leaves through the environment and
// comes back as a new push.
//
// Main thread only. Every environment message is sent on the main queue, as a
// continuation the asking model waits on; the flags are sent from the main
// queue after the change that caused them.

#include <cstdint>
#include <memory>
#include <vector>

#include "Platform/Signal.h"
#include "TeskSongStructure/Core/SharedModels.h"
#include "TeskSongStructure/Core/StructureModels.h"
#include "TeskSongStructure/Core/Values.h"

namespace TeskSongStructure {

// The application's side. Identifiers are the numbers inside Bar::ID and
// Section::ID. Called on the main thread only.
class TeskSongStructureEnvironment {
public:
    virtual ~TeskSongStructureEnvironment() = default;
    virtual void seekToBarWithId(std::uint64_t barID) = 0;
    // The new section's identifier.
    virtual std::uint64_t createSectionAtBarWithId(std::uint64_t barID) = 0;
    virtual void deleteSectionWithId(std::uint64_t sectionID) = 0;
    // Each answers the section's identifier after the change.
    virtual std::uint64_t setTitle(const std::string& title, const std::string& colorName,
                                   std::uint64_t forSectionWithId) = 0;
    virtual std::uint64_t setColorNameForSectionWithId(std::uint64_t sectionID, const std::string& to) = 0;
    virtual std::uint64_t setTitleForSectionWithId(std::uint64_t sectionID, const std::string& to) = 0;
    // The audio at the bar's downbeat moved by the adjustment sounds, replacing any earlier audition.
    virtual void auditionAdjustment(double adjustment, std::uint64_t forBarId) = 0;
    virtual void endAdjustmentAuditionsForBarId(std::uint64_t barID) = 0;
    // Never null: the peak values around the bar that the bar location editor draws.
    virtual std::shared_ptr<const WaveformSegment> beatAdjustmentWaveformFor(std::uint64_t barID) = 0;
    // The bar's identifier after the move.
    virtual std::uint64_t applyAdjustment(double adjustment, std::uint64_t forBarWithId) = 0;
    virtual std::int64_t getNumberOfBeatsForBarWithId(std::uint64_t barID) = 0;
    // The bar's identifier after the change.
    virtual std::uint64_t setNumberOfBeats(std::int64_t numberOfBeats, std::uint64_t forBarWithId) = 0;
};

// How the application pushes values and commands.
class TeskSongStructureControllerActions {
public:
    virtual ~TeskSongStructureControllerActions() = default;
    virtual void replace(const std::vector<Section>& sections, const std::vector<Bar>& bars) = 0;
    virtual void reflectSeekToBeginning() = 0;
    virtual void reflectPlayingBar(std::uint64_t barID) = 0;
    virtual void createNewSection() = 0;
    virtual void deleteSection() = 0;
    virtual void editSelectedBar() = 0;
    virtual void editBeatCountForSelectedBar() = 0;
};

// How the application's controls reach the editor.
class SongStructureEditing {
public:
    virtual ~SongStructureEditing() = default;
    virtual void createNewSection() = 0;
    virtual void deleteSection() = 0;
    virtual void editSelectedBar() = 0;
    virtual void editBeatCountForSelectedBar() = 0;
    virtual Platform::Signal<bool> hasSingleBarSelection() const = 0;
    virtual Platform::Signal<bool> canCreateSection() const = 0;
    virtual Platform::Signal<bool> isSectionSelected() const = 0;
};

class TeskSongStructureController final : public TeskSongStructureControllerActions, public SongStructureEditing {
public:
    // Holds the environment for the controller's whole life.
    explicit TeskSongStructureController(std::shared_ptr<TeskSongStructureEnvironment> environment);
    ~TeskSongStructureController() override;
    TeskSongStructureController(const TeskSongStructureController&) = delete;
    TeskSongStructureController& operator=(const TeskSongStructureController&) = delete;

    void replace(const std::vector<Section>& sections, const std::vector<Bar>& bars) override;
    void reflectSeekToBeginning() override;
    void reflectPlayingBar(std::uint64_t barID) override;
    void createNewSection() override;
    void deleteSection() override;
    void editSelectedBar() override;
    void editBeatCountForSelectedBar() override;

    // Each flag is sent, true or false, after every change of what it depends on
    // (repeats included), from the main queue; nothing before the first change.
    Platform::Signal<bool> hasSingleBarSelection() const override { return hasSingleBarSelection_.signal(); }
    Platform::Signal<bool> canCreateSection() const override { return canCreateSection_.signal(); }
    Platform::Signal<bool> isSectionSelected() const override { return isSectionSelected_.signal(); }
    // The creation condition now, for controls validated synchronously.
    bool canCreateSectionValue() const { return model_->canCreateSection(); }

    const std::shared_ptr<TeskSongStructureEnvironment>& environment() const { return environment_; }
    const std::shared_ptr<SongStructureModel>& model() const { return model_; }
    const std::shared_ptr<ScrollingRegistry>& scrollRegistry() const { return scrollRegistry_; }

private:
    struct FlagObservation;
    void observeFlags();
    void sendFlags();

    Platform::SignalSource<bool> hasSingleBarSelection_;
    Platform::SignalSource<bool> canCreateSection_;
    Platform::SignalSource<bool> isSectionSelected_;
    std::shared_ptr<TeskSongStructureEnvironment> environment_;
    std::shared_ptr<ScrollingRegistry> scrollRegistry_;
    std::shared_ptr<SongStructureModel> model_;
    std::shared_ptr<FlagObservation> flags_;
};

// The five dependency values bound to the environment and the registry, as the
// controller binds them for its models.
DependencyValues boundDependencies(const std::shared_ptr<TeskSongStructureEnvironment>& environment,
                                   const std::shared_ptr<ScrollingRegistry>& registry);

}  // namespace TeskSongStructure
