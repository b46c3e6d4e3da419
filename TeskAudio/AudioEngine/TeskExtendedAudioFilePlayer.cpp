/*
 * Plays a song by joining a file reader, which supplies the audio, to an output unit, which pulls
 * from it and makes the sound. Transport, position and loop changes go to both, since each keeps
 * its own idea of where the song is; most sound settings are passed straight to the unit. The
 * position reported is the frame being heard: currentFrame() holds it at the starting frame until
 * the first music has passed through the latencies, then follows the unit and folds it into the
 * loop. It updates the hold as it goes, so reading the position also changes state.
 */
#include "TeskAudio/AudioEngine/TeskExtendedAudioFilePlayer.h"

#include <algorithm>
#include <cmath>

#include "Platform/Dispatch.h"

namespace TeskAudio {

Platform::Result<std::shared_ptr<TeskExtendedAudioFilePlayer>> TeskExtendedAudioFilePlayer::create(
    std::shared_ptr<ZOLTAudio::ZOLTExtendedAudioFile> audioFile, TeskOutputAudioUnit::Options options) {
    if (!audioFile) {
        return Platform::Error(TeskAudioErrorDomain, std::int64_t(TeskAudioErrorCode::playbackUnavailable),
                               "There is no song to play.");
    }
    // The description is taken from audioFile here, before the pointer is moved into the player
    // below.
    auto unit = TeskOutputAudioUnit::create(audioFile->streamDescription(), std::move(options));
    if (!unit) return unit.error();
    auto player =
        std::shared_ptr<TeskExtendedAudioFilePlayer>(new TeskExtendedAudioFilePlayer(std::move(audioFile), *unit));

    // The end is heard on the render thread, handed to the notification
    // worker, and told on the main queue; an end overtaken by a new position
    // (the user moved the playhead meanwhile) is dropped.
    std::weak_ptr<TeskExtendedAudioFilePlayer> weak = player;
    // The unit keeps this block and the player owns the unit, so a strong pointer in it would keep
    // both alive for good.
    player->outputAudioUnit_->setEndOfStreamNotificationBlock([weak] {
        Platform::mainQueue().async([weak] {
            // The strong pointer keeps the player alive through both calls, even if the delegate
            // lets go of it on being told. Whether the end is current is asked here, on the main
            // queue, so that a move of the playhead made while the block was waiting is seen.
            auto self = weak.lock();
            if (!self || !self->outputAudioUnit_->endOfStreamIsCurrent()) return;
            self->notifyDelegateOfEOF();
            self->outputAudioUnit_->stop();
        });
    });
    return player;
}

TeskExtendedAudioFilePlayer::TeskExtendedAudioFilePlayer(std::shared_ptr<ZOLTAudio::ZOLTExtendedAudioFile> audioFile,
                                                         std::shared_ptr<TeskOutputAudioUnit> unit)
    : audioFile_(std::move(audioFile)), outputAudioUnit_(std::move(unit)) {
    fileReader_ = std::make_shared<ZOLTAudio::ZOLTAudioFileReader>(kReaderBufferCount, kReaderBufferFrames,
                                                                   audioFile_->streamDescription());
    fileReader_->setAudioFile(audioFile_);
    // The unit pulls from the reader from here on, so the reader has its file before it is handed
    // over.
    outputAudioUnit_->setAudioBufferQueue(fileReader_);
}

TeskExtendedAudioFilePlayer::~TeskExtendedAudioFilePlayer() {
    // The unit goes first, so that it no longer pulls from the reader when the reader's worker is
    // torn down.
    outputAudioUnit_->stop();
    outputAudioUnit_->setEndOfStreamNotificationBlock(nullptr);
    fileReader_->teardownWorkerThread();
}

// ---- transport ----

void TeskExtendedAudioFilePlayer::holdAtStart(std::int64_t frame) {
    // Starts a hold: currentFrame() answers with this frame until enough samples have been
    // produced since the mark taken here. During a count-in the mark is -1, meaning that the wait
    // cannot begin yet; currentFrame() sets it when the count-in is over.
    crossedPlaybackStart_ = false;
    playbackStartFrame_ = frame;
    previousPrerollState_ = outputAudioUnit_->preroll();
    outputSamplesAtClampStart_ = previousPrerollState_ ? -1 : outputAudioUnit_->outputSamplesProduced();
}

void TeskExtendedAudioFilePlayer::startFilePlaying() {
    // The hold is set and the reader positioned and running before the unit starts to pull; the
    // hardware latency is read once the unit has started.
    holdAtStart(currentFrame_);
    fileReader_->setCurrentFrame(currentFrame_);
    fileReader_->start();
    outputAudioUnit_->setCurrentTrackedReadFrame(currentFrame_);
    outputAudioUnit_->start();
    outputLatencyFrames_ = outputAudioUnit_->hardwareLatency();
}

// The position is not read here. The next start resumes from the frame last stored by
// currentFrame() or setCurrentFrame().
void TeskExtendedAudioFilePlayer::stopFilePlaying() {
    outputAudioUnit_->stop();
    fileReader_->stop();
}

bool TeskExtendedAudioFilePlayer::isPlaying() const {
    return outputAudioUnit_->isRunning();
}
// Asks the reader, where isPlaying() asks the unit. The position code depends on this one: with
// the reader stopped, the stored frame is the position.
bool TeskExtendedAudioFilePlayer::isRunning() const {
    return fileReader_->running();
}

// ---- sound ----

void TeskExtendedAudioFilePlayer::setPlaybackSpeed(double speed) {
    // Direction and rate are split: -0.5 makes the reader run backwards and the unit play at 0.5.
    // Zero has neither a direction nor a usable rate and leaves both as they were.
    if (!std::isfinite(speed) || speed == 0) return;
    fileReader_->setReverse(speed < 0);
    outputAudioUnit_->setPlaybackRate(std::fabs(speed));
}

// The magnitude only; the direction is in isReversed().
double TeskExtendedAudioFilePlayer::playbackSpeed() const {
    return outputAudioUnit_->playbackRate();
}
bool TeskExtendedAudioFilePlayer::isReversed() const {
    return fileReader_->reverse();
}

void TeskExtendedAudioFilePlayer::setTranspositionInterval(std::int64_t semitones) {
    outputAudioUnit_->setTranspositionInterval(semitones);
}
std::int64_t TeskExtendedAudioFilePlayer::transpositionInterval() const {
    return outputAudioUnit_->transpositionInterval();
}
void TeskExtendedAudioFilePlayer::setPitchAdjustment(double cents) {
    outputAudioUnit_->setPitchAdjustment(cents);
}
double TeskExtendedAudioFilePlayer::pitchAdjustment() const {
    return outputAudioUnit_->pitchAdjustment();
}

void TeskExtendedAudioFilePlayer::setPlaybackVolume(double decibels) {
    // Minus infinity is let through and gives level 0, silence. 0 dB gives 1 and -20 dB gives 0.1.
    if (std::isnan(decibels)) return;
    setPlaybackLevel(float(std::pow(10.0, decibels / 20.0)));
}

void TeskExtendedAudioFilePlayer::setPlaybackLevel(float level) {
    outputAudioUnit_->setPlaybackLevel(level);
}
float TeskExtendedAudioFilePlayer::playbackLevel() const {
    return outputAudioUnit_->playbackLevel();
}
void TeskExtendedAudioFilePlayer::setNoteEntryPlaybackLevel(double level) {
    outputAudioUnit_->setNoteEntryPlaybackLevel(float(level));
}
double TeskExtendedAudioFilePlayer::noteEntryPlaybackLevel() const {
    return outputAudioUnit_->noteEntryPlaybackLevel();
}
void TeskExtendedAudioFilePlayer::setMetronomePlaybackLevel(double level) {
    outputAudioUnit_->setMetronomePlaybackLevel(float(level));
}
double TeskExtendedAudioFilePlayer::metronomePlaybackLevel() const {
    return outputAudioUnit_->metronomePlaybackLevel();
}

// ---- loops ----

void TeskExtendedAudioFilePlayer::enableLoopingInRange(ZOLTAudio::FrameRange range) {
    // A range given end first is the same stretch of the song.
    if (range.length < 0) range = {range.location + range.length, -range.length};
    // Worked out before the reader gets the new range, because currentFrame() folds the position
    // into whichever loop the reader has. The range's end is exclusive: for 700 to 1000, frame
    // 1000 is outside.
    const bool outside = [&] {
        if (!isPlaying()) return false;
        const std::int64_t frame = currentFrame();
        return frame < range.location || frame >= range.location + range.length;
    }();
    fileReader_->enableLoopingInRange(range);
    outputAudioUnit_->setLoopRange(range);
    if (outside) {
        // The position shown goes to the start of the range and waits there until the sound has
        // caught up, as after a jump.
        holdAtStart(range.location);
        outputAudioUnit_->setCurrentTrackedReadFrame(range.location);
    }
}

void TeskExtendedAudioFilePlayer::disableLooping() {
    fileReader_->disableLooping();
    outputAudioUnit_->setLooping(false);
}

bool TeskExtendedAudioFilePlayer::isLooping() const {
    return fileReader_->isLooping();
}
ZOLTAudio::FrameRange TeskExtendedAudioFilePlayer::loopRange() const {
    return fileReader_->loopRange();
}

void TeskExtendedAudioFilePlayer::readRegionPlaybackSettings(const TeskRegionPlaybackSettings& settings) {
    TeskOutputAudioUnit& unit = *outputAudioUnit_;
    // Both automations go off; the ducking volumes stay as they are and are set anew when the mode
    // is next enabled.
    if (!settings.callAndResponseRegionPlaybackEnabled) {
        unit.setLoopVolumeAutomationEnabled(false);
        unit.setNoteEntryVolumeAutomationEnabled(false);
        return;
    }
    const auto quiet = float(settings.quietRegionPlaybackLevel);
    // The levels are in place before either automation is enabled, so that neither begins with an
    // old one.
    unit.setLoopVolumeAutomationDuckingVolume(quiet);
    unit.setNoteEntryVolumeAutomationDuckingVolume(quiet);
    unit.setLoopVolumeAutomationEnabled(true);
    // The inverted flag first, so that enabling starts from the right level.
    switch (settings.callAndResponseNoteEntryPlaybackMode) {
        case 1:
            unit.setNoteEntryVolumeAutomationInverted(false);
            unit.setNoteEntryVolumeAutomationEnabled(true);
            break;
        case 2:
            unit.setNoteEntryVolumeAutomationInverted(true);
            unit.setNoteEntryVolumeAutomationEnabled(true);
            break;
        // With any other mode only the song's own automation runs, and the note entries are not
        // ducked.
        default:
            unit.setNoteEntryVolumeAutomationInverted(false);
            unit.setNoteEntryVolumeAutomationEnabled(false);
            break;
    }
}

void TeskExtendedAudioFilePlayer::readNoteEntryStorage(const TeskNoteEntryStorage& storage) {
    outputAudioUnit_->readNoteEntryStorage(storage);
}
void TeskExtendedAudioFilePlayer::readMetronomeSettings(const TeskMetronomeSettings& settings) {
    outputAudioUnit_->readMetronomeSettings(settings);
}

// ---- isolation ----

MirethInstance* TeskExtendedAudioFilePlayer::mirethInstance() const {
    return outputAudioUnit_->mirethInstance();
}

void TeskExtendedAudioFilePlayer::loadMirethSettingsFromJSONData(std::string_view data) {
    outputAudioUnit_->mirethSettingsController()->loadSettingsFromJSONData(data);
}

std::optional<std::string> TeskExtendedAudioFilePlayer::mirethSettingsJSONData() const {
    return outputAudioUnit_->mirethSettingsController()->JSONSettingsData();
}

// The unit itself is the spectrum manager, so whoever keeps this pointer keeps the unit alive,
// even after the player has gone.
std::shared_ptr<TeskSpectrumManager> TeskExtendedAudioFilePlayer::spectrumManager() const {
    return outputAudioUnit_;
}

// ---- position ----

void TeskExtendedAudioFilePlayer::setCurrentFrame(std::int64_t frame) {
    currentFrame_ = std::max<std::int64_t>(frame, 0);
    // The last frame is the furthest position: in a song of 1000 frames, 1000 becomes 999. The
    // inner maximum gives 0 for an empty song.
    if (currentFrame_ >= totalFrames()) currentFrame_ = std::max<std::int64_t>(totalFrames() - 1, 0);
    // While stopped, storing the frame is enough, as startFilePlaying() passes it to the reader
    // and the unit.
    if (!fileReader_->running()) return;
    fileReader_->setCurrentFrame(currentFrame_);
    holdAtStart(currentFrame_);
    outputAudioUnit_->setCurrentTrackedReadFrame(currentFrame_);
}

// Moves the frame by one loop length at most, so it must lie within one length of the range. For a
// loop at 1000 of length 500, 1520 becomes 1020, and 980 becomes 1480, the end of the pass before.
std::int64_t TeskExtendedAudioFilePlayer::currentFrameClippedToLoopRange(std::int64_t frame,
                                                                         ZOLTAudio::FrameRange loopRange) {
    if (frame >= loopRange.location + loopRange.length) return frame - loopRange.length;
    if (frame < loopRange.location) return frame + loopRange.length;
    return frame;
}

std::int64_t TeskExtendedAudioFilePlayer::currentFrame() {
    if (!fileReader_->running()) return std::max<std::int64_t>(currentFrame_, 0);
    TeskOutputAudioUnit& unit = *outputAudioUnit_;
    const bool preroll = unit.preroll();
    // The end of the count-in is noticed by comparing with the flag of the previous call, so the
    // wait is counted from the first call made after it.
    if (!preroll && previousPrerollState_) {
        // The count-in has just ended: hold again until its music is heard.
        outputSamplesAtClampStart_ = unit.outputSamplesProduced();
        crossedPlaybackStart_ = false;
    }
    previousPrerollState_ = preroll;
    currentFrame_ = unit.currentHeardFrame();

    if (!crossedPlaybackStart_) {
        // Samples produced are not yet heard: they still have the processing and the hardware
        // latency to pass. With a mark of 10000 and latencies of 4096 and 512, the hold ends at
        // 14608 samples.
        const bool caughtUp =
            outputSamplesAtClampStart_ >= 0 && unit.outputSamplesProduced() - outputSamplesAtClampStart_ >=
                                                   unit.processingLatency() + outputLatencyFrames_;
        if (!caughtUp) {
            // Replaces the unit's frame in the stored position too, so that stopping during the
            // hold resumes from the starting frame.
            currentFrame_ = playbackStartFrame_;
            return std::max<std::int64_t>(currentFrame_, 0);
        }
        crossedPlaybackStart_ = true;
    }
    const ZOLTAudio::FrameRange loop = fileReader_->loopRange();
    // Comes after the hold, so the starting frame is returned as it was given even when it lies
    // outside the loop.
    if (fileReader_->isLooping() && loop.length > 0)
        currentFrame_ = currentFrameClippedToLoopRange(currentFrame_, loop);
    return std::max<std::int64_t>(currentFrame_, 0);
}

void TeskExtendedAudioFilePlayer::setCurrentTime(double milliseconds) {
    // Converting a value that is not finite to an integer is undefined. At 44100 Hz, 1500 ms
    // becomes frame 66150; fractions of a frame are dropped.
    if (!std::isfinite(milliseconds)) return;
    setCurrentFrame(std::int64_t(std::floor(milliseconds / 1000.0 * audioFile_->streamDescription().sampleRate())));
}

// Goes through currentFrame(), so asking for the time also moves the hold along.
double TeskExtendedAudioFilePlayer::currentTime() {
    return double(currentFrame()) * millisecondsPerFrame();
}

std::int64_t TeskExtendedAudioFilePlayer::totalFrames() const {
    return audioFile_->frameCount();
}
std::uint32_t TeskExtendedAudioFilePlayer::channelCount() const {
    return audioFile_->streamDescription().channelsPerFrame();
}
std::int64_t TeskExtendedAudioFilePlayer::sampleRate() const {
    return std::int64_t(audioFile_->streamDescription().sampleRate());
}
double TeskExtendedAudioFilePlayer::millisecondsPerFrame() const {
    return 1000.0 / double(sampleRate());
}
std::int64_t TeskExtendedAudioFilePlayer::processingLatency() const {
    return outputAudioUnit_->processingLatency();
}

// ---- count-in ----

bool TeskExtendedAudioFilePlayer::preroll() const {
    return outputAudioUnit_->preroll();
}
// The flag lives in the unit, where holdAtStart() and currentFrame() read it. Set before
// startFilePlaying(), it keeps the position at the starting frame for the whole count-in.
void TeskExtendedAudioFilePlayer::setPreroll(bool preroll) {
    outputAudioUnit_->setPreroll(preroll);
}
std::int64_t TeskExtendedAudioFilePlayer::prerollSampleStart() const {
    return outputAudioUnit_->prerollSampleStart();
}
void TeskExtendedAudioFilePlayer::setPrerollSampleStart(std::int64_t frame) {
    outputAudioUnit_->setPrerollSampleStart(frame);
}
std::int64_t TeskExtendedAudioFilePlayer::prerollLoopStart() const {
    return outputAudioUnit_->prerollLoopStart();
}
void TeskExtendedAudioFilePlayer::setPrerollLoopStart(std::int64_t frame) {
    outputAudioUnit_->setPrerollLoopStart(frame);
}

void TeskExtendedAudioFilePlayer::notifyDelegateOfEOF() {
    // The delegate is held weakly and may have gone, in which case nobody is told.
    if (auto delegate = delegate_.lock()) delegate->audioFilePlayerDidReachEndOfFile(*this);
}

}  // namespace TeskAudio
