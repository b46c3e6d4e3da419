/*
 * Runs the analysis of one recording as a graph of dependent operations, two at a time, and is the
 * delegate that supplies their inputs and takes their results. beginProcessing makes the
 * operations, checks the cache files against the recording, wires the dependencies and queues
 * everything; control then returns through the delegate callbacks. Results pass between steps
 * through the note storage and through fields guarded by _mutex. Tuning, tempo and bars go out as
 * notifications on the main queue, while key and chords are put into the storage there directly.
 * Some of these hops wait, because a dependent step reads the storage as soon as its predecessor
 * ends.
 */
#include "TeskFoundation/Analysis/TeskMusicInformationRetrievalController.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <thread>
#include <tuple>
#include <utility>

#include "Platform/Bundle.h"
#include "Platform/Dispatch.h"
#include "Platform/FileSystem.h"
#include "Platform/Memory.h"
#include "Platform/UUID.h"
#include "Platform/NotificationCenter.h"
#include "TeskFoundation/Analysis/TeskChordResults.h"
#include "TeskFoundation/TeskRecordingFingerprint.h"
#include "TeskFoundation/TeskUserDefaults.h"
#include "TeskFoundation/internal/WideHash.h"
#include "ZOLTAudio/AudioFile.h"
#include "ZOLTMusic/ZChordIntervals.h"
#include "ZOLTMusic/ZNote.h"
#include "ZOLTMusicInformationRetrieval/CacheFiles.h"
#include "ZOLTMusicInformationRetrieval/LegacyChordDetectionOperation.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/KeyFromChords.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/MeterChoice.h"

namespace fs = std::filesystem;
using namespace ZOLTMIR;

namespace {

// The analysis' own entries are no edit of the user's: the document's undo
// manager (the storage's) records nothing while they go in.
class UndoRegistrationSuspended {
public:
    // Acts until the end of the enclosing block, so it has to be declared before the storage is
    // changed. The shared reference makes sure the destructor reaches the manager that was turned
    // off; a null manager makes both ends do nothing.
    explicit UndoRegistrationSuspended(std::shared_ptr<Platform::UndoManager> manager) : manager_(std::move(manager)) {
        if (manager_) manager_->disableUndoRegistration();
    }
    ~UndoRegistrationSuspended() {
        if (manager_) manager_->enableUndoRegistration();
    }
    // A copy would enable registration once more than it was disabled.
    UndoRegistrationSuspended(const UndoRegistrationSuspended&) = delete;
    UndoRegistrationSuspended& operator=(const UndoRegistrationSuspended&) = delete;

private:
    std::shared_ptr<Platform::UndoManager> manager_;
};

// The size up to which a chord-score cache is read: five candidates of 10.8 frames a
// second make about 2 MB an hour.
constexpr std::size_t maximumChordScoreCacheSize = std::size_t(64) << 20;

const Platform::Logger& defaultLog() {
    static const Platform::Logger logger("com.quorvane.TeskFoundation", "default");
    return logger;
}

// Gives a file name made of a fixed prefix and a hash, so characters with a meaning in paths never
// reach the file system.
std::string hashedName(std::string_view text) {
    TeskFoundation::detail::WideHash hash;
    hash.add(std::span(reinterpret_cast<const unsigned char*>(text.data()), text.size()));
    hash.addWord(text.size());
    return "song-" + hash.hex();
}

}  // namespace

// Indices 0 to 11 are major keys by pitch class, 12 to 23 the minor ones. The tables choose the
// spelling, which can differ between the modes: index 8 is pitch class 8 in major and spelled with
// a flat, index 20 is the same class in minor and is not. An index outside the range gives no
// chord.
std::optional<ZChord> tonicChordForKeyIndex(std::int64_t keyIndex) {
    if (keyIndex < 0 || keyIndex > 23) return std::nullopt;
    static constexpr std::array<bool, 12> majorFlat = {false, true,  false, true,  false, false,
                                                       false, false, true,  false, true,  false};
    static constexpr std::array<bool, 12> minorFlat = {false, false, false, false, false, false,
                                                       false, false, false, false, true,  false};
    const bool minor = keyIndex >= 12;
    const auto pitchClass = static_cast<std::size_t>(keyIndex % 12);
    const auto root = ZNote::noteWithValue(static_cast<std::uint8_t>(pitchClass),
                                           minor ? minorFlat[pitchClass] : majorFlat[pitchClass]);
    const ZChordIntervals* intervals = ZChordIntervalsWithID(minor ? 2 : 1);
    if (!root || !intervals) return std::nullopt;
    return ZChord(*root, *intervals);
}

// ---- construction ----

std::shared_ptr<TeskMusicInformationRetrievalController> TeskMusicInformationRetrievalController::make(
    fs::path audioFileURL, std::string uuidString, std::shared_ptr<TeskNoteEntryStorage> noteEntryStorage,
    Options options) {
    // The controller has to be owned by a shared_ptr, because beginProcessing calls
    // shared_from_this, which throws on an object that has no such owner.
    return std::make_shared<TeskMusicInformationRetrievalController>(std::move(audioFileURL), std::move(uuidString),
                                                                     std::move(noteEntryStorage), std::move(options));
}

std::shared_ptr<TeskMusicInformationRetrievalController> TeskMusicInformationRetrievalController::make(
    fs::path audioFileURL, std::string uuidString, std::shared_ptr<TeskNoteEntryStorage> noteEntryStorage) {
    return make(std::move(audioFileURL), std::move(uuidString), std::move(noteEntryStorage), Options());
}

TeskMusicInformationRetrievalController::TeskMusicInformationRetrievalController(
    fs::path audioFileURL, std::string uuidString, std::shared_ptr<TeskNoteEntryStorage> noteEntryStorage,
    Options options)
    : _audioFileURL(std::move(audioFileURL)),
      _uuidString(std::move(uuidString)),
      _noteEntryStorage(std::move(noteEntryStorage)),
      _options(std::move(options)),
      _progress(Platform::Progress::make(0)) {
    // Filled in before the next line reads it, and so that beginProcessing can dereference it
    // without asking.
    if (!_options.userDefaults) _options.userDefaults = Platform::UserDefaults::standardUserDefaults();
    _forceAllCalculations = boolForKey(*_options.userDefaults, TeskUserDefaultsKeyForceMIRProcessing);
}

// Cancels first, then lets the queue go here only if nothing is left in it. Without a queue
// beginProcessing never got to work and there is nothing to stop.
TeskMusicInformationRetrievalController::~TeskMusicInformationRetrievalController() {
    if (!_processingQueue) return;
    _processingQueue->cancelAllOperations();
    if (_processingQueue->operationCount() == 0) return;
    // The queue waits for its running operations when it goes; they may be waiting
    // for the main queue, or this may be one of them: let another thread wait.
    Platform::OperationQueue::releaseOnAnotherThread(std::move(_processingQueue));
}

std::optional<std::vector<std::int64_t>> TeskMusicInformationRetrievalController::beatLocations() const {
    std::lock_guard lock(_mutex);
    return _beatLocations;
}

// While the shared decode lives, its own counters are laid over a copy of the totals. After
// releaseSharedDecode the figures it saved in _cacheUse are answered, so they do not fall back to
// zero.
TeskMusicInformationRetrievalController::CacheUse TeskMusicInformationRetrievalController::cacheUse() const {
    std::lock_guard lock(_mutex);
    CacheUse use = _cacheUse;
    if (_sharedDecode) {
        use.recordingOpens = _sharedDecode->fileOpenCount();
        use.recordingDecodes = _sharedDecode->decodeCount();
        use.recordingBytesOnDisk = _sharedDecode->bytesOnDisk();
    }
    return use;
}

TeskMusicInformationRetrievalController::Operations TeskMusicInformationRetrievalController::operations() const {
    std::lock_guard lock(_mutex);
    return _operations;
}

const Platform::Logger& TeskMusicInformationRetrievalController::log() {
    static const Platform::Logger logger("com.quorvane.ZOLTMusicInformationRetrieval",
                                         "TeskMusicInformationRetrievalController", "ZOLT_MIR_DEBUG");
    return logger;
}

// ---- the graph ----

Platform::Status TeskMusicInformationRetrievalController::beginProcessing() {
    // The queue doubles as the mark that processing was begun, so a later call builds no second
    // graph.
    if (_processingQueue) return {};
    // Two operations may run at the same time. Which of them may start is settled by the
    // dependencies set further down, not by the order in which they are added.
    _processingQueue = std::make_unique<Platform::OperationQueue>("Song analysis", 2);
    // Lets go of the decoded recording on every early return. No operation has been queued at any
    // of those points, so there is nothing to cancel.
    const auto failure = [this](const char* message) {
        releaseSharedDecode();
        return Platform::Error(TeskMusicInformationRetrievalErrorDomain, -1,
                               Platform::localizedString("TeskFoundation", "Localizable", message));
    };

    // Every step opens the recording as it is made here; they all read one opening
    // and one decode of it. Readers opened elsewhere (the player's) stay the file's own.
    {
        std::lock_guard lock(_mutex);
        _sharedDecode = ZOLTAudio::SharedAudioDecode::make(_audioFileURL);
    }
    const ZOLTAudio::SharedAudioDecode::Scope sharedDecodeScope(_sharedDecode);
    Operations made;
    made.tuning = TuningEstimationOperation::initWithAudioFileAtURL(_audioFileURL);
    if (!made.tuning) return failure(TeskAnalysisFailureMessage::tuning);
    made.key = KeyDetectionOperation::make(_audioFileURL);
    if (!made.key) return failure(TeskAnalysisFailureMessage::key);
    made.beats = BeatDetectionOperation::initWithAudioFileAtURL(_audioFileURL);
    if (!made.beats) return failure(TeskAnalysisFailureMessage::beats);
    {
        std::lock_guard lock(_mutex);
        // Taken here, before any step runs, because confirmDetectedKeyByChords may need the
        // recording's end for the last chord before the beats are done.
        _recordingFrames = made.beats->audioDataSource()->frameCount();
    }
    made.beatAlignment = std::make_shared<BeatAlignmentOperation>();
    made.spectrogram = ZOLTSpectrogramOperation::initWithAudioFileAtURL(_audioFileURL);
    if (!made.spectrogram) return failure(TeskAnalysisFailureMessage::spectrogram);
    // Opened from its cache before that cache has been checked, because the check compares the
    // length and sample rate the loaded waveform was made from. If it proves stale it is made
    // again below.
    made.waveform = ZOLTWaveformOperation::initWithAudioFileAtURL(_audioFileURL, cachedWaveformURL());
    // Caches are found by the song's identifier alone: a recording replaced or cut
    // under it (a package's audio member swapped) must not bring back the old
    // analysis. The waveform's cache knows the length it was made from; the
    // fingerprint kept beside the caches tells another recording of that length.
    const bool sameRecording = cachesMatchRecordingFingerprint();
    // Only a finished waveform came from the cache and can be compared; one still to be computed
    // says nothing about the other files.
    const bool waveformCached =
        made.waveform && made.waveform->waveform() && made.waveform->waveform()->isProcessingComplete();
    // Either sign is enough. The fingerprint notices other content of the same length; the
    // waveform notices another length even where no fingerprint had been kept, a case the
    // fingerprint check lets pass. All three files go together, since all came from the same
    // recording.
    if (!sameRecording || (waveformCached && !cachedWaveformMatchesRecording(*made.waveform->waveform()))) {
        log().info("The caches of {} were made from another recording; they are made again.", _uuidString);
        for (const auto& url : {cachedWaveformURL(), cachedSpectrogramURL(), cachedChordResultsURL()}) {
            std::error_code ignored;
            fs::remove(url, ignored);
        }
        // Has to follow the removal, or the stale file would be loaded once more.
        made.waveform = ZOLTWaveformOperation::initWithAudioFileAtURL(_audioFileURL, cachedWaveformURL());
    }
    if (!made.waveform || !made.waveform->waveform()) return failure(TeskAnalysisFailureMessage::waveform);
    made.waveform->setSongUUID(_uuidString);
    made.chords = makeChordDetectionOperation(_audioFileURL, *_options.userDefaults, _options.chordWeightsDirectory);
    if (!made.chords) return failure(TeskAnalysisFailureMessage::chords);
    // The two kinds of recogniser differ twice below: only the network has scores to cache, and
    // only the other kind waits for the beats.
    const bool networkChords = dynamic_cast<DetectChordsOperation*>(made.chords.get()) != nullptr;
    // The scores have to be in place before the operation runs, because requiresChordDetectionIn
    // decides by them whether the network has work.
    if (networkChords) readCacheForChordDetectionOperation(*made.chords, cachedChordResultsURL());

    const auto self = shared_from_this();
    made.tuning->setDelegate(self);
    made.key->setDelegate(self);
    made.beats->setDelegate(self);
    made.beatAlignment->setDelegate(self);
    made.spectrogram->setDelegate(self);
    made.waveform->setDelegate(self);
    made.chords->setDelegate(self);

    // The edges follow the data: spectrogram and key read the tuning, the chords are spelled in
    // the key, and the bars need both the beats and the chord changes. Waveform, tuning and beats
    // wait for nothing and can fill the queue's two places at once. Without one of these edges a
    // step could read the storage before its input is there.
    made.spectrogram->addDependency(made.tuning);
    made.key->addDependency(made.tuning);
    made.chords->addDependency(made.key);
    if (!networkChords) made.chords->addDependency(made.beats);
    made.beatAlignment->addDependency(made.beats);
    made.beatAlignment->addDependency(made.chords);

    const std::weak_ptr<TeskMusicInformationRetrievalController> weak = self;
    // Holds the controller weakly, because _operations keeps this operation and a strong reference
    // would close a circle that never frees either.
    made.finish = Platform::BlockOperation::make([weak] {
        auto controller = weak.lock();
        std::any userInfo;
        if (controller) {
            log().debug("Analysis finished: {:.0f} ms", controller->millisecondsSinceGraphBuilt());
            // Comes before the cancellation check, so that the decoded recording is given up in
            // both cases.
            controller->releaseSharedDecode();
            if (controller->isCancelled()) return;
            // The guard ends with this block, before the hop to the main queue. Held across the
            // hop, it would block the main thread as soon as an observer called a method that
            // takes the same mutex.
            std::lock_guard lock(controller->_mutex);
            // Every step is done: also those whose operation had nothing to do.
            for (const auto& step : controller->_steps) step->setCompletedUnitCount(1);
            // Without a recorded failure the user info stays empty, which is how observers tell a
            // clean run from one with failed steps.
            if (!controller->_failures.empty()) userInfo = TeskAnalysisFailures{controller->_failures};
        }
        Platform::mainQueue().sync([&] {
            // Asked again here, because processing may be cancelled while this block waits for the
            // main queue. If the controller is already gone, the notification still goes out, with
            // a null sender.
            if (controller && controller->isCancelled()) return;
            Platform::NotificationCenter::defaultCenter().post(
                TeskMusicInformationRetrievalDidFinishProcessingNotification, controller.get(), userInfo);
        });
        // Let the last reference go here rather than inside the main queue's task.
        controller.reset();
    });
    for (const auto& operation : std::initializer_list<std::shared_ptr<Platform::Operation>>{
             made.waveform, made.tuning, made.spectrogram, made.beats, made.key, made.chords, made.beatAlignment}) {
        // Waiting for all seven makes the finish block the last to run, whichever branch of the
        // graph takes longest.
        made.finish->addDependency(operation);
    }

    // The chords weigh 12 units and the six other steps one each: 12 + 6 = 18. A step added or a
    // weight changed below has to change this total too, or the bar ends short of or past its end.
    _progress->setTotalUnitCount(18);
    _progress->setLocalizedDescription(Platform::localizedString("TeskFoundation", "Localizable", "Analyzing song"));
    const std::tuple<const char*, std::shared_ptr<Platform::Operation>, std::shared_ptr<Platform::Progress>>
        weighted[] = {{"waveform", made.waveform, made.waveform->progress()},
                      {"tuning", made.tuning, made.tuning->progress()},
                      {"spectrogram", made.spectrogram, made.spectrogram->progress()},
                      {"beats", made.beats, made.beats->progress()},
                      {"key", made.key, made.key->progress()},
                      {"chords", made.chords, made.chords->progress()},
                      {"bars", made.beatAlignment, made.beatAlignment->progress()}};
    {
        std::lock_guard lock(_mutex);
        _graphBuilt = std::chrono::steady_clock::now();
        for (const auto& [name, operation, progress] : weighted) {
            // A step of one unit that follows its operation's progress and is complete
            // once the operation ends, whether it had work or not.
            auto step = Platform::Progress::make(1);
            step->addChild(progress, 1);
            _progress->addChild(step, operation == made.chords ? 12 : 1);
            // The completion block keeps an index, not a pointer, because the vector may move its
            // elements as later steps are added.
            const std::size_t index = _stepTimes.size();
            // The raw progress pointer serves only as an identity: showStep compares it and never
            // follows it.
            _stepTimes.push_back(StepTime{name, progress.get()});
            // Keeps the step's progress alive but not the controller; the step is completed even
            // if the controller has gone, and only the log line is left out.
            operation->setCompletionBlock([step, weak, index] {
                step->setCompletedUnitCount(1);
                // The step's working buffers are freed: their pages go back now, not when
                // the song closes.
                Platform::releaseFreedMemory();
                if (const auto controller = weak.lock(); controller && log().isEnabled()) {
                    std::lock_guard lock(controller->_mutex);
                    const StepTime& time = controller->_stepTimes[index];
                    log().debug("Step {}: {:.0f} - {:.0f} ms", time.name, time.began,
                                controller->millisecondsSinceGraphBuilt());
                }
            });
            _steps.push_back(step);
        }
        _operations = made;
    }

    // Told here, before any step runs (queued ahead of them from another thread): an
    // operation that waited for the main queue to tell it held one of the queue's two
    // places while the window was being made.
    if (Platform::mainQueue().isMainThread()) {
        // Already on the main thread, so observers hear of the start before any operation is
        // queued. The other branch does not wait, so a background caller is not held up.
        post(TeskMusicInformationRetrievalDidBeginProcessingNotification, {});
    } else {
        postOnMainQueue(TeskMusicInformationRetrievalDidBeginProcessingNotification, {}, false);
    }
    for (const auto& operation : std::initializer_list<std::shared_ptr<Platform::Operation>>{
             made.waveform, made.tuning, made.spectrogram, made.beats, made.key, made.chords, made.beatAlignment,
             made.finish}) {
        // An operation may start as soon as it is added, so delegates, dependencies, completion
        // blocks and _operations all have to be set before this loop.
        _processingQueue->addOperation(operation);
    }
    return {};
}

void TeskMusicInformationRetrievalController::cancelProcessing() {
    if (!_processingQueue) return;
    // Set before the operations are cancelled, so that callbacks still on their way find
    // isCancelled() true and add nothing more to the song.
    _cancelled.store(true, std::memory_order_release);
    _processingQueue->cancelAllOperations();
    releaseSharedDecode();
}

// Moves the share out under the lock and lets it go only after the guard has ended, so that
// freeing a decoded recording holds up nobody waiting for _mutex. The counters are copied first,
// for cacheUse(). A second call finds null and returns, which is why failure, cancelling and
// finishing may each call it.
void TeskMusicInformationRetrievalController::releaseSharedDecode() {
    std::shared_ptr<ZOLTAudio::SharedAudioDecode> share;
    {
        std::lock_guard lock(_mutex);
        share = std::move(_sharedDecode);
        if (!share) return;
        _cacheUse.recordingOpens = share->fileOpenCount();
        _cacheUse.recordingDecodes = share->decodeCount();
        _cacheUse.recordingBytesOnDisk = share->bytesOnDisk();
    }
}

// ---- helpers ----

void TeskMusicInformationRetrievalController::showStep(const std::shared_ptr<Platform::Progress>& step) {
    if (!step) return;
    // Each step's begin callback passes its progress here, so the text shown is that of the step
    // begun last, even while two are running.
    _progress->setLocalizedDescription(step->localizedDescription());
    std::lock_guard lock(_mutex);
    for (StepTime& time : _stepTimes) {
        // Finds the step's record by the address beginProcessing noted; the completion block later
        // logs the span from this start.
        if (time.progress == step.get()) time.began = millisecondsSinceGraphBuilt();
    }
}

// Uses the steady clock, so a change of the system time cannot bend the figures. beginProcessing
// sets the starting point before it queues any step.
double TeskMusicInformationRetrievalController::millisecondsSinceGraphBuilt() const {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - _graphBuilt).count();
}

void TeskMusicInformationRetrievalController::post(const char* name, std::any userInfo) {
    // The controller is the sender, which lets observers tell the analyses of several songs apart.
    Platform::NotificationCenter::defaultCenter().post(name, this, std::move(userInfo));
}

// With wait, the call returns only after the observers have run, so an entry they store is there
// for the next step. Without it, the block owns the payload and holds the controller weakly, and
// the notification is dropped if the controller has gone. The name is kept as a bare pointer in
// both cases, so pass only constants.
void TeskMusicInformationRetrievalController::postOnMainQueue(const char* name, std::any userInfo, bool wait) {
    if (wait) {
        Platform::mainQueue().sync([&] { post(name, std::move(userInfo)); });
        return;
    }
    Platform::mainQueue().async([weak = weak_from_this(), name, userInfo = std::move(userInfo)] {
        if (const auto controller = weak.lock()) controller->post(name, userInfo);
    });
}

// Failures after a cancellation are dropped, as the run was stopped on purpose. The rest are
// collected here and handed out together by the finish block.
void TeskMusicInformationRetrievalController::recordFailure(const char* message) {
    if (isCancelled()) return;
    std::lock_guard lock(_mutex);
    _failures.emplace_back(TeskMusicInformationRetrievalErrorDomain, -1,
                           Platform::localizedString("TeskFoundation", "Localizable", message));
}

TeskMusicInformationRetrievalController::Uncertainties TeskMusicInformationRetrievalController::uncertainties() const {
    std::lock_guard lock(_mutex);
    return _uncertainties;
}

std::optional<std::int64_t> TeskMusicInformationRetrievalController::detectedChordsEnd() const {
    std::lock_guard lock(_mutex);
    return _detectedChordsEnd;
}

// The reference the spectrogram, key and chord steps ask for. An entry of 442 gives 442; no entry,
// zero, a negative number or NaN gives 440.
double TeskMusicInformationRetrievalController::firstStandardPitch() const {
    const auto entries = _noteEntryStorage->standardPitchEntries();
    // A document may hold anything: a reference that is no frequency means 440 Hz.
    if (entries.empty() || !std::isfinite(entries.front()->frequency()) || entries.front()->frequency() <= 0) return 440.0;
    return entries.front()->frequency();
}

// ---- caches ----

bool TeskMusicInformationRetrievalController::cachedWaveformMatchesRecording(const ZOLTMIR::Waveform& cached) const {
    auto file = ZOLTAudio::AudioFile::forReading(_audioFileURL);
    if (!file) return true;  // the steps report an unreadable recording themselves
    // The cached total is compared with the recording's length rounded down to whole groups of
    // frames. With 1,000,000 frames and 512 per sample, 1953 groups fit and 999,936 frames are
    // expected, give or take one group. A group size of zero skips the division and then matches
    // only a cache of no frames.
    const auto framesPerSample = std::int64_t(cached.framesPerSample());
    const std::int64_t scanned = framesPerSample > 0 ? (*file)->length() / framesPerSample * framesPerSample : 0;
    return cached.sampleRate() == std::llround((*file)->processingFormat().sampleRate()) &&
           std::llabs(cached.totalFrameCount() - scanned) <= framesPerSample;
}

// Besides comparing, this writes the current fingerprint over the kept one. It therefore answers
// false only once for an exchanged recording: the caller has to discard the caches right then, or
// the next call takes them for current.
bool TeskMusicInformationRetrievalController::cachesMatchRecordingFingerprint() const {
    const auto current = recordingFingerprint(_audioFileURL);
    if (!current) return true;  // the steps report an unreadable recording themselves
    const fs::path kept = cachedRecordingDirectory() / cacheFileName(_uuidString, "fingerprint");
    std::string stored;
    // A file that is missing or cannot be read leaves the stored text empty, which counts below as
    // no fingerprint kept.
    if (auto bytes = Platform::readWholeFile(kept, 4096)) {
        stored.assign(bytes->begin(), bytes->end());
        stored = stored.substr(0, stored.find('\n'));
    }
    if (stored == *current) return true;
    // Written before the caches are made again from this recording, or first
    // kept for caches that had none.
    {
        std::ofstream out(kept, std::ios::trunc);
        out << *current << '\n';
        // Closed before the stream is tested, because buffered text may fail only when it is
        // flushed.
        out.close();
        // A fingerprint half written (a full disk) is no fingerprint.
        std::error_code ignored;
        if (!out) fs::remove(kept, ignored);
    }
    // Reached when the texts differ. An empty one means nothing was kept to compare with, so the
    // caches are let pass and only the waveform's length can still speak against them.
    return stored.empty();
}

fs::path TeskMusicInformationRetrievalController::cacheURLFor(std::string_view folder) {
    const fs::path directory = Platform::cachesDirectory() / fs::path(folder);
    std::error_code ignored;
    // An error here is ignored: a folder that could not be made shows itself when a file in it is
    // written.
    fs::create_directories(directory, ignored);
    return directory;
}

std::string TeskMusicInformationRetrievalController::cacheFileName(std::string_view identifier,
                                                                   std::string_view extension) {
    // A proper UUID is used as it stands. Length and characters rule out separators and dots, and
    // the parser then checks the form. Any other identifier, such as "my/song", becomes a hashed
    // name.
    const bool uuidCharacters = identifier.size() == 36 && std::all_of(identifier.begin(), identifier.end(), [](char c) {
        return c == '-' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
    });
    if (uuidCharacters && Platform::UUID::fromString(identifier)) return std::string(identifier) + "." + std::string(extension);
    return hashedName(identifier) + "." + std::string(extension);
}

fs::path TeskMusicInformationRetrievalController::spectrogramPathForUUID(std::string_view identifier) {
    return cachedSpectrogramDirectory() / cacheFileName(identifier, "spectrogram");
}

fs::path TeskMusicInformationRetrievalController::waveformPathForUUID(std::string_view identifier) {
    return cachedWaveformDirectory() / cacheFileName(identifier, "waveform");
}

fs::path TeskMusicInformationRetrievalController::cachedChordResultsURL() const {
    return cachedChordResultsDirectory() / cacheFileName(_uuidString, "chordScores");
}

// Null means that the spectrogram has to be computed: everything is forced, there is no file, or
// the file cannot be decoded. Only the last of these is logged.
std::shared_ptr<Spectrogram> TeskMusicInformationRetrievalController::readCacheFromURL(const fs::path& url) {
    if (_forceAllCalculations) return nullptr;
    std::error_code error;
    if (!fs::is_regular_file(url, error)) return nullptr;
    auto spectrogram = Spectrogram::spectrogramWithCacheFile(url);
    if (!spectrogram) {
        log().error("Encountered error while decoding cached data: {}", spectrogram.error().debugDescription());
        return nullptr;
    }
    return *spectrogram;
}

bool TeskMusicInformationRetrievalController::chordDetectionOperationHasCachedResults(
    const ChordDetectionOperation& operation) {
    const auto* network = dynamic_cast<const DetectChordsOperation*>(&operation);
    // A recogniser other than the network has no scores to wait for and so counts as served.
    return !network || !network->topKResults().empty();
}

void TeskMusicInformationRetrievalController::readCacheForChordDetectionOperation(ChordDetectionOperation& operation,
                                                                                  const fs::path& url) {
    auto* network = dynamic_cast<DetectChordsOperation*>(&operation);
    if (!network) return;
    const auto logFailure = [&](const Platform::Error& error) {
        defaultLog().error(fmt::format("Failed to read scored chord results cache from {}\nError: {}", url.string(),
                                       error.localizedDescription));
    };
    std::error_code missing;
    if (!fs::exists(url, missing)) return;  // no cache yet
    const auto bytes = Platform::readWholeFile(url, maximumChordScoreCacheSize);
    if (!bytes) return logFailure(bytes.error());
    const auto results = TeskChordResults::decode(*bytes);
    if (!results) return logFailure(results.error());
    // These scores make chordDetectionOperationHasCachedResults answer true. A file without frames
    // decodes well but leaves the list empty, so the network then runs as if there were no cache.
    network->setTopKResults(results->topK());
    std::lock_guard lock(_mutex);
    ++_cacheUse.chordScoreReads;
}

void TeskMusicInformationRetrievalController::writeCacheForChordDetectionOperation(ChordDetectionOperation& operation,
                                                                                   const fs::path& url) {
    auto* network = dynamic_cast<DetectChordsOperation*>(&operation);
    if (!network) return;
    const auto logFailure = [&](const Platform::Error& error) {
        defaultLog().error(fmt::format("Failed to write scored chord results cache to {}\nError: {}", url.string(),
                                       error.localizedDescription));
    };
    // Conversion, encoding and writing can each fail; the first failure is logged and ends the
    // attempt. The chords already in the song are not touched by it.
    const auto results = TeskChordResults::fromTopK(network->topKResults());
    if (!results) return logFailure(results.error());
    const auto bytes = results->encoded();
    if (!bytes) return logFailure(bytes.error());
    // Two copies of one song may write at once: each write is whole or absent.
    const auto written = writePrivateCacheFile(url, std::span<const std::uint8_t>(*bytes));
    if (!written) return logFailure(written.error());
    std::lock_guard lock(_mutex);
    ++_cacheUse.chordScoreWrites;
}

// ---- spectrogram ----

void TeskMusicInformationRetrievalController::spectrogramOperationDidBegin(ZOLTSpectrogramOperation& operation) {
    // The identifier is kept in an atomic for spectrogramOperationDidEnd, which closes the same
    // interval.
    _spectrogramSignpost.store(log().signpostBegin("SpectrogramOperation"));
    showStep(operation.progress());
    if (auto cached = readCacheFromURL(cachedSpectrogramURL())) {
        operation.setSpectrogram(std::move(cached));
        // This flag is what spectrogramOperationRequiresProcessing answers by, and it also keeps a
        // spectrogram just read from being written back.
        operation.setUsingCache(true);
        std::lock_guard lock(_mutex);
        ++_cacheUse.spectrogramReads;
    }
    // Keeps the operation alive until the main queue gets to the block, which asks for the
    // spectrogram only then and not at this moment.
    auto shared = std::static_pointer_cast<ZOLTSpectrogramOperation>(operation.shared_from_this());
    Platform::mainQueue().async([weak = weak_from_this(), shared] {
        if (const auto controller = weak.lock()) {
            controller->post(TeskSpectrogramDidBeginProcessingNotification, TeskSpectrogramInfo{shared->spectrogram()});
        }
    });
}

bool TeskMusicInformationRetrievalController::spectrogramOperationRequiresProcessing(
    ZOLTSpectrogramOperation& operation) {
    return !operation.usingCache();
}

double TeskMusicInformationRetrievalController::tuningFrequencyForSpectrogramOperation(ZOLTSpectrogramOperation&) {
    return firstStandardPitch();
}

void TeskMusicInformationRetrievalController::spectrogramOperationDidEndProcessing(
    ZOLTSpectrogramOperation& operation) {
    const auto spectrogram = operation.spectrogram();
    // Sent before the checks below, so observers hear of the end also when the spectrogram came
    // from the cache, is partly empty or is missing. The checks decide only about keeping it.
    postOnMainQueue(TeskSpectrogramDidFinishProcessingNotification, TeskSpectrogramInfo{spectrogram}, false);
    if (operation.usingCache() || !spectrogram) return;
    // A cancelled run stops between blocks: its spectrogram is partly empty.
    if (operation.isCancelled()) return;
    // Silence where the signal could not be read back is no spectrogram of the song:
    // not kept, so that the next opening makes it again.
    if (spectrogram->length() == 0 || operation.lostSignal()) {
        recordFailure(TeskAnalysisFailureMessage::spectrogram);
        return;
    }
    // A cache that cannot be written costs the next opening time, nothing more.
    if (const auto written = spectrogram->writeCacheFile(cachedSpectrogramURL()); !written) {
        defaultLog().error(fmt::format("The spectrogram is not cached: {}", written.error().debugDescription()));
        return;
    }
    std::lock_guard lock(_mutex);
    ++_cacheUse.spectrogramWrites;
}

void TeskMusicInformationRetrievalController::spectrogramOperationDidEnd(ZOLTSpectrogramOperation&) {
    log().signpostEnd(_spectrogramSignpost.load(), "SpectrogramOperation");
}

// ---- waveform ----

void TeskMusicInformationRetrievalController::waveformOperationDidBegin(ZOLTWaveformOperation& operation) {
    showStep(operation.progress());
    // A waveform that is complete before any work is done came from its cache; later this could no
    // longer be told.
    if (operation.waveform() && operation.waveform()->isProcessingComplete()) {
        std::lock_guard lock(_mutex);
        ++_cacheUse.waveformLoads;
    }
    postOnMainQueue(TeskWaveformDidBeginProcessingNotification, TeskWaveformInfo{operation.waveform()}, false);
}

bool TeskMusicInformationRetrievalController::waveformOperationRequiresProcessing(ZOLTWaveformOperation& operation) {
    return !(operation.waveform() && operation.waveform()->isProcessingComplete());
}

void TeskMusicInformationRetrievalController::waveformOperationDidEnd(ZOLTWaveformOperation& operation) {
    // Only a recording that cannot be read fails the waveform: one whose cache
    // cannot be kept is shown all the same (the waveform logs why).
    const auto& waveform = operation.waveform();
    if (!operation.isCancelled() && !waveform) recordFailure(TeskAnalysisFailureMessage::waveform);
    postOnMainQueue(TeskWaveformDidFinishProcessingNotification, TeskWaveformInfo{operation.waveform()}, false);
}

// ---- tuning ----

bool TeskMusicInformationRetrievalController::requiresTuningEstimationFor(TuningEstimationOperation&) {
    // A tuning the song already has is kept unless everything is forced. The key and beat steps
    // follow the same rule.
    return _forceAllCalculations || _noteEntryStorage->standardPitchEntries().empty();
}

void TeskMusicInformationRetrievalController::tuningEstimationOperationDidBegin(TuningEstimationOperation& operation) {
    showStep(operation.progress());
}

void TeskMusicInformationRetrievalController::tuningEstimationOperationDidFinish(TuningEstimationOperation& operation) {
    auto entry = _noteEntryStorage->newStandardPitchEntry();
    entry->setFrequency(operation.tuningEstimate());
    {
        std::lock_guard lock(_mutex);
        // Remembered so that, should the recording prove to have no music or no pitch, this very
        // entry can be removed and no other.
        _estimatedStandardPitch = entry;
    }
    // Waits, because the spectrogram and the key start when this operation ends and read the
    // tuning from the storage. Without waiting they could still find it empty and work with 440
    // Hz.
    postOnMainQueue(TeskTuningEstimationDidFinishProcessingNotification, TeskTuningInfo{entry}, true);
}

// ---- key ----

bool TeskMusicInformationRetrievalController::requiresKeyDetection(KeyDetectionOperation&) {
    return _forceAllCalculations || _noteEntryStorage->keyEntries().empty();
}

double TeskMusicInformationRetrievalController::tuningFrequencyEstimation(KeyDetectionOperation&) {
    return firstStandardPitch();
}

void TeskMusicInformationRetrievalController::willBeginKeyDetection(KeyDetectionOperation& operation) {
    showStep(operation.progress());
}

void TeskMusicInformationRetrievalController::didFinishKeyDetection(KeyDetectionOperation& operation) {
    // A failure is recorded but does not end the method; the checks below decide by what the
    // operation has to offer. No music, no key or an index outside 0 to 23 each leave the song
    // without a new key entry.
    if (operation.error()) recordFailure(TeskAnalysisFailureMessage::key);
    if (operation.heardNoMusic()) {
        forgetTuningOfRecordingWithoutMusic();
        return;
    }
    const auto index = operation.key();
    if (!index) return;
    const auto tonic = tonicChordForKeyIndex(*index);
    if (!tonic) return;
    {
        // The chords are spelled in this key; they may ask before the main queue has
        // added the entry.
        std::lock_guard lock(_mutex);
        _detectedTonicChord = tonic;
        _detectedKeyEvidence = operation.chromaKeyEvidence();
        _detectedTonalEvidence = operation.tonalEvidence();
    }
    // Waits for the main queue, so that the key is in the storage before the
    // chords, which wait for this operation, read it.
    Platform::mainQueue().sync([&] {
        auto entry = _noteEntryStorage->newKeyEntry();
        entry->setTonicChord(*tonic);
        UndoRegistrationSuspended suspended(_noteEntryStorage->undoManager());
        _noteEntryStorage->addKeyEntry(entry);
    });
}

// Runs on the main queue already, called from confirmDetectedKeyByChords, and so changes the
// storage without a hop.
void TeskMusicInformationRetrievalController::forgetKeyAndTuningOfUnpitchedRecording(
    const std::vector<std::shared_ptr<TeskKeyEntry>>& detectedKeys) {
    std::shared_ptr<TeskStandardPitchEntry> estimated;
    {
        std::lock_guard lock(_mutex);
        // Otherwise keyForChordDetectionOperation would go on answering a key that has been
        // withdrawn.
        _detectedTonicChord.reset();
        estimated = _estimatedStandardPitch;
    }
    {
        UndoRegistrationSuspended suspended(_noteEntryStorage->undoManager());
        _noteEntryStorage->removeKeyEntriesInArray(detectedKeys);
    }
    removeEstimatedStandardPitch(estimated);
}

// To be called on the main queue. It does nothing for a null entry or for one no longer in the
// storage, so a tuning that has meanwhile taken its place stays.
void TeskMusicInformationRetrievalController::removeEstimatedStandardPitch(
    const std::shared_ptr<TeskStandardPitchEntry>& estimated) {
    if (!estimated || !_noteEntryStorage->containsStandardPitchEntry(*estimated)) return;
    UndoRegistrationSuspended suspended(_noteEntryStorage->undoManager());
    _noteEntryStorage->removeStandardPitchEntry(estimated);
}

void TeskMusicInformationRetrievalController::forgetTuningOfRecordingWithoutMusic() {
    std::shared_ptr<TeskStandardPitchEntry> estimated;
    {
        std::lock_guard lock(_mutex);
        // requiresChordDetectionIn reads this flag and then skips the chords. It is in place in
        // time because the chord step depends on the key step.
        _uncertainties.heardNoMusic = true;
        estimated = _estimatedStandardPitch;
    }
    // Null when this run made no estimate, as when the song brought its own tuning; that one is
    // not touched.
    if (!estimated) return;
    // Waits for the main queue, where the tuning's entry went in; before the chords,
    // which then do not run.
    Platform::mainQueue().sync([&] { removeEstimatedStandardPitch(estimated); });
}

// ---- beats ----

bool TeskMusicInformationRetrievalController::requiresBeatDetectionIn(BeatDetectionOperation&) {
    // One missing kind is enough to run the detection, since beats, time signature and tempo all
    // rest on it.
    return _forceAllCalculations || _noteEntryStorage->beatEntries().empty() ||
           _noteEntryStorage->timeSignatureEntries().empty() || _noteEntryStorage->tempoEntries().empty();
}

void TeskMusicInformationRetrievalController::beatDetectionOperationDidBeginIn(BeatDetectionOperation& operation) {
    showStep(operation.progress());
}

void TeskMusicInformationRetrievalController::beatDetectionOperationDidBeginProcessingIn(BeatDetectionOperation&) {
    postOnMainQueue(TeskBeatDetectionDidBeginProcessingNotification, {}, false);
}

void TeskMusicInformationRetrievalController::beatDetectionOperationDidEndProcessingWithBeats(
    const std::vector<std::int64_t>& beats, double overallTempo, BeatDetectionOperation& operation) {
    if (operation.error()) recordFailure(TeskAnalysisFailureMessage::beats);
    {
        std::lock_guard lock(_mutex);
        // All of this is stored before the operation ends, because the bar step starts after it
        // and asks for the beats, the meter evidence and the sample rate.
        _uncertainties.heardNoBeat = operation.heardNoBeat();
        _beatLocations = beats;
        _beatStrengths = operation.beatStrengths();
        _meterEvidence = operation.meterEvidence();
        _beatSampleRate = operation.audioDataSource()->sampleRate();
    }
    // No tempo (silence, a clip too short for two beats) makes no tempo entry.
    if (!(overallTempo > 0) || !std::isfinite(overallTempo)) {
        // Observers still learn that the step is over. With empty user info takeAnalysisResults
        // changes nothing, so an older tempo stays.
        postOnMainQueue(TeskBeatDetectionDidFinishProcessingNotification, {}, true);
        return;
    }
    auto entry = _noteEntryStorage->newTempoEntry();
    entry->setTempo(static_cast<float>(overallTempo));
    // Only the tempo is sent here. The beats go out with the bars, once it is known which of them
    // are downbeats.
    postOnMainQueue(TeskBeatDetectionDidFinishProcessingNotification, TeskTempoInfo{entry}, true);
}

// ---- bars ----

bool TeskMusicInformationRetrievalController::requiresBeatAlignmentFor(BeatAlignmentOperation&) {
    // The tempo is not asked about, unlike in the beat detection, because this step makes no tempo
    // entry.
    return _forceAllCalculations || _noteEntryStorage->beatEntries().empty() ||
           _noteEntryStorage->timeSignatureEntries().empty();
}

std::vector<std::int64_t> TeskMusicInformationRetrievalController::beatLocationsFor(BeatAlignmentOperation&) {
    return beatLocations().value_or(std::vector<std::int64_t>{});
}

std::vector<std::int64_t> TeskMusicInformationRetrievalController::chordChangeLocationsFor(BeatAlignmentOperation&) {
    std::vector<std::int64_t> locations;
    // The detected chords are in the storage by now: this step depends on the chord step, which
    // waits for the main queue while adding them.
    for (const auto& entry : _noteEntryStorage->chordEntries()) locations.push_back(entry->location());
    return locations;
}

void TeskMusicInformationRetrievalController::beatAlignmentOperationDidBeginIn(BeatAlignmentOperation& operation) {
    showStep(operation.progress());
}

void TeskMusicInformationRetrievalController::beatAlignmentOperation(BeatAlignmentOperation&,
                                                                     std::int64_t downbeatLocation,
                                                                     std::int64_t tatumCount) {
    auto timeSignature = _noteEntryStorage->newTimeSignatureEntry();
    // Two beat locations make a quarter, so a tatumCount of 8 gives 4/4 and one of 6 gives 3/4,
    // unless the test below turns the latter into 6/8.
    timeSignature->setNumerator(static_cast<std::uint8_t>(tatumCount / 2));
    timeSignature->setDenominator(4);
    const auto beats = beatLocations();
    if (!beats) return;
    // Bars of six eighths pulsing in dotted quarters are 6/8: the song counts eighths.
    if (const auto down = std::find(beats->begin(), beats->end(), downbeatLocation); tatumCount == 6 && down != beats->end()) {
        std::vector<double> strengths;
        {
            std::lock_guard lock(_mutex);
            strengths = _beatStrengths;
        }
        // The strengths are matched to the beats by index, so they are of use only when there is
        // exactly one for each.
        if (strengths.size() == beats->size() &&
            barsOfSixAreCompound(strengths, static_cast<std::size_t>(down - beats->begin()))) {
            timeSignature->setNumerator(6);
            timeSignature->setDenominator(8);
        }
    }
    std::vector<std::shared_ptr<TeskBeatEntry>> entries;
    entries.reserve(beats->size());
    for (std::int64_t location : *beats) {
        auto entry = _noteEntryStorage->newBeatEntry();
        entry->setLocation(location);
        entry->setDownbeat(false);
        entries.push_back(std::move(entry));
    }
    const auto found = std::find(beats->begin(), beats->end(), downbeatLocation);
    // Without a known first downbeat there is nothing to count from, and a count of zero would
    // keep the loop below from ever advancing.
    if (found == beats->end() || tatumCount <= 0) {
        postOnMainQueue(TeskBeatAlignmentDidFinishProcessingNotification, {}, false);
        return;
    }
    // Marks every bar's start from the found beat on. With the found beat at index 3 and 8 to the
    // bar these are 3, 11, 19 and so on; the beats before it stay unmarked, as a pick-up.
    for (auto i = static_cast<std::size_t>(found - beats->begin()); i < entries.size();
         i += static_cast<std::size_t>(tatumCount)) {
        entries[i]->setDownbeat(true);
    }
    // Has to come after the marking, which goes by the position in the unsorted list.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return a->location() < b->location(); });
    postOnMainQueue(TeskBeatAlignmentDidFinishProcessingNotification,
                    TeskBeatAlignmentInfo{std::move(entries), std::move(timeSignature)}, false);
}

std::shared_ptr<const ZOLTMIR::MeterEvidence> TeskMusicInformationRetrievalController::meterEvidenceFor(
    BeatAlignmentOperation&) {
    std::lock_guard lock(_mutex);
    return _meterEvidence;
}

double TeskMusicInformationRetrievalController::sampleRateFor(BeatAlignmentOperation&) {
    std::lock_guard lock(_mutex);
    return _beatSampleRate;
}

void TeskMusicInformationRetrievalController::beatAlignmentOperationDidChooseMeter(BeatAlignmentOperation&,
                                                                                   const MeterChoice& choice) {
    double rate = 0;
    {
        std::lock_guard lock(_mutex);
        rate = _beatSampleRate;
    }
    const std::vector<std::int64_t> locations = sampleFramesOfTimes(choice.eighths, rate);
    // A time that did not fit a frame would move every index after it.
    if (locations.size() != choice.eighths.size() || locations.empty() || choice.eighthsPerBar <= 0 ||
        choice.downbeat >= locations.size()) {
        // A choice that cannot be used is reported with empty user info, so the song keeps the
        // beats and time signature it has.
        postOnMainQueue(TeskBeatAlignmentDidFinishProcessingNotification, {}, false);
        return;
    }
    {
        std::lock_guard lock(_mutex);
        _uncertainties.meterAssumed = choice.assumed;
    }
    // A compound bar of 6 eighths becomes 6/8 and one of 12 becomes 12/8; a bar of 6 that is not
    // compound becomes 3/4 and one of 8 becomes 4/4.
    auto timeSignature = _noteEntryStorage->newTimeSignatureEntry();
    // Beats of three eighths count every eighth (6/8, 9/8, 12/8); otherwise quarters.
    timeSignature->setNumerator(static_cast<std::uint8_t>(choice.compound ? choice.eighthsPerBar : choice.eighthsPerBar / 2));
    timeSignature->setDenominator(choice.compound ? 8 : 4);
    std::vector<std::shared_ptr<TeskBeatEntry>> entries;
    entries.reserve(locations.size());
    for (std::size_t i = 0; i < locations.size(); ++i) {
        auto entry = _noteEntryStorage->newBeatEntry();
        entry->setLocation(locations[i]);
        // The first comparison guards the unsigned subtraction, which would wrap for an eighth
        // before the downbeat. With downbeat 2 and 6 eighths to the bar, the indices 2, 8 and 14
        // are marked.
        entry->setDownbeat(i >= choice.downbeat && (i - choice.downbeat) % std::size_t(choice.eighthsPerBar) == 0);
        entries.push_back(std::move(entry));
    }
    {
        std::lock_guard lock(_mutex);
        // From here on beatLocations() answers the chosen eighths in place of the beats first
        // detected.
        _beatLocations = locations;
    }
    postOnMainQueue(TeskBeatAlignmentDidFinishProcessingNotification,
                    TeskBeatAlignmentInfo{std::move(entries), std::move(timeSignature)}, false);
}

// ---- chords ----

bool TeskMusicInformationRetrievalController::requiresChordDetectionIn(ChordDetectionOperation& operation) {
    // The chords wait for the key step: a recording it heard no music in has no chords.
    if (uncertainties().heardNoMusic) return false;
    auto* network = dynamic_cast<DetectChordsOperation*>(&operation);
    // This kind of recogniser has no score cache, so it runs exactly when the song has no chords.
    if (!network) return _noteEntryStorage->chordEntries().empty();
    // Runs the network even if the song has chords: addDetectedChordEntries then leaves those
    // alone, but the scores get cached for the next opening.
    if (!chordDetectionOperationHasCachedResults(operation)) return true;
    // Cached scores spare the network; a song that lost its chords (a crash before
    // its save, a second copy opened) gets them from the scores.
    bool hasChords = true;
    // Looked up on the main queue, where entries are added. The call waits, so the answer is set
    // before the next line reads it.
    Platform::mainQueue().sync([&] { hasChords = !_noteEntryStorage->chordEntries().empty(); });
    if (!hasChords && !isCancelled()) addDetectedChordEntries(network->chordResultsFromTopKResults(), operation);
    return false;
}

double TeskMusicInformationRetrievalController::tuningEstimationForChordDetectionOperation(ChordDetectionOperation&) {
    return firstStandardPitch();
}

// Takes the key found in this run first, then the first one in the storage, and C major when
// neither names a chord.
ZKey TeskMusicInformationRetrievalController::keyForChordDetectionOperation(ChordDetectionOperation&) {
    {
        std::lock_guard lock(_mutex);
        if (_detectedTonicChord) return ZKey(*_detectedTonicChord);
    }
    const auto keys = _noteEntryStorage->keyEntries();
    if (!keys.empty() && keys.front()->tonicChord()) return ZKey(*keys.front()->tonicChord());
    return ZKey(*ZChord::chordWithString("C"));
}

std::vector<std::int64_t> TeskMusicInformationRetrievalController::beatLocationsForChordDetectionOperation(
    ChordDetectionOperation&) {
    // A detection that ran and found no beats also counts: its empty list is answered, not the
    // stored beats.
    if (auto beats = beatLocations()) return *beats;
    std::vector<std::int64_t> locations;
    for (const auto& entry : _noteEntryStorage->beatEntries()) locations.push_back(entry->location());
    return locations;
}

void TeskMusicInformationRetrievalController::chordDetectionDidBeginIn(ChordDetectionOperation& operation) {
    showStep(operation.progress());
    // Posted directly on the thread that calls this method, without a hop to the main queue, so an
    // observer that needs the main thread has to get there itself.
    post(TeskChordDetectionDidBeginNotification,
         TeskChordDetectorInfo{std::static_pointer_cast<ChordDetectionOperation>(operation.shared_from_this())});
}

void TeskMusicInformationRetrievalController::chordDetectionDidBeginProcessingIn(ChordDetectionOperation& operation) {
    post(TeskChordDetectionDidBeginProcessingNotification,
         TeskChordDetectorInfo{std::static_pointer_cast<ChordDetectionOperation>(operation.shared_from_this())});
}

void TeskMusicInformationRetrievalController::chordDetectionDidFinishProcessingWithResults(
    const std::vector<ChordDetectionResult>& results, ChordDetectionOperation& in) {
    if (isCancelled()) return;
    // The chords go in before the cache is written, so a cache that fails cannot cost the song its
    // chords. A cancelled run does neither.
    addDetectedChordEntries(results, in);
    writeCacheForChordDetectionOperation(in, cachedChordResultsURL());
}

void TeskMusicInformationRetrievalController::addDetectedChordEntries(const std::vector<ChordDetectionResult>& results,
                                                                      ChordDetectionOperation& in) {
    auto detector = std::static_pointer_cast<ChordDetectionOperation>(in.shared_from_this());
    const auto chordsEnd = in.chordsEnd();
    // Waits for the block, which is why it may capture the arguments by reference, and why the bar
    // step finds the chords in place.
    Platform::mainQueue().sync([&] {
        // Decided on the main queue, where entries are added: chords the user made
        // meanwhile are never joined by detected ones.
        if (!_noteEntryStorage->chordEntries().empty()) return;
        // The chord step spelled its chords in the key step's key; where the chords name
        // another, they are shown as that key spells them, as a key the user sets does.
        const ChordVerdict verdict = confirmDetectedKeyByChords(results, chordsEnd);
        const std::optional<ZKey>& respelling = verdict.respelling;
        std::vector<std::shared_ptr<TeskChordEntry>> entries;
        // For a drum kit's partials the list stays empty and no chord is added, but the
        // notification at the end is still posted.
        if (!verdict.kitPartials) {
            entries.reserve(results.size());
            for (const ChordDetectionResult& result : results) {
                auto entry = _noteEntryStorage->newChordEntry();
                entry->setChord(respelling ? respelling->scaleNormalizedChord(result.chord()) : result.chord());
                entry->setLocation(result.location());
                entries.push_back(std::move(entry));
            }
        }
        {
            // The inner block ends the suspension before the notification goes out, so whatever
            // observers change in answer to it is recorded for undo as usual.
            UndoRegistrationSuspended suspended(_noteEntryStorage->undoManager());
            _noteEntryStorage->addChordEntriesFromArray(entries);
        }
        // The end is noted only together with chords that went in; otherwise detectedChordsEnd()
        // stays without a value.
        if (!entries.empty()) {
            std::lock_guard lock(_mutex);
            _detectedChordsEnd = chordsEnd;
        }
        post(TeskChordDetectionDidFinishProcessingNotification, TeskChordDetectorInfo{detector});
    });
}

namespace {

// How many different chords the results name, by root and quality: a kit's chord heard
// over another bass (D♭7 and D♭7/B) is the same chord.
std::size_t chordNames(const std::vector<ChordDetectionResult>& results) {
    std::vector<ZChord> names;
    for (const ChordDetectionResult& result : results) {
        // Passing no bass note strips it, so D♭7, D♭7/B and G count as two names, not three.
        const ZChord chord = result.chord().chordWithNewRoot(result.chord().root(), std::nullopt);
        const auto named =
            std::find_if(names.begin(), names.end(), [&](const ZChord& name) { return name.isEqualToChord(chord); });
        if (named == names.end()) names.push_back(chord);
    }
    return names.size();
}

}  // namespace

// Weighs the detected key against the chords and, where they disagree, changes the key in the
// storage itself. The answer tells the caller whether to respell the chords or to drop them. It
// has to run on the main queue, as it reads and changes the storage.
TeskMusicInformationRetrievalController::ChordVerdict TeskMusicInformationRetrievalController::confirmDetectedKeyByChords(
    const std::vector<ChordDetectionResult>& results, std::optional<std::int64_t> chordsEnd) {
    std::optional<ZChord> detected;
    std::optional<ZOLTMIR::ChromaKeyEvidence> chromaEvidence;
    std::optional<ZOLTMIR::TonalEvidence> tonalEvidence;
    std::int64_t recordingFrames = 0;
    {
        // Copies what it needs and gives the lock back at once: the steps below take the same
        // mutex again, and a std::mutex must not be locked twice by one thread.
        std::lock_guard lock(_mutex);
        detected = _detectedTonicChord;
        chromaEvidence = _detectedKeyEvidence;
        tonalEvidence = _detectedTonalEvidence;
        recordingFrames = _recordingFrames;
    }
    // Only a key this analysis found: one the song already had stays.
    const auto keys = _noteEntryStorage->keyEntries();
    // If the key was changed, removed or joined by another since the key step, it is left alone,
    // and the empty answer adds the chords as they were spelled.
    if (!detected || keys.size() != 1 || !keys.front()->tonicChord() ||
        !keys.front()->tonicChord()->isEqualToChord(detected)) {
        return {};
    }
    // No chord heard, or the one or two a kit's toms and cymbals sound like, over a chroma
    // no plainer than a drum kit's: the key and the chords are its drums' partials, not
    // the music's.
    if (tonalEvidence && tonalEvidence->contrast < ZOLTMIR::TonalEvidence::chordlessContrast &&
        chordNames(results) <= ZOLTMIR::TonalEvidence::mostChordsOfAKit) {
        forgetKeyAndTuningOfUnpitchedRecording(keys);
        return {.respelling = std::nullopt, .kitPartials = true};
    }
    // A recording without chords but with a plain enough chroma keeps its key, since there is
    // nothing to weigh it against.
    if (results.empty()) return {};
    // The last chord lasts to where the chord step heard the chords end, or to the end
    // of the recording, which is known before any step runs: the answer does not depend
    // on whether the beats or the chords (from their cache) came first.
    const std::int64_t lastEnd = chordsEnd.value_or(recordingFrames);
    // Each chord lasts until the next one begins. Chords at 0 and 44100 with the end at 132300 get
    // lengths of 44100 and 88200, so a chord held longer has the longer span.
    std::vector<ChordSpan> spans;
    spans.reserve(results.size());
    for (std::size_t i = 0; i < results.size(); ++i) {
        // The maximum keeps the last length from becoming negative when the noted end lies before
        // the last chord.
        const std::int64_t end =
            i + 1 < results.size() ? results[i + 1].location() : std::max(lastEnd, results[i].location());
        spans.push_back({int(results[i].chord().root().noteValue() % 12), results[i].chord().isMinor(),
                         double(end - results[i].location())});
    }
    // The same numbering that tonicChordForKeyIndex reads back: a minor key on pitch class 9 is 9
    // + 12 = 21.
    const std::int64_t key = std::int64_t(detected->root().noteValue() % 12) + (detected->isMinor() ? 12 : 0);
    // A key the chroma names far more plainly than the chords' stays (KeyFromChords.h).
    const std::int64_t confirmed = chromaEvidence ? keyFromChords(key, spans, *chromaEvidence) : keyFromChords(key, spans);
    // The key stands, so neither the storage nor the spelling of the chords has to change.
    if (confirmed == key) return {};
    const auto tonic = tonicChordForKeyIndex(confirmed);
    if (!tonic) return {};
    {
        std::lock_guard lock(_mutex);
        // Updated along with the storage, because keyForChordDetectionOperation asks this field
        // before it looks at the entries.
        _detectedTonicChord = tonic;
    }
    auto entry = _noteEntryStorage->newKeyEntry();
    entry->setTonicChord(*tonic);
    UndoRegistrationSuspended suspended(_noteEntryStorage->undoManager());
    // Replaces the old entry instead of adding to it, so the song still has one key, and the
    // chords are then spelled in it.
    _noteEntryStorage->replaceKeyEntry(keys.front(), entry);
    return {.respelling = ZKey(*tonic), .kitPartials = false};
}

void TeskMusicInformationRetrievalController::chordDetectionDidFinishIn(ChordDetectionOperation& operation) {
    // Only this kind of recogniser is asked for an error here. The failure is recorded before the
    // notification, so it is on the list when observers hear of the end.
    if (const auto* legacy = dynamic_cast<LegacyChordDetectionOperation*>(&operation); legacy && legacy->error()) {
        recordFailure(TeskAnalysisFailureMessage::chords);
    }
    post(TeskChordDetectionDidEndNotification,
         TeskChordDetectorInfo{std::static_pointer_cast<ChordDetectionOperation>(operation.shared_from_this())});
}

void TeskMusicInformationRetrievalController::chordDetectionDidFinishProcessingIn(ChordDetectionOperation& operation) {
    // The same name is posted by addDetectedChordEntries from the main queue, so an observer can
    // hear it more than once in a run and has to cope with that.
    post(TeskChordDetectionDidFinishProcessingNotification,
         TeskChordDetectorInfo{std::static_pointer_cast<ChordDetectionOperation>(operation.shared_from_this())});
}
