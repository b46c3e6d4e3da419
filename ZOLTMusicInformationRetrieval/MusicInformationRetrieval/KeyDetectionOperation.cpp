#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/KeyDetectionOperation.h"

#include <algorithm>
#include <cmath>

#include "Platform/Assert.h"
#include "Platform/Dispatch.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrievalOperation.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/AudioBlockSources.h"
#include "Platform/Log.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/internal/Logs.h"

namespace ZOLTMIR {

namespace {

// The opening and the close of a song: their length, and their weight beside the
// whole song's.
constexpr double edgeSeconds = 2.0;
constexpr float edgeShare = 0.5f;
// Frames quieter than this share of the median frame are not music.
constexpr float quietLevel = 0.1f;
// Constant-Q frames computed at once.
constexpr std::int64_t framesPerRun = 32;
constexpr std::int64_t skipLength = 512;
constexpr std::int64_t minMIDINote = 48;
// A4 x 2^(-21/12) and A4 x 2^(27/12): the tuned C3 and C7.
constexpr double lowestNoteFactor = 0.29730177875068026;
constexpr double highestNoteFactor = 4.756828460010884;

const char* const labels[24] = {"C major",  "Db major", "D major",  "Eb major", "E major",  "F major",
                                "Gb major", "G major",  "Ab major", "A major",  "Bb major", "B major",
                                "C minor",  "C# minor", "D minor",  "Eb minor", "E minor",  "F minor",
                                "F# minor", "G minor",  "G# minor", "A minor",  "Bb minor", "B minor"};

// A profile less its mean, and the sum of its squares.
struct CentredProfile {
    std::array<float, 12> values;
    float sumOfSquares;
};

CentredProfile centred(const std::array<float, 12>& profile) {
    float mean = 0;
    for (float v : profile) mean += v;
    mean /= 12.0f;
    CentredProfile result{};
    for (std::size_t i = 0; i < 12; ++i) {
        result.values[i] = profile[i] - mean;
        result.sumOfSquares += result.values[i] * result.values[i];
    }
    return result;
}

// The best of the scores, the lowest index among equals.
std::int64_t bestKey(const std::array<float, 24>& scores) {
    std::int64_t best = 0;
    for (std::int64_t q = 1; q < 24; ++q) {
        if (scores[std::size_t(q)] > scores[std::size_t(best)]) best = q;
    }
    return best;
}

// The three bins of each semitone of a 36-bin chroma together: its twelve pitch classes.
std::array<float, 12> pitchClassesOf(const std::array<float, 36>& chroma) {
    std::array<float, 12> classes{};
    for (std::size_t j = 0; j < 36; ++j) classes[j / 3] += chroma[j];
    return classes;
}

Platform::Error keyError(KeyDetectionError code, std::string description) {
    return Platform::Error(KeyDetectionErrorDomain, std::int64_t(code), std::move(description));
}

// Seconds below this share of the loud seconds' energy (20 dB) are pauses; the loud
// seconds are those at this quantile of the energy.
constexpr float pauseEnergy = 0.01f;
constexpr double loudQuantile = 0.9;

float median(std::vector<float> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : 0.5f * (values[n / 2 - 1] + values[n / 2]);
}

// The evidence of the frames from first to last, a second of frames at a time (the
// frames left over at the end are not read); none under two seconds.
std::optional<TonalEvidence> tonalEvidenceOf(const std::vector<std::array<float, 36>>& chromas,
                                             const std::vector<float>& energies, std::size_t first, std::size_t last,
                                             std::size_t framesPerSecond) {
    const std::size_t count = framesPerSecond > 0 && last > first ? (last - first) / framesPerSecond : 0;
    if (count < 2) return std::nullopt;
    std::vector<std::array<float, 12>> seconds(count);
    std::vector<float> energy(count, 0.0f);
    for (std::size_t s = 0; s < count; ++s) {
        std::array<float, 12>& shares = seconds[s];
        shares.fill(0.0f);
        for (std::size_t i = first + s * framesPerSecond; i < first + (s + 1) * framesPerSecond; ++i) {
            for (std::size_t j = 0; j < 36; ++j) shares[j / 3] += chromas[i][j];
            energy[s] += energies[i];
        }
        float sum = 0;
        for (float v : shares) sum += v;
        for (float& v : shares) v = v / sum - 1.0f / 12.0f;
    }
    std::vector<float> sorted = energy;
    const auto loud = sorted.begin() + std::ptrdiff_t(loudQuantile * double(count - 1));
    std::nth_element(sorted.begin(), loud, sorted.end());
    // The second at the quantile and every louder one stay: two or more.
    const float pause = pauseEnergy * *loud;
    std::vector<std::size_t> sounding;
    for (std::size_t s = 0; s < count; ++s) {
        if (energy[s] >= pause) sounding.push_back(s);
    }
    std::array<float, 12> mean{};
    for (std::size_t s : sounding) {
        for (std::size_t j = 0; j < 12; ++j) mean[j] += seconds[s][j] / float(sounding.size());
    }
    std::vector<float> contrasts, deviations;
    for (std::size_t s : sounding) {
        float contrast = 0, deviation = 0;
        for (std::size_t j = 0; j < 12; ++j) {
            contrast += std::abs(seconds[s][j]);
            deviation += std::abs(seconds[s][j] - mean[j]);
        }
        contrasts.push_back(contrast);
        deviations.push_back(deviation);
    }
    TonalEvidence evidence;
    evidence.contrast = median(contrasts);
    evidence.motion = evidence.contrast > 0 ? median(deviations) / evidence.contrast : 0.0f;
    evidence.seconds = std::int64_t(sounding.size());
    return evidence;
}

// The median over the frames from first to last louder than floor of the sum of a frame's
// twelve pitch classes over its loudest: 1 for a pure tone, 12 for noise.
double pitchClassesAtOnce(const std::vector<std::array<float, 36>>& chromas, const std::vector<float>& levels,
                          float floor, std::size_t first, std::size_t last) {
    std::vector<float> counts;
    for (std::size_t i = first; i < last; ++i) {
        if (!(levels[i] > floor)) continue;
        float loudest = 0, sum = 0;
        for (float v : pitchClassesOf(chromas[i])) {
            loudest = std::max(loudest, v);
            sum += v;
        }
        if (loudest > 0) counts.push_back(sum / loudest);
    }
    return counts.empty() ? 0.0 : double(median(std::move(counts)));
}

}  // namespace

// Albrecht and Shanahan's profiles (2013): how long each pitch class sounds, from the
// tonic, in a corpus of major and of minor pieces. Made to tell a key from its
// relative, which shares its notes.
const std::array<float, 12>& KeyDetectionOperation::majorProfile() {
    static const std::array<float, 12> profile = {0.238f, 0.006f, 0.111f, 0.006f, 0.137f, 0.094f,
                                                  0.016f, 0.214f, 0.009f, 0.080f, 0.008f, 0.081f};
    return profile;
}

const std::array<float, 12>& KeyDetectionOperation::minorProfile() {
    static const std::array<float, 12> profile = {0.220f, 0.006f, 0.104f, 0.123f, 0.019f, 0.103f,
                                                  0.012f, 0.214f, 0.062f, 0.022f, 0.061f, 0.052f};
    return profile;
}

std::shared_ptr<KeyDetectionOperation> KeyDetectionOperation::make(const std::filesystem::path& audioFileAtURL) {
    auto input = AudioFileInput::make(audioFileAtURL, readBufferSize, sampleRate, 1);
    if (!input) return nullptr;
    return std::make_shared<KeyDetectionOperation>(*input);
}

KeyDetectionOperation::KeyDetectionOperation(std::shared_ptr<BoundedAudioInput> audioInput)
    : _audioInput(std::move(audioInput)),
      _progress(makeOperationProgress(ProgressText::detectingKey)),
      _sharedDecode(ZOLTAudio::SharedAudioDecode::current()) {
    PLATFORM_ASSERT(_audioInput != nullptr);
}

std::string KeyDetectionOperation::indexToLabel(std::int64_t index) {
    PLATFORM_ASSERT(index >= 0 && index < 24);
    return labels[index];
}

void KeyDetectionOperation::main() {
    if (auto delegate = _delegate.lock(); delegate && !delegate->requiresKeyDetection(*this)) {
        _progress->setCompletedUnitCount(1);
        return;
    }
    const Platform::Logger& log = logs::keyDetectionOperation();
    Platform::SignpostInterval keyDetection(log, "keyDetection");
    if (auto delegate = _delegate.lock()) delegate->willBeginKeyDetection(*this);
    double tuning = 440.0;
    if (auto delegate = _delegate.lock()) tuning = delegate->tuningFrequencyEstimation(*this);
    _progress->setTotalUnitCount(2);
    _error.reset();
    _heardNoMusic = false;
    _tonalEvidence.reset();
    _chromaKeyEvidence.reset();

    const auto finish = [&] {
        _progress->setCompletedUnitCount(2);
        if (auto delegate = _delegate.lock()) delegate->didFinishKeyDetection(*this);
    };
    if (!std::isfinite(tuning) || !(tuning > 0)) {
        _key.reset();
        _error = keyError(KeyDetectionError::invalidTuningFrequency,
                          "The tuning frequency " + std::to_string(tuning) + " Hz cannot place the notes.");
        finish();
        return;
    }
    const double rate = _audioInput->sampleRate();
    PLATFORM_ASSERT(std::isfinite(rate) && rate >= 0 && rate < 9.2e18);

    std::shared_ptr<const ConstantQPlan> plan;
    {
        Platform::SignpostInterval buildPlan(log, "buildCQPlan");
        auto made = makeConstantQPlan(static_cast<std::int64_t>(rate), 65536, skipLength, minMIDINote,
                                      tuning * lowestNoteFactor, tuning * highestNoteFactor, chromaBinsPerOctave, 4);
        if (!made) {
            _key.reset();
            _error = keyError(KeyDetectionError::unsupportedAudio,
                              "The notes C3 to C7 at this tuning do not fit the audio's sample rate.")
                         .causedBy(made.error());
            finish();
            return;
        }
        plan = *made;
    }
    _progress->setCompletedUnitCount(1);
    // More readers of the recording, where it is a file, read runs of the frames at
    // once: a frame's samples are the same whichever reader reads them.
    std::vector<std::shared_ptr<BoundedAudioInput>> inputs{_audioInput};
    if (const auto* file = dynamic_cast<const AudioFileInput*>(_audioInput.get())) {
        const ZOLTAudio::SharedAudioDecode::Scope scope(_sharedDecode);
        inputs = recordingReaders(_audioInput, [file] {
            return AudioFileInput::make(file->fileURL(), readBufferSize, KeyDetectionOperation::sampleRate, 1);
        });
    }
    std::vector<ConstantQDataSource> sources;
    sources.reserve(inputs.size());
    for (const auto& input : inputs) sources.emplace_back(plan, input);
    std::vector<ConstantQDataSource*> specs;
    for (auto& source : sources) specs.push_back(&source);
    _key = buildQMChromagram(specs, chromaBinsPerOctave);
    finish();
}

std::optional<std::array<float, 24>> KeyDetectionOperation::keyScores(const std::array<float, 36>& chroma) {
    constexpr std::size_t c = 12;
    static const CentredProfile major = centred(majorProfile());
    static const CentredProfile minor = centred(minorProfile());

    // The profiles know pitch classes.
    std::array<float, c> x = pitchClassesOf(chroma);
    float mean = 0;
    for (float v : x) mean += v;
    mean /= float(c);
    float xSquares = 0;
    for (float& v : x) {
        v -= mean;
        xSquares += v * v;
    }
    if (!(xSquares > 0) || !std::isfinite(xSquares)) return std::nullopt;

    std::array<float, 24> scores{};
    for (int mode = 0; mode < 2; ++mode) {
        const CentredProfile& profile = mode == 0 ? major : minor;
        const float denominator = std::sqrt(xSquares * profile.sumOfSquares);
        for (std::size_t r = 0; r < c; ++r) {
            // The profile rotated right by r: its tonic on pitch class r.
            float sum = 0;
            for (std::size_t i = 0; i < c; ++i) sum += x[i] * profile.values[(i + c - r) % c];
            scores[std::size_t(mode) * 12 + r] = sum / denominator;
        }
    }
    return scores;
}

std::optional<std::int64_t> KeyDetectionOperation::keyIndex(const Vector<float>& chroma) {
    PLATFORM_ASSERT(chroma.count() == 36);
    std::array<float, 36> values{};
    for (std::size_t i = 0; i < 36; ++i) values[i] = chroma[std::int64_t(i)];
    const auto scores = keyScores(values);
    if (!scores) return std::nullopt;
    return bestKey(*scores);
}

std::vector<std::int64_t> KeyDetectionOperation::chromaBins(const ConstantQPlan& plan,
                                                             std::int64_t chromaBinsPerOctave) {
    const std::int64_t c = chromaBinsPerOctave;
    const std::int64_t perSemitone = c / 12;
    PLATFORM_ASSERT(perSemitone >= 1 && c % 12 == 0);
    std::vector<std::int64_t> bins(static_cast<std::size_t>(plan.binCount()));
    for (std::int64_t k = 0; k < plan.binCount(); ++k) {
        const auto steps = static_cast<std::int64_t>(std::llround(double(perSemitone) * plan.midiNote(k)));
        bins[std::size_t(k)] = (((steps + (perSemitone - 1) / 2) % c) + c) % c;
    }
    return bins;
}

std::optional<std::int64_t> KeyDetectionOperation::buildQMChromagram(ConstantQDataSource& spec,
                                                                     std::int64_t chromaBinsPerOctave) {
    return buildQMChromagram(std::vector<ConstantQDataSource*>{&spec}, chromaBinsPerOctave);
}

std::optional<std::int64_t> KeyDetectionOperation::buildQMChromagram(const std::vector<ConstantQDataSource*>& specs,
                                                                     std::int64_t chromaBinsPerOctave) {
    PLATFORM_ASSERT(chromaBinsPerOctave == 36 && !specs.empty());
    _heardNoMusic = false;
    _tonalEvidence.reset();
    _chromaKeyEvidence.reset();
    const ConstantQPlan& plan = *specs.front()->plan();
    const std::vector<std::int64_t> chromaBin = chromaBins(plan, chromaBinsPerOctave);

    const std::int64_t frames = specs.front()->audioInput()->frameCount() / plan.skipLength();
    // Every finite frame's chroma, scaled to its peak, and the level it had: each
    // source takes a range of whole runs, and the ranges are joined in order.
    struct Part {
        std::vector<std::array<float, 36>> chromas;
        std::vector<float> levels;
        std::vector<float> energies;
    };
    const std::int64_t runs = (std::max<std::int64_t>(frames, 0) + framesPerRun - 1) / framesPerRun;
    const auto readers = std::clamp<std::int64_t>(std::int64_t(specs.size()), 1, std::max<std::int64_t>(runs, 1));
    std::vector<Part> parts(static_cast<std::size_t>(readers));
    Platform::concurrentPerform(parts.size(), [&](std::size_t r) {
        ConstantQDataSource& spec = *specs[r];
        std::vector<std::array<float, 36>>& chromas = parts[r].chromas;
        std::vector<float>& levels = parts[r].levels;
        std::vector<float>& energies = parts[r].energies;
        const std::int64_t from = runs * std::int64_t(r) / readers * framesPerRun;
        const std::int64_t to = std::min(frames, runs * std::int64_t(r + 1) / readers * framesPerRun);
        // Frames are transformed a run at a time (the plan spreads a run over its
        // working sets); each is then taken in order, as if read alone.
        Matrix<float> run = Matrix<float>::zeros(framesPerRun, plan.binCount());
        for (std::int64_t i = from; i < to; ++i) {
            if (i % framesPerRun == 0) {
                // The source reports no read errors (its input has none to report).
                (void)spec.copyFrames(FrameRange{i, std::min(i + framesPerRun, frames)}, run);
            }
            const VectorSlice<float> row = run[i % framesPerRun];
            if (!std::all_of(row.begin(), row.end(), [](float v) { return std::isfinite(v); })) continue;

            // Square roots of the magnitudes: the bass's loud low harmonics would otherwise
            // make every frame its chord's root and fifth.
            std::array<float, 36> chroma{};
            float energy = 0;
            for (std::int64_t k = 0; k < plan.binCount(); ++k) {
                chroma[std::size_t(chromaBin[std::size_t(k)])] += std::sqrt(std::max(row[k], 0.0f));
                energy += row[k] * row[k];
            }
            float peak = 0;
            float level = 0;
            for (float v : chroma) {
                peak = std::max(peak, v);
                level += v;
            }
            if (!(peak > 0) || !std::isfinite(level)) continue;
            for (float& v : chroma) v /= peak;
            chromas.push_back(chroma);
            levels.push_back(level);
            energies.push_back(energy);
        }
    });
    std::vector<std::array<float, 36>> chromas;
    std::vector<float> levels, energies;
    for (Part& part : parts) {
        chromas.insert(chromas.end(), part.chromas.begin(), part.chromas.end());
        levels.insert(levels.end(), part.levels.begin(), part.levels.end());
        energies.insert(energies.end(), part.energies.begin(), part.energies.end());
    }
    parts.clear();
    const auto framesPerSecond = std::size_t(std::lround(plan.sampleRate() / double(plan.skipLength())));
    if (chromas.empty()) {
        // Silence throughout, where there was time enough to tell.
        _heardNoMusic = frames >= 2 * std::int64_t(framesPerSecond);
        return std::nullopt;
    }

    // The music runs from the first to the last frame louder than a tenth of the median
    // frame; quieter frames before and after are lead-in, noise and the last release.
    std::vector<float> sorted = levels;
    std::nth_element(sorted.begin(), sorted.begin() + std::ptrdiff_t(sorted.size() / 2), sorted.end());
    const float floor = sorted[sorted.size() / 2] * quietLevel;
    std::size_t first = 0;
    while (first < levels.size() && !(levels[first] > floor)) ++first;
    std::size_t last = levels.size();
    while (last > first && !(levels[last - 1] > floor)) --last;
    if (first >= last) return std::nullopt;
    _tonalEvidence = tonalEvidenceOf(chromas, energies, first, last, framesPerSecond);
    if (_tonalEvidence && !_tonalEvidence->soundsLikeMusic()) {
        _heardNoMusic = true;
        return std::nullopt;
    }

    const auto evidence = [&](std::size_t from, std::size_t to) {
        std::array<float, 36> sum{};
        for (std::size_t i = from; i < to; ++i) {
            for (std::size_t j = 0; j < 36; ++j) sum[j] += chromas[i][j];
        }
        return keyScores(sum);
    };
    // The key of the whole song, and the opening and close, where a song states its
    // tonic: each counts half as much as the whole song. A chroma alone cannot tell a
    // minor key from its relative major when their chords are played as often.
    const auto edge = std::size_t(std::lround(edgeSeconds * plan.sampleRate() / double(plan.skipLength())));
    const auto song = evidence(first, last);
    if (!song) return std::nullopt;
    std::array<float, 24> total = *song;
    for (const auto& part : {evidence(first, std::min(last, first + edge)), evidence(last - std::min(last - first, edge), last)}) {
        if (!part) continue;
        for (std::size_t q = 0; q < 24; ++q) total[q] += edgeShare * (*part)[q];
    }
    _chromaKeyEvidence = ChromaKeyEvidence{total, pitchClassesAtOnce(chromas, levels, floor, first, last)};
    return bestKey(total);
}

}  // namespace ZOLTMIR
