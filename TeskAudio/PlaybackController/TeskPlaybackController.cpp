/*
 * Drives playback of one song by sitting between the audio file player, the scrub-sound freezer,
 * the MIDI note output and the shared note entry storage. The start methods settle position, loop
 * range and count-in, then meet in startFilePlayingWithLoop, which hands everything to the player
 * and starts a timer that copies the player's frame back. Setters store a value, announce a key to
 * observers and pass the value on to the outputs. The player holds the true position except during
 * a scrub, when the cached currentFrame_ answers instead. An instance comes from create, which
 * fills in the player before the other methods dereference it.
 */
#include "TeskAudio/PlaybackController/TeskPlaybackController.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

#include "Platform/Log.h"
#include "TeskAudio/AudioEngine/AudioFreezerDeviceOutput.h"
#include "TeskAudio/AudioEngine/MIDIOutputUnit.h"
#include "TeskAudio/AudioEngine/TeskAudioFreezer.h"
#include "TeskAudio/PlaybackController/ZOLTTeskError.h"
#include "TeskFoundation/TeskPrerollController.h"

namespace TeskAudio {

namespace {

// The logger is built on the first call and then kept, so it does not depend on the order in which
// static objects are initialized.
const Platform::Logger& log() {
    static const Platform::Logger logger("com.quorvane.TeskAudio", "PlaybackController");
    return logger;
}

// Frames from a count of seconds × rate, truncated toward zero and kept to the 64-bit range.
std::int64_t framesFromDouble(double frames) {
    if (std::isnan(frames)) return 0;
    // As a double this literal rounds up to 2^63, one more than the largest 64-bit integer, so the
    // test has to be >= for the cast below to stay in range.
    if (frames >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
    if (frames <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return std::int64_t(frames);
}

ZOLTAudio::FrameRange toPlayerRange(TeskFrameRange range) { return {range.location, range.length}; }

// The unsigned comparisons of a frame against a range: a frame before the start
// counts as beyond the end.
bool outsideRange(std::int64_t frame, TeskFrameRange range) {
    // For the range {1000, 500}, frame 999 fails the first test, 1499 is inside, and 1500 gives
    // 500 >= 500 and is outside. A negative frame becomes a huge unsigned number and so lands past
    // the end.
    return std::uint64_t(frame) < std::uint64_t(range.location) ||
           std::uint64_t(frame) - std::uint64_t(range.location) >= std::uint64_t(range.length);
}

}  // namespace

// ---- construction ----

Platform::Result<std::shared_ptr<TeskPlaybackController>> TeskPlaybackController::create(
    const std::filesystem::path& audioFileURL, std::shared_ptr<TeskNoteEntryStorage> noteEntryStorage,
    std::shared_ptr<TeskSelectedItemsController> selectionController, Options options) {
    std::shared_ptr<TeskPlaybackController> controller(new TeskPlaybackController(
        audioFileURL, std::move(noteEntryStorage), std::move(selectionController), std::move(options)));
    TeskPlaybackController& c = *controller;

    // The song is indexed meanwhile the note output loads its instruments: both
    // take a while, and neither needs the other.
    ZOLTAudio::AudioFile::indexInBackground(c.audioFileURL_);
    c.midiOutput_ = c.makeMIDIOutput();

    // Errors come by two roads, as failed results and as exceptions from the calls below. Both end
    // as a badAudioFileError, so the caller has one kind of failure to handle.
    try {
        auto file = ZOLTAudio::ZOLTExtendedAudioFile::forPlayback(c.audioFileURL_);
        if (!file) return badAudioFileError(file.error());
        TeskOutputAudioUnit::Options unitOptions;
        unitOptions.output = c.options_.output;
        unitOptions.stretcher = c.options_.stretcher;
        unitOptions.scheduler = c.scheduler_;
        auto player = TeskExtendedAudioFilePlayer::create(*file, std::move(unitOptions));
        if (!player) return badAudioFileError(player.error());
        c.player_ = *player;
    } catch (const std::exception& exception) {
        log().error("{} : (ERROR) Caught exception: {}", "TeskPlaybackController.cpp", exception.what());
        c.player_.reset();
        return badAudioFileError(Platform::Error("TeskAudioErrorDomain", 0, exception.what()));
    }

    // The document opens without the scrub sound rather than not at all.
    c.freezer_ = TeskAudioFreezer::create(c.player_->audioFile(), makeAudioFreezerDeviceOutput(c.options_.output));
    if (!c.freezer_) log().warning("{}: playing without the scrub sound", c.audioFileURL_.filename().string());

    // The order matters from here on: the stored volumes must be loaded before the level updates
    // push them to the player and the note output, and the freezer must already exist, since
    // loadInitialVolumeSettings sets its volume too.
    c.totalFrames_ = c.player_->totalFrames();
    c.beatLocator_.updateWithNoteEntryStorage(*c.storage_);
    c.loadInitialVolumeSettings();
    c.midiOutput_->start();
    c.updateNoteEntryPlaybackLevel();
    c.updateMetronomePlaybackLevel();
    c.registerObservations();
    // Assigned directly, so no key is announced. The player receives the speed at each start in
    // startFilePlayingWithLoop.
    c.playbackSpeed_ = 1.0;
    return controller;
}

// Members are initialized in the order of their declaration, whatever order is written here. The
// scheduler, defaults and notification center read options_, so options_ must stay declared ahead
// of them.
TeskPlaybackController::TeskPlaybackController(std::filesystem::path audioFileURL,
                                               std::shared_ptr<TeskNoteEntryStorage> storage,
                                               std::shared_ptr<TeskSelectedItemsController> selection, Options options)
    : audioFileURL_(std::move(audioFileURL)),
      storage_(std::move(storage)),
      selection_(std::move(selection)),
      options_(std::move(options)),
      scheduler_(options_.scheduler.value_or(Platform::Scheduler::main())),
      userDefaults_(options_.userDefaults ? options_.userDefaults : Platform::UserDefaults::standardUserDefaults()),
      notificationCenter_(options_.notificationCenter ? options_.notificationCenter
                                                      : &Platform::NotificationCenter::defaultCenter()) {
    // Registered defaults are only fallbacks and do not overwrite a value the user has stored. The
    // metronome volume is not among them; loadInitialVolumeSettings supplies 1.0 when it finds
    // none.
    userDefaults_->registerDefaults(
        {{kTeskPlaybackVolumeDefaultsKey, 1.0}, {kTeskNoteEntryPlaybackVolumeDefaultsKey, 1.0}});
}

// The null checks matter because create can return an error before the player or freezer exists,
// and the half-built controller is then destroyed here.
TeskPlaybackController::~TeskPlaybackController() {
    frameUpdateTimer_.cancel();
    if (player_) {
        player_->setDelegate({});
        player_->stopFilePlaying();
    }
    if (freezer_) freezer_->stopPlayback();
    if (midiOutput_) midiOutput_->stop();
}

// Hands back a unit that is not yet started. Both create and startInteractiveMidiOutput start it
// themselves and then send it the note level.
std::shared_ptr<MIDIOutputUnit> TeskPlaybackController::makeMIDIOutput() const {
    MIDIOutputUnit::Options midiOptions;
    midiOptions.output = options_.output;
    midiOptions.scheduler = scheduler_;
    return MIDIOutputUnit::create(std::move(midiOptions));
}

void TeskPlaybackController::registerObservations() {
    // The observers hold a weak pointer, since a shared one stored in subscriptions_ would make
    // the controller own itself and keep it alive for good.
    std::weak_ptr<TeskPlaybackController> weak = weak_from_this();
    // Wraps a body so that it ignores the signal's arguments and runs only if the controller still
    // exists. The locked pointer keeps the controller alive until the body returns.
    auto with = [weak](auto body) {
        return [weak, body](const auto&...) {
            if (auto self = weak.lock()) body(*self);
        };
    };
    subscriptions_.push_back(storage_->didChangeBeatEntriesSignal().observe(with([](TeskPlaybackController& self) {
        // The locator is rebuilt before the keys go out, because observers that respond by asking
        // for barBeatIndex read from it.
        self.beatLocator_.updateWithNoteEntryStorage(*self.storage_);
        self.announce(TeskPlaybackKey::barBeatIndex);
        self.announce(TeskPlaybackKey::playbackTempo);
    })));
    subscriptions_.push_back(storage_->didChangeRegionEntriesSignal().observe(with([](TeskPlaybackController& self) {
        const auto active = self.activeRegion();
        // A region that has left the storage must not stay active. While resizingLoopRange_ has a
        // length the check is skipped, so a region absent from the storage during a resize keeps
        // its place.
        if (active && self.resizingLoopRange_.length == 0 && !self.storage_->containsRegionEntry(*active))
            self.setActiveRegion(nullptr);
    })));
    subscriptions_.push_back(storage_->didChangeKeyEntriesSignal().observe(
        with([](TeskPlaybackController& self) { self.announce(TeskPlaybackKey::songKeyTonicChord); })));
    subscriptions_.push_back(storage_->didChangeNoteEntriesSignal().observe(
        with([](TeskPlaybackController& self) { self.reloadPlaybackState(); })));
    subscriptions_.push_back(
        storage_->didChangeTimeSignatureEntriesSignal().observe(with([](TeskPlaybackController& self) {
            self.announce(TeskPlaybackKey::timeSignature);
            self.beatLocator_.updateWithNoteEntryStorage(*self.storage_);
            self.announce(TeskPlaybackKey::barBeatIndex);
            self.announce(TeskPlaybackKey::playbackTempo);
        })));
    subscriptions_.push_back(selection_->selectedRegionEntryProperty().observe(
        [weak](const std::shared_ptr<TeskRegionEntry>&, const std::shared_ptr<TeskRegionEntry>& region) {
            auto self = weak.lock();
            if (!self) return;
            self->announce(TeskPlaybackKey::activeRegion);
            // The selection changes looping at once only during playback. When stopped, the next
            // startFilePlaying looks up the active region itself.
            if (!self->player_->isPlaying()) return;
            if (region) {
                self->player_->enableLoopingInRange(toPlayerRange(region->range()));
                self->player_->readRegionPlaybackSettings(self->regionPlaybackSettings());
            } else {
                self->player_->disableLooping();
            }
        }));
    subscriptions_.push_back(selection_->selectedMarkerEntryProperty().observe(
        with([](TeskPlaybackController& self) { self.announce(TeskPlaybackKey::selectedMarker); })));
}

// Refreshes everything derived from the storage and the metronome settings in one go. Note entry
// changes and the metronome setters come through here, so an edit reaches the player without a
// restart.
void TeskPlaybackController::reloadPlaybackState() {
    beatLocator_.updateWithNoteEntryStorage(*storage_);
    player_->readMetronomeSettings(metronomeSettings());
    player_->readNoteEntryStorage(*storage_);
}

// ---- observation and notifications ----

void TeskPlaybackController::announce(TeskPlaybackKey key) {
    using K = TeskPlaybackKey;
    // Recorded before sending, so that frameTimerFired can tell whether observers already know the
    // frame.
    if (key == K::currentFrame) announcedFrame_ = currentFrame();
    keyChanges_.send(key);
    // Dependents are sent directly and not through announce, so they are not expanded in turn.
    // Each case must therefore list its indirect dependents too, as currentFrame does with
    // cursorFrame and remainingTime.
    auto also = [this](std::initializer_list<K> keys) {
        for (K k : keys) keyChanges_.send(k);
    };
    switch (key) {
        case K::currentFrame:
            also({K::currentTime, K::remainingTime, K::position, K::barBeatIndex, K::cursorFrame});
            break;
        case K::transpositionInterval:
            also({K::combinedPitchAdjustment, K::transposedSongKeyTonicChord});
            break;
        case K::pitchAdjustment:
            also({K::combinedPitchAdjustment});
            break;
        case K::playbackSpeed:
            also({K::playbackTempo});
            break;
        case K::songKeyTonicChord:
            also({K::transposedSongKeyTonicChord});
            break;
        case K::activeRegion:
            also({K::hasActiveRegion});
            break;
        case K::transcriptionCursorEnabled:
        case K::transcriptionCursorFrame:
            also({K::cursorFrame});
            break;
        default:
            break;
    }
}

void TeskPlaybackController::postPlaybackNotification(const char* name) {
    // The frame and playing state are read at the moment of posting, so the place of the call
    // decides what receivers see: the did-end notification goes out after the player has stopped.
    notificationCenter_->post(name, notificationSender(), PlaybackInfoUserInfo{currentFrame(), isPlaying()});
}

void TeskPlaybackController::notifyDidExecuteMovementCommand() {
    notificationCenter_->post(TeskPlaybackControllerDidExecuteMovementCommandNotification, notificationSender());
}

void TeskPlaybackController::notifySettingsModified() {
    if (auto d = delegate()) d->playbackControllerDidModifySettings(*this);
}

// ---- transport ----

void TeskPlaybackController::startFilePlaying() {
    if (scrubbing_) {
        // Has to be read first, as stopFileScrubbing clears the flag.
        const bool wasPlaying = wasPlayingBeforeScrub_;
        stopFileScrubbing();
        if (wasPlaying) return;  // the scrub's end resumed playback
    }
    TeskPrerollController preroll(storage_, countInBarsForDuration(countInDuration_));
    const bool countIn = shouldPrerollPlayback();
    if (transcriptionCursorEnabled_) {
        // With a count-in the cursor itself is moved to the snapped frame, so that the cursor and
        // the playback start agree.
        if (countIn) transcriptionCursorFrame_ = preroll.snappedFrameForCountIn(transcriptionCursorFrame_);
        setCurrentFrame(transcriptionCursorFrame_);
    } else if (countIn) {
        setCurrentFrame(preroll.snappedFrameForCountIn(currentFrame()));
    }
    if (const auto region = activeRegion()) {
        const TeskFrameRange range = region->range();
        if (transcriptionCursorEnabled_) {
            // A cursor outside the region goes to the region's first frame. For the region {1000,
            // 500}, a cursor at 1500 is already outside and moves to 1000.
            if (outsideRange(transcriptionCursorFrame_, range)) setTranscriptionCursorFrame(range.location);
        } else if (countIn) {
            // A count-in leads into the region from its start. Without one, a position inside the
            // region is kept and the loop is entered midway.
            setCurrentFrame(range.location);
        }
        startFilePlayingWithLoop(true, range, shouldPrerollPlayback());
    } else {
        startFilePlayingWithLoop(false, {0, 0}, shouldPrerollPlayback());
    }
}

void TeskPlaybackController::startEntireFileLooping() {
    startFilePlayingWithLoop(true, {0, totalFrames_}, shouldPrerollPlayback());
}

// Loops the range of nextActiveRegion. Without such a region the range has length 0, which
// startFilePlayingWithLoop treats as plain playback even though loop is true.
void TeskPlaybackController::startFileLoopingFromStart(bool fromStart) {
    const auto region = nextActiveRegion();
    const TeskFrameRange range = region ? region->range() : TeskFrameRange{0, 0};
    if (fromStart && range.length != 0) setCurrentFrame(range.location);
    startFilePlayingWithLoop(true, range, shouldPrerollPlayback());
}

void TeskPlaybackController::startFileLoopingInRange(TeskFrameRange range) {
    // Does nothing during playback, so a caller who wants another range must stop first. The
    // count-in is skipped whatever the settings say.
    if (isPlaying()) return;
    setCurrentFrame(range.location);
    startFilePlayingWithLoop(true, range, false);
}

// The common end of the start methods. The player gets its count-in, notes, metronome, loop,
// levels and speed again on each start, so changes made while it was stopped take effect, and all
// of it must be in place before the player starts.
void TeskPlaybackController::startFilePlayingWithLoop(bool loop, TeskFrameRange range, bool preroll) {
    postPlaybackNotification(PlaybackInfoPlaybackWillBeginNotification);
    if (auto d = delegate()) d->playbackControllerWillBeginPlayingAudio(*this);

    player_->setPreroll(preroll);
    if (preroll) {
        // The count-in runs from this earlier frame up to the current one. The player gets both:
        // where to begin sounding, and where the song proper begins.
        const std::int64_t start = prerollStartForCurrentFrame();
        setPrerollDisplayFrame(start);
        player_->setPrerollSampleStart(start);
        player_->setPrerollLoopStart(currentFrame());
    } else {
        // Clears the display frame of an earlier start, which would otherwise still be shown
        // during a start without a count-in.
        setPrerollDisplayFrame(std::nullopt);
    }

    player_->setDelegate(weak_from_this());
    // Must come after prerollStartForCurrentFrame, which may generate beat entries the player has
    // to know for the count-in.
    player_->readNoteEntryStorage(*storage_);
    player_->readMetronomeSettings(metronomeSettings());

    if (loop && range.length != 0) {
        setLoopEnabled(true);
        player_->enableLoopingInRange(toPlayerRange(range));
        player_->readRegionPlaybackSettings(regionPlaybackSettings());
        setLoopRange(range);
        const auto frame = std::uint64_t(player_->currentFrame());
        // For the range {1000, 500}, a start at 900 or 1600 moves to 1000, while 1200 stays.
        // Comparing as unsigned makes a negative frame count as lying past the end.
        if (frame < std::uint64_t(range.location) || frame > std::uint64_t(range.location) + std::uint64_t(range.length))
            player_->setCurrentFrame(range.location);
    } else {
        player_->disableLooping();
    }

    // The levels are worked out from volume and mute flag again, because loadInitialVolumeSettings
    // stores the playback volume without sending it to the player.
    player_->setPlaybackLevel(playbackMuted_ ? 0.0f : float(playbackVolume_));
    player_->setNoteEntryPlaybackLevel(noteEntryPlaybackMuted_ ? 0.0 : noteEntryPlaybackVolume_);
    player_->setPlaybackSpeed(playbackSpeed_);

    player_->startFilePlaying();
    // The keys follow the player's start because isPlaying and isLooping ask the player; sent
    // earlier, they would have observers read the old state.
    announce(TeskPlaybackKey::playing);
    announce(TeskPlaybackKey::looping);
    postPlaybackNotification(PlaybackInfoPlaybackDidBeginNotification);
    if (auto d = delegate()) d->playbackControllerDidBeginPlayingAudio(*this);
    beginFrameUpdateTimer();
}

// A quiet halt for scrubbing: the delegate, loop and count-in stay as they are, and no key or
// notification is sent. resumeFilePlaying is its counterpart, and stopFilePlaying is the full end.
void TeskPlaybackController::pauseFilePlaying() {
    player_->stopFilePlaying();
    cancelFrameUpdateTimer();
}

void TeskPlaybackController::resumeFilePlaying() {
    player_->startFilePlaying();
    beginFrameUpdateTimer();
}

void TeskPlaybackController::stopFilePlaying() {
    // The delegate goes first, so that no end-of-file report can call back into this method while
    // it is stopping the player.
    player_->setDelegate({});
    player_->stopFilePlaying();
    setPrerollDisplayFrame(std::nullopt);
    setLoopRange({0, 0});
    storage_->eliminateBogusEntries();
    cancelFrameUpdateTimer();
    // The timer is cancelled by now and will not refresh the cached frame again, so it takes the
    // player's final position here. setCurrentFrame compares against this value.
    currentFrame_ = player_->currentFrame();
    announce(TeskPlaybackKey::playing);
    announce(TeskPlaybackKey::looping);
    postPlaybackNotification(PlaybackInfoPlaybackDidEndNotification);
    if (auto d = delegate()) d->playbackControllerDidStopPlayingAudio(*this);
}

void TeskPlaybackController::audioFilePlayerDidReachEndOfFile(TeskExtendedAudioFilePlayer&) { stopFilePlaying(); }

bool TeskPlaybackController::isPlaying() const { return player_->isPlaying(); }
bool TeskPlaybackController::isLooping() const { return player_->isLooping(); }

void TeskPlaybackController::setLoopEnabled(bool enabled) {
    // The early return keeps repeated starts with a loop from announcing a flag that is already
    // set.
    if (loopEnabled_ == enabled) return;
    loopEnabled_ = enabled;
    announce(TeskPlaybackKey::loopEnabled);
}

void TeskPlaybackController::setLoopRange(TeskFrameRange range) {
    if (range == loopRange_) return;
    loopRange_ = range;
    player_->enableLoopingInRange(toPlayerRange(range));
}

// ---- frame timer ----

void TeskPlaybackController::beginFrameUpdateTimer() {
    // Reassigning ends a timer left from an earlier start: one runs at a time.
    frameUpdateTimer_ = Platform::Timer::repeating(scheduler_, kFrameUpdateInterval, weak_from_this(),
                                                   [](TeskPlaybackController& self) { self.frameTimerFired(); });
}

void TeskPlaybackController::cancelFrameUpdateTimer() { frameUpdateTimer_.cancel(); }

void TeskPlaybackController::frameTimerFired() {
    // Copied straight into the field, since going through setCurrentFrame would make the player
    // seek to its own position on each tick.
    currentFrame_ = player_->currentFrame();
    // A tick between two buffers of the device (or in a count-in's hold) finds
    // the frame its observers were told: they would only redo their work.
    if (currentFrame_ != announcedFrame_) announce(TeskPlaybackKey::currentFrame);
    checkDropOuts();
}

// The reporter is fed on each tick, even with an unchanged count, because it also takes the time
// and decides for itself when a line is due. The key goes out only when the count differs from the
// last one seen.
void TeskPlaybackController::checkDropOuts() {
    const auto& unit = player_->outputAudioUnit();
    const std::uint64_t count = unit->dropOutCount();
    for (const auto& line : dropOutReporter_.update(count, unit->output()->realtimeSchedulingResult(),
                                                    scheduler_.clock->now())) {
        if (line.warning) {
            log().warning("{}", line.text);
        } else {
            log().info("{}", line.text);
        }
    }
    if (count == dropOutCount_) return;
    dropOutCount_ = count;
    announce(TeskPlaybackKey::dropOutCount);
}

// ---- position ----

std::int64_t TeskPlaybackController::currentFrame() const {
    // During a scrub the cached frame answers, which setCurrentFrame updates. Otherwise the player
    // is asked, so the value is current even between timer ticks.
    return scrubbing_ ? currentFrame_ : player_->currentFrame();
}

// The one path that moves the position and tells everyone: observers, notification center and
// delegate. The player is set before the key is announced because observers read the frame back
// through currentFrame(), which asks the player outside a scrub. A move to the cached frame
// returns early and tells no one.
void TeskPlaybackController::setCurrentFrame(std::int64_t frame) {
    // Kept to the song here, so that what is stored, told and played agree.
    frame = std::clamp<std::int64_t>(frame, 0, lastFrame());
    if (frame == currentFrame_) return;
    currentFrame_ = frame;
    player_->setCurrentFrame(frame);
    if (scrubbing_) updateAudioFreezerPosition();
    announce(TeskPlaybackKey::currentFrame);
    notificationCenter_->post(PlaybackInfoDidUpdateCurrentFrameNotification, notificationSender(),
                              PlaybackInfoUserInfo{frame, isPlaying()});
    if (auto d = delegate()) d->playbackControllerDidUpdateCurrentFrame(*this);
}

void TeskPlaybackController::seekToFrame(std::int64_t frame) {
    // Clamped here as well, because the transcription cursor stores whatever it is given. Both
    // then land on the same frame.
    const std::int64_t f = std::clamp<std::int64_t>(frame, 0, lastFrame());
    if (transcriptionCursorEnabled_) setTranscriptionCursorFrame(f);
    setCurrentFrame(f);
}

void TeskPlaybackController::seekToTime(double seconds) {
    // Seconds times rate: 1.5 s at 44100 gives frame 66150. A huge or infinite time saturates in
    // framesFromDouble and is cut to the last frame; NaN becomes frame 0. The transcription cursor
    // stays where it is, unlike in seekToFrame.
    setCurrentFrame(std::min(lastFrame(), framesFromDouble(double(sampleRate()) * seconds)));
}

void TeskPlaybackController::seekToBeginning() { seekToFrame(0); }
void TeskPlaybackController::seekToEnd() { seekToFrame(lastFrame()); }

void TeskPlaybackController::offsetCurrentFrame(std::int64_t delta) {
    const std::int64_t frame = player_->currentFrame();
    // Limits the sum before adding, since signed overflow is undefined. With the playhead at 100
    // there is room for the maximum minus 100, and a larger delta goes to the maximum itself. The
    // player is moved directly, so a running timer is what reports the change.
    const std::int64_t room = std::numeric_limits<std::int64_t>::max() - frame;
    player_->setCurrentFrame(delta > room ? std::numeric_limits<std::int64_t>::max() : frame + delta);
}

void TeskPlaybackController::setCurrentTime(double milliseconds) {
    if (!std::isfinite(milliseconds)) return;
    // The player turns milliseconds into a frame by its own rule. That frame then goes through
    // setCurrentFrame, which keeps it to the song and tells the observers.
    player_->setCurrentTime(milliseconds);
    setCurrentFrame(player_->currentFrame());
}

double TeskPlaybackController::currentTime() const { return double(currentFrame()) * player_->millisecondsPerFrame(); }
double TeskPlaybackController::totalTime() const { return double(totalFrames_) * player_->millisecondsPerFrame(); }
double TeskPlaybackController::remainingTime() const { return totalTime() - currentTime(); }
double TeskPlaybackController::position() const {
    // A fraction of the song, such as 441000 of 882000 frames giving 0.5. An empty file yields 0
    // and avoids a division by zero.
    return totalFrames_ > 0 ? double(currentFrame()) / double(totalFrames_) : 0.0;
}

std::int64_t TeskPlaybackController::cursorFrame() const {
    return transcriptionCursorEnabled_ ? transcriptionCursorFrame_ : currentFrame();
}

std::int64_t TeskPlaybackController::sampleRate() const { return player_->sampleRate(); }
std::uint32_t TeskPlaybackController::channelCount() const { return player_->channelCount(); }

// ---- scrubbing ----

void TeskPlaybackController::startFileSeeking() {
    if (seeking_) return;
    seeking_ = true;
    announce(TeskPlaybackKey::seeking);
}

void TeskPlaybackController::stopFileSeeking() {
    if (!seeking_) return;
    seeking_ = false;
    announce(TeskPlaybackKey::seeking);
}

void TeskPlaybackController::startFileScrubbing() {
    if (scrubbing_) return;
    if (isPlaying()) {
        wasPlayingBeforeScrub_ = true;
        pauseFilePlaying();
    }
    // Taken from the player before scrubbing_ is set, because from then on currentFrame() returns
    // this field and the freezer starts from it.
    currentFrame_ = player_->currentFrame();
    startFileSeeking();
    scrubbing_ = true;
    announce(TeskPlaybackKey::scrubbing);
    startAudioFreezer();
}

void TeskPlaybackController::stopFileScrubbing() {
    if (!scrubbing_) return;
    stopAudioFreezer();
    // Once the flag is down, currentFrame() asks the player again. The two agree because
    // setCurrentFrame also moved the player during the scrub.
    scrubbing_ = false;
    announce(TeskPlaybackKey::scrubbing);
    stopFileSeeking();
    // Resumes only what startFileScrubbing paused; a scrub begun while stopped ends stopped. The
    // flag is then cleared for the next scrub.
    if (wasPlayingBeforeScrub_) {
        resumeFilePlaying();
        wasPlayingBeforeScrub_ = false;
    }
}

void TeskPlaybackController::startAudioFreezer() {
    if (!freezer_) return;
    // The settings are applied at each scrub's start, so isolation and pitch changes made since
    // the last one are heard.
    applySettingsToAudioFreezer(freezer_.get());
    freezer_->setFrozenAudioFrame(currentFrame_);
    freezer_->startPlayback();
}

void TeskPlaybackController::stopAudioFreezer() {
    if (freezer_) freezer_->stopPlayback();
}

void TeskPlaybackController::updateAudioFreezerPosition() {
    if (freezer_) freezer_->setFrozenAudioFrame(currentFrame_);
}

void TeskPlaybackController::applySettingsToAudioFreezer(TeskAudioFreezer* freezer) const {
    if (!freezer) return;
    if (const MirethInstance* mireth = player_->mirethInstance()) freezer->takeSettingsFromMirethInstance(*mireth);
    // In semitones: an interval of 3 with 50 cents gives (300 + 50) / 100 = 3.5, the same sum as
    // combinedPitchAdjustment.
    freezer->setPitchShift(float((double(transpositionInterval()) * 100.0 + pitchAdjustment()) / 100.0));
}

bool TeskPlaybackController::playheadCanScrubToFrame(std::int64_t frame) const {
    if (player_->preroll()) return false;
    // The region's end is exclusive: in a region from 1000 to 1500, frame 1000 may be scrubbed to
    // and 1500 may not. Without an active region any frame passes, and with a count-in set on the
    // player none does.
    if (const auto region = activeRegion()) return region->location() <= frame && frame < region->end();
    return true;
}

void TeskPlaybackController::setAudioFreezerEnabled(bool enabled) {
    if (audioFreezerEnabled_ == enabled) return;
    audioFreezerEnabled_ = enabled;
    announce(TeskPlaybackKey::audioFreezerEnabled);
}

// ---- count-in ----

void TeskPlaybackController::setPrerollDisplayFrame(std::optional<std::int64_t> frame) {
    if (prerollDisplayFrame_ == frame) return;
    prerollDisplayFrame_ = frame;
    announce(TeskPlaybackKey::prerollDisplayFrame);
}

// A count-in needs the metronome as well as a nonzero mode, so switching the metronome off
// disables it while the chosen mode is kept.
bool TeskPlaybackController::shouldPrerollPlayback() const { return metronomeEnabled_ && countInMode_ != 0; }

std::int64_t TeskPlaybackController::prerollStartForCurrentFrame() {
    TeskPrerollController preroll(storage_, countInBarsForDuration(countInDuration_));
    const std::int64_t frame = currentFrame();
    // Cleared before the check below, so that entries generated for an earlier start do not count
    // as beats already available.
    preroll.clearArtificialBeatEntries();
    if (preroll.requiresArtificialBeatEntriesForPrerollFrame(frame)) preroll.generateArtificialBeatEntriesForPrerollFrame(frame);
    return preroll.prerollFrame(frame);
}

// ---- levels ----

void TeskPlaybackController::loadInitialVolumeSettings() {
    auto stored = [this](const char* key) {
        const auto value = userDefaults_->objectForKey(key);
        // A missing or non-numeric preference counts as full volume, 1.0. A stored number is
        // clamped, so -0.5 loads as 0 and a value above the maximum loads as the maximum.
        if (!value || !value->is_number()) return 1.0;
        const double volume = value->get<double>();
        return std::isfinite(volume) ? std::clamp(volume, 0.0, TeskPlaybackSettings::kMaximumVolume) : 1.0;
    };
    playbackVolume_ = stored(kTeskPlaybackVolumeDefaultsKey);
    noteEntryPlaybackVolume_ = stored(kTeskNoteEntryPlaybackVolumeDefaultsKey);
    metronomePlaybackVolume_ = stored(kTeskMetronomePlaybackVolumeDefaultsKey);
    if (freezer_) freezer_->setOutputVolume(float(playbackVolume_));
}

void TeskPlaybackController::setPlaybackVolume(double volume) {
    if (!std::isfinite(volume)) return;
    // Clamped before the comparison, so asking for more than the maximum when already there
    // changes and announces nothing.
    volume = std::clamp(volume, 0.0, TeskPlaybackSettings::kMaximumVolume);
    if (volume == playbackVolume_) return;
    playbackVolume_ = volume;
    announce(TeskPlaybackKey::playbackVolume);
    notifySettingsModified();
    (void)userDefaults_->setDouble(playbackVolume_, kTeskPlaybackVolumeDefaultsKey);
    updatePlaybackLevel();
}

void TeskPlaybackController::setNoteEntryPlaybackVolume(double volume) {
    if (!std::isfinite(volume)) return;
    volume = std::clamp(volume, 0.0, TeskPlaybackSettings::kMaximumVolume);
    if (volume == noteEntryPlaybackVolume_) return;
    noteEntryPlaybackVolume_ = volume;
    announce(TeskPlaybackKey::noteEntryPlaybackVolume);
    notifySettingsModified();
    updateNoteEntryPlaybackLevel();
}

void TeskPlaybackController::setMetronomePlaybackVolume(double volume) {
    if (!std::isfinite(volume)) return;
    volume = std::clamp(volume, 0.0, TeskPlaybackSettings::kMaximumVolume);
    if (volume == metronomePlaybackVolume_) return;
    metronomePlaybackVolume_ = volume;
    announce(TeskPlaybackKey::metronomePlaybackVolume);
    notifySettingsModified();
    updateMetronomePlaybackLevel();
}

void TeskPlaybackController::setPlaybackMuted(bool muted) {
    if (playbackMuted_ == muted) return;
    playbackMuted_ = muted;
    announce(TeskPlaybackKey::playbackMuted);
    updatePlaybackLevel();
}

void TeskPlaybackController::setNoteEntryPlaybackMuted(bool muted) {
    if (noteEntryPlaybackMuted_ == muted) return;
    noteEntryPlaybackMuted_ = muted;
    announce(TeskPlaybackKey::noteEntryPlaybackMuted);
    updateNoteEntryPlaybackLevel();
}

void TeskPlaybackController::toggleMutePlayback() { setPlaybackMuted(!playbackMuted_); }
void TeskPlaybackController::toggleMuteNoteEntryPlayback() { setNoteEntryPlaybackMuted(!noteEntryPlaybackMuted_); }

void TeskPlaybackController::updatePlaybackLevel() {
    // Muting leaves playbackVolume_ untouched, so unmuting brings back the earlier level. The
    // freezer gets the same level, which keeps the scrub sound as loud as playback.
    const double level = playbackMuted_ ? 0.0 : playbackVolume_;
    player_->setPlaybackLevel(float(level));
    if (freezer_) freezer_->setOutputVolume(float(level));
}

void TeskPlaybackController::updateNoteEntryPlaybackLevel() {
    const double level = noteEntryPlaybackMuted_ ? 0.0 : noteEntryPlaybackVolume_;
    player_->setNoteEntryPlaybackLevel(level);
    // The MIDI unit is absent after stopInteractiveMidiOutput. The level still goes to the player,
    // and a later startInteractiveMidiOutput sends it to the new unit.
    if (midiOutput_) midiOutput_->setPlaybackLevel(level);
}

void TeskPlaybackController::updateMetronomePlaybackLevel() { player_->setMetronomePlaybackLevel(metronomePlaybackVolume_); }

// ---- speed and pitch ----

void TeskPlaybackController::setPlaybackSpeed(double speed) {
    // Zero and non-finite speeds are ignored and the old speed stays in force. The comparison also
    // spares the player a repeated setting.
    if (!std::isfinite(speed) || speed == 0 || speed == playbackSpeed_) return;
    playbackSpeed_ = speed;
    player_->setPlaybackSpeed(speed);
    announce(TeskPlaybackKey::playbackSpeed);
}

double TeskPlaybackController::playbackTempo() const {
    // The song's own tempo scaled by speed: 120 beats per minute at speed 0.5 gives 60.
    return storage_->meterBeatTempo(double(sampleRate())) * playbackSpeed_;
}

std::int64_t TeskPlaybackController::transpositionInterval() const { return player_->transpositionInterval(); }

void TeskPlaybackController::setTranspositionInterval(std::int64_t semitones) {
    if (semitones == player_->transpositionInterval()) return;
    player_->setTranspositionInterval(semitones);
    announce(TeskPlaybackKey::transpositionInterval);
}

double TeskPlaybackController::pitchAdjustment() const { return player_->pitchAdjustment(); }

void TeskPlaybackController::setPitchAdjustment(double cents) {
    if (!std::isfinite(cents) || cents == player_->pitchAdjustment()) return;
    player_->setPitchAdjustment(cents);
    announce(TeskPlaybackKey::pitchAdjustment);
}

double TeskPlaybackController::combinedPitchAdjustment() const {
    // Cents are hundredths of a semitone: an interval of -2 with 25 cents gives -1.75.
    return double(transpositionInterval()) + pitchAdjustment() / 100.0;
}

void TeskPlaybackController::setCombinedPitchAdjustment(double semitones) {
    const TeskPitchSplit split = splitCombinedPitchAdjustment(semitones);
    // The two parts are set in turn, each announcing only if it changed. When both change,
    // combinedPitchAdjustment is sent twice, and at the first sending the cents are still the old
    // ones.
    setTranspositionInterval(split.semitones);
    setPitchAdjustment(split.cents);
}

// ---- metronome and count-in ----

TeskMetronomeSettings TeskPlaybackController::metronomeSettings() const {
    TeskMetronomeSettings settings;
    settings.isMetronomeEnabled = metronomeEnabled_;
    settings.metronomeInstrumentIdentifier = metronomeInstrumentIdentifier_;
    settings.metronomeAccentsDownbeat = metronomeAccentsDownbeat_;
    settings.metronomeMutesAfterCountIn = metronomeMutesAfterCountIn_;
    return settings;
}

namespace {

// Assigns and reports whether anything changed. The setters return on false, so setting the same
// value again sends no keys, reloads nothing and writes no preference.
template <typename T>
bool store(T& field, T value) {
    if (field == value) return false;
    field = value;
    return true;
}

}  // namespace

void TeskPlaybackController::setMetronomeEnabled(bool enabled) {
    if (!store(metronomeEnabled_, enabled)) return;
    announce(TeskPlaybackKey::metronomeEnabled);
    notifySettingsModified();
    // The player holds its own copy of the metronome settings, so it has to read them again for
    // the change to be heard during playback.
    reloadPlaybackState();
    (void)userDefaults_->setBool(enabled, kTeskMetronomeEnabledDefaultsKey);
}

void TeskPlaybackController::setMetronomeAccentsDownbeat(bool accents) {
    if (!store(metronomeAccentsDownbeat_, accents)) return;
    announce(TeskPlaybackKey::metronomeAccentsDownbeat);
    notifySettingsModified();
    reloadPlaybackState();
    (void)userDefaults_->setBool(accents, kTeskMetronomeAccentsDownbeatDefaultsKey);
}

void TeskPlaybackController::setMetronomeMutesAfterCountIn(bool mutes) {
    if (!store(metronomeMutesAfterCountIn_, mutes)) return;
    announce(TeskPlaybackKey::metronomeMutesAfterCountIn);
    notifySettingsModified();
    reloadPlaybackState();
    (void)userDefaults_->setBool(mutes, kTeskMetronomeMutesAfterCountInDefaultsKey);
}

void TeskPlaybackController::setMetronomeInstrumentIdentifier(std::int64_t identifier) {
    if (!store(metronomeInstrumentIdentifier_, identifier)) return;
    announce(TeskPlaybackKey::metronomeInstrumentIdentifier);
    notifySettingsModified();
    reloadPlaybackState();
    (void)userDefaults_->setInteger(identifier, kTeskMetronomeInstrumentIdentifierDefaultsKey);
}

void TeskPlaybackController::setCountInMode(std::int64_t mode) {
    // No reload is needed, unlike for the metronome settings: the count-in mode is consulted when
    // playback starts, so a change applies from the next start.
    if (!store(countInMode_, mode)) return;
    announce(TeskPlaybackKey::countInMode);
    notifySettingsModified();
    (void)userDefaults_->setInteger(mode, kTeskCountInModeDefaultsKey);
}

void TeskPlaybackController::setCountInDuration(std::int64_t code) {
    if (!store(countInDuration_, code)) return;
    announce(TeskPlaybackKey::countInDuration);
    notifySettingsModified();
    (void)userDefaults_->setInteger(code, kTeskCountInDurationDefaultsKey);
}

std::optional<std::int64_t> TeskPlaybackController::valueForCountInDuration(std::int64_t code) {
    // Codes 0, 1 and 2 are accepted; others give an empty result and do not reach
    // countInBarsForDuration.
    if (code < 0 || code > 2) return std::nullopt;
    return countInBarsForDuration(code);
}

// ---- interactive notes ----

void TeskPlaybackController::startInteractiveMidiOutput() {
    // An earlier unit is stopped before it is replaced, so a second call does not leave the old
    // one running.
    if (midiOutput_) midiOutput_->stop();
    midiOutput_ = makeMIDIOutput();
    midiOutput_->start();
    announce(TeskPlaybackKey::midiOutput);
    // A fresh unit knows nothing of the stored volume or mute flag, so both are applied once it
    // has started.
    updateNoteEntryPlaybackLevel();
}

void TeskPlaybackController::stopInteractiveMidiOutput() {
    if (!midiOutput_) return;
    midiOutput_->stop();
    midiOutput_.reset();
    announce(TeskPlaybackKey::midiOutput);
}

// ---- isolation ----

void TeskPlaybackController::loadMirethSettingsFromJSONData(std::string_view data) {
    player_->loadMirethSettingsFromJSONData(data);
}

std::optional<std::string> TeskPlaybackController::mirethSettingsJSONData() const {
    return player_->mirethSettingsJSONData();
}

std::shared_ptr<TeskSpectrumManager> TeskPlaybackController::spectrumManager() const { return player_->spectrumManager(); }

// ---- time signature, beats and key ----

ZOLTTimeSignature TeskPlaybackController::timeSignature() const {
    const auto entries = storage_->timeSignatureEntries();
    // A song without entries answers 0/0. Otherwise the first entry speaks for the whole song, and
    // later changes of signature are not consulted.
    if (entries.empty()) return ZOLTTimeSignature::timeSignatureWithNumerator(0, 0);
    return ZOLTTimeSignature::timeSignatureWithNumerator(entries.front()->numerator(), entries.front()->denominator());
}

void TeskPlaybackController::setTimeSignature(const ZOLTTimeSignature& timeSignature) {
    // Has an effect only under legacy beat filtering, the same condition
    // allowsTimeSignatureSelection reports. The whole list is replaced by one entry at frame 0,
    // which is then applied to the beats.
    if (!storage_->useLegacyBeatFiltering()) return;
    auto entry = storage_->newTimeSignatureEntry();
    entry->setLocation(0);
    entry->setNumerator(std::uint8_t(timeSignature.numerator().value_or(0)));
    entry->setDenominator(std::uint8_t(timeSignature.denominator().value_or(0)));
    storage_->replaceTimeSignatureEntriesInArray(storage_->timeSignatureEntries(), {entry});
    storage_->applyTimeSignatureToBeatEntries(*entry);
}

bool TeskPlaybackController::allowsTimeSignatureSelection() const { return storage_->useLegacyBeatFiltering(); }

const std::vector<ZOLTTimeSignature>& TeskPlaybackController::timeSignaturePresets() {
    // Built once on first use and then returned by reference: 2/4 to 8/4, then 2/8 to 10/8 and
    // 12/8, seventeen in all.
    static const std::vector<ZOLTTimeSignature> presets = [] {
        std::vector<ZOLTTimeSignature> list;
        for (int n = 2; n <= 8; ++n) list.push_back(ZOLTTimeSignature::timeSignatureWithNumerator(n, 4));
        for (int n : {2, 3, 4, 5, 6, 7, 8, 9, 10, 12}) list.push_back(ZOLTTimeSignature::timeSignatureWithNumerator(n, 8));
        return list;
    }();
    return presets;
}

TeskBarBeatIndexPath TeskPlaybackController::barBeatIndexOfFrame(std::int64_t frame) const {
    // The locator takes unsigned samples. A negative frame is raised to 0 first, as the cast would
    // otherwise turn -1 into the largest possible sample.
    return beatLocator_.barBeatIndexOfSample(std::uint64_t(std::max<std::int64_t>(frame, 0)));
}

TeskBarBeatIndexPath TeskPlaybackController::barBeatIndex() const { return barBeatIndexOfFrame(currentFrame()); }

void TeskPlaybackController::setBarBeatIndex(const TeskBarBeatIndexPath& index) {
    const std::uint64_t frame = beatLocator_.sampleOfBarBeatIndex(index);
    // Limited to the signed maximum before the cast, so that a very large sample does not turn
    // negative and send the playhead to the start. setCurrentFrame then cuts it to the last frame.
    setCurrentFrame(std::int64_t(std::min<std::uint64_t>(frame, std::uint64_t(std::numeric_limits<std::int64_t>::max()))));
}

std::optional<std::uint64_t> TeskPlaybackController::currentBeatIdentifier() const {
    return beatLocator_.beatIdentifierForSample(std::uint64_t(std::max<std::int64_t>(currentFrame(), 0)));
}

std::optional<std::uint64_t> TeskPlaybackController::currentBarIdentifier() const {
    return beatLocator_.barIdentifierForSample(std::uint64_t(std::max<std::int64_t>(currentFrame(), 0)));
}

std::optional<ZChord> TeskPlaybackController::songKeyTonicChord() const {
    const auto keys = storage_->keyEntries();
    // The first key entry stands for the song. With none the result is empty, and songKey,
    // transposedSongKey and transposedSongKeyTonicChord pass that emptiness on.
    if (keys.empty()) return std::nullopt;
    return keys.front()->tonicChord();
}

std::optional<ZKey> TeskPlaybackController::songKey() const {
    const auto chord = songKeyTonicChord();
    if (!chord) return std::nullopt;
    return ZKey(*chord);
}

std::optional<ZKey> TeskPlaybackController::transposedSongKey() const {
    const auto key = songKey();
    if (!key) return std::nullopt;
    // A transposition by whole octaves keeps the key as the song spells it (F# beside
    // chords spelled in sharps, not the table's Gb); others take the table's spelling.
    // Reduced to one octave so that any interval fits the signed 8-bit offset.
    const auto semitones = std::int8_t(transpositionInterval() % 12);
    // The remainder keeps the sign: 14 semitones become 2, -14 become -2, and 24 become 0, which
    // returns the song's key unchanged.
    if (semitones == 0) return key;
    return key->transposedKeyWithOffset(semitones);
}

std::optional<ZChord> TeskPlaybackController::transposedSongKeyTonicChord() const {
    const auto key = transposedSongKey();
    if (!key) return std::nullopt;
    return key->tonicChord();
}

// ---- transcription cursor ----

void TeskPlaybackController::setTranscriptionCursorEnabled(bool enabled) {
    if (!store(transcriptionCursorEnabled_, enabled)) return;
    announce(TeskPlaybackKey::transcriptionCursorEnabled);
    // Switching the cursor on or off places it at the current frame, so it begins where the
    // playhead is and not at the spot of its last use.
    setTranscriptionCursorFrame(currentFrame());
}

void TeskPlaybackController::setTranscriptionCursorFrame(std::int64_t frame) {
    // Stored as given, without a clamp to the song; seekToFrame clamps before it calls this.
    if (!store(transcriptionCursorFrame_, frame)) return;
    announce(TeskPlaybackKey::transcriptionCursorFrame);
}

}  // namespace TeskAudio
