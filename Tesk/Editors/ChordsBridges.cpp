/*
 * Connects the chord sheet with the document in both directions. Requests from the sheet arrive as
 * identifiers, are looked up in the note entry storage and become a seek, a sounded shape or an
 * open editor. In the other direction, notifications and value streams lead to contentChanged or
 * pushSize, which read the models at once and queue the result for the main queue. contentChanged
 * also replaces the two position streams, so that the playing bar and chord are looked up among
 * the same entries as the sheet it has just queued. Blocks queued by the feed share a liveness
 * flag, which its destructor clears.
 */
#include "Tesk/Editors/ChordsBridges.h"

#include "Platform/Dispatch.h"
#include "Tavrin/Resources.h"
#include "Tesk/Editors/Core/PlaybackStreams.h"
#include "TeskFoundation/TeskEntrySearch.h"
#include "TeskFoundation/TeskStorageNotifications.h"

namespace TeskEditors {

using TeskSongStructure::ChordSection;
using TeskSongStructure::kNotFound;

// ---- environment ----

std::shared_ptr<TeskChordsEnvironmentBridge> TeskChordsEnvironmentBridge::make(
    std::shared_ptr<TeskAudio::PlaybackControl> playbackControl, std::shared_ptr<TeskChordManager> chordManager,
    ShapePlayer playShape, std::shared_ptr<TeskNoteEntryStorage> storage,
    std::shared_ptr<TeskNoteDisplaySettingsControl> noteDisplaySettings, ChordEditorFactory makeChordEditor) {
    // The constructor is private, so std::make_shared cannot reach it. The bridge must be owned by
    // a shared_ptr, because presentChordEditorFor hands out weak_from_this.
    std::shared_ptr<TeskChordsEnvironmentBridge> bridge(new TeskChordsEnvironmentBridge());
    bridge->playbackControl_ = std::move(playbackControl);
    bridge->chordManager_ = std::move(chordManager);
    bridge->playShape_ = std::move(playShape);
    bridge->storage_ = std::move(storage);
    bridge->noteDisplaySettings_ = std::move(noteDisplaySettings);
    bridge->makeChordEditor_ = std::move(makeChordEditor);
    return bridge;
}

// A linear search at each request, so no index has to follow the storage's changes. Null means the
// chord is no longer stored, and each caller then does nothing or answers kNotFound.
std::shared_ptr<TeskChordEntry> TeskChordsEnvironmentBridge::chordEntry(std::uint64_t chordID) const {
    for (auto& entry : storage_->chordEntries())
        if (entry->eventId() == chordID) return entry;
    return nullptr;
}

void TeskChordsEnvironmentBridge::seekToChordWithIdentifier(std::uint64_t chordID) {
    if (auto entry = chordEntry(chordID)) playbackControl_->seekToFrame(entry->location());
}

void TeskChordsEnvironmentBridge::seekToBarWithIdentifier(std::uint64_t barID) {
    // The identifier is compared with every beat, not just with downbeats. An unknown one leaves
    // the playhead where it is.
    for (auto& beat : storage_->beatEntries())
        if (beat->eventId() == barID) {
            playbackControl_->seekToFrame(beat->location());
            return;
        }
}

void TeskChordsEnvironmentBridge::auditionChordWithIdentifier(std::uint64_t chordID) {
    auto entry = chordEntry(chordID);
    if (!entry || !playShape_) return;
    if (auto shape = chordManager_->shapeForChordEntry(*entry)) playShape_(*shape);
}

std::uint64_t TeskChordsEnvironmentBridge::presentChordEditorFor(
    std::uint64_t chordID, const TeskSongStructure::ChordEditorPresentationContext& context) {
    // A held editor marks the bridge as busy. The three delegate callbacks below are what clears
    // it, so an editor that called none of them would block all later requests.
    if (editChordController_) return kNotFound;
    auto entry = chordEntry(chordID);
    if (!entry || !makeChordEditor_) return kNotFound;
    auto editor = makeChordEditor_(chordManager_, entry, noteDisplaySettings_);
    if (!editor) return kNotFound;
    // The delegate is weak because the bridge owns the editor: a strong reference back would keep
    // both alive for good.
    editor->setDelegate(weak_from_this());
    // Stored before it is shown, so that a callback arriving during present finds the reference
    // and can clear it. Stored afterwards, an editor already closed would count as open.
    editChordController_ = editor;
    editor->present(context.sourceView());
    return chordID;
}

void TeskChordsEnvironmentBridge::editSelectedChordControllerDidFinishEditing(TeskEditSelectedChordController& editor) {
    // Dismissed before the reference is dropped, since that reference may be the last one that
    // keeps the editor alive.
    editor.dismiss();
    editChordController_.reset();
}

void TeskChordsEnvironmentBridge::editSelectedChordControllerDidAbortEditing(TeskEditSelectedChordController& editor) {
    editor.dismiss();
    editChordController_.reset();
}

// The editor has closed by itself here, so there is nothing to dismiss, and clearing the reference
// lets the next request through.
void TeskChordsEnvironmentBridge::editSelectedChordControllerDidDismiss(TeskEditSelectedChordController&) {
    editChordController_.reset();
}

// ---- feed ----

namespace {

// Gives the components as fractions from 0 to 1, so a red of 255 becomes 1.0.
ChordSection::Color structureColor(const std::string& name) {
    const QColor color = Tavrin::colorNamed("TeskSongStructure", name);
    return {color.redF(), color.greenF(), color.blueF(), color.alphaF()};
}

}  // namespace

// The first contentChanged runs inside this constructor, so everything it uses has to be ready by
// then, alive_ and center_ included. center_ is taken from options_, not from the parameter that
// was moved away, which works because options_ is declared before it.
TeskChordsBridge::TeskChordsBridge(std::shared_ptr<TeskSongStructure::TeskChordsControllerActions> controller,
                                   std::shared_ptr<TeskAudio::PlaybackControl> playbackControl,
                                   std::shared_ptr<TeskNoteDisplaySettingsControl> noteDisplaySettings,
                                   const void* displaySettingsSender, std::shared_ptr<TeskChordManager> chordManager,
                                   std::shared_ptr<TeskSongStructureStorage> songStructureStorage,
                                   std::shared_ptr<TeskNoteEntryStorage> noteEntryStorage, Options options)
    : controller_(std::move(controller)),
      songStructureStorage_(std::move(songStructureStorage)),
      noteEntryStorage_(std::move(noteEntryStorage)),
      playbackControl_(std::move(playbackControl)),
      noteDisplaySettings_(std::move(noteDisplaySettings)),
      chordManager_(std::move(chordManager)),
      options_(std::move(options)),
      center_(options_.notificationCenter ? options_.notificationCenter
                                          : &Platform::NotificationCenter::defaultCenter()),
      alive_(std::make_shared<bool>(true)) {
    // Must come before the first contentChanged, which calls colorNamed for each named colour;
    // calling an empty std::function throws.
    if (!options_.colorNamed) options_.colorNamed = structureColor;
    auto& center = *center_;
    auto onContent = [this](const Platform::Notification&) { contentChanged(); };

    // 1: the sheet, now and after every change that shows in it.
    contentChanged();
    for (const char* name : {TeskSongStructureStorageDidChangeSectionEntriesNotification})
        cancellables_.push_back(center.addObserver(name, songStructureStorage_.get(), onContent));
    for (const char* name :
         {TeskNoteEntryStorageDidChangeInstrumentDescriptionNotification,
          TeskNoteEntryStorageDidChangeChordEntriesNotification, TeskNoteEntryStorageDidChangeBeatEntriesNotification,
          TeskNoteEntryStorageDidChangeTimeSignatureEntriesNotification})
        cancellables_.push_back(center.addObserver(name, noteEntryStorage_.get(), onContent));
    // The chords are shown transposed, so a new interval changes the names in the sheet although
    // no stored entry has changed.
    cancellables_.push_back(
        TeskAudio::observeValue(std::shared_ptr<TeskAudio::TranspositionInfo>(playbackControl_),
                                TeskAudio::TeskPlaybackKey::transpositionInterval,
                                [](const TeskAudio::TranspositionInfo& info) { return info.transpositionInterval(); })
            .observe([this](const std::int64_t&) { contentChanged(); }));
    cancellables_.push_back(center.addObserver(TeskChordStripShapeChangedForEntryNotification,
                                               chordManager_->notificationSender(), onContent));
    for (const char* name :
         {TeskNoteDisplaySettingsInfoDidChangeChordsDisplay, TeskNoteDisplaySettingsInfoDidChangeLeftHandedChords})
        cancellables_.push_back(center.addObserver(name, displaySettingsSender, onContent));

    // 2: the chord size.
    pushSize();
    // The size has no part in chordSheetContent, so a change of it is pushed by itself, without
    // placing the chords again.
    cancellables_.push_back(center.addObserver(TeskNoteDisplaySettingsInfoDidChangeChordsSize, displaySettingsSender,
                                               [this](const Platform::Notification&) { pushSize(); }));

    // 3: playing, at once.
    auto controllerRef = controller_;
    // Calls the controller straight from the stream, without a queued block. The closure holds the
    // controller and not this, so it does not need the liveness flag.
    cancellables_.push_back(playingStream(playbackControl_, center).observe([controllerRef](const bool& playing) {
        controllerRef->setPlaybackActive(playing);
    }));

    // 4: back to the start.
    std::weak_ptr<bool> alive = alive_;
    cancellables_.push_back(currentFrameStream(playbackControl_, center)
                                .filter([](const std::int64_t& f) { return f == 0; })
                                .observe([alive, controllerRef](const std::int64_t&) {
                                    // Goes through the main queue like the sheet itself. The queue
                                    // runs blocks in order, so a replacement queued earlier is
                                    // done before the sheet goes back to its start.
                                    Platform::mainQueue().async([alive, controllerRef] {
                                        if (auto a = alive.lock(); a && *a) controllerRef->reflectSeekToBeginning();
                                    });
                                }));
}

// The flag is cleared first, so that blocks still waiting in the main queue do nothing. Then the
// subscriptions end, as several of their callbacks hold a plain this.
TeskChordsBridge::~TeskChordsBridge() {
    *alive_ = false;
    positionStreams_.clear();
    cancellables_.clear();
}

void TeskChordsBridge::pushSize() {
    std::weak_ptr<bool> alive = alive_;
    // Zero means regular and every other value large. The value is read now and not when the block
    // runs, so two quick changes arrive as two updates in their order.
    const auto size = noteDisplaySettings_->chordsSize() != 0 ? ZOLTChordDrawing::ChordSize::large
                                                              : ZOLTChordDrawing::ChordSize::regular;
    Platform::mainQueue().async([alive, controller = controller_, size] {
        if (auto a = alive.lock(); a && *a) controller->updateChordsSize(size);
    });
}

// Takes one snapshot of beats and chords and uses it for both the sheet and the position lookup.
// Mixing two readings could highlight an identifier that the sheet does not have.
void TeskChordsBridge::contentChanged() {
    const auto beats = noteEntryStorage_->beatEntriesFilteredByTimeSignature();
    const auto chords = noteEntryStorage_->chordEntries();
    const ChordDisplaySettings settings{noteDisplaySettings_->chordsDisplay(),
                                        noteDisplaySettings_->leftHandedChords()};
    auto content = chordSheetContent(songStructureStorage_->sectionEntries(), beats, chords, *chordManager_, settings,
                                     options_.report);
    std::vector<ChordSection> sections;
    for (auto& made : content.sections) {
        ChordSection section;
        section.id = made.id;
        section.title = made.title;
        // The section made for bars ahead of the first real section is the one without a colour
        // name, and it gets a fully transparent colour.
        section.color = made.colorName.empty() ? ChordSection::Color{0, 0, 0, 0} : options_.colorNamed(made.colorName);
        section.bars = std::move(made.bars);
        sections.push_back(std::move(section));
    }
    std::weak_ptr<bool> alive = alive_;
    Platform::mainQueue().async([alive, controller = controller_, bars = std::move(content.bars),
                                 items = std::move(content.chords), sections = std::move(sections)] {
        if (auto a = alive.lock(); a && *a) controller->replace(bars, items, sections);
    });

    // 5: the playing position over the entries of this moment; the streams of
    // the previous ones end.
    std::vector<std::shared_ptr<TeskBeatEntry>> downbeats;
    for (auto& beat : beats)
        if (beat->isDownbeat()) downbeats.push_back(beat);
    // Owns copies of both lists, so later changes in the storage do not affect it. The identifier
    // 0 stands for no bar or no chord at that frame.
    auto position = [downbeats, chords](std::int64_t frame) {
        return Position{identifierForSample(downbeats, frame).value_or(0),
                        identifierForSample(chords, frame).value_or(0)};
    };
    auto deliver = [alive, controller = controller_](const Position& p) {
        Platform::mainQueue().async([alive, controller, p] {
            if (auto a = alive.lock(); a && *a) controller->reflectPlaying(p.bar, p.chord);
        });
    };
    // Held weakly so that the tick closure does not itself extend the life of the playback
    // control. Once the control is gone, the frame counts as 0.
    std::weak_ptr<TeskAudio::PlaybackControl> weakControl = playbackControl_;
    // The old streams must end before new ones start, or they would go on delivering positions
    // found among the replaced entries.
    positionStreams_.clear();
    // Repeats are dropped after the mapping, so what counts is a change of bar or chord and not of
    // frame: ten ticks within bar 7 and chord 12 give one push.
    positionStreams_.push_back(playheadTicks(playingStream(playbackControl_, *center_), playbackControl_)
                                   .map([weakControl, position](const std::int64_t&) {
                                       auto control = weakControl.lock();
                                       return position(control ? control->currentFrame() : 0);
                                   })
                                   .skipRepeats()
                                   .observe(deliver));
    // This stream carries the frame itself and feeds it straight to the lookup, while the ticks
    // above ask the control for it. Each stream drops its own repeats, so both may report the same
    // position once.
    positionStreams_.push_back(
        currentFrameStream(playbackControl_, *center_).map(position).skipRepeats().observe(deliver));
}

}  // namespace TeskEditors
