#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/KeyDetectionOperation.h"

#include <algorithm>
#include <cmath>

#include "Platform/Assert.h"
#include "Platform/Bundle.h"
#include "Platform/Log.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/internal/Logs.h"

namespace ZOLTMIR {

namespace {

// Chroma frames in the running median.
constexpr std::size_t ringLength = 10;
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
    std::array<float, 36> values;
    float sumOfSquares;
};

CentredProfile centred(const std::array<float, 36>& profile) {
    float mean = 0;
    for (float v : profile) mean += v;
    mean /= 36.0f;
    CentredProfile result{};
    for (std::size_t i = 0; i < 36; ++i) {
        result.values[i] = profile[i] - mean;
        result.sumOfSquares += result.values[i] * result.values[i];
    }
    return result;
}

Platform::Error keyError(KeyDetectionError code, std::string description) {
    return Platform::Error(KeyDetectionErrorDomain, std::int64_t(code), std::move(description));
}

}  // namespace

const std::array<float, 36>& KeyDetectionOperation::majorProfile() {
    static const std::array<float, 36> profile = {
        0.0384f, 0.0629f, 0.0258f, 0.0121f, 0.0146f, 0.0106f, 0.0364f, 0.0610f, 0.0267f, 0.0126f, 0.0121f, 0.0086f,
        0.0364f, 0.0623f, 0.0279f, 0.0275f, 0.0414f, 0.0186f, 0.0173f, 0.0248f, 0.0145f, 0.0364f, 0.0631f, 0.0262f,
        0.0129f, 0.0150f, 0.0098f, 0.0312f, 0.0521f, 0.0235f, 0.0129f, 0.0142f, 0.0095f, 0.0289f, 0.0478f, 0.0239f};
    return profile;
}

const std::array<float, 36>& KeyDetectionOperation::minorProfile() {
    static const std::array<float, 36> profile = {
        0.0375f, 0.0682f, 0.0299f, 0.0119f, 0.0138f, 0.0093f, 0.0296f, 0.0543f, 0.0257f, 0.0292f, 0.0519f, 0.0246f,
        0.0159f, 0.0234f, 0.0135f, 0.0291f, 0.0544f, 0.0248f, 0.0137f, 0.0176f, 0.0104f, 0.0352f, 0.0670f, 0.0302f,
        0.0222f, 0.0349f, 0.0164f, 0.0174f, 0.0297f, 0.0166f, 0.0222f, 0.0401f, 0.0202f, 0.0175f, 0.0270f, 0.0146f};
    return profile;
}

std::shared_ptr<KeyDetectionOperation> KeyDetectionOperation::make(const std::filesystem::path& audioFileAtURL) {
    auto input = AudioFileInput::make(audioFileAtURL, readBufferSize, sampleRate, 1);
    if (!input) return nullptr;
    return std::make_shared<KeyDetectionOperation>(*input);
}

KeyDetectionOperation::KeyDetectionOperation(std::shared_ptr<BoundedAudioInput> audioInput)
    : _audioInput(std::move(audioInput)), _progress(Platform::Progress::make(0)) {
    PLATFORM_ASSERT(_audioInput != nullptr);
    _progress->setLocalizedDescription(Platform::localizedString("Tesk", "Localizable", "Detecting key"));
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
    ConstantQDataSource source(plan, _audioInput);
    _key = buildQMChromagram(source, chromaBinsPerOctave);
    finish();
}

std::optional<std::int64_t> KeyDetectionOperation::keyIndex(const Vector<float>& chroma) {
    constexpr std::size_t c = 36;
    PLATFORM_ASSERT(chroma.count() == std::int64_t(c));
    static const CentredProfile major = centred(majorProfile());
    static const CentredProfile minor = centred(minorProfile());

    float mean = 0;
    for (float v : chroma) mean += v;
    mean /= float(c);
    std::array<float, c> x{};
    float xSquares = 0;
    for (std::size_t i = 0; i < c; ++i) {
        x[i] = chroma[std::int64_t(i)] - mean;
        xSquares += x[i] * x[i];
    }
    if (!(xSquares > 0)) return std::nullopt;

    std::array<float, 24> keyScores{};
    for (int mode = 0; mode < 2; ++mode) {
        const CentredProfile& profile = mode == 0 ? major : minor;
        const float denominator = std::sqrt(xSquares * profile.sumOfSquares);
        for (std::size_t r = 0; r < c; ++r) {
            // The profile rotated right by r: its first value on chroma bin r.
            float sum = 0;
            for (std::size_t i = 0; i < c; ++i) sum += x[i] * profile.values[(i + c - r) % c];
            const float score = denominator > 0 ? sum / denominator : 0.0f;
            const std::size_t key = std::size_t(mode) * 12 + r / 3;
            if (r % 3 == 0 || score > keyScores[key]) keyScores[key] = score;
        }
    }
    std::int64_t best = 0;
    for (std::int64_t q = 1; q < 24; ++q) {
        if (keyScores[std::size_t(q)] > keyScores[std::size_t(best)]) best = q;
    }
    return best;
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
    PLATFORM_ASSERT(chromaBinsPerOctave == 36);
    const ConstantQPlan& plan = *spec.plan();
    const std::int64_t c = chromaBinsPerOctave;
    const std::vector<std::int64_t> chromaBin = chromaBins(plan, c);

    const std::int64_t frames = spec.audioInput()->frameCount() / plan.skipLength();
    std::vector<std::array<float, 36>> ring(ringLength);
    std::size_t stored = 0;
    std::array<std::int64_t, 24> votes{};
    // Frames are transformed a run at a time (the plan spreads a run over its working
    // sets); each is then taken in order, as if read alone.
    Matrix<float> run = Matrix<float>::zeros(framesPerRun, plan.binCount());
    Vector<float> smoothed = Vector<float>::zeros(c);
    std::vector<float> values;

    for (std::int64_t i = 0; i < frames; ++i) {
        if (i % framesPerRun == 0) {
            // The source reports no read errors (its input has none to report).
            (void)spec.copyFrames(FrameRange{i, std::min(i + framesPerRun, frames)}, run);
        }
        const VectorSlice<float> row = run[i % framesPerRun];
        if (!std::all_of(row.begin(), row.end(), [](float v) { return std::isfinite(v); })) continue;

        std::array<float, 36> chroma{};
        for (std::int64_t k = 0; k < plan.binCount(); ++k) chroma[std::size_t(chromaBin[std::size_t(k)])] += row[k];
        float peak = 0;
        for (float v : chroma) peak = std::max(peak, std::fabs(v));
        const float scale = peak > 0 ? 1.0f / peak : 0.0f;
        for (float& v : chroma) v *= scale;

        // The ring holds the last ten chroma frames stored (skipped frames leave no gap).
        ring[stored % ringLength] = chroma;
        ++stored;
        const std::size_t count = std::min(stored, ringLength);
        values.resize(count);
        for (std::int64_t j = 0; j < c; ++j) {
            for (std::size_t r = 0; r < count; ++r) values[r] = ring[r][std::size_t(j)];
            std::sort(values.begin(), values.end());
            const std::size_t middle = count / 2;
            smoothed[j] = count % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0f;
        }
        if (const auto key = keyIndex(smoothed)) ++votes[std::size_t(*key)];
    }

    std::optional<std::int64_t> result;
    std::int64_t most = 0;
    for (std::int64_t q = 0; q < 24; ++q) {
        if (votes[std::size_t(q)] > most) {
            most = votes[std::size_t(q)];
            result = q;
        }
    }
    return result;
}

}  // namespace ZOLTMIR
