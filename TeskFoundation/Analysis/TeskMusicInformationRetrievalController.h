#pragma once

// The whole analysis of one song: tuning, key, beats, bars, chords, the constant-Q
// spectrogram and the waveform, run as a graph of operations on a private queue (at
// most two at a time), each result turned into entries of the song's storage or
// handed to the song document in a notification on the main queue.
//
// The document makes one controller per recording, calls beginProcessing() once,
// observes the notifications below (object: the controller) and calls
// cancelProcessing() when it closes. Which analyses run depends on the entries the
// song already has; spectrograms, waveform peaks and the chord recogniser's scores
// are kept in $XDG_CACHE_HOME/tesk so that opening the song again is quick.
//
// Order of the graph: the spectrogram and the key wait for the tuning; the network
// chords wait for the key (the Gaussian-mixture chords also for the beats); the bar
// search waits for the beats and the chords; the finish notification for all seven.
// The overall progress has 18 units: 12 for the chords, 1 for every other step.
//
// A recording in which the key step heard no music (silence, noise, dither, room tone, a
// drone) gets no key, no chords and no standard pitch from the analysis: the tuning
// step's entry is taken out again, without an undo step, and the song plays at the
// default 440 Hz. Entries the song had before stay. So does one in which the chord step
// hears no chord, or no more than the one or two a kit's toms and cymbals sound like
// (TonalEvidence::mostChordsOfAKit), and whose chroma stands out from noise only as a
// drum kit's or a click's does (TonalEvidence::chordlessContrast): its key and tuning
// are taken out once the chords are in, and those chords are not added.
//
// Threads: the delegate calls arrive on the queue's worker threads (two at once at
// most) and only read the storage; entries are added on the main queue. The tuning,
// tempo and chord results and the finish notification wait for the main queue;
// headless callers drain it (Platform::mainQueue().drainUntil) while they wait.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Error.h"
#include "Platform/Log.h"
#include "Platform/OperationQueue.h"
#include "Platform/Progress.h"
#include "Platform/UserDefaults.h"
#include "TeskFoundation/TeskNoteEntryStorage.h"
#include "TeskFoundation/TeskUserEntry.h"
#include "ZOLTAudio/SharedAudioDecode.h"
#include "ZOLTMusic/ZChord.h"
#include "ZOLTMusicInformationRetrieval/BeatAlignmentOperation.h"
#include "ZOLTMusicInformationRetrieval/BeatDetectionOperation.h"
#include "ZOLTMusicInformationRetrieval/ChordDetectionOperation.h"
#include "ZOLTMusicInformationRetrieval/DetectChordsOperation.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/KeyDetectionOperation.h"
#include "ZOLTMusicInformationRetrieval/TuningEstimationOperation.h"
#include "ZOLTMusicInformationRetrieval/ZOLTSpectrogramOperation.h"
#include "ZOLTMusicInformationRetrieval/ZOLTWaveformOperation.h"

// Notification names; every text equals its name, the object is the controller.
inline constexpr const char* TeskMusicInformationRetrievalDidBeginProcessingNotification =
    "TeskMusicInformationRetrievalDidBeginProcessingNotification";
// User info: none, or TeskAnalysisFailures when an analysis failed while it ran.
inline constexpr const char* TeskMusicInformationRetrievalDidFinishProcessingNotification =
    "TeskMusicInformationRetrievalDidFinishProcessingNotification";
// User info: TeskSpectrogramInfo.
inline constexpr const char* TeskSpectrogramDidBeginProcessingNotification =
    "TeskSpectrogramDidBeginProcessingNotification";
inline constexpr const char* TeskSpectrogramDidFinishProcessingNotification =
    "TeskSpectrogramDidFinishProcessingNotification";
// User info: TeskWaveformInfo.
inline constexpr const char* TeskWaveformDidBeginProcessingNotification = "TeskWaveformDidBeginProcessingNotification";
inline constexpr const char* TeskWaveformDidFinishProcessingNotification =
    "TeskWaveformDidFinishProcessingNotification";
// User info: TeskTuningInfo.
inline constexpr const char* TeskTuningEstimationDidFinishProcessingNotification =
    "TeskTuningEstimationDidFinishProcessingNotification";
// User info: none.
inline constexpr const char* TeskBeatDetectionDidBeginProcessingNotification =
    "TeskBeatDetectionDidBeginProcessingNotification";
// User info: TeskTempoInfo, or none when the recording has no tempo.
inline constexpr const char* TeskBeatDetectionDidFinishProcessingNotification =
    "TeskBeatDetectionDidFinishProcessingNotification";
// User info: TeskBeatAlignmentInfo, or none when the downbeat is not one of the beats.
inline constexpr const char* TeskBeatAlignmentDidFinishProcessingNotification =
    "TeskBeatAlignmentDidFinishProcessingNotification";
// User info: TeskChordDetectorInfo. These four are posted on the chord operation's
// worker thread, except DidFinishProcessing, which the main queue delivers.
inline constexpr const char* TeskChordDetectionDidBeginNotification = "TeskChordDetectionDidBeginNotification";
inline constexpr const char* TeskChordDetectionDidBeginProcessingNotification =
    "TeskChordDetectionDidBeginProcessingNotification";
inline constexpr const char* TeskChordDetectionDidFinishProcessingNotification =
    "TeskChordDetectionDidFinishProcessingNotification";
inline constexpr const char* TeskChordDetectionDidEndNotification = "TeskChordDetectionDidEndNotification";
// Exported for observers; the controller never posts them.
inline constexpr const char* TeskTuningEstimationDidBeginProcessingNotification =
    "TeskTuningEstimationDidBeginProcessingNotification";
inline constexpr const char* TeskKeyDetectionDidBeginProcessingNotification =
    "TeskKeyDetectionDidBeginProcessingNotification";
inline constexpr const char* TeskKeyDetectionDidFinishProcessingNotification =
    "TeskKeyDetectionDidFinishProcessingNotification";
inline constexpr const char* TeskBeatAlignmentDidBeginProcessingNotification =
    "TeskBeatAlignmentDidBeginProcessingNotification";

inline constexpr const char* TeskMusicInformationRetrievalErrorDomain = "TeskMusicInformationRetrievalErrorDomain";

// The user info of the notifications, one type per notification; the field names are
// the keys the views know them by. Entries in user info are new and not in the
// storage: the document replaces its entries of that kind with them.
struct TeskSpectrogramInfo {
    std::shared_ptr<ZOLTMIR::Spectrogram> spectrogram;
};
struct TeskWaveformInfo {
    std::shared_ptr<ZOLTMIR::Waveform> waveform;
};
struct TeskTuningInfo {
    std::shared_ptr<TeskStandardPitchEntry> standardPitch;
};
struct TeskTempoInfo {
    std::shared_ptr<TeskTempoEntry> tempo;
};
struct TeskBeatAlignmentInfo {
    std::vector<std::shared_ptr<TeskBeatEntry>> beatEntries;
    std::shared_ptr<TeskTimeSignatureEntry> timeSignature;
};
struct TeskChordDetectorInfo {
    std::shared_ptr<ZOLTMIR::ChordDetectionOperation> chordDetector;
};
// Analyses that ran and failed (a file that went unreadable, for one), each as an
// error of TeskMusicInformationRetrievalErrorDomain with its step's message.
struct TeskAnalysisFailures {
    std::vector<Platform::Error> errors;
};

// The messages of analyses that cannot be made or fail.
namespace TeskAnalysisFailureMessage {
inline constexpr const char* tuning = "Failed to load audio file for tuning estimation.";
inline constexpr const char* key = "Failed to load audio file for key detection.";
inline constexpr const char* beats = "Failed to load audio file for beat and key detection.";
inline constexpr const char* spectrogram = "Failed to load audio file for spectrogram processing.";
inline constexpr const char* waveform = "Failed to load audio file for waveform processing.";
inline constexpr const char* chords = "Failed to load audio file for chord detection.";
}  // namespace TeskAnalysisFailureMessage

// The key of a key index: 0-11 major, 12-23 minor, on the index's pitch class; the
// major keys D♭, E♭, A♭, B♭ and the minor key B♭ spelled flat, all others sharp.
std::optional<ZChord> tonicChordForKeyIndex(std::int64_t keyIndex);

class TeskMusicInformationRetrievalController final
    : public std::enable_shared_from_this<TeskMusicInformationRetrievalController>,
      public ZOLTMIR::ZOLTSpectrogramOperationDelegate,
      public ZOLTMIR::ZOLTWaveformOperationDelegate,
      public ZOLTMIR::TuningEstimationOperationDelegate,
      public ZOLTMIR::KeyDetectionOperationDelegate,
      public ZOLTMIR::BeatDetectionOperationDelegate,
      public ZOLTMIR::BeatAlignmentOperationDelegate,
      public ZOLTMIR::ChordDetectionOperationDelegate {
public:
    struct Options {
        // Read once, at construction: TeskForceMIRProcessing and the chord recogniser's
        // choice. The standard user defaults when null.
        std::shared_ptr<Platform::UserDefaults> userDefaults;
        // The chord network's weights; the library's own by default.
        std::filesystem::path chordWeightsDirectory = ZOLTMIR::DetectChordsOperation::defaultWeightsDirectory();
    };

    // How often this controller used a cache (for tests and the benchmark).
    struct CacheUse {
        int spectrogramReads = 0;
        int spectrogramWrites = 0;
        int waveformLoads = 0;
        int chordScoreReads = 0;
        int chordScoreWrites = 0;
        // How often the recording was opened and decoded for the analysis: once each,
        // in memory or (a long song) on disk, unless the disk refused its samples; and
        // the room its samples took on disk.
        int recordingOpens = 0;
        int recordingDecodes = 0;
        std::int64_t recordingBytesOnDisk = 0;
    };

    static std::shared_ptr<TeskMusicInformationRetrievalController> make(
        std::filesystem::path audioFileURL, std::string uuidString,
        std::shared_ptr<TeskNoteEntryStorage> noteEntryStorage, Options options);
    static std::shared_ptr<TeskMusicInformationRetrievalController> make(
        std::filesystem::path audioFileURL, std::string uuidString,
        std::shared_ptr<TeskNoteEntryStorage> noteEntryStorage);
    ~TeskMusicInformationRetrievalController() override;

    const std::filesystem::path& audioFileURL() const { return _audioFileURL; }
    const std::string& uuidString() const { return _uuidString; }
    const std::shared_ptr<TeskNoteEntryStorage>& noteEntryStorage() const { return _noteEntryStorage; }
    bool forceAllCalculations() const { return _forceAllCalculations; }
    const std::shared_ptr<Platform::Progress>& progress() const { return _progress; }
    // The beats this controller's beat detection found; none before.
    std::optional<std::vector<std::int64_t>> beatLocations() const;
    // Made by beginProcessing(); null before.
    Platform::OperationQueue* processingQueue() const { return _processingQueue.get(); }
    CacheUse cacheUse() const;
    // What this analysis heard but could not settle, for the window to say: the beat step
    // read the whole recording and heard no beat in it; the bars were read but no bar
    // length stood out, so the meter shown is assumed; the key step read the whole
    // recording and heard no music in it. Each false until its step ran.
    struct Uncertainties {
        bool heardNoBeat = false;
        bool meterAssumed = false;
        bool heardNoMusic = false;
    };
    Uncertainties uncertainties() const;
    // Where the chords this analysis added end (the chord step's chordsEnd: where the
    // music stops before the recording's decaying tail or silence). None when the last
    // chord sounds to the recording's end, and while this analysis added no chords. Like
    // the uncertainties, it belongs to the analysis that ran: the song keeps no entry
    // for it (a chord entry always names a chord).
    std::optional<std::int64_t> detectedChordsEnd() const;

    // Builds the graph, posts the begin notification (at once on the main thread) and
    // starts it. An error of TeskMusicInformationRetrievalErrorDomain, code -1, with the message
    // of the first analysis that cannot be made (then nothing runs and nothing is
    // posted). Only the first call builds a graph.
    Platform::Status beginProcessing();
    // Cancels every operation not yet finished; no finish notification follows.
    void cancelProcessing();

    // ---- caches ----

    // $XDG_CACHE_HOME/tesk/<folder>, made when missing (a failure counts as no cache).
    static std::filesystem::path cacheURLFor(std::string_view folder);
    static std::filesystem::path cachedSpectrogramDirectory() { return cacheURLFor("Spectrograms"); }
    static std::filesystem::path cachedWaveformDirectory() { return cacheURLFor("Waveforms"); }
    static std::filesystem::path cachedChordResultsDirectory() { return cacheURLFor("Chords"); }
    // The fingerprints of the recordings the caches were made from.
    static std::filesystem::path cachedRecordingDirectory() { return cacheURLFor("Recordings"); }
    // A cache file's name: "<identifier>.<extension>" for an identifier in canonical
    // UUID form; any other identifier (read from a document, so anything) is named by
    // a hash of it, so that it can never lead outside the caches folder.
    static std::string cacheFileName(std::string_view identifier, std::string_view extension);
    static std::filesystem::path spectrogramPathForUUID(std::string_view identifier);
    static std::filesystem::path waveformPathForUUID(std::string_view identifier);
    std::filesystem::path cachedSpectrogramURL() const { return spectrogramPathForUUID(_uuidString); }
    std::filesystem::path cachedWaveformURL() const { return waveformPathForUUID(_uuidString); }
    std::filesystem::path cachedChordResultsURL() const;

    // The spectrogram cache; none when forceAllCalculations, when there is no file,
    // or when it does not decode (logged).
    std::shared_ptr<ZOLTMIR::Spectrogram> readCacheFromURL(const std::filesystem::path& url);
    // Loads / stores the chord-score cache of a network recogniser; nothing for the
    // Gaussian-mixture one. Failures are logged and otherwise ignored.
    void readCacheForChordDetectionOperation(ZOLTMIR::ChordDetectionOperation& operation,
                                             const std::filesystem::path& url);
    void writeCacheForChordDetectionOperation(ZOLTMIR::ChordDetectionOperation& operation,
                                              const std::filesystem::path& url);
    // Yes for a Gaussian-mixture recogniser; for a network one, whether it holds results.
    static bool chordDetectionOperationHasCachedResults(const ZOLTMIR::ChordDetectionOperation& operation);

    // The shared log of the analysis (writes only with ZOLT_MIR_DEBUG set).
    static const Platform::Logger& log();

    // The operations of the graph, for observers and tests; null before beginProcessing.
    struct Operations {
        std::shared_ptr<ZOLTMIR::TuningEstimationOperation> tuning;
        std::shared_ptr<ZOLTMIR::KeyDetectionOperation> key;
        std::shared_ptr<ZOLTMIR::BeatDetectionOperation> beats;
        std::shared_ptr<ZOLTMIR::BeatAlignmentOperation> beatAlignment;
        std::shared_ptr<ZOLTMIR::ZOLTSpectrogramOperation> spectrogram;
        std::shared_ptr<ZOLTMIR::ZOLTWaveformOperation> waveform;
        std::shared_ptr<ZOLTMIR::ChordDetectionOperation> chords;
        std::shared_ptr<Platform::Operation> finish;
    };
    Operations operations() const;

    // The tatums of a bar the controller would choose; the bar search does not ask.
    std::int64_t numberOfTatumsPerBar() const { return 8; }

    // ---- delegate calls ----

    void spectrogramOperationDidBegin(ZOLTMIR::ZOLTSpectrogramOperation& operation) override;
    bool spectrogramOperationRequiresProcessing(ZOLTMIR::ZOLTSpectrogramOperation& operation) override;
    void spectrogramOperationDidBeginProcessing(ZOLTMIR::ZOLTSpectrogramOperation&) override {}
    double tuningFrequencyForSpectrogramOperation(ZOLTMIR::ZOLTSpectrogramOperation& operation) override;
    void spectrogramOperationDidEndProcessing(ZOLTMIR::ZOLTSpectrogramOperation& operation) override;
    void spectrogramOperationDidEnd(ZOLTMIR::ZOLTSpectrogramOperation& operation) override;

    void waveformOperationDidBegin(ZOLTMIR::ZOLTWaveformOperation& operation) override;
    bool waveformOperationRequiresProcessing(ZOLTMIR::ZOLTWaveformOperation& operation) override;
    void waveformOperationDidBeginProcessing(ZOLTMIR::ZOLTWaveformOperation&) override {}
    void waveformOperationDidEndProcessing(ZOLTMIR::ZOLTWaveformOperation&) override {}
    void waveformOperationDidEnd(ZOLTMIR::ZOLTWaveformOperation& operation) override;

    bool requiresTuningEstimationFor(ZOLTMIR::TuningEstimationOperation& operation) override;
    void tuningEstimationOperationDidBegin(ZOLTMIR::TuningEstimationOperation& operation) override;
    void tuningEstimationOperationDidBeginProcessing(ZOLTMIR::TuningEstimationOperation&) override {}
    void tuningEstimationOperationDidFinishProcessing(ZOLTMIR::TuningEstimationOperation&) override {}
    void tuningEstimationOperationDidFinish(ZOLTMIR::TuningEstimationOperation& operation) override;

    bool requiresKeyDetection(ZOLTMIR::KeyDetectionOperation& operation) override;
    double tuningFrequencyEstimation(ZOLTMIR::KeyDetectionOperation& operation) override;
    void willBeginKeyDetection(ZOLTMIR::KeyDetectionOperation& operation) override;
    void didFinishKeyDetection(ZOLTMIR::KeyDetectionOperation& operation) override;

    bool requiresBeatDetectionIn(ZOLTMIR::BeatDetectionOperation& operation) override;
    void beatDetectionOperationDidBeginIn(ZOLTMIR::BeatDetectionOperation& operation) override;
    void beatDetectionOperationDidBeginProcessingIn(ZOLTMIR::BeatDetectionOperation& operation) override;
    void beatDetectionOperationDidEndProcessingWithBeats(const std::vector<std::int64_t>& beats,
                                                         double overallTempo,
                                                         ZOLTMIR::BeatDetectionOperation& in) override;
    void beatDetectionOperationDidEndIn(ZOLTMIR::BeatDetectionOperation&) override {}

    bool requiresBeatAlignmentFor(ZOLTMIR::BeatAlignmentOperation& operation) override;
    std::vector<std::int64_t> beatLocationsFor(ZOLTMIR::BeatAlignmentOperation& operation) override;
    std::vector<std::int64_t> chordChangeLocationsFor(ZOLTMIR::BeatAlignmentOperation& operation) override;
    void beatAlignmentOperationDidBeginIn(ZOLTMIR::BeatAlignmentOperation& operation) override;
    void beatAlignmentOperationDidBeginProcessingIn(ZOLTMIR::BeatAlignmentOperation&) override {}
    void beatAlignmentOperation(ZOLTMIR::BeatAlignmentOperation& operation, std::int64_t didFindDownbeatLocation,
                                std::int64_t tatumCount) override;
    std::shared_ptr<const ZOLTMIR::MeterEvidence> meterEvidenceFor(ZOLTMIR::BeatAlignmentOperation&) override;
    double sampleRateFor(ZOLTMIR::BeatAlignmentOperation&) override;
    void beatAlignmentOperationDidChooseMeter(ZOLTMIR::BeatAlignmentOperation&, const ZOLTMIR::MeterChoice& choice) override;
    void beatAlignmentOperationDidEndIn(ZOLTMIR::BeatAlignmentOperation&) override {}
    // What the detected chords say of the detected key.
    struct ChordVerdict {
        // The new key where the chords replaced the detected one; the chords were spelled
        // in the old.
        std::optional<ZKey> respelling;
        // The chords are a drum kit's partials: the key and the tuning are gone, and the
        // chords are not added.
        bool kitPartials = false;
    };
    // On the main queue, before the detected chords are added: the key of the 24 that
    // the chords name best (KeyFromChords.h), the last chord lasting to `chordsEnd`, or
    // to the recording's end without one.
    ChordVerdict confirmDetectedKeyByChords(const std::vector<ZOLTMIR::ChordDetectionResult>& results,
                                            std::optional<std::int64_t> chordsEnd);

    bool requiresChordDetectionIn(ZOLTMIR::ChordDetectionOperation& operation) override;
    double tuningEstimationForChordDetectionOperation(ZOLTMIR::ChordDetectionOperation& operation) override;
    ZKey keyForChordDetectionOperation(ZOLTMIR::ChordDetectionOperation& operation) override;
    std::vector<std::int64_t> beatLocationsForChordDetectionOperation(ZOLTMIR::ChordDetectionOperation& operation) override;
    void chordDetectionDidBeginIn(ZOLTMIR::ChordDetectionOperation& operation) override;
    void chordDetectionDidBeginProcessingIn(ZOLTMIR::ChordDetectionOperation& operation) override;
    void chordDetectionDidFinishProcessingWithResults(const std::vector<ZOLTMIR::ChordDetectionResult>& results,
                                                      ZOLTMIR::ChordDetectionOperation& in) override;
    void chordDetectionDidFinishIn(ZOLTMIR::ChordDetectionOperation& operation) override;
    void chordDetectionDidFinishProcessingIn(ZOLTMIR::ChordDetectionOperation& operation) override;

    // Use make(): the operations hold the controller weakly.
    TeskMusicInformationRetrievalController(std::filesystem::path audioFileURL, std::string uuidString,
                                            std::shared_ptr<TeskNoteEntryStorage> noteEntryStorage, Options options);

private:
    // Whether a waveform read from the cache covers the recording as it is now.
    bool cachedWaveformMatchesRecording(const ZOLTMIR::Waveform& cached) const;
    // Whether the caches were made from the recording as it is now, by the
    // fingerprint kept beside them; true when none was kept (caches made before
    // fingerprints were). Keeps the recording's fingerprint for the next time.
    bool cachesMatchRecordingFingerprint() const;
    void showStep(const std::shared_ptr<Platform::Progress>& step);
    void post(const char* name, std::any userInfo = {});
    void postOnMainQueue(const char* name, std::any userInfo, bool wait);
    void recordFailure(const char* message);
    bool isCancelled() const { return _cancelled.load(std::memory_order_acquire); }
    double firstStandardPitch() const;
    // The key step heard no music: notes it, and takes the tuning step's entry out of
    // the song again (on the main queue, when the song still holds it).
    void forgetTuningOfRecordingWithoutMusic();
    // On the main queue: takes this analysis's key entries and tuning out of the storage.
    void forgetKeyAndTuningOfUnpitchedRecording(const std::vector<std::shared_ptr<TeskKeyEntry>>& detectedKeys);
    // On the main queue: the tuning step's entry out of the song where it still holds it,
    // without an undo step.
    void removeEstimatedStandardPitch(const std::shared_ptr<TeskStandardPitchEntry>& estimated);
    // Lets go of the recording's shared decode, keeping its counts.
    void releaseSharedDecode();
    // On the main queue, unless the song has chords by then (the user's): the results
    // as chord entries, spelled in the key the chords leave, and the notice that chords
    // were detected.
    void addDetectedChordEntries(const std::vector<ZOLTMIR::ChordDetectionResult>& results,
                                 ZOLTMIR::ChordDetectionOperation& in);

    std::filesystem::path _audioFileURL;
    std::string _uuidString;
    std::shared_ptr<TeskNoteEntryStorage> _noteEntryStorage;
    Options _options;
    bool _forceAllCalculations = false;
    std::shared_ptr<Platform::Progress> _progress;
    std::unique_ptr<Platform::OperationQueue> _processingQueue;
    std::atomic<bool> _cancelled{false};
    std::atomic<std::uint64_t> _spectrogramSignpost{0};
    // Held while the analysis runs: its steps read one decode of the recording.
    std::shared_ptr<ZOLTAudio::SharedAudioDecode> _sharedDecode;

    mutable std::mutex _mutex;
    Operations _operations;
    std::vector<std::shared_ptr<Platform::Progress>> _steps;
    // Each step's name, operation progress and start, for the log's timeline of the
    // analysis (milliseconds since the graph was built; negative until it begins).
    struct StepTime {
        const char* name = "";
        const Platform::Progress* progress = nullptr;
        double began = -1;
    };
    std::vector<StepTime> _stepTimes;
    std::chrono::steady_clock::time_point _graphBuilt;
    double millisecondsSinceGraphBuilt() const;
    std::optional<std::vector<std::int64_t>> _beatLocations;
    // The onset strength of each of _beatLocations (empty when not known).
    std::vector<double> _beatStrengths;
    // What the bar step reads the beats with, and the rate their locations count.
    std::shared_ptr<const ZOLTMIR::MeterEvidence> _meterEvidence;
    double _beatSampleRate = 0;
    // Frames of the recording at its own rate (what chord and beat locations count).
    std::int64_t _recordingFrames = 0;
    Uncertainties _uncertainties;
    std::optional<std::int64_t> _detectedChordsEnd;
    std::optional<ZChord> _detectedTonicChord;
    // What the key step read besides the detected key, where it named it.
    std::optional<ZOLTMIR::ChromaKeyEvidence> _detectedKeyEvidence;
    std::optional<ZOLTMIR::TonalEvidence> _detectedTonalEvidence;
    // The standard pitch entry this analysis's tuning step made.
    std::shared_ptr<TeskStandardPitchEntry> _estimatedStandardPitch;
    std::vector<Platform::Error> _failures;
    CacheUse _cacheUse;
};
