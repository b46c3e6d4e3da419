/*
 * Carries the song structure editor's edits into the storages and the playback control, and pushes
 * the song's sections, bars and playing bar back to the editor's controller. An edit looks up its
 * beat or section by identifier and mostly answers with an identifier, or kNotFound. In the other
 * direction a storage change queues a computation on a serial queue, which builds the complete
 * lists and hands them to the controller on the main queue. The two sides share storages and
 * playback control but do not call each other.
 */
#include "Tesk/Editors/Core/SongStructureBridges.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "Tesk/Editors/Core/PlaybackStreams.h"
#include "Tesk/Editors/Core/WaveformPeaks.h"
#include "TeskAudio/AudioEngine/AudioFreezerDeviceOutput.h"
#include "TeskFoundation/Analysis/TeskMusicInformationRetrievalController.h"
#include "TeskFoundation/TeskEntrySearch.h"
#include "TeskFoundation/TeskStorageNotifications.h"
#include "ZOLTAudio/SharedAudioDecode.h"
#include "ZOLTAudio/ZOLTExtendedAudioFile.h"

namespace TeskEditors {

using TeskSongStructure::Bar;
using TeskSongStructure::Section;
using TeskSongStructure::SectionTheme;
using TeskSongStructure::WaveformSegment;

// ---- environment ----

TeskSongStructureEnvironmentBridge::FreezerFactory TeskSongStructureEnvironmentBridge::deviceFreezers(
    std::shared_ptr<ZOLTAudio::AudioOutput> output) {
    // The factory keeps `output` for every freezer it makes later. A file that cannot be opened
    // for playback gives null, and auditions then stay silent.
    return [output](const std::filesystem::path& url) -> std::shared_ptr<TeskAudio::TeskAudioFreezer> {
        auto file = ZOLTAudio::ZOLTExtendedAudioFile::forPlayback(url);
        if (!file) return nullptr;
        return TeskAudio::TeskAudioFreezer::create(*file, TeskAudio::makeAudioFreezerDeviceOutput(output));
    };
}

TeskSongStructureEnvironmentBridge::TeskSongStructureEnvironmentBridge(
    std::optional<std::filesystem::path> audioFileURL, std::shared_ptr<TeskAudio::PlaybackControl> playbackControl,
    std::shared_ptr<TeskSongStructureStorage> songStructureStorage,
    std::shared_ptr<TeskNoteEntryStorage> noteEntryStorage, FreezerFactory makeFreezer)
    : playbackControl_(std::move(playbackControl)),
      noteEntryStorage_(std::move(noteEntryStorage)),
      songStructureStorage_(std::move(songStructureStorage)),
      audioFileURL_(std::move(audioFileURL)),
      makeFreezer_(std::move(makeFreezer)) {}

// Null also for the identifier of a beat inside a bar, which is how the callers below refuse
// anything that is not the start of a bar.
std::shared_ptr<TeskBeatEntry> TeskSongStructureEnvironmentBridge::downbeat(std::uint64_t barID) const {
    for (auto& beat : noteEntryStorage_->beatEntries())
        if (beat->isDownbeat() && beat->eventId() == barID) return beat;
    return nullptr;
}

// Finds the downbeats on either side of a beat by walking outward from it, which relies on the
// storage listing beats in song order. The beat itself need not be a downbeat, so callers that
// need a bar check with downbeat() first.
std::optional<TeskSongStructureEnvironmentBridge::Neighbours> TeskSongStructureEnvironmentBridge::neighbours(
    std::uint64_t barID) const {
    const auto beats = noteEntryStorage_->beatEntries();
    auto it = std::find_if(beats.begin(), beats.end(), [&](const auto& b) { return b->eventId() == barID; });
    if (it == beats.end()) return std::nullopt;
    // The song's ends are the defaults: the first bar has frame 0 before it, the last has the
    // song's total frames after it.
    Neighbours n{0, (*it)->location(), playbackControl_->totalFrames()};
    for (auto back = it; back != beats.begin();) {
        --back;
        if ((*back)->isDownbeat()) {
            n.previous = (*back)->location();
            break;
        }
    }
    for (auto ahead = std::next(it); ahead != beats.end(); ++ahead)
        if ((*ahead)->isDownbeat()) {
            n.next = (*ahead)->location();
            break;
        }
    return n;
}

// Each half of the adjustment range is stretched over its own neighbouring bar, so equal amounts
// left and right can mean different numbers of frames. With downbeats at 1000, 2000 and 4000 and
// the middle one adjusted, −0.25 gives 1500 and +0.25 gives 3000.
std::int64_t TeskSongStructureEnvironmentBridge::adjustedLocation(std::uint64_t barID, double adjustment) const {
    const float a = float(adjustment);
    const auto n = neighbours(barID);
    if (!n) return 0;
    auto interpolate = [](std::int64_t lower, std::int64_t upper, float t) {
        const float value = float(lower) + t * (float(upper) - float(lower));
        return std::int64_t(std::round(value));
    };
    // 2a + 1 maps −0.5 to 0 (the previous downbeat) and values near 0 to nearly 1 (this one). An
    // adjustment of exactly 0 skips the interpolation and returns the stored frame.
    if (a < 0) return interpolate(n->previous, n->here, 2 * a + 1);
    if (a > 0) return interpolate(n->here, n->next, 2 * a);
    return n->here;
}

void TeskSongStructureEnvironmentBridge::seekToBarWithId(std::uint64_t barID) {
    if (auto found = downbeat(barID)) playbackControl_->seekToFrame(found->location());
}

// The section starts at the downbeat's own frame, so an identifier that is no downbeat creates
// nothing.
std::uint64_t TeskSongStructureEnvironmentBridge::createSectionAtBarWithId(std::uint64_t barID) {
    auto found = downbeat(barID);
    if (!found) return kNotFound;
    return songStructureStorage_->createNewSection(found->location());
}

// An unknown identifier changes nothing. The loop returns right after the removal, so it does not
// step on through a list that may just have changed.
void TeskSongStructureEnvironmentBridge::deleteSectionWithId(std::uint64_t sectionID) {
    for (auto& section : songStructureStorage_->sectionEntries())
        if (section->eventId() == sectionID) {
            songStructureStorage_->removeSectionEntry(section);
            return;
        }
}

std::uint64_t TeskSongStructureEnvironmentBridge::setTitle(const std::string& title, const std::string& colorName,
                                                           std::uint64_t sectionID) {
    return songStructureStorage_->updateSection(sectionID, title, colorName).value_or(kNotFound);
}

std::uint64_t TeskSongStructureEnvironmentBridge::setColorNameForSectionWithId(std::uint64_t sectionID,
                                                                               const std::string& to) {
    return songStructureStorage_->setColorForSection(sectionID, to).value_or(kNotFound);
}

std::uint64_t TeskSongStructureEnvironmentBridge::setTitleForSectionWithId(std::uint64_t sectionID,
                                                                           const std::string& to) {
    return songStructureStorage_->renameSection(sectionID, to).value_or(kNotFound);
}

// Called again for each new position of one adjustment. The song is stopped first, so that it does
// not sound together with the held frame, and a freezer that already plays is only moved to the
// new frame.
void TeskSongStructureEnvironmentBridge::auditionAdjustment(double adjustment, std::uint64_t barID) {
    if (playbackControl_->isPlaying()) playbackControl_->stopFilePlaying();
    // Made on first use and kept for later auditions. If the factory gave null, the next audition
    // tries again.
    if (!freezer_ && audioFileURL_ && makeFreezer_) freezer_ = makeFreezer_(*audioFileURL_);
    playbackControl_->applySettingsToAudioFreezer(freezer_.get());
    if (freezer_ && !freezer_->isPlaying()) freezer_->startPlayback();
    const auto frame = adjustedLocation(barID, adjustment);
    if (freezer_) freezer_->setFrozenAudioFrame(frame);
}

// The identifier is not needed, since one freezer serves all bars. It is stopped but kept, so the
// next audition need not open the file again.
void TeskSongStructureEnvironmentBridge::endAdjustmentAuditionsForBarId(std::uint64_t) {
    if (freezer_) freezer_->stopPlayback();
}

// Draws the bar before the downbeat and the bar after it as 256 values each, so the downbeat falls
// in the middle of the picture however unequal the two bars are. A missing beat, file or source
// gives a segment of no values.
std::shared_ptr<const WaveformSegment> TeskSongStructureEnvironmentBridge::beatAdjustmentWaveformFor(
    std::uint64_t barID) {
    auto none = [] { return WaveformSegment::make(0, [](std::int64_t, double*) {}); };
    const auto n = neighbours(barID);
    if (!n || !audioFileURL_) return none();
    auto file = ZOLTMIR::AudioFileDataSource::make(*audioFileURL_);
    if (!file) return none();
    auto source = analysisSource(*file, n->previous, n->next);
    if (!source) return none();
    const std::int64_t frames = source->frameCount();
    // The split is carried over as a share of the range, since the source's frame count need not
    // equal the range's length in song frames. With downbeats at 1000, 2000 and 4000 the share is
    // 1/3, so a source of 300 frames splits at 100. An empty range takes 0, which avoids a
    // division by zero.
    const double share = n->next > n->previous ? double(n->here - n->previous) / double(n->next - n->previous) : 0;
    const auto split = std::clamp<std::int64_t>(std::int64_t(double(frames) * share), 0, frames);
    return WaveformSegment::make(512, [&](std::int64_t, double* values) {
        fillPeaks(values, 256, *source, 0, split);
        fillPeaks(values + 256, 256, *source, split, frames);
    });
}

// The check comes first because adjustedLocation() answers 0 for an unknown identifier, which
// would otherwise be passed on as a real position.
std::uint64_t TeskSongStructureEnvironmentBridge::applyAdjustment(double adjustment, std::uint64_t barID) {
    if (!downbeat(barID)) return kNotFound;
    auto moved = noteEntryStorage_->setLocationOfBarEntry(barID, adjustedLocation(barID, adjustment),
                                                          playbackControl_->totalFrames());
    return moved ? *moved : kNotFound;
}

// 0 means that there is no such bar or that the storage has no count for it.
std::int64_t TeskSongStructureEnvironmentBridge::getNumberOfBeatsForBarWithId(std::uint64_t barID) {
    if (!downbeat(barID)) return 0;
    auto count = noteEntryStorage_->getNumberOfBeats(barID);
    return count ? *count : 0;
}

std::uint64_t TeskSongStructureEnvironmentBridge::setNumberOfBeats(std::int64_t numberOfBeats, std::uint64_t barID) {
    if (!downbeat(barID)) return kNotFound;
    // The editor reports its count also when the user left it as it was: the bar
    // keeps its beats, which rewriting would space evenly to the bar's end.
    if (auto count = noteEntryStorage_->getNumberOfBeats(barID); count && *count == numberOfBeats) return barID;
    auto changed = noteEntryStorage_->setNumberOfBeats(numberOfBeats, barID, playbackControl_->totalFrames());
    return changed ? *changed : kNotFound;
}

// ---- feed ----

SectionTheme sectionTheme(const TeskSectionColor& color) {
    // Compared by name; a colour outside these three, including a custom one, becomes `other`.
    const auto name = color.name();
    if (name == std::string(TeskSectionColor::verse)) return SectionTheme::verse;
    if (name == std::string(TeskSectionColor::chorus)) return SectionTheme::chorus;
    if (name == std::string(TeskSectionColor::bridge)) return SectionTheme::bridge;
    return SectionTheme::other;
}

// Builds both lists from the storages as they are now. Sections claim the downbeats inside their
// range, and the downbeats left over go into one unassigned section at the front. Every downbeat
// becomes a bar, whether or not a section holds it.
SongStructureValues songStructureValues(const TeskSongStructureStorage& songStructure,
                                        const TeskNoteEntryStorage& noteEntries,
                                        BarWaveformSegmentGenerator& waveforms) {
    SongStructureValues values;
    std::vector<std::shared_ptr<TeskBeatEntry>> downbeats;
    for (auto& beat : noteEntries.beatEntries())
        if (beat->isDownbeat()) downbeats.push_back(beat);
    std::set<std::uint64_t> assignedBars;
    std::set<std::uint64_t> sectionIDs;
    const auto sections = songStructure.sectionEntries();
    for (const auto& section : sections) {
        // Recorded before the range check, so that a section skipped for want of a range still
        // keeps its identifier from being borrowed below.
        sectionIDs.insert(section->eventId());
        auto range = rangeFor(sections, *section);
        if (!range) continue;
        std::vector<Bar::ID> bars;
        for (const auto& downbeat : entriesIn(downbeats, *range)) {
            bars.push_back(Bar::ID(downbeat->eventId()));
            assignedBars.insert(downbeat->eventId());
        }
        values.sections.push_back(Section::assigned(Section::ID(section->eventId()), section->name().value_or(""),
                                                    std::move(bars), sectionTheme(section->sectionColor())));
    }
    std::vector<Bar::ID> leftover;
    // Used by index below: segment i belongs to downbeat i, so both must come from the same list.
    const auto segments = waveforms.segments(downbeats);
    for (std::size_t i = 0; i < downbeats.size(); ++i) {
        const auto id = downbeats[i]->eventId();
        // Bars are numbered from 1 in the order of the downbeats, across section borders.
        values.bars.emplace_back(Bar::ID(id), std::int64_t(i + 1), segments[i]->waveform(), false);
        if (!assignedBars.contains(id)) leftover.push_back(Bar::ID(id));
    }
    if (!leftover.empty()) {
        // The unassigned section borrows a bar's number; bar and section numbers come
        // from different storages, so it takes one that no section has.
        std::optional<std::uint64_t> id;
        // With leftover bars 10 and 11 and a section that has identifier 10, the unassigned
        // section takes 11.
        for (auto bar : leftover)
            if (!sectionIDs.contains(bar.rawValue)) {
                id = bar.rawValue;
                break;
            }
        if (!id) {
            // Reached only when every leftover bar's number is also a section's. Counting down
            // from the largest signed 64-bit value ends at the first number no section has.
            std::uint64_t candidate = kNotFound;
            while (sectionIDs.contains(candidate)) --candidate;
            id = candidate;
        }
        values.sections.insert(values.sections.begin(), Section::unassigned(Section::ID(*id), std::move(leftover)));
    }
    return values;
}

// What a computation needs, held by shared pointer in each queued block, so the blocks do not have
// to reach into the bridge. There are two locks because `mutex` is held for a whole computation,
// while `shareMutex` is held briefly and lets the main thread join or check the share without
// waiting for the waveforms.
struct TeskSongStructureBridge::Work {
    std::mutex mutex;  // the generator is used by one computation at a time
    std::mutex shareMutex;
    std::shared_ptr<ZOLTAudio::SharedAudioDecode> recording;  // an analysis's decode, while held
    std::shared_ptr<TeskSongStructureStorage> songStructure;
    std::shared_ptr<TeskNoteEntryStorage> noteEntries;
    BarWaveformSegmentGenerator waveforms;
    Work(std::shared_ptr<TeskSongStructureStorage> s, std::shared_ptr<TeskNoteEntryStorage> n,
         BarWaveformSegmentGenerator w)
        : songStructure(std::move(s)), noteEntries(std::move(n)), waveforms(std::move(w)) {}
};

TeskSongStructureBridge::TeskSongStructureBridge(
    std::optional<std::filesystem::path> audioFileURL,
    std::shared_ptr<TeskSongStructure::TeskSongStructureControllerActions> controller,
    std::shared_ptr<TeskAudio::PlaybackControl> playbackControl, std::shared_ptr<TeskAudio::BeatsInfoManager> beatsInfo,
    std::shared_ptr<TeskSongStructureStorage> songStructureStorage,
    std::shared_ptr<TeskNoteEntryStorage> noteEntryStorage, Options options)
    : controller_(std::move(controller)),
      songStructureStorage_(std::move(songStructureStorage)),
      noteEntryStorage_(std::move(noteEntryStorage)),
      playbackControl_(std::move(playbackControl)),
      audioFileURL_(audioFileURL),
      alive_(std::make_shared<bool>(true)),
      queue_(std::make_unique<Platform::DispatchQueue>("com.quorvane.tesk.songStructureFeed")) {
    // Built from the members, since the storage and playback parameters were moved into them
    // above. It must exist before the first requestStructure(). The song's length is read here
    // once and stays with the generator.
    work_ =
        std::make_shared<Work>(songStructureStorage_, noteEntryStorage_,
                               BarWaveformSegmentGenerator(audioFileURL, noteEntryStorage_,
                                                           playbackControl_->totalFrames(), kBarWaveformResolution));
    auto& center =
        options.notificationCenter ? *options.notificationCenter : Platform::NotificationCenter::defaultCenter();

    // 1: structure, now and after every change of the beats or the sections.
    requestStructure();
    // The analysis's decode is let go once the pushes asked for before its end are computed.
    cancellables_.push_back(center.addObserver(TeskMusicInformationRetrievalDidFinishProcessingNotification, nullptr,
                                               [this](const Platform::Notification&) {
                                                   // Queued rather than done here: the serial queue
                                                   // runs it after the pushes already waiting, which
                                                   // can still read the shared samples.
                                                   queue_->async([work = work_] {
                                                       std::lock_guard lock(work->shareMutex);
                                                       work->recording.reset();
                                                   });
                                               }));
    // Limited to this song's storage, so changes in another one do not cause a push.
    cancellables_.push_back(center.addObserver(TeskNoteEntryStorageDidChangeBeatEntriesNotification,
                                               noteEntryStorage_.get(),
                                               [this](const Platform::Notification&) { requestStructure(); }));
    cancellables_.push_back(center.addObserver(TeskSongStructureStorageDidChangeSectionEntriesNotification,
                                               songStructureStorage_.get(),
                                               [this](const Platform::Notification&) { requestStructure(); }));

    // 2: back to the start.
    auto controllerRef = controller_;
    auto frames = currentFrameStream(playbackControl_, center);
    cancellables_.push_back(
        frames.filter([](const std::int64_t& f) { return f == 0; }).observe([controllerRef](const std::int64_t&) {
            controllerRef->reflectSeekToBeginning();
        }));

    // 3: the playing bar, read at every move of the playhead while playing and at every seek.
    std::weak_ptr<TeskAudio::BeatsInfoManager> weakBeats = beatsInfo;
    // The incoming frame or tick is only a prompt; the bar is asked for anew each time. 0 stands
    // for no current bar, or for beats information that is gone.
    auto readBar = [weakBeats](const std::int64_t&) -> std::uint64_t {
        auto beats = weakBeats.lock();
        return beats ? beats->currentBarIdentifier().value_or(0) : 0;
    };
    auto reflect = [controllerRef](const std::uint64_t& bar) { controllerRef->reflectPlayingBar(bar); };
    // Ticks within one bar are dropped by skipRepeats(), so the controller hears about a bar when
    // it changes, not at every move. This chain and the seek chain below each remember their own
    // last bar, so the same bar can be reported once by each.
    cancellables_.push_back(
        playheadTicks(playingStream(playbackControl_, center), playbackControl_).map(readBar).skipRepeats().observe(reflect));
    cancellables_.push_back(frames.map(readBar).skipRepeats().observe(reflect));
}

TeskSongStructureBridge::~TeskSongStructureBridge() {
    *alive_ = false;
    // Must come before the queue goes: the observers capture the bridge and put work on its queue.
    // Results already waiting on the main queue find the flag above cleared and are dropped.
    cancellables_.clear();
    queue_.reset();
}

// Keeps a share already held. If join() gives none, the next request asks again, so an analysis
// that starts later can still be joined.
void TeskSongStructureBridge::joinRecordingShare() {
    if (!audioFileURL_) return;
    std::lock_guard lock(work_->shareMutex);
    if (!work_->recording) work_->recording = ZOLTAudio::SharedAudioDecode::join(*audioFileURL_);
}

// The share is joined before queueing, so the computation finds it even if it runs later. Requests
// are not merged: each one computes and delivers a complete push, in the order asked.
void TeskSongStructureBridge::requestStructure() {
    joinRecordingShare();
    std::weak_ptr<bool> alive = alive_;
    auto controller = controller_;
    queue_->async([work = work_, alive, controller] {
        SongStructureValues values;
        {
            std::shared_ptr<ZOLTAudio::SharedAudioDecode> recording;
            {
                std::lock_guard lock(work->shareMutex);
                // Copied under the lock and used outside it. The copy keeps the decode alive
                // through this computation even if the bridge's own share is let go meanwhile.
                recording = work->recording;
            }
            // Declared after `recording` and so ended before it; the decode outlasts the scope
            // that offers it to the waveform reads.
            const ZOLTAudio::SharedAudioDecode::Scope scope(recording);
            std::lock_guard lock(work->mutex);
            values = songStructureValues(*work->songStructure, *work->noteEntries, work->waveforms);
        }
        // Sent after the block above has closed, so neither the generator's lock nor this copy of
        // the share is held while the result waits for the main queue.
        Platform::mainQueue().async([alive, controller, values = std::move(values)] {
            auto live = alive.lock();
            // Checked on the main queue, where the bridge is also destroyed, so the flag cannot
            // change between the check and the call.
            if (live && *live) controller->replace(values.sections, values.bars);
        });
    });
}

void TeskSongStructureBridge::waitForComputations() {
    // An empty block on a serial queue runs only after everything queued before it.
    queue_->sync([] {});
}

bool TeskSongStructureBridge::holdsRecordingShare() {
    std::lock_guard lock(work_->shareMutex);
    return work_->recording != nullptr;
}

std::int64_t TeskSongStructureBridge::waveformFileReads() {
    // Takes the generator's lock, so the call waits for a computation under way and does not read
    // the count in the middle of one.
    std::lock_guard lock(work_->mutex);
    return work_->waveforms.waveformGenerator().fileReads();
}

}  // namespace TeskEditors
