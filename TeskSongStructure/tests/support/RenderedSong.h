#pragma once

// A song made for the editor's tests and pictures: a synthesised recording
// (clicks on every beat, a louder one on each downbeat, a chord whose loudness
// changes with the section) written to a WAV file, its beats and bars in a note
// entry storage and its sections in a song structure storage; and an
// environment over them that edits those storages and auditions through the
// playback engine's freezer on the process's audio output, as the application
// does.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "TeskAudio/AudioEngine/TeskAudioFreezer.h"
#include "TeskFoundation/TeskNoteEntryStorage.h"
#include "TeskFoundation/TeskSongStructureStorage.h"
#include "TeskSongStructure/Core/Controller.h"

namespace TeskSongStructureTests {

using namespace TeskSongStructure;

struct RenderedSong {
    struct SectionPlan {
        std::string name;
        std::string colorName;
        int firstBar;  // from 1
    };
    // `barCount` bars of 4/4 at 120 beats a minute, in a fresh folder.
    RenderedSong(int barCount, std::vector<SectionPlan> sections);
    ~RenderedSong();

    static constexpr double kSampleRate = 22050;
    static constexpr double kBarSeconds = 2.0;

    std::filesystem::path folder, audioPath;
    std::vector<float> samples;  // mono, at kSampleRate
    std::shared_ptr<TeskNoteEntryStorage> noteEntries;
    std::shared_ptr<TeskSongStructureStorage> songStructure;

    std::int64_t frameCount() const { return std::int64_t(samples.size()); }
    // The downbeats in song order.
    std::vector<std::shared_ptr<TeskBeatEntry>> downbeats() const;
    // The values the application pushes: a bar per downbeat with 128 peak values,
    // an assigned section per section entry, unassigned bars first.
    std::vector<Bar> bars() const;
    std::vector<Section> sections() const;
    void push(TeskSongStructureEnvironment&, TeskSongStructureControllerActions& controller) const {
        controller.replace(sections(), bars());
    }
    // The peak of the samples in [start, end), 0 for none.
    float peak(std::int64_t start, std::int64_t end) const;
};

class SongEnvironment : public TeskSongStructureEnvironment {
public:
    explicit SongEnvironment(RenderedSong& song) : song_(song) {}

    // Called on the main queue after every edit of the song (as the application's
    // feed pushes after each storage notification).
    std::function<void()> didEdit;

    std::vector<std::string> log;
    std::int64_t lastSeekFrame = -1;
    std::int64_t lastFrozenFrame = -1;
    const std::shared_ptr<TeskAudio::TeskAudioFreezer>& freezer() const { return freezer_; }

    void seekToBarWithId(std::uint64_t barID) override;
    std::uint64_t createSectionAtBarWithId(std::uint64_t barID) override;
    void deleteSectionWithId(std::uint64_t sectionID) override;
    std::uint64_t setTitle(const std::string& title, const std::string& colorName, std::uint64_t sectionID) override;
    std::uint64_t setColorNameForSectionWithId(std::uint64_t sectionID, const std::string& to) override;
    std::uint64_t setTitleForSectionWithId(std::uint64_t sectionID, const std::string& to) override;
    void auditionAdjustment(double adjustment, std::uint64_t barID) override;
    void endAdjustmentAuditionsForBarId(std::uint64_t barID) override;
    std::shared_ptr<const WaveformSegment> beatAdjustmentWaveformFor(std::uint64_t barID) override;
    std::uint64_t applyAdjustment(double adjustment, std::uint64_t barID) override;
    std::int64_t getNumberOfBeatsForBarWithId(std::uint64_t barID) override;
    std::uint64_t setNumberOfBeats(std::int64_t count, std::uint64_t barID) override;

    // Previous downbeat (or 0), the bar's downbeat, next downbeat (or the end); none
    // for an identifier that is no downbeat.
    struct Neighbours {
        std::int64_t previous, location, next;
    };
    std::optional<Neighbours> neighbours(std::uint64_t barID) const;
    std::int64_t adjustedLocation(double adjustment, std::uint64_t barID) const;

private:
    void edited();
    RenderedSong& song_;
    std::shared_ptr<TeskAudio::TeskAudioFreezer> freezer_;
};

}  // namespace TeskSongStructureTests
