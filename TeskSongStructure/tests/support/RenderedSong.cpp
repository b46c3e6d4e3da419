/*
 * Builds a small synthetic song, as samples in memory, a sound file and beat and section storages,
 * and lets the editor change it through SongEnvironment. bars() and sections() derive the editor's
 * values from the storages whenever they are called, so they reflect the latest edit. The
 * environment's methods find a bar by identifier, change or read the storages, and log many of the
 * calls for tests to check. After an edit, edited() queues the didEdit callback, and the owner
 * then pushes the new values. The constructor fills the beats before the sections because section
 * identifiers must start past those of the beats.
 */
#include "support/RenderedSong.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "Platform/Dispatch.h"
#include "TeskAudio/AudioEngine/AudioFreezerDeviceOutput.h"
#include "ZOLTAudio/AudioFileWriter.h"
#include "ZOLTAudio/ZOLTExtendedAudioFile.h"

namespace TeskSongStructureTests {

namespace fs = std::filesystem;

RenderedSong::RenderedSong(int barCount, std::vector<SectionPlan> plans)
    : noteEntries(std::make_shared<TeskNoteEntryStorage>()), songStructure(std::make_shared<TeskSongStructureStorage>()) {
    static int counter = 0;
    // The process number keeps parallel test runs apart, and the counter keeps songs within one
    // process apart.
    folder = fs::temp_directory_path() / ("tesk-song-structure-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    fs::create_directories(folder);
    audioPath = folder / "song.wav";

    const auto barFrames = std::int64_t(kBarSeconds * kSampleRate);
    const std::int64_t beatFrames = barFrames / 4;
    samples.assign(std::size_t(barFrames * barCount), 0.0f);
    // Takes a bar number counted from 1 and returns the last plan that starts at or before it, or
    // -1 ahead of the first plan. The plans must therefore be in ascending order.
    auto sectionOf = [&](int bar) {
        int index = -1;
        for (std::size_t s = 0; s < plans.size(); ++s)
            if (bar >= plans[s].firstBar) index = int(s);
        return index;
    };
    const double chords[][3] = {{220.0, 277.2, 329.6}, {196.0, 246.9, 293.7}, {174.6, 220.0, 261.6}, {164.8, 207.7, 246.9}};
    for (int bar = 0; bar < barCount; ++bar) {
        const int section = sectionOf(bar + 1);
        // Gives neighbouring sections different loudness: 0.10 for the bars before the first
        // section, then 0.16, 0.22 and 0.28. A fourth section wraps round to 0.10.
        const double level = 0.10 + 0.06 * double((section + 1) % 4);
        const auto& chord = chords[std::size_t(bar % 4)];
        for (std::int64_t i = 0; i < barFrames; ++i) {
            const std::int64_t frame = std::int64_t(bar) * barFrames + i;
            const double t = double(frame) / kSampleRate;
            // The chord swells through each beat.
            const double withinBeat = double(i % beatFrames) / double(beatFrames);
            double v = 0;
            for (double f : chord) v += std::sin(2 * std::numbers::pi * f * t);
            // Three sines add up to at most 3, so the division keeps the chord within its level.
            // Each beat starts at 35 percent and grows towards the full level.
            v *= level * (0.35 + 0.65 * withinBeat) / 3;
            // A click at each beat, louder on the downbeat.
            const std::int64_t sinceBeat = i % beatFrames;
            // The click fades by a factor of e every 120 frames. At 600 frames less than 1 percent
            // is left, so it can stop there without an audible jump.
            if (sinceBeat < 600) {
                const double click = (i < beatFrames ? 0.9 : 0.45) * std::exp(-double(sinceBeat) / 120.0);
                v += click * std::sin(2 * std::numbers::pi * 1500 * double(sinceBeat) / kSampleRate);
            }
            samples[std::size_t(frame)] = float(std::clamp(v, -1.0, 1.0));
        }
    }

    ZOLTAudio::AudioFileSettings settings;
    settings.sampleRate = kSampleRate;
    settings.channelCount = 1;
    settings.bitDepth = 32;
    settings.floatingPoint = true;
    auto writer = ZOLTAudio::AudioFileWriter::forWriting(audioPath, settings);
    // If the file can't be created, the song still exists in memory: the waveforms work, while an
    // audition that needs the file will produce no sound.
    if (writer) {
        auto block = ZOLTAudio::AudioPCMBuffer::create((*writer)->processingFormat(), std::uint32_t(samples.size()));
        std::copy(samples.begin(), samples.end(), block->channelData(0));
        block->setFrameLength(std::uint32_t(samples.size()));
        (void)(*writer)->writeFromBuffer(*block);
        (void)(*writer)->close();
    }

    // Quarter-note beats under 4/4: eighth-note entries, every eighth a downbeat.
    (void)noteEntries->setTimeSignature(4, 4);
    std::vector<std::shared_ptr<TeskBeatEntry>> beats;
    for (int bar = 0; bar < barCount; ++bar) {
        for (int eighth = 0; eighth < 8; ++eighth) {
            auto beat = noteEntries->newBeatEntry();
            // Each position is computed from the start of the bar, so rounding doesn't build up
            // when barFrames isn't divisible by 8.
            beat->setLocation(std::int64_t(bar) * barFrames + std::int64_t(eighth) * barFrames / 8);
            beat->setDownbeat(eighth == 0);
            beats.push_back(beat);
        }
    }
    noteEntries->addBeatEntriesFromArray(beats);
    // The two storages count identifiers apart; the sections' start past the beats'
    // so that the run of unassigned bars, named after a bar, meets no section.
    while (songStructure->nextEventId() <= noteEntries->nextEventId()) (void)songStructure->newSectionEntry();
    for (const auto& plan : plans) {
        auto section = songStructure->mutableCopyOfSectionEntry(*songStructure->newSectionEntry());
        // firstBar counts from 1, so a section planned for bar 3 starts after two whole bars.
        section->setLocation(std::int64_t(plan.firstBar - 1) * barFrames);
        section->setName(plan.name);
        section->setSectionColor(TeskSectionColor::named(plan.colorName));
        songStructure->addSectionEntry(section);
    }
}

// Uses the overload with an error code, so a folder that can't be removed doesn't throw from the
// destructor.
RenderedSong::~RenderedSong() {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

// Picks the downbeats and sorts them by position, so index i is bar i + 1. The bar numbers, the
// section ranges and neighbours() depend on this order.
std::vector<std::shared_ptr<TeskBeatEntry>> RenderedSong::downbeats() const {
    std::vector<std::shared_ptr<TeskBeatEntry>> result;
    for (const auto& beat : noteEntries->beatEntries())
        if (beat->isDownbeat()) result.push_back(beat);
    std::stable_sort(result.begin(), result.end(), [](const auto& a, const auto& b) { return a->location() < b->location(); });
    return result;
}

// Largest absolute sample from start up to, but not including, end. Both limits are clamped to the
// song, and an empty or reversed range gives 0.
float RenderedSong::peak(std::int64_t start, std::int64_t end) const {
    start = std::clamp<std::int64_t>(start, 0, frameCount());
    end = std::clamp<std::int64_t>(end, 0, frameCount());
    float p = 0;
    for (std::int64_t i = start; i < end; ++i) p = std::max(p, std::fabs(samples[std::size_t(i)]));
    return p;
}

std::vector<Bar> RenderedSong::bars() const {
    const auto down = downbeats();
    std::vector<Bar> result;
    for (std::size_t i = 0; i < down.size(); ++i) {
        const std::int64_t start = down[i]->location();
        // A bar lasts until the next downbeat, and the last one until the end of the song.
        const std::int64_t end = i + 1 < down.size() ? down[i + 1]->location() : frameCount();
        std::vector<double> waveform(128, 0.0);
        // Every bar gets 128 values whatever its length, so a longer bar packs more frames into
        // each value.
        for (std::size_t k = 0; k < 128; ++k)
            waveform[k] = peak(start + (end - start) * std::int64_t(k) / 128, start + (end - start) * std::int64_t(k + 1) / 128);
        result.emplace_back(Bar::ID(down[i]->eventId()), std::int64_t(i + 1), std::move(waveform));
    }
    return result;
}

std::vector<Section> RenderedSong::sections() const {
    const auto down = downbeats();
    const auto entries = songStructure->sectionEntries();
    std::vector<bool> assigned(down.size(), false);
    std::vector<Section> result;
    // Gives each downbeat to the entry whose range contains it, with the end excluded and the last
    // range left open. Removing an entry therefore passes its bars to the one before, or to the
    // unassigned run if it was the first.
    for (std::size_t s = 0; s < entries.size(); ++s) {
        const std::int64_t from = entries[s]->location();
        const std::int64_t to = s + 1 < entries.size() ? entries[s + 1]->location() : std::numeric_limits<std::int64_t>::max();
        std::vector<Bar::ID> ids;
        for (std::size_t b = 0; b < down.size(); ++b) {
            if (down[b]->location() >= from && down[b]->location() < to) {
                ids.emplace_back(down[b]->eventId());
                assigned[b] = true;
            }
        }
        const std::string color = entries[s]->sectionColor().name().value_or("other");
        SectionTheme theme = SectionTheme::other;
        if (color == "verse") theme = SectionTheme::verse;
        if (color == "chorus") theme = SectionTheme::chorus;
        if (color == "bridge") theme = SectionTheme::bridge;
        result.push_back(Section::assigned(Section::ID(entries[s]->eventId()), entries[s]->name().value_or(""), ids, theme));
    }
    std::vector<Bar::ID> rest;
    for (std::size_t b = 0; b < down.size(); ++b)
        if (!assigned[b]) rest.emplace_back(down[b]->eventId());
    // Downbeats without an entry lie ahead of the first one, so they form a single run at the
    // front. It has no identifier of its own and borrows that of its first bar.
    if (!rest.empty()) result.insert(result.begin(), Section::unassigned(Section::ID(rest.front().rawValue), rest));
    return result;
}

// ---- SongEnvironment --------------------------------------------------------------------------

void SongEnvironment::edited() {
    // Queued instead of called directly, so the editing method returns the new identifier to its
    // caller before the push replaces the bars and sections.
    if (didEdit) Platform::mainQueue().async(didEdit);
}

// Returns the downbeat's position with those on either side. The first bar uses frame 0 and the
// last uses the end of the song. An identifier that an edit has replaced gives no result.
std::optional<SongEnvironment::Neighbours> SongEnvironment::neighbours(std::uint64_t barID) const {
    const auto down = song_.downbeats();
    for (std::size_t i = 0; i < down.size(); ++i) {
        if (down[i]->eventId() != barID) continue;
        return Neighbours{i > 0 ? down[i - 1]->location() : 0, down[i]->location(),
                          i + 1 < down.size() ? down[i + 1]->location() : song_.frameCount()};
    }
    return std::nullopt;
}

// Maps -0.5 to the previous downbeat, 0 to the bar itself and 0.5 to the next. With downbeats at
// 1000, 2000 and 4000, -0.25 gives 1000 + 0.5 * 1000 = 1500, and 0.25 gives 2000 + 0.5 * 2000 =
// 3000. Auditions and the final move both use this function, so the heard frame is the applied
// one. Positions pass through float, which holds whole frames exactly up to 16,777,216. An unknown
// bar gives 0.
std::int64_t SongEnvironment::adjustedLocation(double adjustment, std::uint64_t barID) const {
    const auto n = neighbours(barID);
    if (!n) return 0;
    const float a = float(adjustment);
    float location = float(n->location);
    if (a < 0) location = float(n->previous) + (2 * a + 1) * float(n->location - n->previous);
    if (a > 0) location = float(n->location) + 2 * a * float(n->next - n->location);
    return std::int64_t(std::round(location));
}

void SongEnvironment::seekToBarWithId(std::uint64_t barID) {
    log.push_back("seek " + std::to_string(barID));
    // An unknown bar is logged, but the last seek position stays unchanged.
    if (auto n = neighbours(barID)) lastSeekFrame = n->location;
}

std::uint64_t SongEnvironment::createSectionAtBarWithId(std::uint64_t barID) {
    log.push_back("create " + std::to_string(barID));
    const auto n = neighbours(barID);
    // A bar that isn't found puts the section at the start of the song.
    const auto id = song_.songStructure->createNewSection(n ? n->location : 0);
    edited();
    return id;
}

void SongEnvironment::deleteSectionWithId(std::uint64_t sectionID) {
    log.push_back("delete " + std::to_string(sectionID));
    for (const auto& entry : song_.songStructure->sectionEntries()) {
        if (entry->eventId() != sectionID) continue;
        song_.songStructure->removeSectionEntry(entry);
        edited();
        // Leaves at once, so the loop doesn't go on over entries that have just changed. An
        // unknown identifier is logged without a push.
        return;
    }
}

std::uint64_t SongEnvironment::setTitle(const std::string& title, const std::string& colorName, std::uint64_t sectionID) {
    log.push_back("title+color " + title + " " + colorName);
    const auto id = song_.songStructure->updateSection(sectionID, title, colorName);
    edited();
    // When the storage returns no identifier, the largest signed 64-bit value is returned in its
    // place. The push is queued in either case.
    return id.value_or(std::uint64_t(std::numeric_limits<std::int64_t>::max()));
}

std::uint64_t SongEnvironment::setColorNameForSectionWithId(std::uint64_t sectionID, const std::string& to) {
    const auto id = song_.songStructure->setColorForSection(sectionID, to);
    edited();
    return id.value_or(std::uint64_t(std::numeric_limits<std::int64_t>::max()));
}

std::uint64_t SongEnvironment::setTitleForSectionWithId(std::uint64_t sectionID, const std::string& to) {
    const auto id = song_.songStructure->renameSection(sectionID, to);
    edited();
    return id.value_or(std::uint64_t(std::numeric_limits<std::int64_t>::max()));
}

void SongEnvironment::auditionAdjustment(double adjustment, std::uint64_t barID) {
    log.push_back("audition " + std::to_string(barID));
    // Created at the first audition and then kept, so later drags reuse the opened file. The call
    // is already logged at this point, even if opening the file fails.
    if (!freezer_) {
        auto file = ZOLTAudio::ZOLTExtendedAudioFile::forPlayback(song_.audioPath);
        if (!file) return;  // nothing sounds, nothing is reported
        freezer_ = TeskAudio::TeskAudioFreezer::create(*file, TeskAudio::makeAudioFreezerDeviceOutput());
        if (!freezer_) return;
    }
    // A drag calls this for each accepted move, but playback starts just once; later moves merely
    // shift the frozen frame.
    if (!freezer_->isPlaying()) freezer_->startPlayback();
    lastFrozenFrame = adjustedLocation(adjustment, barID);
    freezer_->setFrozenAudioFrame(lastFrozenFrame);
}

void SongEnvironment::endAdjustmentAuditionsForBarId(std::uint64_t) {
    log.push_back("end");
    // Stops the sound but keeps the freezer, so a test can still ask whether it is playing and the
    // next drag can start it again.
    if (freezer_) freezer_->stopPlayback();
}

std::shared_ptr<const WaveformSegment> SongEnvironment::beatAdjustmentWaveformFor(std::uint64_t barID) {
    const auto n = neighbours(barID);
    if (!n) return WaveformSegment::empty();
    // The first 256 values cover the stretch from the previous downbeat and the last 256 the
    // stretch to the next. The downbeat thus stays in the middle, even when the two bars differ in
    // length.
    return WaveformSegment::make(512, [&](std::int64_t, double* values) {
        auto half = [&](std::int64_t start, std::int64_t length, double* out) {
            for (int k = 0; k < 256; ++k) {
                const auto a = start + std::llround(double(k) * double(length) / 256);
                const auto b = start + std::llround(double(k + 1) * double(length) / 256);
                // With fewer than 256 frames, some slices are empty and peak() would return 0. For
                // a length of 128, k = 1 gives a = 1 and b = 1, so the single sample at a is used
                // instead, held within the song.
                out[k] = a == b ? std::fabs(song_.samples[std::size_t(std::min<std::int64_t>(a, song_.frameCount() - 1))])
                                : song_.peak(a, b);
            }
        };
        // A side without length is skipped, as for a first bar at frame 0, which has nothing
        // before it.
        if (n->location > n->previous) half(n->previous, n->location - n->previous, values);
        if (n->next > n->location) half(n->location, n->next - n->location, values + 256);
    });
}

std::uint64_t SongEnvironment::applyAdjustment(double adjustment, std::uint64_t barID) {
    log.push_back("apply " + std::to_string(barID));
    // The new position is worked out from the neighbours as they are before the move. The storage
    // returns the moved bar's identifier; if the move fails, the caller gets the old one back.
    auto moved = song_.noteEntries->setLocationOfBarEntry(barID, adjustedLocation(adjustment, barID), song_.frameCount());
    edited();
    return moved ? *moved : barID;
}

std::int64_t SongEnvironment::getNumberOfBeatsForBarWithId(std::uint64_t barID) {
    auto count = song_.noteEntries->getNumberOfBeats(barID);
    // A count that can't be determined is reported as 0.
    return count ? *count : 0;
}

std::uint64_t SongEnvironment::setNumberOfBeats(std::int64_t count, std::uint64_t barID) {
    log.push_back("beats " + std::to_string(count));
    auto changed = song_.noteEntries->setNumberOfBeats(count, barID, song_.frameCount());
    edited();
    // The bar may come back under a different identifier, which the caller needs to keep it
    // selected; on failure the old one still applies.
    return changed ? *changed : barID;
}

}  // namespace TeskSongStructureTests
