/*
 * Builds and controls the unit that turns queued song audio into stretched and pitch-shifted
 * output on two channels, together with clicks and notes. create() assembles the stretcher, the
 * isolation effect and the samplers in an Impl, whose render() is called by the device through
 * DeviceSource or directly by renderOffline(). Most setters leave their values in atomics for the
 * render side. A new position travels as a frame plus a serial number, so that the getters can
 * tell whether the render side has taken it. The queue and the end-of-stream block may be replaced
 * only while the unit is not running.
 */
#include "TeskAudio/AudioEngine/TeskOutputAudioUnit.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Platform/Assert.h"
#include "Platform/Log.h"
#include "Platform/UserDefaults.h"
#include "TeskAudio/AudioEngine/internal/OutputAudioUnitImpl.h"

namespace TeskAudio {

namespace {

const Platform::Logger& log() {
    static const Platform::Logger logger("com.quorvane.TeskAudio", "OutputAudioUnit");
    return logger;
}

Platform::Error unavailable(const std::string& message) {
    return Platform::Error(TeskAudioErrorDomain, std::int64_t(TeskAudioErrorCode::playbackUnavailable), message);
}

// The stretcher is given 1 ÷ rate as its time factor, so these limits keep that factor between 8
// (slowest) and 1/8 (fastest).
constexpr double kMinimumRate = 1.0 / 8.0;
constexpr double kMaximumRate = 8.0;

// The device pulls the unit through this; the unit outlives its connection.
class DeviceSource final : public ZOLTAudio::AudioOutputSource {
public:
    // The pointer is borrowed. Impl itself holds this source, and its destructor stops and drops
    // the connection before the members go.
    explicit DeviceSource(TeskOutputAudioUnit::Impl* impl) : impl_(impl) {}
    void renderOutput(float* left, float* right, std::uint32_t frames) override { impl_->render(left, right, frames); }

private:
    TeskOutputAudioUnit::Impl* impl_;
};

// The test for NaN comes first because std::max(NaN, 0) returns its first argument and would let
// the NaN through. A level of -0.5 becomes 0, and there is no upper limit.
float checkedLevel(float level, float current) {
    if (std::isnan(level)) return current;
    return std::max(level, 0.0f);
}

}  // namespace

// `output` must not be null, since its drop-out count is read here as the baseline for
// dropOutCount(). That read goes through this->output because the parameter of the same name has
// already been moved from.
TeskOutputAudioUnit::Impl::Impl(const ZOLTAudio::ZOLTAudioStreamBasicDescription& description,
                                std::shared_ptr<ZOLTAudio::AudioOutput> output)
    : streamDescription(description),
      sampleRate(description.sampleRate()),
      songChannels(description.channelsPerFrame()),
      musicChannels(std::min<std::uint32_t>(description.channelsPerFrame(), 2)),
      output(std::move(output)),
      dropOutsBefore(this->output->dropOutCount()),
      tracker(std::make_unique<AudioRangeTracker>(AudioRangeTracker::minimumCapacity)) {
    // These buffers hold one slice of kMaximumFramesPerSlice frames, the same limit by which
    // renderOffline() cuts its requests.
    for (auto* buffers : {&r.music, &r.clicks, &r.notes}) {
        for (auto& channel : *buffers) channel.assign(kMaximumFramesPerSlice, 0.0f);
    }
    // Channels beyond the first two get scratch space of their own: a song of 6 channels has 2
    // music channels and 4 extra ones. The pull list still needs an entry for each of the 6.
    for (std::uint32_t c = musicChannels; c < songChannels; ++c) r.extraChannels.emplace_back(8192, 0.0f);
    r.pullList.buffers.assign(songChannels, ZOLTAudio::AudioBuffer{});
    // Both automations get 25 ms as their dezipper length, cut to whole samples: 1102 at 44100 Hz.
    const auto dezipper = std::uint32_t(sampleRate * 0.025);
    musicAutomation.setDezipperSamples(dezipper);
    noteEntryAutomation.setDezipperSamples(dezipper);
    worker = ZOLTAudio::ZAudioNotificationQueueWorkerCreate();
}

// The order matters. The device goes first because it calls render() on this object, then the
// worker, and last the notification, which the worker must no longer be able to use when it is
// destroyed.
TeskOutputAudioUnit::Impl::~Impl() {
    if (connection) connection->stop();
    connection.reset();
    if (worker) {
        ZOLTAudio::ZAudioNotificationQueueWorkerTeardown(worker);
        ZOLTAudio::ZAudioNotificationQueueWorkerDestroy(worker);
    }
    if (auto* notification = endOfStreamNotification.exchange(nullptr))
        ZOLTAudio::ZQueueableAudioNotificationDestroy(notification);
}

Platform::Result<std::shared_ptr<TeskOutputAudioUnit>> TeskOutputAudioUnit::create(
    const ZOLTAudio::ZOLTAudioStreamBasicDescription& streamDescription, Options options) {
    const double rate = streamDescription.sampleRate();
    const std::uint32_t channels = streamDescription.channelsPerFrame();
    // The range test is written as a negation so that a rate of NaN is refused too: both
    // comparisons are false for it.
    if (channels == 0 || !(rate >= 8000 && rate <= 192000)) {
        return unavailable(fmt::format("A song of {} channels at {} Hz cannot be played.", channels, rate));
    }
    auto impl =
        std::make_unique<Impl>(streamDescription, options.output ? options.output : ZOLTAudio::AudioOutput::shared());

    const StretcherSetting setting = options.stretcher
                                         ? *options.stretcher
                                         : StretcherSetting::stored(*Platform::UserDefaults::standardUserDefaults());
    // The stretcher keeps a raw pointer to Impl for its callback. Moving the unique_ptr into the
    // unit later does not move the Impl itself, so the pointer stays good.
    impl->stretcher = TimeStretcher::create(setting.lambda, setting.quality, impl->musicChannels, float(rate),
                                            &Impl::diracCallback, impl.get());
    if (!impl->stretcher) return unavailable(fmt::format("The time-stretcher cannot take a song at {} Hz.", rate));

    MirethInstance* isolator =
        MirethCreate(std::int32_t(rate), std::int32_t(impl->musicChannels), kIsolationMaximumFrames);
    if (!isolator) return unavailable(fmt::format("The isolation effect cannot take a song at {} Hz.", rate));
    // From here the shared pointer owns the instance and calls MirethDestroy when the last owner
    // lets go; the settings controller is given a share below.
    impl->isolator = std::shared_ptr<MirethInstance>(isolator, &MirethDestroy);
    // The effect starts bypassed. processingLatency() counts its latency regardless of the bypass.
    MirethSetBypass(isolator, 1);
    impl->isolationLatency = MirethGetLatency(isolator);
    impl->settingsController = std::make_shared<MirethSettingsController>(
        impl->isolator, options.scheduler ? *options.scheduler : Platform::Scheduler::main());

    impl->metronome = options.metronomeSampler ? std::move(options.metronomeSampler) : makeMetronomeClickPlayer(rate);
    // A sampler from the options wins over the built-in preset. If the preset or its synthesizer
    // cannot be had, the failure is only logged and the unit is still created, with `noteEntries`
    // left unset.
    if (options.noteEntrySampler) {
        impl->noteEntries = std::move(options.noteEntrySampler);
    } else if (auto preset = SamplerPreset::named("Guitar"); !preset) {
        log().error("Notes will not sound: {}", preset.error().localizedDescription);
    } else if (auto sampler = makeFluidSynthSampler(*preset, rate); !sampler) {
        log().error("Notes will not sound: {}", sampler.error().localizedDescription);
    } else {
        impl->noteEntries = std::move(*sampler);
    }
    impl->stretcherLatency.store(impl->stretcher->latency());
    return std::shared_ptr<TeskOutputAudioUnit>(new TeskOutputAudioUnit(std::move(impl)));
}

// The source is made here rather than in Impl's constructor and takes the address of the Impl that
// this unit now owns.
TeskOutputAudioUnit::TeskOutputAudioUnit(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {
    impl_->source = std::make_shared<DeviceSource>(impl_.get());
}

// Defined here, where Impl is a complete type, as unique_ptr needs that to delete it.
TeskOutputAudioUnit::~TeskOutputAudioUnit() = default;

// ---- transport ----

void TeskOutputAudioUnit::start() {
    // Starting a running unit refreshes the device latency and leaves the position and the sound
    // alone.
    if (impl_->connection && impl_->connection->isRunning()) {
        impl_->hardwareLatency.store(std::int32_t(impl_->connection->latencyFrames()), std::memory_order_relaxed);
        return;
    }
    // The flag is set before the serial is raised by the call below, so a render that acquires the
    // new serial also sees the reset.
    impl_->fullResetRequested.store(true, std::memory_order_release);
    // A reset at the position in force, so that the start begins from silence.
    setCurrentTrackedReadFrame(impl_->requestedFrame.load(std::memory_order_relaxed));
    if (!impl_->connection) impl_->connection = impl_->output->connect(impl_->source, impl_->sampleRate);
    // A failed connection is not reported to the caller directly; isRunning() stays false. The
    // position asked for above remains in force for the next attempt.
    if (!impl_->connection) {
        log().error("Failed to start AUGraph.");
        impl_->hardwareLatency.store(0, std::memory_order_relaxed);
        return;
    }
    impl_->hardwareLatency.store(std::int32_t(impl_->connection->latencyFrames()), std::memory_order_relaxed);
    // The worker is started ahead of the device, so it is ready when the first render runs.
    if (!impl_->workerRunning) {
        ZOLTAudio::ZAudioNotificationQueueWorkerStart(impl_->worker);
        impl_->workerRunning = true;
    }
    impl_->connection->start();
}

void TeskOutputAudioUnit::stop() {
    // The device stops before the worker that serves it. Dropping the connection makes the next
    // start() connect afresh.
    if (impl_->connection) {
        impl_->connection->stop();
        impl_->connection.reset();
    }
    if (impl_->workerRunning) {
        ZOLTAudio::ZAudioNotificationQueueWorkerStop(impl_->worker);
        impl_->workerRunning = false;
    }
}

bool TeskOutputAudioUnit::isRunning() const {
    return impl_->connection && impl_->connection->isRunning();
}

void TeskOutputAudioUnit::setAudioBufferQueue(std::shared_ptr<ZOLTAudio::ZOLTAudioBufferQueue> queue) {
    // Rendering uses the queue and the tracker together, and both are replaced here without a
    // lock.
    PLATFORM_ASSERT(!isRunning());
    const std::uint32_t capacity = queue ? queue->bufferCount() : AudioRangeTracker::minimumCapacity;
    impl_->queue = std::move(queue);
    impl_->tracker = std::make_unique<AudioRangeTracker>(capacity);
    // The new tracker knows nothing of the position, so the last requested frame is asked for
    // again under a new serial.
    setCurrentTrackedReadFrame(impl_->requestedFrame.load(std::memory_order_relaxed));
}

const std::shared_ptr<ZOLTAudio::ZOLTAudioBufferQueue>& TeskOutputAudioUnit::audioBufferQueue() const {
    return impl_->queue;
}

void TeskOutputAudioUnit::setEndOfStreamNotificationBlock(std::function<void()> block) {
    PLATFORM_ASSERT(!isRunning());
    // The worker can still be going when the device has halted without a call to stop(). It has to
    // be stopped before the old notification is destroyed below; the next start() brings it back.
    if (impl_->workerRunning) {
        ZOLTAudio::ZAudioNotificationQueueWorkerStop(impl_->worker);
        impl_->workerRunning = false;
    }
    auto* previous = impl_->endOfStreamNotification.exchange(
        block ? ZOLTAudio::ZQueueableAudioNotificationCreate(std::move(block)) : nullptr);
    if (previous) ZOLTAudio::ZQueueableAudioNotificationDestroy(previous);
}

bool TeskOutputAudioUnit::endOfStreamIsCurrent() const {
    // Tells an end that still counts from one overtaken by a seek: an end recorded under serial 7
    // is no longer current once a new position has raised the request to 8.
    return impl_->endSerial.load(std::memory_order_acquire) == impl_->requestSerial.load(std::memory_order_acquire);
}

// ---- count-in ----

void TeskOutputAudioUnit::setPreroll(bool preroll) {
    // The low bit is the flag and the bits above it count the calls. From 5 (count 2, on),
    // switching on again gives 7 and switching off gives 6, so even a repeated value changes the
    // word. The load and the store are separate steps, so calls must come from one thread.
    const std::uint64_t generation = (impl_->prerollState.load(std::memory_order_relaxed) >> 1) + 1;
    impl_->prerollState.store((generation << 1) | (preroll ? 1u : 0u), std::memory_order_release);
}

bool TeskOutputAudioUnit::preroll() const {
    return impl_->prerollState.load(std::memory_order_acquire) & 1u;
}

void TeskOutputAudioUnit::setPrerollSampleStart(std::int64_t frame) {
    // This store is relaxed, so set the count-in frames before calling setPreroll(): its release
    // store makes them visible to a reader that acquires the state.
    impl_->prerollSampleStart.store(frame, std::memory_order_relaxed);
}
std::int64_t TeskOutputAudioUnit::prerollSampleStart() const {
    return impl_->prerollSampleStart.load(std::memory_order_relaxed);
}
void TeskOutputAudioUnit::setPrerollLoopStart(std::int64_t frame) {
    impl_->prerollLoopStart.store(frame, std::memory_order_relaxed);
}
std::int64_t TeskOutputAudioUnit::prerollLoopStart() const {
    return impl_->prerollLoopStart.load(std::memory_order_relaxed);
}

// ---- position ----

void TeskOutputAudioUnit::setCurrentTrackedReadFrame(std::int64_t frame) {
    // Playing from a new place starts with the music held back as the
    // speed needs (a wait only right after a speed new to the process).
    impl_->stretcher->waitForCalibrations();
    // The frame is stored before the serial is raised, so whoever acquires the new serial reads a
    // frame at least as new. Because the serial counts requests, seeking twice to the same frame
    // makes two requests.
    impl_->requestedFrame.store(frame, std::memory_order_relaxed);
    impl_->requestSerial.fetch_add(1, std::memory_order_acq_rel);
}

namespace {

// True from the moment a position is requested until the render side has taken that serial.
bool requestPending(const TeskOutputAudioUnit::Impl& impl) {
    return impl.requestSerial.load(std::memory_order_acquire) != impl.takenSerial.load(std::memory_order_acquire);
}

}  // namespace

std::int64_t TeskOutputAudioUnit::currentTrackedReadFrame() const {
    // The count-in takes precedence, then a request not yet taken, then the frame the renderer
    // reached. Without the second case a caller would read the old place right after a seek.
    if (preroll()) return prerollLoopStart();
    if (requestPending(*impl_)) return impl_->requestedFrame.load(std::memory_order_relaxed);
    return impl_->trackedFrame.load(std::memory_order_relaxed);
}

std::int64_t TeskOutputAudioUnit::currentHeardFrame() const {
    // Unlike currentTrackedReadFrame(), this has no case for the count-in.
    if (requestPending(*impl_)) return impl_->requestedFrame.load(std::memory_order_relaxed);
    return impl_->heardFrame.load(std::memory_order_relaxed);
}

std::int64_t TeskOutputAudioUnit::processingLatency() const {
    // Covers the processing alone; the device's share is in hardwareLatency().
    return impl_->isolationLatency + impl_->stretcherLatency.load(std::memory_order_relaxed);
}

std::int32_t TeskOutputAudioUnit::hardwareLatency() const {
    return impl_->hardwareLatency.load(std::memory_order_relaxed);
}

std::int64_t TeskOutputAudioUnit::outputSamplesProduced() const {
    return impl_->outputSamplesProduced.load(std::memory_order_relaxed);
}

std::uint64_t TeskOutputAudioUnit::dropOutCount() const {
    // The output may be shared and may have counted drop-outs before this unit existed, so the
    // count at construction is taken off.
    return impl_->output->dropOutCount() - impl_->dropOutsBefore;
}

const std::shared_ptr<ZOLTAudio::AudioOutput>& TeskOutputAudioUnit::output() const {
    return impl_->output;
}

// ---- sound ----

void TeskOutputAudioUnit::setPlaybackRate(double rate) {
    // NaN, infinity, 0 and negative rates leave the rate as it was. Others are clamped, so 0.05
    // becomes 0.125, and a rate of 0.5 asks the stretcher for a time factor of 2.
    if (!std::isfinite(rate) || rate <= 0) return;
    rate = std::clamp(rate, kMinimumRate, kMaximumRate);
    // The stretched music is held back by the stretcher's lead at this
    // speed once it is measured, off this thread.
    impl_->stretcher->calibrateLater(1.0 / rate, impl_->pitchFactor.load(std::memory_order_relaxed));
    impl_->rate.store(rate, std::memory_order_relaxed);
}

double TeskOutputAudioUnit::playbackRate() const {
    return impl_->rate.load(std::memory_order_relaxed);
}

namespace {

void refreshPlaybackPitchFactor(TeskOutputAudioUnit::Impl& impl) {
    // 2 semitones and 50 cents make 250 cents, a factor of about 1.155; 12 semitones alone make
    // exactly 2. The notes get the whole semitones without the cents.
    const double cents = double(impl.transposition) * 100.0 + impl.pitchAdjustment;
    const double factor = std::exp2(cents / 1200.0);
    impl.stretcher->calibrateLater(1.0 / impl.rate.load(std::memory_order_relaxed), factor);
    impl.pitchFactor.store(factor, std::memory_order_relaxed);
    impl.noteTransposition.store(impl.transposition, std::memory_order_relaxed);
}

}  // namespace

void TeskOutputAudioUnit::setTranspositionInterval(std::int64_t semitones) {
    // Beyond the stretcher's two octaves either way nothing more can be heard.
    semitones = std::clamp<std::int64_t>(semitones, -24, 24);
    // The comparison follows the clamping, so asking for 30 when 24 is already set does nothing.
    if (semitones == impl_->transposition) return;
    impl_->transposition = semitones;
    refreshPlaybackPitchFactor(*impl_);
}

std::int64_t TeskOutputAudioUnit::transpositionInterval() const {
    return impl_->transposition;
}

void TeskOutputAudioUnit::setPitchAdjustment(double cents) {
    if (!std::isfinite(cents) || cents == impl_->pitchAdjustment) return;
    // With no transposition these limits correspond to pitch factors from 1/4 to 4.
    impl_->pitchAdjustment = std::clamp(cents, -2400.0, 2400.0);
    refreshPlaybackPitchFactor(*impl_);
}

double TeskOutputAudioUnit::pitchAdjustment() const {
    return impl_->pitchAdjustment;
}
double TeskOutputAudioUnit::pitchFactor() const {
    return impl_->pitchFactor.load(std::memory_order_relaxed);
}

void TeskOutputAudioUnit::setPlaybackLevel(float level) {
    // The three levels share one array, indexed by mixer channel. The old level is loaded for the
    // NaN case and then stored over, which is not a single atomic step, so set levels from one
    // thread.
    auto& slot = impl_->levels[kMusicPlaybackMixerChannel];
    slot.store(checkedLevel(level, slot.load()), std::memory_order_relaxed);
}
float TeskOutputAudioUnit::playbackLevel() const {
    return impl_->levels[kMusicPlaybackMixerChannel].load(std::memory_order_relaxed);
}

void TeskOutputAudioUnit::setNoteEntryPlaybackLevel(float level) {
    auto& slot = impl_->levels[kNoteEntryPlaybackMixerChannel];
    slot.store(checkedLevel(level, slot.load()), std::memory_order_relaxed);
}
float TeskOutputAudioUnit::noteEntryPlaybackLevel() const {
    return impl_->levels[kNoteEntryPlaybackMixerChannel].load(std::memory_order_relaxed);
}

void TeskOutputAudioUnit::setMetronomePlaybackLevel(float level) {
    auto& slot = impl_->levels[kMetronomeMixerChannel];
    slot.store(checkedLevel(level, slot.load()), std::memory_order_relaxed);
}
float TeskOutputAudioUnit::metronomePlaybackLevel() const {
    return impl_->levels[kMetronomeMixerChannel].load(std::memory_order_relaxed);
}

void TeskOutputAudioUnit::setLoopRange(ZOLTAudio::FrameRange range) {
    // Only the two volume automations learn the range here; the queue is not told of it.
    impl_->musicAutomation.setLoopRange(range.location, range.length);
    impl_->noteEntryAutomation.setLoopRange(range.location, range.length);
}

void TeskOutputAudioUnit::setLooping(bool looping) {
    // Switching looping on does nothing here, since each automation is enabled by its own setter.
    // Switching it off ends both, so no ducking outlasts the loop.
    if (looping) return;
    setLoopVolumeAutomationEnabled(false);
    setNoteEntryVolumeAutomationEnabled(false);
}

void TeskOutputAudioUnit::setLoopVolumeAutomationEnabled(bool enabled) {
    impl_->musicAutomation.setEnabled(enabled);
}
void TeskOutputAudioUnit::setLoopVolumeAutomationDuckingVolume(float volume) {
    impl_->musicAutomation.setDuckingVolume(volume);
}
void TeskOutputAudioUnit::setNoteEntryVolumeAutomationEnabled(bool enabled) {
    impl_->noteEntryAutomation.setEnabled(enabled);
}
void TeskOutputAudioUnit::setNoteEntryVolumeAutomationInverted(bool inverted) {
    impl_->noteEntryAutomation.setInverted(inverted);
}
void TeskOutputAudioUnit::setNoteEntryVolumeAutomationDuckingVolume(float volume) {
    impl_->noteEntryAutomation.setDuckingVolume(volume);
}

void TeskOutputAudioUnit::readNoteEntryStorage(const TeskNoteEntryStorage& storage) {
    impl_->storage.updatePlaybackStorage(storage);
}

void TeskOutputAudioUnit::readMetronomeSettings(const TeskMetronomeSettings& settings) {
    impl_->metronomeEnabled.store(settings.isMetronomeEnabled, std::memory_order_relaxed);
    // The identifier is clamped before it is narrowed to int: 4294967296 would otherwise wrap to
    // 0, the first click, instead of taking the last one. Sound and accents wait for the next
    // click-list rebuild, so call this before readNoteEntryStorage() when both change.
    impl_->storage.setMetronomeSound(MetronomeSound::forInstrumentIdentifier(int(std::clamp<std::int64_t>(
        settings.metronomeInstrumentIdentifier, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()))));
    impl_->storage.setAccentsDownbeats(settings.metronomeAccentsDownbeat);
    impl_->countInMute.store(settings.metronomeMutesAfterCountIn, std::memory_order_relaxed);
}

bool TeskOutputAudioUnit::isMetronomeEnabled() const {
    return impl_->metronomeEnabled.load(std::memory_order_relaxed);
}
TeskNoteEntryPlaybackStorage& TeskOutputAudioUnit::noteEntryPlaybackStorage() {
    return impl_->storage;
}

// ---- isolation ----

std::shared_ptr<MirethSettingsController> TeskOutputAudioUnit::mirethSettingsController() const {
    return impl_->settingsController;
}
MirethInstance* TeskOutputAudioUnit::mirethInstance() const {
    // The pointer is borrowed from `isolator` and must not be destroyed by the caller.
    return impl_->isolator.get();
}
MirethPannedPowerSpread& TeskOutputAudioUnit::pannedPowerSpread() {
    return impl_->powerSpread;
}

// ---- offline ----

void TeskOutputAudioUnit::renderOffline(float* left, float* right, std::uint32_t frames) {
    // The device and this loop must not both drive render(), which works on the same buffers.
    PLATFORM_ASSERT(!isRunning());
    for (std::uint32_t done = 0; done < frames;) {
        // A request of two and a half slices makes three calls, the last of half a slice, and 0
        // frames makes none. As `n` is at most what remains, `done` ends exactly at `frames`.
        const std::uint32_t n = std::min(frames - done, kMaximumFramesPerSlice);
        impl_->render(left + done, right + done, n);
        done += n;
    }
}

const ZOLTAudio::ZOLTAudioStreamBasicDescription& TeskOutputAudioUnit::streamDescription() const {
    return impl_->streamDescription;
}
double TeskOutputAudioUnit::sampleRate() const {
    return impl_->sampleRate;
}

}  // namespace TeskAudio
