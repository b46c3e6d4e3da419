#pragma once

// The key of a song, one of 24 (0-11 major on C, Db, D, Eb, E, F, Gb, G, Ab, A, Bb, B;
// 12-23 minor on C, C#, D, Eb, E, F, F#, G, G#, A, Bb, B), as an operation for an
// operation queue.
//
// The song's constant-Q spectrum from C3 to C7 at 36 bins an octave, tuned to the
// delegate's reference, is folded into a chroma of three bins a semitone every 512
// samples (square roots of the magnitudes, each frame scaled to its peak). The key is
// read from the whole song's chroma and from its first and last two seconds of music,
// which count half as much each: each is correlated (Pearson) with a major and a minor
// key profile of pitch classes in every rotation, and the key is the best sum (the
// lowest key index among equals). Frames that are not finite or silent are left out;
// a song without such frames (silence, or shorter than one hop) has no key.
//
// Nor has a recording without music: noise, dither, room tone and drones. Its seconds'
// chroma is nearly flat (noise of any colour spreads over every pitch class) or never
// moves (a held tone or fifth); music's stands out of the flat and changes with its
// notes and chords (TonalEvidence). A recording of under two seconds cannot tell and
// keeps its key.
//
// Threads: main() runs on the queue's thread and calls the delegate there, loading it
// again at every call. Read key() and error() after didFinishKeyDetection or once the
// operation has finished.

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ZOLTAudio/SharedAudioDecode.h"
#include "Platform/Error.h"
#include "Platform/OperationQueue.h"
#include "Platform/Progress.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/AudioFileInput.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/ConstantQDataSource.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/KeyFromChords.h"
#include "ZOLTMusicInformationRetrieval/Vectors/Vector.h"

namespace ZOLTMIR {

class KeyDetectionOperation;

// What the chroma says of whether a recording holds music, read over its sounding
// seconds: each second's chroma (its frames' together) as shares of its twelve pitch
// classes; seconds more than 20 dB below the loud ones (the 90th percentile of the
// seconds' energy) are pauses and left out.
struct TonalEvidence {
    // How far the typical (median) second is from a flat chroma: the sum of its shares'
    // distances from 1/12, 0 ... 11/6. Noise, dither and room tone 0.02-0.05; music 0.11
    // and more; a held tone or fifth 0.18 and more.
    float contrast = 0;
    // How far the typical second is from the recording's mean chroma (the same sum), for
    // each unit of its contrast. A drone's chroma never moves (0.09 at most); music's does
    // (0.13 and more, a melody over a drone included).
    float motion = 0;
    // The seconds it was read from.
    std::int64_t seconds = 0;

    // Chosen between noise and drones on one side and music of every kind on the other.
    static constexpr float minimumContrast = 0.08f;
    static constexpr float minimumMotion = 0.1f;
    // Where the chord step hears no chord at all, or at most mostChordsOfAKit, the least
    // contrast of a pitched recording: drum kits, clicks and wood blocks 0.08-0.22, a
    // string ballad whose chords the chord step missed 0.36, songs heard as one or two
    // chords 0.35 and more.
    static constexpr float chordlessContrast = 0.3f;
    // The most chords the chord step names in a kit alone (its toms and cymbals): one or
    // two. Below chordlessContrast, such chords are the kit's, not music's.
    static constexpr std::size_t mostChordsOfAKit = 2;
    bool soundsLikeMusic() const { return contrast >= minimumContrast && motion >= minimumMotion; }
};

// The operation's client; held weakly.
class KeyDetectionOperationDelegate {
public:
    virtual ~KeyDetectionOperationDelegate() = default;
    // Whether the key is to be computed at all.
    virtual bool requiresKeyDetection(KeyDetectionOperation& operation) = 0;
    // A4 in hertz to tune the analysis to: finite and positive, or the operation ends
    // with an error and no key.
    virtual double tuningFrequencyEstimation(KeyDetectionOperation& operation) = 0;
    virtual void willBeginKeyDetection(KeyDetectionOperation& operation) = 0;
    // Detection has ended: key() holds the result (none when there is none, error()
    // says why when it failed).
    virtual void didFinishKeyDetection(KeyDetectionOperation& operation) = 0;
};

inline constexpr const char* KeyDetectionErrorDomain = "ZOLTMIR.KeyDetectionError";
enum class KeyDetectionError : std::int64_t {
    // The delegate's tuning is zero, negative or not a number.
    invalidTuningFrequency = 1,
    // No constant-Q plan fits the tuning and the audio's sample rate.
    unsupportedAudio = 2,
};

class KeyDetectionOperation : public Platform::Operation {
public:
    static constexpr std::int64_t readBufferSize = 65536;
    static constexpr double sampleRate = 11025;
    static constexpr std::int64_t chromaBinsPerOctave = 36;

    // The file as 11025 Hz mono; none when it cannot be opened or converted.
    static std::shared_ptr<KeyDetectionOperation> make(const std::filesystem::path& audioFileAtURL);
    // Channel 0 of the input, at its own rate.
    explicit KeyDetectionOperation(std::shared_ptr<BoundedAudioInput> audioInput);

    std::optional<std::int64_t> key() const { return _key; }
    void setKey(std::optional<std::int64_t> key) { _key = key; }
    // Whether the last run read the whole recording and heard no music in it: no frame
    // with sound, or a chroma that says noise or a drone. False when it failed or the
    // recording is under two seconds long.
    bool heardNoMusic() const { return _heardNoMusic; }
    // The last run's evidence; none without two seconds of frames with sound.
    const std::optional<TonalEvidence>& tonalEvidence() const { return _tonalEvidence; }
    // The last run's score of every key (its profile correlations over the whole song,
    // with its opening and close at half weight; key() is the best) and how many pitch
    // classes its frames sound at once. None where it named no key.
    const std::optional<ChromaKeyEvidence>& chromaKeyEvidence() const { return _chromaKeyEvidence; }
    // Why the last run found no key when it failed; none otherwise.
    const std::optional<Platform::Error>& error() const { return _error; }
    std::shared_ptr<KeyDetectionOperationDelegate> delegate() const { return _delegate.lock(); }
    void setDelegate(const std::shared_ptr<KeyDetectionOperationDelegate>& delegate) { _delegate = delegate; }
    const std::shared_ptr<Platform::Progress>& progress() const { return _progress; }
    const std::shared_ptr<BoundedAudioInput>& audioInput() const { return _audioInput; }

    // The profiles, from the tonic in semitones.
    static const std::array<float, 12>& majorProfile();
    static const std::array<float, 12>& minorProfile();

    // The key of the source's frames, or none without music; sets heardNoMusic() and
    // tonalEvidence(). chromaBinsPerOctave is 36 (a programming error otherwise).
    std::optional<std::int64_t> buildQMChromagram(ConstantQDataSource& spec, std::int64_t chromaBinsPerOctave);
    // The same with more sources of the same frames (each over a reader of its own):
    // the sources read consecutive runs of the frames at once.
    std::optional<std::int64_t> buildQMChromagram(const std::vector<ConstantQDataSource*>& specs,
                                                  std::int64_t chromaBinsPerOctave);

    // "C major" ... "B minor"; an index outside 0-23 is a programming error.
    static std::string indexToLabel(std::int64_t index);

    // The chroma bin of every bin of the plan, by its pitch: bin 3 p + 1 (of 36) is the
    // centre of pitch class p, where the profiles peak, its neighbours a third of a
    // semitone below and above.
    static std::vector<std::int64_t> chromaBins(const ConstantQPlan& plan, std::int64_t chromaBinsPerOctave);

    // The correlation of a chroma of 36 bins (three a semitone, bins 3 p to 3 p + 2 on
    // pitch class p) with every key's profile, by key index. None when the chroma is
    // constant (no correlation) or not finite.
    static std::optional<std::array<float, 24>> keyScores(const std::array<float, 36>& chroma);
    // The key of the best score.
    static std::optional<std::int64_t> keyIndex(const Vector<float>& chroma);

protected:
    void main() override;

private:
    std::optional<std::int64_t> _key;
    bool _heardNoMusic = false;
    std::optional<TonalEvidence> _tonalEvidence;
    std::optional<ChromaKeyEvidence> _chromaKeyEvidence;
    std::optional<Platform::Error> _error;
    std::weak_ptr<KeyDetectionOperationDelegate> _delegate;
    std::shared_ptr<BoundedAudioInput> _audioInput;
    std::shared_ptr<Platform::Progress> _progress;
    // The analysis's shared decode where the operation was made in its scope: more
    // readers of the recording are opened in it.
    std::shared_ptr<ZOLTAudio::SharedAudioDecode> _sharedDecode;
};

}  // namespace ZOLTMIR
