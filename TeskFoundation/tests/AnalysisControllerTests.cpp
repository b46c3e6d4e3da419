/*
 * Runs the analysis controllers on synthetic and rendered recordings and checks what they post,
 * what reaches the note entry storage and what stays in the caches. Most cases follow one path:
 * write a recording, make a controller over a storage, attach an Observer that plays the document,
 * and drain the main queue until the finish notification arrives. Caches live in the fixture's
 * temporary folder, so a second controller with the same identifier reads what the first one
 * wrote. Notifications arrive on the main queue or on workers, so the observer locks its records
 * and tests drain the queue before they look.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../../ZOLTMusicInformationRetrieval/tests/SeededChordWeights.h"
#include "../../ZOLTMusicInformationRetrieval/tests/SyntheticSong.h"
#include "Platform/Dispatch.h"
#include "Platform/FileSystem.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UserDefaults.h"
#include "TeskFoundation/Analysis/ChordDetectionOperationController.h"
#include "TeskFoundation/Analysis/TeskAnalysisIntake.h"
#include "TeskFoundation/Analysis/TeskChordResults.h"
#include "TeskFoundation/Analysis/TeskMusicInformationRetrievalController.h"
#include "TeskFoundation/TeskUserDefaults.h"
#include "ZOLTMusicInformationRetrieval/ChordDetection/ChordLabeling.h"
#include "ZOLTMusicInformationRetrieval/LegacyChordDetectionOperation.h"
#include "DamagedRecordings.h"
#include "ProgressionSong.h"
#include "TestHelpers.h"

// While set, every pread of an anonymous temporary file (where the analysis's
// spills wait) fails, as from a failing disk: pread is replaced for the whole test
// program, and passes other reads on.
namespace {
// Atomic because workers read it inside pread while the test thread switches it. It acts on the
// whole program, so a test that sets it has to clear it again.
std::atomic<bool> failTemporaryReads{false};

// Asks /proc what the descriptor points at. Linux adds " (deleted)" to the link of a file that has
// no name any more, so "/tmp/x (deleted)" counts and "/home/a.wav" does not. Memory files carry
// the same ending and are ruled out by their prefix; pipes and sockets do not start with a slash.
bool isAnonymousTemporaryFile(int fd) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[4096];
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    // readlink writes no terminator and gives -1 on failure, so the string is built from the
    // length. A failure makes it empty, which the test below answers with false.
    const std::string path(target, std::size_t(std::max<ssize_t>(n, 0)));
    return path.starts_with("/") && !path.starts_with("/memfd:") && path.ends_with(" (deleted)");
}
}  // namespace

// A definition in the program comes before the C library's when the dynamic linker resolves the
// name. The C linkage and the exact signature are what make the two names match.
extern "C" ssize_t pread(int fd, void* into, size_t count, off_t offset) {
    // RTLD_NEXT looks for the next pread after this one; an ordinary lookup would find this
    // function again and recurse without end. The static keeps the address after the first call.
    static const auto real = reinterpret_cast<ssize_t (*)(int, void*, size_t, off_t)>(dlsym(RTLD_NEXT, "pread"));
    if (failTemporaryReads.load() && isAnonymousTemporaryFile(fd)) {
        // Callers that see -1 look in errno for the reason, so the pretended failure has to set it
        // as a failing disk would.
        errno = EIO;
        return -1;
    }
    return real(fd, into, count, offset);
}

namespace fs = std::filesystem;
using namespace ZOLTMIR;
using Controller = TeskMusicInformationRetrievalController;
using TeskTest::chord;

namespace {

// The observer subscribes to the names listed here and to no others. A count of zero therefore
// says something only for a name in this list; a new notification has to be added before a test
// can expect its absence.
const char* const allNotifications[] = {
    TeskMusicInformationRetrievalDidBeginProcessingNotification, TeskMusicInformationRetrievalDidFinishProcessingNotification,
    TeskSpectrogramDidBeginProcessingNotification,            TeskSpectrogramDidFinishProcessingNotification,
    TeskWaveformDidBeginProcessingNotification,               TeskWaveformDidFinishProcessingNotification,
    TeskTuningEstimationDidFinishProcessingNotification,      TeskBeatDetectionDidBeginProcessingNotification,
    TeskBeatDetectionDidFinishProcessingNotification,         TeskBeatAlignmentDidFinishProcessingNotification,
    TeskChordDetectionDidBeginNotification,                   TeskChordDetectionDidBeginProcessingNotification,
    TeskChordDetectionDidFinishProcessingNotification,        TeskChordDetectionDidEndNotification,
};

// Records what a controller posts and, like the song document, puts the entries the
// notifications carry into the storage.
class Observer {
public:
    // Listens to this one controller, so two controllers in a test do not mix their records. The
    // callbacks capture `this`, and the observer must live as long as the controller can still
    // post. With actAsDocument false it only records and leaves the storage as it is.
    Observer(const std::shared_ptr<Controller>& controller, bool actAsDocument = true) {
        auto storage = controller->noteEntryStorage();
        for (const char* name : allNotifications) {
            _subscriptions.push_back(Platform::NotificationCenter::defaultCenter().addObserver(
                name, controller.get(), [this, storage, actAsDocument](const Platform::Notification& n) {
                    {
                        // The lock ends with this block, before the storage is changed below, so
                        // nothing that the change sets off runs with the mutex held.
                        std::lock_guard lock(_mutex);
                        _posted.push_back(n.name);
                        _mainThread.push_back(Platform::mainQueue().isMainThread());
                        if (n.name == TeskMusicInformationRetrievalDidFinishProcessingNotification) {
                            if (const auto* failures = n.userInfoAs<TeskAnalysisFailures>()) _failures = failures->errors;
                        }
                        if (n.name == TeskBeatAlignmentDidFinishProcessingNotification) {
                            _alignmentInfo = n.userInfoAs<TeskBeatAlignmentInfo>() != nullptr;
                        }
                    }
                    if (!actAsDocument) return;
                    // The type of the user info decides what is stored, not the notification's
                    // name. Each branch replaces the whole list of its kind, so a repeated result
                    // leaves one tuning or tempo and not two. Keys and chords have no branch: the
                    // controller puts those into the storage itself.
                    if (const auto* tuning = n.userInfoAs<TeskTuningInfo>()) {
                        storage->replaceStandardPitchEntriesInArray(storage->standardPitchEntries(), {tuning->standardPitch});
                    } else if (const auto* tempo = n.userInfoAs<TeskTempoInfo>()) {
                        storage->replaceTempoEntriesInArray(storage->tempoEntries(), {tempo->tempo});
                    } else if (const auto* bars = n.userInfoAs<TeskBeatAlignmentInfo>()) {
                        storage->replaceBeatEntriesInArray(storage->beatEntries(), bars->beatEntries);
                        storage->replaceTimeSignatureEntriesInArray(storage->timeSignatureEntries(), {bars->timeSignature});
                    }
                }));
        }
    }
    // A copy made under the lock, which the caller can walk through while workers go on posting.
    std::vector<std::string> posted() const {
        std::lock_guard lock(_mutex);
        return _posted;
    }
    int count(const std::string& name) const {
        const auto all = posted();
        return int(std::count(all.begin(), all.end(), name));
    }
    bool finished() const { return count(TeskMusicInformationRetrievalDidFinishProcessingNotification) > 0; }
    std::vector<std::string> failures() const {
        std::lock_guard lock(_mutex);
        std::vector<std::string> messages;
        for (const auto& error : _failures) messages.push_back(error.localizedDescription);
        return messages;
    }
    // Judges the first post of the name. A name that was not posted also gives false, so a test
    // that expects a worker thread checks the count as well.
    bool onMainThread(const std::string& name) const {
        std::lock_guard lock(_mutex);
        for (std::size_t i = 0; i < _posted.size(); ++i) {
            if (_posted[i] == name) return _mainThread[i];
        }
        return false;
    }
    std::optional<bool> alignmentInfo() const {
        std::lock_guard lock(_mutex);
        return _alignmentInfo;
    }

private:
    mutable std::mutex _mutex;
    std::vector<std::string> _posted;
    // Runs in step with _posted: element i tells whether post i arrived on the main thread. Both
    // grow under one lock, so the indexes agree.
    std::vector<bool> _mainThread;
    std::vector<Platform::Error> _failures;
    // Three states: no value when no alignment was posted, false when it came without bars, true
    // when it carried them. A later post overwrites an earlier one.
    std::optional<bool> _alignmentInfo;
    // Declared last and so destroyed first, before the mutex and the records that the callbacks
    // use.
    std::vector<Platform::Subscription> _subscriptions;
};

// Gives each test a temporary folder, a cache home inside it and settings held in memory. Tests
// therefore start with empty caches and do not depend on the user's own settings. All controllers
// that a test makes share these, which is how the tests of reopening a song work.
class AnalysisControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        Platform::drainMainQueue();  // this thread is the main thread
        // Copied into a string at once, because the setenv call that follows may invalidate the
        // pointer getenv gave. If the variable was not set, TearDown removes it instead of leaving
        // an empty one.
        const char* old = std::getenv("XDG_CACHE_HOME");
        if (old) _oldCacheHome = old;
        ::setenv("XDG_CACHE_HOME", (_folder / "cache").c_str(), 1);
        _defaults = Platform::UserDefaults::inMemory();
    }
    void TearDown() override {
        // Drained before the environment is put back, so blocks still waiting in the queue run
        // with this test's cache home.
        Platform::drainMainQueue();
        if (_oldCacheHome) {
            ::setenv("XDG_CACHE_HOME", _oldCacheHome->c_str(), 1);
        } else {
            ::unsetenv("XDG_CACHE_HOME");
        }
    }

    // The file is made at the first call and reused after that, so equal lengths mean the same
    // recording. The name holds whole seconds only: 4.2 and 4.8 would both be song-4.wav, so tests
    // ask for whole numbers.
    fs::path song(double seconds = 10) {
        const auto path = _folder / ("song-" + std::to_string(int(seconds)) + ".wav");
        if (!fs::exists(path)) {
            SongTests::Song song;
            song.seconds = seconds;
            song.write(path);
        }
        return path;
    }

    // The default weights folder does not exist, and the controller then takes the legacy chord
    // step. Tests that want the network pass a real folder. The settings object is shared, so a
    // value set by a test reaches the controllers made afterwards.
    Controller::Options options(fs::path weights = "/nonexistent/weights") const {
        Controller::Options o;
        o.userDefaults = _defaults;
        o.chordWeightsDirectory = std::move(weights);
        return o;
    }

    // Tests that name no identifier get this fixed one, so all their controllers point at the same
    // cache files. A test that wants separate caches for two runs has to pass another identifier
    // or remove the files between them.
    std::shared_ptr<Controller> make(const fs::path& audio, std::shared_ptr<TeskNoteEntryStorage> storage,
                                     const std::string& uuid = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F",
                                     fs::path weights = "/nonexistent/weights") {
        return Controller::make(audio, uuid, std::move(storage), options(std::move(weights)));
    }

    // Starts the analysis and drains the main queue on the calling thread until the observer has
    // seen the finish notification. The observer must already be attached to this controller, or
    // the wait runs out after 300 seconds. False means that the start was refused or that no
    // finish came in time.
    static bool runToEnd(const std::shared_ptr<Controller>& controller, const Observer& observer) {
        const auto status = controller->beginProcessing();
        EXPECT_TRUE(status.ok()) << (status.ok() ? "" : status.error().debugDescription());
        if (!status.ok()) return false;
        return Platform::mainQueue().drainUntil([&] { return observer.finished(); }, std::chrono::seconds(300));
    }

    // A root that does not exist gives an empty list, because the iterator then starts at its end
    // and reports through the error code. Sorting makes the result independent of the order in
    // which the directory lists its files.
    static std::vector<fs::path> filesUnder(const fs::path& root) {
        std::vector<fs::path> files;
        std::error_code error;
        for (auto it = fs::recursive_directory_iterator(root, error); it != fs::recursive_directory_iterator(); ++it) {
            if (it->is_regular_file()) files.push_back(it->path());
        }
        std::sort(files.begin(), files.end());
        return files;
    }

    // Weights of a seeded network: its chords mean nothing, but it runs as the real one.
    fs::path networkWeights() {
        const fs::path directory = _folder / "weights";
        if (!fs::exists(directory)) {
            fs::create_directories(directory);
            // Its label count sizes the output of the chord head and the list of biases below, so
            // the three stay equal when the vocabulary changes.
            static const QualityChordLabeling labeling(ChordVocabulary::vesko(), "Vesko");
            const int labels = int(labeling.labelCount());
            // Has to come before the two heads written below, so that the heads with constant
            // output are the ones that remain in the folder.
            chordtest::writeStructuredChordWeights(directory, 11, labels);
            // Heads that ignore their input, so that every frame has a chord: E over G#.
            const auto constant = [&](const std::string& name, int inputs, int outputs, std::vector<float> biases) {
                ConvolutionNodeWeights m;
                // A convolution whose weights are all zero gives its biases whatever comes in, so
                // each frame gets the same scores and the result does not hang on the sound.
                m.inputFeatureChannels = inputs;
                m.kernelWidth = 1;
                m.kernelHeight = 1;
                m.outputFeatureChannels = outputs;
                m.weights.assign(std::size_t(inputs * outputs), 0.0f);
                m.biases = std::move(biases);
                // ASSERT_TRUE needs a function that returns nothing, which this lambda is and the
                // method around it is not. A failed write marks the test as failed but leaves only
                // the lambda.
                ASSERT_TRUE(writeMessageFile(weightFile(directory, name), m));
            };
            std::vector<float> chordBiases(std::size_t(labels), 0.0f);
            // Label 17 scores 8 and label 5 scores 6 while the rest stay at 0, which gives a clear
            // best and a clear second candidate. The tests of the cache see the best one as an E
            // chord.
            chordBiases[12 + 4 + 1] = 8.0f;
            chordBiases[5] = 6.0f;
            constant("chord", 312, labels, chordBiases);
            std::vector<float> bassBiases(13, 0.0f);
            bassBiases[9] = 8.0f;
            constant("bass", 256, 13, bassBiases);
        }
        return directory;
    }

    // The folder object is used here through its / operator, so its own path is taken as the
    // parent of a child that need not exist.
    fs::path root() const { return (_folder / "x").parent_path(); }

    ConstantQTests::TemporaryFolder _folder;
    std::optional<std::string> _oldCacheHome;
    std::shared_ptr<Platform::UserDefaults> _defaults;
};

// An entry without a chord reads "none", so failure messages and comparisons work for both kinds.
std::string chordText(const std::optional<ZChord>& chord) { return chord ? chord->stringValue() : "none"; }

}  // namespace

// Indexes 0 to 11 are the major keys in semitones from C, and 12 to 23 the minor keys in the same
// order: 13 is C sharp minor and 22 is B flat minor. An index outside 0 to 23 gives no chord.
TEST(AnalysisKeys, KeyIndexesBecomeTonicChordsSpelledAsMusiciansWriteThem) {
    const struct {
        std::int64_t index;
        const char* chord;
    } cases[] = {
        {0, "C"},   {1, "Db"},  {3, "Eb"},   {6, "F#"},   {8, "Ab"},   {10, "Bb"}, {11, "B"},
        {12, "Cm"}, {13, "C#m"}, {15, "D#m"}, {18, "F#m"}, {22, "Bbm"}, {23, "Bm"},
    };
    for (const auto& c : cases) {
        const auto tonic = tonicChordForKeyIndex(c.index);
        ASSERT_TRUE(tonic) << c.index;
        const auto expected = chord(c.chord);
        EXPECT_EQ(tonic->root().noteValue(), expected.root().noteValue()) << c.index;
        // The note value is the same for Db and C#, so the spelling is checked separately by the
        // flat flag. Index 1 has to be flat and index 13 sharp though both have the same root.
        EXPECT_EQ(tonic->root().isFlat(), expected.root().isFlat()) << c.index;
        EXPECT_EQ(tonic->isMinor(), c.index >= 12) << c.index;
        EXPECT_FALSE(tonic->addedBase()) << c.index;
    }
    EXPECT_FALSE(tonicChordForKeyIndex(24));
    EXPECT_FALSE(tonicChordForKeyIndex(-1));
}

// Sixteen beats lie at 0, 100 and so on up to 1500. A downbeat at 200 is beat 2; with 8 tatums to
// the bar the next is beat 10, with 6 they are beats 8 and 14. The numerator is half the tatums, 4
// or 3. A downbeat at 250 falls on no beat, so the notification comes without bars.
TEST_F(AnalysisControllerTest, DownbeatsEveryBarFromTheFoundBeat) {
    const struct {
        std::int64_t downbeat;
        std::int64_t tatums;
        std::vector<std::size_t> downbeats;  // indexes; empty: no user info
        int numerator;
    } cases[] = {
        {200, 8, {2, 10}, 4},
        {200, 6, {2, 8, 14}, 3},
        {0, 8, {0, 8}, 4},
        {250, 8, {}, 0},
    };
    // Needed only as an argument of the callback further down. The detection itself is not run;
    // the test hands in the beats.
    auto detection = BeatDetectionOperation::initWithAudioFileAtURL(song(4));
    ASSERT_TRUE(detection);
    std::vector<std::int64_t> beats;
    for (int i = 0; i < 16; ++i) beats.push_back(i * 100);
    for (const auto& c : cases) {
        auto storage = std::make_shared<TeskNoteEntryStorage>();
        auto controller = make(song(4), storage);
        BeatAlignmentOperation alignment;
        std::optional<TeskBeatAlignmentInfo> info;
        int posted = 0;
        // Registered directly instead of through an Observer, because the test wants the user info
        // itself and must keep the entries out of the storage.
        auto subscription = Platform::NotificationCenter::defaultCenter().addObserver(
            TeskBeatAlignmentDidFinishProcessingNotification, controller.get(), [&](const Platform::Notification& n) {
                ++posted;
                if (const auto* i = n.userInfoAs<TeskBeatAlignmentInfo>()) info = *i;
            });
        // Before the beats are known, a result is dropped.
        controller->beatAlignmentOperation(alignment, c.downbeat, c.tatums);
        Platform::drainMainQueue();
        EXPECT_EQ(posted, 0);

        // The controller keeps these beats, and the alignment result after it is laid over them.
        // The same call as above now leads to a notification, which shows that the order of the
        // two callbacks matters.
        controller->beatDetectionOperationDidEndProcessingWithBeats(beats, 120.0, *detection);
        controller->beatAlignmentOperation(alignment, c.downbeat, c.tatums);
        Platform::drainMainQueue();
        ASSERT_EQ(posted, 1) << c.downbeat << " " << c.tatums;
        if (c.downbeats.empty()) {
            EXPECT_FALSE(info) << c.downbeat;
            continue;
        }
        ASSERT_TRUE(info);
        ASSERT_EQ(info->beatEntries.size(), 16u);
        std::vector<std::size_t> found;
        for (std::size_t i = 0; i < 16; ++i) {
            EXPECT_EQ(info->beatEntries[i]->location(), std::int64_t(i) * 100);
            // Collects the indexes and compares the list as a whole, so a downbeat too many fails
            // as surely as one too few.
            if (info->beatEntries[i]->isDownbeat()) found.push_back(i);
        }
        EXPECT_EQ(found, c.downbeats) << c.tatums;
        EXPECT_EQ(info->timeSignature->numerator(), c.numerator);
        EXPECT_EQ(info->timeSignature->denominator(), 4);
        // The entries travel to the document: none is in the storage.
        EXPECT_TRUE(storage->beatEntries().empty());
        EXPECT_TRUE(storage->timeSignatureEntries().empty());
    }
}

// Calls the controller's answering methods directly, as the steps would while they run. The
// operations made here are not started; they only say which step is asking.
TEST_F(AnalysisControllerTest, AnswersFromTheStorageWithDefaultsForWhatItLacks) {
    auto storage = std::make_shared<TeskNoteEntryStorage>();
    auto controller = make(song(4), storage);
    auto spectrogram = ZOLTSpectrogramOperation::initWithAudioFileAtURL(song(4));
    auto key = KeyDetectionOperation::make(song(4));
    auto legacy = LegacyChordDetectionOperation::make(song(4));
    ASSERT_TRUE(spectrogram && key && legacy);
    BeatAlignmentOperation alignment;

    // An empty song: A4 = 440 Hz and C major.
    EXPECT_EQ(controller->tuningFrequencyForSpectrogramOperation(*spectrogram), 440.0);
    EXPECT_EQ(controller->tuningFrequencyEstimation(*key), 440.0);
    EXPECT_EQ(controller->tuningEstimationForChordDetectionOperation(*legacy), 440.0);
    EXPECT_EQ(controller->keyForChordDetectionOperation(*legacy), ZKey(chord("C")));
    EXPECT_TRUE(controller->beatLocationsForChordDetectionOperation(*legacy).empty());

    // The first entries by location.
    for (auto [location, hz] : {std::pair{500, 446.0}, std::pair{0, 432.0}}) {
        // The later location is added first: 446 Hz at 500, then 432 Hz at 0. An answer of 432
        // therefore shows that the location decides and not the order of adding. The keys below
        // follow the same pattern, with D at 900 before Am at 10.
        auto pitch = storage->newStandardPitchEntry();
        pitch->setLocation(location);
        pitch->setFrequency(hz);
        storage->addStandardPitchEntry(pitch);
    }
    for (auto [location, text] : {std::pair{900, "D"}, std::pair{10, "Am"}}) {
        auto entry = storage->newKeyEntry();
        entry->setLocation(location);
        entry->setTonicChord(chord(text));
        storage->addKeyEntry(entry);
    }
    for (std::int64_t location : {3000, 1000, 2000}) {
        auto beat = storage->newBeatEntry();
        beat->setLocation(location);
        storage->addBeatEntry(beat);
        auto c = storage->newChordEntry();
        // Chords lie 5 beyond the beats, so a method that answered with the wrong list would be
        // noticed.
        c->setLocation(location + 5);
        c->setChord(chord("G"));
        storage->addChordEntry(c);
    }
    EXPECT_EQ(controller->tuningFrequencyForSpectrogramOperation(*spectrogram), 432.0);
    EXPECT_EQ(controller->tuningFrequencyEstimation(*key), 432.0);
    EXPECT_EQ(controller->tuningEstimationForChordDetectionOperation(*legacy), 432.0);
    EXPECT_EQ(controller->keyForChordDetectionOperation(*legacy), ZKey(chord("Am")));
    // Added as 3000, 1000, 2000 and answered in ascending order, which the steps that use the list
    // can count on.
    EXPECT_EQ(controller->beatLocationsForChordDetectionOperation(*legacy), (std::vector<std::int64_t>{1000, 2000, 3000}));
    EXPECT_EQ(controller->chordChangeLocationsFor(alignment), (std::vector<std::int64_t>{1005, 2005, 3005}));
    // Beats of its own detection come first.
    auto detection = BeatDetectionOperation::initWithAudioFileAtURL(song(4));
    // The storage still holds three beats. After this call the controller answers with its own
    // two, for the chord step and for the alignment alike.
    controller->beatDetectionOperationDidEndProcessingWithBeats({7, 8}, 100.0, *detection);
    EXPECT_EQ(controller->beatLocationsForChordDetectionOperation(*legacy), (std::vector<std::int64_t>{7, 8}));
    EXPECT_EQ(controller->beatLocationsFor(alignment), (std::vector<std::int64_t>{7, 8}));
    // The storage holds no time signature at this point, and the answer is eight tatums to the
    // bar.
    EXPECT_EQ(controller->numberOfTatumsPerBar(), 8);
}

TEST_F(AnalysisControllerTest, TheDetectedKeyIsStoredBeforeTheChordsAreSpelled) {
    auto storage = std::make_shared<TeskNoteEntryStorage>();
    auto old = storage->newKeyEntry();
    old->setTonicChord(chord("C"));
    storage->addKeyEntry(old);
    auto controller = make(song(4), storage);
    auto key = KeyDetectionOperation::make(song(4));
    auto legacy = LegacyChordDetectionOperation::make(song(4));
    ASSERT_TRUE(key && legacy);
    // Index 13 is C sharp minor, which cannot be confused with the C major already stored.
    key->setKey(13);
    // From a worker, as the queue calls it: the entry is in the storage once the call
    // returns, and the chords ask for the detected key, not the old one.
    std::thread worker([&] { controller->didFinishKeyDetection(*key); });
    while (storage->keyEntries().size() < 2) Platform::drainMainQueue();
    // Joined only after the loop has drained the main queue and seen the second key. A worker that
    // waits for the main queue could not return if this thread went straight to the join.
    worker.join();
    bool sawDetectedKey = false;
    // Searches all entries, because the old key stays in the storage beside the detected one and
    // their order is not what is tested.
    for (const auto& entry : storage->keyEntries()) sawDetectedKey |= chordText(entry->tonicChord()) == chordText(chord("C#m"));
    EXPECT_TRUE(sawDetectedKey);
    EXPECT_EQ(controller->keyForChordDetectionOperation(*legacy), ZKey(chord("C#m")));

    // No key found: nothing added.
    auto none = KeyDetectionOperation::make(song(4));
    none->setKey(std::nullopt);
    // Called on the test thread without a worker, since there is nothing to store. The count stays
    // at the old key plus the one detected above.
    controller->didFinishKeyDetection(*none);
    EXPECT_EQ(storage->keyEntries().size(), 2u);
}

TEST_F(AnalysisControllerTest, CacheFilesAreNamedByCanonicalIdentifiersAndHashesOfAnythingElse) {
    const fs::path caches = root() / "cache" / "tesk";
    EXPECT_EQ(Controller::cacheURLFor("Spectrograms"), caches / "Spectrograms");
    EXPECT_TRUE(fs::is_directory(caches / "Spectrograms"));
    const std::string uuid = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";
    EXPECT_EQ(Controller::spectrogramPathForUUID(uuid), caches / "Spectrograms" / (uuid + ".spectrogram"));
    EXPECT_EQ(Controller::waveformPathForUUID(uuid), caches / "Waveforms" / (uuid + ".waveform"));
    auto controller = make(song(4), std::make_shared<TeskNoteEntryStorage>(), uuid);
    EXPECT_EQ(controller->cachedChordResultsURL(), caches / "Chords" / (uuid + ".chordScores"));

    std::set<std::string> names;
    // Nine identifiers that are not canonical: paths that climb, an empty one, an absolute path,
    // one of 5000 characters and a canonical one with a tail. The one with an explicit length of
    // 36 is as long as a canonical identifier but ends in a zero byte, which a plain literal would
    // have cut off.
    for (const std::string& identifier : std::vector<std::string>{"../../x", "..", "", "a/b", "/etc/passwd", std::string(5000, 'A'), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F/..",
          std::string("E621E1F8-C36C-495A-93FC-0C247A3E6E5\0", 36), "../../y"}) {
        const std::string name = Controller::cacheFileName(identifier, "spectrogram");
        EXPECT_TRUE(name.ends_with(".spectrogram")) << name;
        EXPECT_EQ(name.find('/'), std::string::npos) << name;
        EXPECT_EQ(name.find('\0'), std::string::npos);
        // A file name on the usual Linux file systems may have at most 255 bytes, so the 5000
        // characters cannot appear in it. The name has to stay short whatever the identifier's
        // length.
        EXPECT_LT(name.size(), 60u);
        // The parent is compared and not only the name, so an identifier such as ".." is shown to
        // stay directly inside its folder.
        EXPECT_EQ(Controller::spectrogramPathForUUID(identifier).parent_path(), caches / "Spectrograms");
        names.insert(name);
        // Stable: the next opening finds the same file.
        EXPECT_EQ(name, Controller::cacheFileName(identifier, "spectrogram"));
    }
    // A set keeps equal names once, so nine entries mean nine different files. "../../x" and
    // "../../y" differ in one character and still must not meet.
    EXPECT_EQ(names.size(), 9u) << "two identifiers share a cache file";
}

// A file that does not exist and a text file with an audio name take the same way out. The error
// is the answer of beginProcessing itself, so the caller learns of it without waiting for a
// notification.
TEST_F(AnalysisControllerTest, AnUnreadableRecordingFailsBeforeAnythingRuns) {
    const fs::path text = _folder / "notes.wav";
    std::ofstream(text) << "not audio at all";
    for (const fs::path& audio : {fs::path(_folder / "missing.wav"), text}) {
        auto controller = make(audio, std::make_shared<TeskNoteEntryStorage>());
        Observer observer(controller);
        const auto status = controller->beginProcessing();
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(status.error().domain, TeskMusicInformationRetrievalErrorDomain);
        EXPECT_EQ(status.error().code, -1);
        EXPECT_EQ(status.error().localizedDescription, "Failed to load audio file for tuning estimation.");
        ASSERT_NE(controller->processingQueue(), nullptr);
        // The queue has been made but holds nothing, and the progress has no units. No step is
        // left behind that would go on without the recording.
        EXPECT_EQ(controller->processingQueue()->operationCount(), 0u);
        EXPECT_EQ(controller->progress()->totalUnitCount(), 0);
        // Posts may still be waiting in the main queue, so it is drained before the test claims
        // that there were none.
        Platform::drainMainQueue();
        EXPECT_TRUE(observer.posted().empty());
    }
}

// Covers two moments: cancelling a controller that has not begun, and cancelling one whose steps
// are already queued.
TEST_F(AnalysisControllerTest, CancellingEndsTheAnalysisWithoutAFinishNotification) {
    // Before beginning: nothing happens.
    auto idle = make(song(10), std::make_shared<TeskNoteEntryStorage>());
    idle->cancelProcessing();
    // The queue appears with beginProcessing, so its absence shows that cancelling did not start
    // anything.
    EXPECT_EQ(idle->processingQueue(), nullptr);

    auto controller = make(song(10), std::make_shared<TeskNoteEntryStorage>());
    Observer observer(controller);
    ASSERT_TRUE(controller->beginProcessing().ok());
    controller->cancelProcessing();
    // Waits for the queue to run empty and not for a finish notification, because a cancelled
    // analysis posts none and the wait would last to its limit.
    ASSERT_TRUE(Platform::mainQueue().drainUntil([&] { return controller->processingQueue()->operationCount() == 0; },
                                                 std::chrono::seconds(120)));
    // Brings in what the last operations still sent to the main queue. Without it a finish
    // notification posted late would not be counted.
    Platform::drainMainQueue();
    EXPECT_EQ(observer.count(TeskMusicInformationRetrievalDidFinishProcessingNotification), 0);
    EXPECT_EQ(observer.failures(), std::vector<std::string>{});
    // Nothing half made reaches the caches.
    EXPECT_FALSE(fs::exists(controller->cachedSpectrogramURL()));
    EXPECT_FALSE(fs::exists(controller->cachedWaveformURL()));
}

TEST_F(AnalysisControllerTest, TheGraphWaitsAsTheAnalysesNeedEachOther) {
    const fs::path weights = networkWeights();
    // Looks at direct dependencies only. A step that waits for another by way of a third would
    // give false here.
    const auto depends = [](const std::shared_ptr<Platform::Operation>& operation,
                            const std::shared_ptr<Platform::Operation>& on) {
        const auto all = operation->dependencies();
        return std::find(all.begin(), all.end(), on) != all.end();
    };
    // Runs the same song once with the legacy chord step and once with the network, because the
    // chord step's place in the graph is the one thing that differs.
    for (const bool network : {false, true}) {
        auto controller = make(song(10), std::make_shared<TeskNoteEntryStorage>(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F",
                               network ? weights : fs::path("/nonexistent/weights"));
        Observer observer(controller, /*actAsDocument*/ true);
        ASSERT_TRUE(runToEnd(controller, observer)) << network;
        const auto o = controller->operations();
        // The chord step is held by its base type, so the dynamic type is what tells which of the
        // two the controller chose.
        ASSERT_EQ(dynamic_cast<DetectChordsOperation*>(o.chords.get()) != nullptr, network);
        EXPECT_EQ(controller->processingQueue()->maxConcurrentOperationCount(), 2);
        EXPECT_TRUE(depends(o.spectrogram, o.tuning));
        EXPECT_TRUE(depends(o.key, o.tuning));
        EXPECT_TRUE(depends(o.chords, o.key));
        // The legacy chord step asks for the beats and so has to wait for them. The network does
        // without, and its chords may end before the beats do.
        EXPECT_EQ(depends(o.chords, o.beats), !network);
        EXPECT_TRUE(depends(o.beatAlignment, o.beats));
        EXPECT_TRUE(depends(o.beatAlignment, o.chords));
        // As many as the other steps named here: tuning, spectrogram, key, chords, beats, beat
        // alignment and waveform.
        EXPECT_EQ(o.finish->dependencies().size(), 7u);
        // These three wait for nothing and can start as soon as a place in the queue is free. Two
        // run at a time, so the third follows when one of them ends.
        EXPECT_TRUE(o.tuning->dependencies().empty() && o.beats->dependencies().empty() &&
                    o.waveform->dependencies().empty());

        const auto posted = observer.posted();
        // Told before any step runs.
        ASSERT_GE(posted.size(), 2u);
        // Two steps run side by side, so the order of posts in between can change from run to run.
        // The first and the last are fixed and checked by position, the others by count.
        EXPECT_EQ(posted[0], TeskMusicInformationRetrievalDidBeginProcessingNotification);
        EXPECT_EQ(observer.count(TeskMusicInformationRetrievalDidBeginProcessingNotification), 1);
        EXPECT_EQ(posted.back(), TeskMusicInformationRetrievalDidFinishProcessingNotification);
        EXPECT_EQ(observer.count(TeskMusicInformationRetrievalDidFinishProcessingNotification), 1);
        for (const char* name : {TeskSpectrogramDidBeginProcessingNotification, TeskSpectrogramDidFinishProcessingNotification,
                                 TeskWaveformDidBeginProcessingNotification, TeskWaveformDidFinishProcessingNotification,
                                 TeskTuningEstimationDidFinishProcessingNotification,
                                 TeskBeatDetectionDidBeginProcessingNotification,
                                 TeskBeatDetectionDidFinishProcessingNotification, TeskChordDetectionDidBeginNotification,
                                 TeskChordDetectionDidEndNotification}) {
            EXPECT_EQ(observer.count(name), 1) << name << " network " << network;
        }
        // Queues as the observers expect them.
        EXPECT_TRUE(observer.onMainThread(TeskTuningEstimationDidFinishProcessingNotification));
        EXPECT_TRUE(observer.onMainThread(TeskSpectrogramDidBeginProcessingNotification));
        // The count above has shown one post of this name, so false means a worker thread and not
        // an absent post.
        EXPECT_FALSE(observer.onMainThread(TeskChordDetectionDidBeginNotification));

        // The progress: 18 units, all done.
        EXPECT_EQ(controller->progress()->totalUnitCount(), 18);
        EXPECT_DOUBLE_EQ(controller->progress()->fractionCompleted(), 1.0);
        EXPECT_TRUE(controller->progress()->isFinished());
        EXPECT_EQ(observer.failures(), std::vector<std::string>{});
        // The caches were written for the next opening.
        EXPECT_TRUE(fs::exists(controller->cachedSpectrogramURL()));
        EXPECT_TRUE(fs::exists(controller->cachedWaveformURL()));
        // Only the network's scores are cached, so the run with the legacy step leaves no chord
        // file.
        EXPECT_EQ(fs::exists(controller->cachedChordResultsURL()), network);
        // Both passes use one identifier. Without the removal the second would read the files of
        // the first and not post the notifications expected of a full run.
        for (const auto& path : {controller->cachedSpectrogramURL(), controller->cachedWaveformURL()}) fs::remove(path);
    }
}

// The chords' key weighs the last chord up to the end of the recording: with the chord
// scores from their cache the chords end first, and the key must not change with it.
TEST_F(AnalysisControllerTest, TheKeyTheChordsConfirmIsTheSameWhicheverStepEndsFirst) {
    const fs::path weights = networkWeights();
    // Each call takes an empty storage and the same identifier, so the second call finds the
    // scores that the first one cached. What goes wrong comes back as a text, since a lambda with
    // a result cannot use ASSERT.
    const auto keyOf = [&](bool cached) -> std::string {
        auto storage = std::make_shared<TeskNoteEntryStorage>();
        auto controller = make(song(10), storage, "5B0C3A57-8E61-4C1D-9D0B-6E2F8A41C7D3", weights);
        Observer observer(controller);
        if (!runToEnd(controller, observer)) return "no end";
        // Proves that the run took the path meant: no read of the cache the first time, one read
        // the second time.
        EXPECT_EQ(controller->cacheUse().chordScoreReads, cached ? 1 : 0);
        const auto keys = storage->keyEntries();
        if (keys.size() != 1 || !keys.front()->tonicChord()) return "no key";
        return chordText(keys.front()->tonicChord());
    };
    // This run has to come first, because it writes the cache that the next one reads.
    const std::string heard = keyOf(false);
    EXPECT_EQ(keyOf(true), heard);
    // Two runs that both found no key would agree as well, so the agreement counts only with this
    // check.
    EXPECT_NE(heard, "no key");
}

// A song whose last chord rings alone for its bar, then four seconds of silence: the
// chords end where that chord stops sounding, not at the last beat struck (the chord's
// onset) nor at the recording's end, and the chords from their cache end there too.
TEST_F(AnalysisControllerTest, TheChordsEndWhereTheHeldLastChordStopsSounding) {
    const fs::path soundFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";
    ASSERT_TRUE(fs::exists(soundFont)) << "the timgm6mb-soundfont package is missing";
    TeskTest::SongDescription song;
    song.seconds = 20;  // eight bars of 2.4 s, then the final chord from 19.2 to 21.6 s
    song.finalChord = TeskTest::SongChord{48};
    song.finalChordAlone = true;
    const fs::path held = root() / "held.wav";
    const fs::path audio = root() / "held-then-silence.wav";
    ASSERT_TRUE(TeskTest::renderSong(song, soundFont, held));
    // The pad effect adds nothing in front and four seconds of silence at the end, so the chord
    // locations stay those of the rendered file.
    ASSERT_EQ(std::system(("sox '" + held.string() + "' '" + audio.string() + "' pad 0 4 > /dev/null 2>&1").c_str()),
              0);
    const double rate = 44100;

    // Answers through references because ASSERT needs a function without a result. A fatal failure
    // leaves only the lambda, which is why the calls below are followed by a look at
    // HasFatalFailure.
    const auto analyse = [&](int cacheReads, std::optional<std::int64_t>& end, std::string& lastChord,
                             double& recording) {
        auto storage = std::make_shared<TeskNoteEntryStorage>();
        // Uses the default weights and not the seeded ones, whose scores do not depend on the
        // sound and could not tell where a chord stops.
        auto controller = make(audio, storage, "9F4E2B61-0C7A-4D3E-8B15-2A6C9E7D1F40",
                               DetectChordsOperation::defaultWeightsDirectory());
        Observer observer(controller);
        ASSERT_TRUE(runToEnd(controller, observer));
        ASSERT_TRUE(dynamic_cast<DetectChordsOperation*>(controller->operations().chords.get()));
        EXPECT_EQ(controller->cacheUse().chordScoreReads, cacheReads);
        const auto chords = storage->chordEntries();
        const auto beats = storage->beatEntries();
        ASSERT_FALSE(chords.empty());
        ASSERT_FALSE(beats.empty());
        end = controller->detectedChordsEnd();
        ASSERT_TRUE(end) << "no end of the chords heard";
        lastChord = chordText(chords.back()->chord());
        const auto source = controller->operations().beats->audioDataSource();
        recording = double(source->frameCount()) / source->sampleRate();
        EXPECT_LT(chords.back()->location(), *end);
        // The held chord counts: past the last beat by most of its bar.
        EXPECT_GT(double(*end - beats.back()->location()) / rate, 1.6)
            << "last beat " << double(beats.back()->location()) / rate;
        // The silence does not.
        EXPECT_LT(double(*end) / rate, recording - 3.0) << "recording " << recording;
    };
    std::optional<std::int64_t> heard, cached;
    std::string heardChord, cachedChord;
    double seconds = 0;
    // The first run computes the scores and caches them; the second call reads them back. Their
    // order cannot be changed.
    analyse(0, heard, heardChord, seconds);
    if (HasFatalFailure()) return;
    EXPECT_EQ(heardChord, chordText(chord("C")));
    analyse(1, cached, cachedChord, seconds);
    if (HasFatalFailure()) return;
    EXPECT_EQ(cachedChord, heardChord);
    // The cached candidates decode as the scores do, to a frame of the network (0.093 s).
    EXPECT_NEAR(double(*cached) / rate, double(*heard) / rate, 0.1);
}

TEST_F(AnalysisControllerTest, ChordScoresComeBackFromTheirCacheAndSpareTheNetwork) {
    const fs::path weights = networkWeights();
    auto storage = std::make_shared<TeskNoteEntryStorage>();
    auto first = make(song(10), storage, "E621E1F8-C36C-495A-93FC-0C247A3E6E5F", weights);
    Observer firstObserver(first);
    ASSERT_TRUE(runToEnd(first, firstObserver));
    auto* network = dynamic_cast<DetectChordsOperation*>(first->operations().chords.get());
    ASSERT_TRUE(network);
    const auto scores = network->topKResults();
    ASSERT_FALSE(scores.empty());
    EXPECT_EQ(first->cacheUse().chordScoreWrites, 1);
    EXPECT_EQ(first->cacheUse().chordScoreReads, 0);
    // The limit of 1 << 24 bytes, 16 MiB, is far above what ten seconds of scores need, so it does
    // not cut the file short.
    const auto bytes = Platform::readWholeFile(first->cachedChordResultsURL(), 1 << 24);
    ASSERT_TRUE(bytes);
    const auto decoded = TeskChordResults::decode(*bytes);
    ASSERT_TRUE(decoded);
    // Compares the file's content with the scores the network held in memory. Equality here is
    // what lets a later run work from the file in the network's place.
    EXPECT_EQ(decoded->topK(), scores);
    // Readable by the user alone, as every cache of the user's songs.
    const auto mode = [](const fs::path& path) {
        // A file that cannot be examined gives 0, which equals none of the modes expected below
        // and so fails the check.
        struct stat info {};
        return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 0777 : 0u;
    };
    EXPECT_EQ(mode(first->cachedChordResultsURL()), 0600u);

    // With the analysis forced, the chord scores still come from the cache.
    ASSERT_TRUE(setBool(*_defaults, true, TeskUserDefaultsKeyForceMIRProcessing).ok());
    auto second = make(song(10), storage, "E621E1F8-C36C-495A-93FC-0C247A3E6E5F", weights);
    EXPECT_TRUE(second->forceAllCalculations());
    Observer secondObserver(second);
    ASSERT_TRUE(runToEnd(second, secondObserver));
    auto* cached = dynamic_cast<DetectChordsOperation*>(second->operations().chords.get());
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->topKResults(), scores);
    EXPECT_EQ(second->cacheUse().chordScoreReads, 1);
    // The step still ran and gave its chords. What did not happen is the network's own work, which
    // this notification would have announced.
    EXPECT_EQ(secondObserver.count(TeskChordDetectionDidBeginProcessingNotification), 0);
    // Forced: the spectrogram is made again, not read.
    EXPECT_EQ(second->cacheUse().spectrogramReads, 0);
    EXPECT_EQ(secondObserver.count(TeskTuningEstimationDidFinishProcessingNotification), 1);

    // A damaged cache is left aside and the network runs again.
    for (const std::string& damage : {std::string("ChRX"), std::string("ChRE100a\x01\x05\0\0\0", 13)}) {
        // Writes each damage over the good file in turn: first four letters, then a longer
        // beginning that breaks off. The second string has an explicit length of 13 because it
        // contains zero bytes, at which a plain literal would end.
        std::ofstream(first->cachedChordResultsURL(), std::ios::binary | std::ios::trunc) << damage;
        ::chmod(first->cachedChordResultsURL().c_str(), 0644);
        auto third = make(song(10), std::make_shared<TeskNoteEntryStorage>(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F",
                          weights);
        Observer thirdObserver(third);
        ASSERT_TRUE(runToEnd(third, thirdObserver));
        EXPECT_EQ(third->cacheUse().chordScoreReads, 0);
        EXPECT_EQ(thirdObserver.count(TeskChordDetectionDidBeginProcessingNotification), 1);
        // The score file was written anew, so the damage is gone for the next opening.
        EXPECT_EQ(third->cacheUse().chordScoreWrites, 1);
        // The damaged file was opened to 0644 above. Finding 0600 shows that the new file does not
        // take over the mode of the one it replaces.
        EXPECT_EQ(mode(first->cachedChordResultsURL()), 0600u) << "made again private";
    }
}

// A song that lost its chords after its scores were cached (a crash before the save,
// a second copy opened) gets them back from the cache, without the network.
TEST_F(AnalysisControllerTest, ASongWithoutChordsGetsThemFromTheCachedScores) {
    const fs::path weights = networkWeights();
    const std::string uuid = "0D5E3C9A-7A41-4D0B-9C52-2F1B8E6A4C11";
    auto first = make(song(10), std::make_shared<TeskNoteEntryStorage>(), uuid, weights);
    Observer firstObserver(first);
    ASSERT_TRUE(runToEnd(first, firstObserver));
    const auto detected = first->noteEntryStorage()->chordEntries();
    ASSERT_FALSE(detected.empty());
    ASSERT_TRUE(fs::exists(first->cachedChordResultsURL()));

    // An empty storage with the identifier of the first run stands for the song that lost its
    // chords: its entries are gone, its cached scores are not.
    auto storage = std::make_shared<TeskNoteEntryStorage>();
    auto second = make(song(10), storage, uuid, weights);
    Observer secondObserver(second);
    ASSERT_TRUE(runToEnd(second, secondObserver));
    EXPECT_EQ(second->cacheUse().chordScoreReads, 1);
    // Scores that came from the cache are not written back to it.
    EXPECT_EQ(second->cacheUse().chordScoreWrites, 0);
    EXPECT_EQ(secondObserver.count(TeskChordDetectionDidBeginProcessingNotification), 0);
    // The chords were put into the song, and that is announced even though the network's start was
    // not.
    EXPECT_EQ(secondObserver.count(TeskChordDetectionDidFinishProcessingNotification), 1);
    // Every frame scores E best: one chord, where the network's first one starts. The
    // cache keeps no bass, so it is in root position.
    const auto cached = storage->chordEntries();
    ASSERT_EQ(cached.size(), 1u);
    EXPECT_EQ(cached[0]->location(), detected.front()->location());
    EXPECT_EQ(cached[0]->chord(), chord("E"));
    EXPECT_EQ(detected.front()->chord(), chord("E/A"));

    // A song that has chords keeps them.
    auto third = make(song(10), storage, uuid, weights);
    Observer thirdObserver(third);
    ASSERT_TRUE(runToEnd(third, thirdObserver));
    ASSERT_EQ(storage->chordEntries().size(), 1u);
    // Compares pointers: the entry is the very object stored before and not an equal one put in
    // its place.
    EXPECT_EQ(storage->chordEntries()[0], cached[0]);
}

TEST_F(AnalysisControllerTest, ChordsForASongThatHasChordsLeaveItAloneButStillFillTheCache) {
    const fs::path weights = networkWeights();
    auto storage = std::make_shared<TeskNoteEntryStorage>();
    auto mine = storage->newChordEntry();
    mine->setChord(chord("F"));
    storage->addChordEntry(mine);
    auto controller = make(song(4), storage);
    auto made = DetectChordsOperation::make(song(4), weights);
    ASSERT_TRUE(made);
    std::shared_ptr<DetectChordsOperation> network = *made;
    // Set by hand, with no run of the network. The scores have nothing to do with the G chord
    // passed below, so finding them in the file shows that the cache is filled from the operation
    // and not from the list of results. The second frame has no candidates and must survive the
    // file as well.
    const std::vector<LocatedTopK> scores = {{44100, {{3, 0.75f}, {17, 0.25f}}}, {88200, {}}};
    network->setTopKResults(scores);
    Observer observer(controller);
    controller->chordDetectionDidFinishProcessingWithResults({ChordDetectionResult(1000, chord("G"))}, *network);
    Platform::drainMainQueue();
    ASSERT_EQ(storage->chordEntries().size(), 1u);
    EXPECT_EQ(storage->chordEntries()[0], mine);
    // The results did not enter the song, so there is nothing to announce. The cache is filled all
    // the same, as the next lines show.
    EXPECT_EQ(observer.count(TeskChordDetectionDidFinishProcessingNotification), 0);
    const auto bytes = Platform::readWholeFile(controller->cachedChordResultsURL(), 1 << 20);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(TeskChordResults::decode(*bytes)->topK(), scores);

    // An empty song gets the chords, in the order given, and the notification.
    auto empty = std::make_shared<TeskNoteEntryStorage>();
    auto other = make(song(4), empty);
    Observer otherObserver(other);
    // Called on the main thread, so the chords are in the storage and the notification is out when
    // the call returns. No draining is needed before the checks.
    other->chordDetectionDidFinishProcessingWithResults(
        {ChordDetectionResult(2000, chord("Am")), ChordDetectionResult(1000, chord("G"))}, *network);
    ASSERT_EQ(empty->chordEntries().size(), 2u);
    // The storage lists chords by location: the G at 1000 comes first though it was handed over
    // second.
    EXPECT_EQ(empty->chordEntries()[0]->location(), 1000);
    EXPECT_EQ(chordText(empty->chordEntries()[1]->chord()), chordText(chord("Am")));
    EXPECT_EQ(otherObserver.count(TeskChordDetectionDidFinishProcessingNotification), 1);
}

// The chord step spells its chords in the key step's key. Where the chords then name
// another key, the song shows them as that key spells them, as a key the user sets does;
// where they keep the key, as they came.
TEST_F(AnalysisControllerTest, ChordsThatChangeTheKeyAreSpelledInTheKeyTheyName) {
    struct Case {
        std::vector<std::string> heard;  // as the chord step spelled them, in F major
        std::string key;
        std::vector<std::string> shown;
    };
    // In the first case E, A, B7, Dbm and E name E major, where the fourth chord is written C#m;
    // the others keep their names. In the second the chords stay in F major and come back as they
    // were heard.
    const std::vector<Case> cases = {
        {{"E", "A", "B7", "Dbm", "E"}, "E", {"E", "A", "B7", "C#m", "E"}},
        {{"F", "Bb", "C7", "Dm", "F"}, "F", {"F", "Bb", "C7", "Dm", "F"}},
    };
    auto legacy = LegacyChordDetectionOperation::make(song(4));
    ASSERT_TRUE(legacy);
    for (const Case& c : cases) {
        auto storage = std::make_shared<TeskNoteEntryStorage>();
        auto controller = make(song(4), storage);
        auto key = KeyDetectionOperation::make(song(4));
        ASSERT_TRUE(key);
        key->setKey(5);  // F major
        std::thread worker([&] { controller->didFinishKeyDetection(*key); });
        while (storage->keyEntries().empty()) Platform::drainMainQueue();
        // The key must be stored before the chords arrive, since it is the key they are judged
        // against. As in the key test above, the main queue is drained before the join so that the
        // worker can return.
        worker.join();
        std::vector<ChordDetectionResult> results;
        for (std::size_t i = 0; i < c.heard.size(); ++i) {
            // Locations rise by 44100, so the chords keep their order and none lies on top of
            // another.
            results.emplace_back(std::int64_t(i) * 44100, chord(c.heard[i].c_str()));
        }
        controller->chordDetectionDidFinishProcessingWithResults(results, *legacy);
        Platform::drainMainQueue();
        const auto keys = storage->keyEntries();
        // One entry means that the key named by the chords takes the place of the detected one and
        // does not stand beside it.
        ASSERT_EQ(keys.size(), 1u) << c.key;
        EXPECT_EQ(chordText(keys.front()->tonicChord()), chordText(chord(c.key.c_str())));
        std::vector<std::string> shown;
        for (const auto& entry : storage->chordEntries()) shown.push_back(chordText(entry->chord()));
        std::vector<std::string> expected;
        // The expected names are parsed and written out again, so both sides are spelled by the
        // same method. A difference then lies in the chord and not in the way a name is typed.
        for (const auto& text : c.shown) expected.push_back(chordText(chord(text.c_str())));
        EXPECT_EQ(shown, expected) << c.key;
    }
}

TEST_F(AnalysisControllerTest, ACraftedIdentifierWritesNothingOutsideTheCaches) {
    const fs::path outside = _folder / "cache";  // "../../x" from a cache folder lands here or above
    auto controller = make(song(10), std::make_shared<TeskNoteEntryStorage>(), "../../x");
    Observer observer(controller);
    ASSERT_TRUE(runToEnd(controller, observer));
    const auto files = filesUnder(root());
    ASSERT_FALSE(files.empty());
    for (const auto& file : files) {
        // Seen from the cache folder, a file outside it begins with "..": the recording in the
        // test's folder becomes ../../song-10.wav.
        const auto relative = fs::relative(file, root() / "cache" / "tesk");
        const bool insideCaches = !relative.empty() && *relative.begin() != "..";
        // The recording that the fixture wrote is the one kind of file allowed outside the caches.
        const bool testAudio = file.parent_path() == root() && file.extension() == ".wav";
        EXPECT_TRUE(insideCaches || testAudio) << file;
    }
    EXPECT_FALSE(fs::exists(outside / "x.spectrogram"));
    // Shows that a spectrogram was in fact written. Without this the test would also hold for a
    // controller that writes nothing.
    EXPECT_TRUE(fs::exists(controller->cachedSpectrogramURL()));
}

TEST_F(AnalysisControllerTest, AWholeSongFillsItsModelAndOpensAgainFromTheCaches) {
    const fs::path soundFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";
    ASSERT_TRUE(fs::exists(soundFont)) << "the timgm6mb-soundfont package is missing";
    const fs::path audio = root() / "song.wav";
    ASSERT_TRUE(TeskTest::renderProgressionSong(30, soundFont, audio));

    auto storage = std::make_shared<TeskNoteEntryStorage>();
    // No weights are given, so the chords come from the legacy step, here on the sound of
    // instruments.
    auto first = make(audio, storage);
    Observer firstObserver(first);
    ASSERT_TRUE(runToEnd(first, firstObserver));
    EXPECT_EQ(firstObserver.failures(), std::vector<std::string>{});
    // Tempo, beats, bars, key, tuning and chords.
    ASSERT_EQ(storage->tempoEntries().size(), 1u);
    EXPECT_NEAR(storage->tempoEntries()[0]->tempo(), 100.0, 3.0);
    ASSERT_EQ(storage->standardPitchEntries().size(), 1u);
    EXPECT_NEAR(storage->standardPitchEntries()[0]->frequency(), 440.0, 3.0);
    ASSERT_EQ(storage->keyEntries().size(), 1u);
    const auto key = storage->keyEntries()[0]->tonicChord();
    ASSERT_TRUE(key);
    // C major or its relative minor: the song's notes are those of both.
    EXPECT_TRUE((key->root().noteValue() == 0 && !key->isMinor()) || (key->root().noteValue() == 9 && key->isMinor()))
        << chordText(key);
    ASSERT_EQ(storage->timeSignatureEntries().size(), 1u);
    EXPECT_EQ(storage->timeSignatureEntries()[0]->numerator(), 4);
    const auto beats = storage->beatEntries();
    EXPECT_GT(beats.size(), 40u);  // eighth notes: about 100 in 30 s
    // At 100 beats per minute 30 seconds hold 50 quarter notes, a little over 12 bars of four.
    // More than 8 downbeats allows for some lost at the start and the end.
    EXPECT_GT(std::count_if(beats.begin(), beats.end(), [](const auto& b) { return b->isDownbeat(); }), 8);
    const auto chords = storage->chordEntries();
    ASSERT_GE(chords.size(), 4u);
    // The roots of the progression (the qualities are the recogniser's own business).
    std::set<int> roots;
    for (const auto& entry : chords) {
        if (entry->chord()) roots.insert(entry->chord()->root().noteValue());
    }
    // Note values count semitones from C, so these are C, G, A and F. Further roots are allowed;
    // these four have to be among them.
    for (int root : {0, 7, 9, 5}) EXPECT_TRUE(roots.count(root)) << root << " in " << ::testing::PrintToString(roots);
    EXPECT_EQ(first->cacheUse().spectrogramWrites, 1);
    EXPECT_EQ(first->cacheUse().spectrogramReads, 0);
    EXPECT_EQ(first->cacheUse().waveformLoads, 0);
    // Every step read the one opening and decode of the recording.
    EXPECT_EQ(first->cacheUse().recordingOpens, 1);
    EXPECT_EQ(first->cacheUse().recordingDecodes, 1);

    // The song opens again: the caches serve the spectrogram and the waveform, the
    // entries spare every other analysis, and nothing changes.
    const auto before = analysisEntryLines(*storage);
    // Takes the filled storage of the first run, which is what spares the tuning, the beats, the
    // key and the chords this time.
    auto second = make(audio, storage);
    Observer secondObserver(second);
    ASSERT_TRUE(runToEnd(second, secondObserver));
    EXPECT_EQ(second->cacheUse().spectrogramReads, 1);
    EXPECT_EQ(second->cacheUse().spectrogramWrites, 0);
    EXPECT_EQ(second->cacheUse().waveformLoads, 1);
    EXPECT_EQ(analysisEntryLines(*storage), before);
    for (const char* name : {TeskTuningEstimationDidFinishProcessingNotification,
                             TeskBeatDetectionDidFinishProcessingNotification,
                             TeskBeatAlignmentDidFinishProcessingNotification,
                             TeskSpectrogramDidFinishProcessingNotification,
                             TeskChordDetectionDidBeginProcessingNotification}) {
        EXPECT_EQ(secondObserver.count(name), 0) << name;
    }
    // A spectrogram read from its cache is announced as begun but not as finished; the finish
    // notification is in the list of zeros above.
    EXPECT_EQ(secondObserver.count(TeskSpectrogramDidBeginProcessingNotification), 1);
    // Steps that had nothing to do still count as done, so a progress display reaches its end.
    EXPECT_TRUE(second->progress()->isFinished());
}

// Rendered songs read as a musician counts and names them: the song's key rather than
// its loudest chord's, the tempo a musician taps, the bars the song is in.
TEST_F(AnalysisControllerTest, RenderedSongsReadAsAMusicianHearsThem) {
    const fs::path soundFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";
    ASSERT_TRUE(fs::exists(soundFont)) << "the timgm6mb-soundfont package is missing";
    using TeskTest::SongChord;
    struct Case {
        const char* name;
        TeskTest::SongDescription song;
        const char* key;  // the tonic chord, or none to leave the key unchecked
        double tempo;
        int numerator;
    };
    // Starts from the default song at 30 seconds and lets each case change only the fields it is
    // about. A field not named in a case keeps the description's own default.
    const auto describe = [](auto change) {
        TeskTest::SongDescription song;
        song.seconds = 30;
        change(song);
        return song;
    };
    const Case cases[] = {
        {"C major whose dominant chords are the loudest", describe([](auto& song) {
             // The chords on 55, a fifth above the tonic on 48, are given 127 where the others
             // have 70. A key taken from the loudest chord would be G; the expected answer is C.
             song.seconds = 40;
             song.tempo = 120;
             song.chords = {{48, false, false, 70}, {55, false, false, 127}, {57, true, false, 70},
                            {53, false, false, 70}, {50, true, false, 70},  {55, false, true, 127}};
             song.finalChord = SongChord{48, false, false, 70};
         }),
         "C", 120, 4},
        // Swung eighths (the off-beat at 60 % of the beat) at a slow tempo.
        {"swung at 84", describe([](auto& song) {
             song.tempo = 84;
             song.offBeat = 0.6;
         }),
         nullptr, 84, 4},
        // No drums: a pad on the chords and the bass on every beat, slow and medium.
        {"drumless pad at 70", describe([](auto& song) {
             song.tempo = 70;
             song.drums = false;
             song.keyboardProgram = 89;
         }),
         nullptr, 70, 4},
        {"drumless pad at 118", describe([](auto& song) {
             song.tempo = 118;
             song.drums = false;
             song.keyboardProgram = 89;
         }),
         nullptr, 118, 4},
        {"waltz at 90", describe([](auto& song) {
             song.tempo = 90;
             song.beatsPerBar = 3;
         }),
         nullptr, 90, 3},
        // A kick on the fourth eighth, where 6/8 has its second beat: the snares and
        // hi-hats on the quarter notes keep it a waltz.
        {"rock waltz at 100", describe([](auto& song) {
             song.tempo = 100;
             song.beatsPerBar = 3;
             song.kickOnTheAndOfTwo = true;
         }),
         nullptr, 100, 3},
        // 6/8 with a dotted quarter of 80: bars of six eighths, the dotted quarter a
        // third of the eighths' tempo.
        {"six-eight at 80", describe([](auto& song) {
             song.tempo = 80;
             song.compound = true;
         }),
         nullptr, 80, 6},
        // Even eighth notes picked on a guitar-like keyboard, no drums: in 6/8 at a
        // dotted quarter of 72 their eighths (216) are no quarter note a musician
        // counts, though their accents do not alternate. The beat network misreads the
        // same picking in 4/4 (decision 1080): at 108 as 5/4, at 66 as 132.
        {"picked six-eight at 72", describe([](auto& song) {
             song.tempo = 72;
             song.compound = true;
             song.drums = false;
             song.pickedEighths = true;
             song.keyboardProgram = 25;
         }),
         nullptr, 72, 6},
        // A fast waltz stays in 3 at its tempo, not 6/8 at two thirds of it.
        {"waltz at 150", describe([](auto& song) {
             song.tempo = 150;
             song.beatsPerBar = 3;
         }),
         nullptr, 150, 3},
        {"six-eight at 110", describe([](auto& song) {
             song.tempo = 110;
             song.compound = true;
         }),
         nullptr, 110, 6},
        // Snare triplets over the last two beats of every fourth bar: still 4/4 at its
        // tempo, not 6/8 or 3/4 at 3:2 or 3:4 of it.
        {"triplet fills at 110", describe([](auto& song) {
             song.tempo = 110;
             song.tripletFill = true;
         }),
         nullptr, 110, 4},
        {"triplet fills at 90", describe([](auto& song) {
             song.tempo = 90;
             song.tripletFill = true;
         }),
         nullptr, 90, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case's name is also the file's name, so names must differ from each other and
        // contain no slash.
        const fs::path audio = root() / (std::string(c.name) + ".wav");
        ASSERT_TRUE(TeskTest::renderSong(c.song, soundFont, audio));
        auto storage = std::make_shared<TeskNoteEntryStorage>();
        auto controller = make(audio, storage);
        Observer observer(controller);
        ASSERT_TRUE(runToEnd(controller, observer));
        // Most cases have no expected key, and nothing is claimed about theirs.
        if (c.key) {
            ASSERT_EQ(storage->keyEntries().size(), 1u);
            EXPECT_EQ(chordText(storage->keyEntries()[0]->tonicChord()), chordText(chord(c.key)));
        }
        ASSERT_EQ(storage->tempoEntries().size(), 1u);
        ASSERT_EQ(storage->timeSignatureEntries().size(), 1u);
        const auto& signature = *storage->timeSignatureEntries()[0];
        EXPECT_EQ(signature.numerator(), c.numerator);
        // In this table a numerator of 6 goes with eighths, while 3 and 4 count quarter notes.
        EXPECT_EQ(signature.denominator(), c.numerator == 6 ? 8 : 4);
        // The tempo the song shows: of its quarter notes, or in 6/8 of its eighths.
        const double shown = storage->tempoFromBeatEntries(44100) / (c.numerator == 6 ? 3.0 : 1.0);
        // The tolerance is 4 percent: 3.2 at a tempo of 80. For 6/8 at 80 the eighths run at 240,
        // and a third of that is compared with the dotted quarter's 80.
        EXPECT_NEAR(shown, c.tempo, c.tempo * 0.04);
    }
}

TEST_F(AnalysisControllerTest, OneShotDetectionHandsBackEntriesAndLeavesTheStorageAlone) {
    // Without a network, the handler is called at once with the error.
    {
        auto storage = std::make_shared<TeskNoteEntryStorage>();
        auto controller = ChordDetectionOperationController::make(song(4), storage, "/nonexistent/weights");
        bool called = false;
        std::thread::id thread;
        controller->run([&](Platform::Result<ChordDetectionOperationController::Entries> entries) {
            called = true;
            thread = std::this_thread::get_id();
            ASSERT_FALSE(entries.ok());
            EXPECT_EQ(entries.error().domain, TeskChordDetectionErrorDomain);
            EXPECT_EQ(entries.error().code, std::int64_t(ChordDetectionOperationController::ErrorCode::cannotStart));
        });
        // The flag is read directly after run returns, without waiting or draining, so the handler
        // must have been called inside run. The thread identifier shows the same.
        EXPECT_TRUE(called);
        EXPECT_EQ(thread, std::this_thread::get_id());
        EXPECT_EQ(controller->operation(), nullptr);
    }
    // A song with chords: detection runs all the same; the entries are new.
    auto storage = std::make_shared<TeskNoteEntryStorage>();
    auto mine = storage->newChordEntry();
    mine->setChord(chord("F"));
    storage->addChordEntry(mine);
    auto controller = ChordDetectionOperationController::make(song(10), storage, networkWeights());
    // The storage already has a chord, and the answer is yes nevertheless. The one-shot detection
    // was asked for, so existing chords do not make it unnecessary.
    EXPECT_TRUE(controller->requiresChordDetectionIn(*LegacyChordDetectionOperation::make(song(4))));
    // The handler runs on a worker here. What it writes is guarded by this mutex, and the checks
    // below take it before they read.
    std::mutex mutex;
    std::optional<std::vector<std::shared_ptr<TeskChordEntry>>> delivered;
    int calls = 0;
    bool onMainThread = true;
    controller->run([&](Platform::Result<ChordDetectionOperationController::Entries> entries) {
        std::lock_guard lock(mutex);
        ++calls;
        onMainThread = Platform::mainQueue().isMainThread();
        if (entries) delivered = std::move(*entries);
    });
    ASSERT_NE(controller->operation(), nullptr);
    // The handler has already run when the operation counts as finished, so waiting for the
    // operation is enough and the main queue need not be drained.
    controller->operation()->waitUntilFinished();
    std::lock_guard lock(mutex);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(onMainThread);
    ASSERT_TRUE(delivered);
    ASSERT_FALSE(delivered->empty());
    for (const auto& entry : *delivered) {
        // The entries are handed over without being added. Whether they go into the song is left
        // to the caller.
        EXPECT_FALSE(storage->containsChordEntry(*entry));
        EXPECT_TRUE(entry->chord());
    }
    ASSERT_EQ(storage->chordEntries().size(), 1u);
    // The song still has its own chord, the same object as before.
    EXPECT_EQ(storage->chordEntries()[0], mine);
    // The chord-score cache is not the one-shot detection's business.
    EXPECT_TRUE(filesUnder(root() / "cache").empty());
}

TEST_F(AnalysisControllerTest, OneShotDetectionAnswersFromTheStorage) {
    auto storage = std::make_shared<TeskNoteEntryStorage>();
    auto controller = ChordDetectionOperationController::make(song(4), storage, networkWeights());
    auto legacy = LegacyChordDetectionOperation::make(song(4));
    ASSERT_TRUE(legacy);
    EXPECT_EQ(controller->tuningEstimationForChordDetectionOperation(*legacy), 440.0);
    EXPECT_EQ(controller->keyForChordDetectionOperation(*legacy), ZKey(chord("C")));
    EXPECT_TRUE(controller->beatLocationsForChordDetectionOperation(*legacy).empty());
    // A key entry without a chord counts as none.
    storage->addKeyEntry(storage->newKeyEntry());
    EXPECT_EQ(controller->keyForChordDetectionOperation(*legacy), ZKey(chord("C")));

    auto pitch = storage->newStandardPitchEntry();
    pitch->setFrequency(436.0);
    storage->addStandardPitchEntry(pitch);
    auto key = storage->newKeyEntry();
    // A negative location sorts this key ahead of an entry at 0, and the answer below has to come
    // from it.
    key->setLocation(-5);
    key->setTonicChord(chord("Ebm"));
    storage->addKeyEntry(key);
    // Added in falling order and expected in rising order, as with the other controller.
    for (std::int64_t location : {900, 300}) {
        auto beat = storage->newBeatEntry();
        beat->setLocation(location);
        storage->addBeatEntry(beat);
    }
    EXPECT_EQ(controller->tuningEstimationForChordDetectionOperation(*legacy), 436.0);
    EXPECT_EQ(controller->keyForChordDetectionOperation(*legacy), ZKey(chord("Ebm")));
    EXPECT_EQ(controller->beatLocationsForChordDetectionOperation(*legacy), (std::vector<std::int64_t>{300, 900}));
}

TEST_F(AnalysisControllerTest, CachesThatCannotBeWrittenLeaveTheAnalysisWhole) {
    // Cache folders that cannot be made, and a cache folder on a full disk: every
    // analysis still runs and reaches the document, only nothing is kept.
    const fs::path caches = root() / "cache";
    // prepare answers false when the state cannot be made on this machine, and the case is then
    // passed over. undo takes the state away again so that the next case can use the same path.
    struct Case {
        const char* name;
        std::function<bool()> prepare;
        std::function<void()> undo;
    };
    const std::vector<Case> cases = {
        {"files where the folders belong",
         [&] {
             // A plain file under the name of each cache folder makes creating that folder fail,
             // even for root, who would pass over missing permissions.
             fs::create_directories(caches / "tesk");
             for (const char* folder : {"Waveforms", "Spectrograms", "Chords", "Recordings"})
                 std::ofstream(caches / "tesk" / folder) << "a file where the folder belongs";
             return true;
         },
         [&] { fs::remove_all(caches); }},
        {"a full disk",
         [&] {
             fs::create_directories(caches);
             // Mounting needs root and may be refused even then, for example in a container. Both
             // count as a state that cannot be made.
             if (::geteuid() != 0 || ::mount("tmpfs", caches.c_str(), "tmpfs", 0, "size=64k") != 0) return false;
             std::ofstream filler(caches / "filler", std::ios::binary);
             const std::string block(4096, 'x');
             // Writes blocks of 4096 bytes until one does not fit. The flush after each block
             // brings the failure out at once; otherwise it could stay hidden in the stream's
             // buffer.
             while (filler.write(block.data(), std::streamsize(block.size())) && filler.flush()) {
             }
             return true;
         },
         [&] { ::umount2(caches.c_str(), MNT_DETACH); }},
    };
    for (const auto& c : cases) {
        if (!c.prepare()) {
            std::printf("%s: cannot be made here (a tmpfs needs root)\n", c.name);
            continue;
        }
        auto storage = std::make_shared<TeskNoteEntryStorage>();
        auto controller = make(song(4), storage, "E621E1F8-C36C-495A-93FC-0C247A3E6E5F", networkWeights());
        Observer observer(controller);
        ASSERT_TRUE(runToEnd(controller, observer)) << c.name;
        EXPECT_EQ(observer.failures(), std::vector<std::string>{}) << c.name;
        EXPECT_EQ(observer.count(TeskWaveformDidFinishProcessingNotification), 1) << c.name;
        EXPECT_EQ(storage->tempoEntries().size(), 1u) << c.name;
        EXPECT_EQ(storage->standardPitchEntries().size(), 1u) << c.name;
        // The counters tell of writes that succeeded. The analysis tried and failed here, so they
        // stay at 0 while the results above are complete.
        EXPECT_EQ(controller->cacheUse().spectrogramWrites, 0) << c.name;
        EXPECT_EQ(controller->cacheUse().chordScoreWrites, 0) << c.name;
        EXPECT_FALSE(storage->chordEntries().empty()) << c.name;
        // Allowed are the files that the case itself laid down: the filler, or the plain files
        // directly in the tesk folder. A half-written file left in a cache folder would be found
        // here.
        for (const auto& file : filesUnder(caches)) {
            EXPECT_TRUE(file.filename() == "filler" || fs::path(file).parent_path() == caches / "tesk") << file;
        }
        c.undo();
    }
}

TEST_F(AnalysisControllerTest, RecordingsWithoutMusicGetNoTempoAndTheDefaultTuning) {
    // Digital silence, clips too short for a beat, one shorter than a tuning window:
    // no tempo entry (there was one of 0 BPM), A4 at 440 Hz: silence holds no standard
    // pitch entry at all (no music was heard), the clips, too short to tell, one of 440 Hz.
    const auto tone = [](double seconds) {
        // A sine of 440 Hz at half amplitude. The length is cut to whole samples: 0.02 s gives
        // about 882, 0.1 s about 4410.
        std::vector<float> samples(std::size_t(seconds * 44100));
        for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = float(0.5 * std::sin(2 * M_PI * 440 * double(i) / 44100));
        return samples;
    };
    const struct {
        const char* name;
        std::vector<float> samples;
    } cases[] = {
        {"silence", std::vector<float>(5 * 44100, 0.0f)},
        {"0.02 s", tone(0.02)},
        {"0.1 s", tone(0.1)},
        {"0.3 s", tone(0.3)},
    };
    for (const auto& c : cases) {
        const fs::path audio = root() / "clip.wav";
        ConstantQTests::writeWave(audio, {c.samples}, 44100);
        auto storage = std::make_shared<TeskNoteEntryStorage>();
        auto controller = make(audio, storage);
        Observer observer(controller);
        ASSERT_TRUE(runToEnd(controller, observer)) << c.name;
        EXPECT_EQ(observer.failures(), std::vector<std::string>{}) << c.name;
        // The text after the check is built only when the check fails, which means the list has an
        // entry, so reading its first element is in range. The checks for silence below rely on
        // the same.
        EXPECT_TRUE(storage->tempoEntries().empty()) << c.name << ": " << storage->tempoEntries()[0]->tempo();
        // A tone has the key of its note; silence has none.
        if (c.name == std::string("silence")) {
            EXPECT_TRUE(storage->keyEntries().empty()) << chordText(storage->keyEntries()[0]->tonicChord());
            EXPECT_TRUE(storage->standardPitchEntries().empty()) << storage->standardPitchEntries()[0]->frequency();
            fs::remove_all(root() / "cache");
            continue;
        }
        ASSERT_EQ(storage->standardPitchEntries().size(), 1u) << c.name;
        // Compared exactly: this is the default itself and not a measured value that happens to be
        // close.
        EXPECT_EQ(storage->standardPitchEntries()[0]->frequency(), 440.0) << c.name;
        // All clips share one path and one identifier, so the caches have to go before the next
        // clip is analysed.
        fs::remove_all(root() / "cache");
    }
}

namespace {

// Makes `file` at 44.1 kHz with sox: its format options (channels, bits), then the
// effects that make the sound; false when sox fails.
bool soxSynth(const fs::path& file, const std::string& format, const std::string& effects) {
    // The option -n stands for no input file, so the sound comes from the effects alone. The
    // quotes keep a path with spaces together, and the messages of sox are thrown away.
    const std::string command = "sox -n -r 44100 " + format + " '" + file.string() + "' " + effects + " > /dev/null 2>&1";
    // A command that ends well but leaves no file also counts as a failure.
    return std::system(command.c_str()) == 0 && fs::exists(file);
}

// Piano in C major without a beat: a chord progression whose chords last 1.0 to 2.5 s,
// longer at the phrases' ends, each a held bass under a chord broken ever more slowly and
// a melody of its tones and the scale's.
std::vector<TeskTest::TimedNote> rubatoPiano(std::vector<std::pair<double, double>>& pedalled) {
    const int major[] = {0, 2, 4, 5, 7, 9, 11};
    const int progression[] = {0, 5, 3, 4, 0, 3, 1, 4};  // I vi IV V I IV ii V, as scale degrees
    std::vector<TeskTest::TimedNote> notes;
    double now = 0;
    for (int c = 0; c < 24; ++c) {
        const int degree = progression[c % 8];
        // The sine moves the length between 1.0 and 2.5 s without repeating in step with the bars,
        // and each fourth chord lasts 1.6 times as long. Chord 0 lasts 1.75 s, chord 3 about 1.97
        // s.
        const double length = (1.75 + 0.75 * std::sin(1.3 * c)) * (c % 4 == 3 ? 1.6 : 1.0);
        // Counts scale steps up from the chord's degree and goes into the next octave after seven.
        // For degree 5 and step 4 the sum is 9: scale tone 2, one octave up, 48 + 4 + 12 = 64, the
        // E of an A minor chord.
        const auto tone = [&](int step) { return 48 + major[(degree + step) % 7] + 12 * ((degree + step) / 7); };
        // The pedal goes down just after the chord begins and up just before the next one, so two
        // harmonies do not ring into each other.
        pedalled.emplace_back(now + 0.02, now + length - 0.02);
        notes.push_back({now, length, std::uint8_t(tone(0) - 12), 70});
        // Shares of the chord's length. The gaps grow from 0.18 to 0.22 to 0.28, which slows the
        // broken chord down and avoids an even pulse.
        const double spread[] = {0.0, 0.18, 0.4, 0.68};
        // The steps are 0, 2, 4 and 6: root, third, fifth and seventh, one octave above the middle
        // position.
        for (int i = 0; i < 4; ++i) notes.push_back({now + spread[i] * length, 0.6, std::uint8_t(tone(2 * i % 7) + 12), 55});
        // The melody starts slightly after the bass, on the root, the third or the fifth in turn,
        // two octaves up. Its second note comes after 55 percent of the chord and may be any tone
        // of the scale.
        notes.push_back({now + 0.03, length * 0.5, std::uint8_t(tone(c % 3 * 2) + 24), 85});
        notes.push_back({now + length * 0.55, length * 0.45, std::uint8_t(72 + major[(degree + c) % 7]), 80});
        now += length;
    }
    // Ends on a held C major chord over a low C, which gives the piece a clear home key.
    notes.push_back({now, 3.0, 36, 70});
    for (int key : {60, 64, 67, 72}) notes.push_back({now, 3.0, std::uint8_t(key), 70});
    return notes;
}

// A tune alone in D major on a flute, its notes 0.3 to 1.2 s long: no chord, no beat.
std::vector<TeskTest::TimedNote> melodyAlone() {
    // The degrees count steps of the scale from D. Values of 7 and above lie in the next octave,
    // as the division below resolves them.
    const int major[] = {0, 2, 4, 5, 7, 9, 11};
    const int degrees[] = {0, 2, 4, 7, 4, 2, 3, 1, 0, 4, 5, 4, 2, 3, 4, 1, 2, 0,
                           4, 6, 7, 9, 7, 5, 4, 2, 3, 4, 2, 1, 6, 4, 5, 3, 1, 0};
    const double lengths[] = {0.45, 0.3, 0.6, 0.9, 0.35, 1.2, 0.5, 0.4, 0.75};
    std::vector<TeskTest::TimedNote> notes;
    double now = 0;
    for (int round = 0; round < 2; ++round) {
        for (std::size_t i = 0; i < std::size(degrees); ++i) {
            // The second round starts one place later in the list of lengths. There are 36 notes
            // and 9 lengths, so without the shift both rounds would have exactly the same rhythm.
            const double length = lengths[(i + std::size_t(round)) % std::size(lengths)];
            // Degree 0 gives 74 - 12 = 62, a D. Degree 9 is scale tone 2 an octave higher: 74 + 4
            // + 12 - 12 = 78, an F sharp. The note sounds for 95 percent of its time, so
            // neighbours do not overlap.
            notes.push_back({now, length * 0.95, std::uint8_t(74 + major[degrees[i] % 7] + 12 * (degrees[i] / 7) - 12), 90});
            now += length;
        }
    }
    notes.push_back({now, 2.0, 62, 90});
    return notes;
}

}  // namespace

// Recordings without music as editors and rooms give them, made by sox: no key, no
// standard pitch (the song plays at the default 440 Hz) and no chords, though the chord
// step shows chords wherever it runs. Free-time music, with no beat to hear, keeps all
// three.
TEST_F(AnalysisControllerTest, NoiseRoomToneAndDronesGetNoKeyTuningOrChordsWhileFreeTimeMusicKeepsThem) {
    const fs::path soundFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";
    ASSERT_TRUE(fs::exists(soundFont)) << "the timgm6mb-soundfont package is missing";
    const struct {
        const char* name;
        std::function<bool(const fs::path&)> make;
        bool music;
    } cases[] = {
        {"dithered silence (TPDF at 16 bits)",
         [](const fs::path& f) { return soxSynth(f, "-b 16 -c 2", "synth 20 sine 440 vol 0 dither"); }, false},
        {"faint pink noise", [](const fs::path& f) { return soxSynth(f, "-c 2", "synth 20 pinknoise vol 0.003"); }, false},
        {"room tone: brown noise and mains hum",
         [](const fs::path& f) {
             // The two sounds are made on a channel each. remix then puts both into each output
             // channel, the noise at 0.005 and the 50 Hz square wave at 0.001, so left and right
             // are alike.
             return soxSynth(f, "-c 2", "synth 20 brownnoise square 50 remix 1v0.005,2v0.001 1v0.005,2v0.001");
         },
         false},
        {"a drone: a held fifth",
         [](const fs::path& f) {
             // 165 to 110 is 3 to 2, a pure fifth. It is faded in over half a second and out over
             // the last one, so it has pitch but no chord change and no beat.
             return soxSynth(f, "-c 2", "synth 20 sawtooth 110 sawtooth 165 remix 1v0.2,2v0.15 fade 0.5 20 1");
         },
         false},
        {"rubato piano",
         [&](const fs::path& f) {
             std::vector<std::pair<double, double>> pedalled;
             // Stands in a statement of its own because the call fills `pedalled`, which the next
             // line reads. Inside one call the order in which arguments are evaluated is not
             // fixed.
             const auto notes = rubatoPiano(pedalled);
             return TeskTest::renderMIDI(TeskTest::freeTimeMIDI(notes, 0, pedalled), soundFont, f);
         },
         true},
        {"a melody alone",
         [&](const fs::path& f) { return TeskTest::renderMIDI(TeskTest::freeTimeMIDI(melodyAlone(), 73), soundFont, f); },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path audio = root() / "recording.wav";
        // Every case uses this path. Removing the file first makes sure that a failed rendering
        // cannot be taken for the sound of the case before.
        fs::remove(audio);
        ASSERT_TRUE(c.make(audio));
        auto storage = std::make_shared<TeskNoteEntryStorage>();
        // The seeded network finds a chord in each frame whatever it hears. An empty chord list in
        // the cases without music therefore means that the step was passed over, not that the
        // network heard nothing.
        auto controller = make(audio, storage, "E621E1F8-C36C-495A-93FC-0C247A3E6E5F", networkWeights());
        Observer observer(controller);
        ASSERT_TRUE(runToEnd(controller, observer));
        EXPECT_EQ(observer.failures(), std::vector<std::string>{});
        EXPECT_EQ(controller->uncertainties().heardNoMusic, !c.music);
        if (!c.music) {
            EXPECT_TRUE(storage->keyEntries().empty()) << chordText(storage->keyEntries()[0]->tonicChord());
            EXPECT_TRUE(storage->standardPitchEntries().empty()) << storage->standardPitchEntries()[0]->frequency();
            EXPECT_TRUE(storage->chordEntries().empty()) << storage->chordEntries().size();
            // The network's start was not announced, which confirms that it did not run.
            EXPECT_EQ(observer.count(TeskChordDetectionDidBeginProcessingNotification), 0);
        } else {
            // Asks for one key without saying which, since these cases are about keeping the
            // result and not about its value.
            ASSERT_EQ(storage->keyEntries().size(), 1u);
            ASSERT_EQ(storage->standardPitchEntries().size(), 1u);
            EXPECT_NEAR(storage->standardPitchEntries()[0]->frequency(), 440.0, 3.0);
            EXPECT_FALSE(storage->chordEntries().empty());
        }
        fs::remove_all(root() / "cache");
    }
}

TEST_F(AnalysisControllerTest, FailuresReachTheDocumentAsTheStepsMessages) {
    // A song whose stored reference the key analysis cannot use: it fails while it
    // runs, and the finish notification says so. One that is no frequency at all is
    // read as 440 Hz.
    const struct {
        // The stored reference: 9000 Hz is a frequency the key step refuses, while NaN and -3 are
        // none at all and give way to the default without a failure.
        double hz;
        std::vector<std::string> failures;
    } cases[] = {
        {9000.0, {"Failed to load audio file for key detection."}},
        {std::numeric_limits<double>::quiet_NaN(), {}},
        {-3.0, {}},
    };
    for (const auto& c : cases) {
        auto storage = std::make_shared<TeskNoteEntryStorage>();
        auto pitch = storage->newStandardPitchEntry();
        pitch->setFrequency(c.hz);
        storage->addStandardPitchEntry(pitch);
        auto controller = make(song(4), storage);
        // Only records, so a tuning result could not take the place of the stored reference that
        // the case is about.
        Observer observer(controller, /*actAsDocument*/ false);
        ASSERT_TRUE(runToEnd(controller, observer));
        // Compares the whole list, so a failure of another step that came along would be noticed
        // too.
        EXPECT_EQ(observer.failures(), c.failures) << c.hz;
        fs::remove_all(root() / "cache");
    }
}

// An MP3 that lost 4,000 bytes in its middle holds fewer frames than its tag states:
// it is analysed as a reader of the file reads it, whole, from one decode.
TEST_F(AnalysisControllerTest, AnMP3ThatLostBytesInItsMiddleIsAnalysedWhole) {
    const fs::path audio = root() / "damaged.mp3";
    ASSERT_TRUE(TeskTest::writeTunedMP3(audio, 432.0, 24));
    // The bytes are damaged after the file is complete, so its opening part still describes the
    // undamaged length.
    TeskTest::overwriteMiddle(audio, 4000);
    auto storage = std::make_shared<TeskNoteEntryStorage>();
    auto controller = make(audio, storage);
    Observer observer(controller);
    ASSERT_TRUE(runToEnd(controller, observer));
    EXPECT_EQ(observer.failures(), std::vector<std::string>{});
    ASSERT_EQ(storage->standardPitchEntries().size(), 1u);
    // A tolerance of 1 Hz keeps 432 well apart from the default of 440, so the value must have
    // been measured from the recording.
    EXPECT_NEAR(storage->standardPitchEntries()[0]->frequency(), 432.0, 1.0);
    EXPECT_EQ(controller->cacheUse().spectrogramWrites, 1);
    EXPECT_EQ(controller->cacheUse().recordingOpens, 1);
    EXPECT_EQ(controller->cacheUse().recordingDecodes, 1);
    EXPECT_FALSE(storage->beatEntries().empty());
}

// Samples the disk took but will not give back (the spectrogram's signal, the onset
// chain's bands) fail their steps, and no cache keeps the silence they would give:
// the next opening makes the spectrogram again.
TEST_F(AnalysisControllerTest, SamplesTheDiskWillNotGiveBackAreFailuresAndKeepNoCache) {
    auto storage = std::make_shared<TeskNoteEntryStorage>();
    auto first = make(song(10), storage);
    Observer observer(first);
    failTemporaryReads = true;
    const bool finished = runToEnd(first, observer);
    // Cleared before the ASSERT below, which leaves the test at once when it fails. The switch
    // would otherwise stay on for the tests that follow in the same program.
    failTemporaryReads = false;
    ASSERT_TRUE(finished);
    auto failures = observer.failures();
    // The two steps can fail in either order, so the messages are sorted before they are compared
    // with the list.
    std::sort(failures.begin(), failures.end());
    EXPECT_EQ(failures, (std::vector<std::string>{TeskAnalysisFailureMessage::beats, TeskAnalysisFailureMessage::spectrogram}));
    EXPECT_TRUE(storage->beatEntries().empty());
    // A count of 0 and no file on disk: the spectrogram step did not keep what it had made from
    // unreadable samples.
    EXPECT_EQ(first->cacheUse().spectrogramWrites, 0);
    EXPECT_FALSE(fs::exists(first->cachedSpectrogramURL()));

    // Takes the same storage and identifier with reads working again. No cache is found, so the
    // spectrogram is made, and since the storage has no beats they are looked for again.
    auto second = make(song(10), storage);
    Observer secondObserver(second);
    ASSERT_TRUE(runToEnd(second, secondObserver));
    EXPECT_EQ(secondObserver.failures(), std::vector<std::string>{});
    EXPECT_EQ(second->cacheUse().spectrogramReads, 0);
    EXPECT_EQ(second->cacheUse().spectrogramWrites, 1);
    EXPECT_FALSE(storage->beatEntries().empty());
}

TEST_F(AnalysisControllerTest, ADamagedSpectrogramCacheIsMadeAgain) {
    auto first = make(song(4), std::make_shared<TeskNoteEntryStorage>());
    // No analysis has run yet, so the test makes the folder itself before it can put the damaged
    // file there.
    fs::create_directories(first->cachedSpectrogramURL().parent_path());
    // The text begins like a binary property list, so looking at the first bytes alone would not
    // be enough to turn it away.
    std::ofstream(first->cachedSpectrogramURL()) << "bplist00 and then nothing useful";
    Observer observer(first);
    ASSERT_TRUE(runToEnd(first, observer));
    EXPECT_EQ(first->cacheUse().spectrogramReads, 0);
    EXPECT_EQ(first->cacheUse().spectrogramWrites, 1);
    EXPECT_EQ(observer.count(TeskSpectrogramDidFinishProcessingNotification), 1);
    // Rewritten whole: the next opening reads it.
    auto second = make(song(4), first->noteEntryStorage());
    // The second controller takes the storage that the first one filled, as a song opened again
    // would.
    Observer secondObserver(second);
    ASSERT_TRUE(runToEnd(second, secondObserver));
    EXPECT_EQ(second->cacheUse().spectrogramReads, 1);
}

TEST_F(AnalysisControllerTest, TwoCopiesOfASongWritingChordScoresNeverLeaveAPartFile) {
    auto made = DetectChordsOperation::make(song(4), networkWeights());
    ASSERT_TRUE(made);
    std::shared_ptr<DetectChordsOperation> network = *made;
    std::vector<LocatedTopK> scores;
    // 4000 frames with two candidates each make the file long enough for reads to meet a write
    // under way. The labels stay below 170: frame 169 has 169 and then 0.
    for (int i = 0; i < 4000; ++i) scores.push_back({i * 2048, {{i % 170, 0.5f}, {(i + 1) % 170, 0.25f}}});
    network->setTopKResults(scores);
    // Both controllers have the same identifier and so the same file, as two windows on one song
    // would. Each writes it 40 times while the reader looks on.
    auto a = make(song(4), std::make_shared<TeskNoteEntryStorage>());
    auto b = make(song(4), std::make_shared<TeskNoteEntryStorage>());
    std::atomic<bool> stop = false;
    std::thread writerA([&] {
        for (int i = 0; i < 40; ++i) a->writeCacheForChordDetectionOperation(*network, a->cachedChordResultsURL());
    });
    std::thread writerB([&] {
        for (int i = 0; i < 40; ++i) b->writeCacheForChordDetectionOperation(*network, b->cachedChordResultsURL());
    });
    int reads = 0;
    std::thread reader([&] {
        while (!stop) {
            const auto bytes = Platform::readWholeFile(a->cachedChordResultsURL(), 1 << 24);
            // Before the first write ends there is no file, and that is no error. Once there is
            // one, each read has to give a whole file, old or new.
            if (!bytes) continue;
            const auto decoded = TeskChordResults::decode(*bytes);
            EXPECT_TRUE(decoded.ok());
            if (decoded) {
                EXPECT_EQ(decoded->frames.size(), scores.size());
            }
            ++reads;
        }
    });
    writerA.join();
    writerB.join();
    // Set after both writers are joined, so the reader works through the whole time of writing.
    stop = true;
    reader.join();
    // A reader that did not get hold of the file even once would have shown nothing.
    EXPECT_GT(reads, 0);
    // Twice 40: each write reached the disk, and none was given up because the other controller
    // was writing too.
    EXPECT_EQ(a->cacheUse().chordScoreWrites + b->cacheUse().chordScoreWrites, 80);
    // No temporary file is left beside it.
    EXPECT_EQ(filesUnder(a->cachedChordResultsURL().parent_path()).size(), 1u);
}

TEST(ChordScoreConversion, TopKResultsRoundTripAndRefuseWhatTheFileCannotHold) {
    // The frames cover the edges of what the file can hold: no candidates at location 0, two
    // candidates, and the largest label, 255, with a negative score.
    const std::vector<LocatedTopK> scores = {{0, {}}, {44100, {{3, 0.75f}, {17, 0.25f}}}, {88200, {{255, -1.5f}}}};
    const auto converted = TeskChordResults::fromTopK(scores);
    ASSERT_TRUE(converted);
    EXPECT_EQ(converted->labelingId, TeskChordResults::LabelingId::veskoQualityChordLabeling);
    ASSERT_EQ(converted->frames.size(), 3u);
    // The file keeps labels and scores in two lists of equal length, where position i of one
    // belongs to position i of the other.
    EXPECT_EQ(converted->frames[1].labels, (std::vector<std::uint8_t>{3, 17}));
    EXPECT_EQ(converted->frames[1].scores, (std::vector<float>{0.75f, 0.25f}));
    EXPECT_EQ(converted->topK(), scores);

    const struct {
        const char* what;
        std::vector<LocatedTopK> scores;
    } refused[] = {
        {"negative location", {{-1, {{3, 0.5f}}}}},
        {"label above a byte", {{0, {{256, 0.5f}}}}},
        {"negative label", {{0, {{-1, 0.5f}}}}},
    };
    for (const auto& c : refused) {
        const auto result = TeskChordResults::fromTopK(c.scores);
        ASSERT_FALSE(result) << c.what;
        EXPECT_EQ(result.error().code, std::int64_t(TeskChordResultsErrorCode::unencodable)) << c.what;
    }

    // From a file: as many candidates as the shorter list holds; a location no song
    // reaches is dropped.
    TeskChordResults read;
    // Three labels with two scores give two candidates. A location of 2^63 does not fit a signed
    // 64-bit number, so that frame is dropped. A score without a label gives a frame that stays
    // but has no candidates.
    read.frames = {{100, {1, 2, 3}, {0.5f, 0.25f}}, {std::uint64_t(1) << 63, {4}, {1.0f}}, {200, {}, {0.5f}}};
    const std::vector<LocatedTopK> expected = {{100, {{1, 0.5f}, {2, 0.25f}}}, {200, {}}};
    EXPECT_EQ(read.topK(), expected);
}
