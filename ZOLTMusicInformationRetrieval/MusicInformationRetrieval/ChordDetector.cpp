/*
 * Reads a JSON chord model into checked parameters, scores chroma frames against it and turns the
 * kept scores into chord labels. Decoding descends from the whole model through classes, streams
 * and mixtures to single number arrays; each step passes down the place it has reached, and the
 * first failure returns at once with that place in its message. After that, frames go through
 * processFrame in time order, each adding one row of scores, and finishProcessing cleans copies of
 * these rows and hands them with the log priors and transitions to the Viterbi pass. Labels are
 * indices laid out by class and then root, and modelFits and string() must agree on that layout.
 */
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/ChordDetector.h"

#include <cmath>
#include <limits>

#include "Platform/Assert.h"
#include "Platform/Bundle.h"
#include "ZOLTMusicInformationRetrieval/Statistics/ViterbiPath.h"

namespace ZOLTMIR {

namespace {

using Json = nlohmann::json;

// Components of one mixture read at most; a model far beyond any trained one is refused.
constexpr std::size_t maximumComponents = 1024;

// An empty place is left out together with its colon, so a missing top-level key reads: The chord
// model is not usable: no "date".
Platform::Error modelError(ChordModelError code, const std::string& where, const std::string& what) {
    return Platform::Error(ChordModelErrorDomain, std::int64_t(code),
                           "The chord model is not usable: " + (where.empty() ? what : where + ": " + what) + ".");
}

Platform::Error malformed(const std::string& where, const std::string& what) {
    return modelError(ChordModelError::malformed, where, what);
}

// The member of an object, or an error naming the missing key.
Platform::Result<const Json*> member(const Json& object, const char* key, const std::string& where) {
    // Tested before find, so that an array or a number where an object belongs becomes an error
    // result.
    if (!object.is_object()) return malformed(where, "not an object");
    const auto found = object.find(key);
    if (found == object.end()) return malformed(where, std::string("no \"") + key + "\"");
    // The pointer leads into the caller's document and is valid only while that document lives and
    // is not changed. The decoders copy what they keep, so their results do not depend on it.
    return &*found;
}

// at and dot build the path shown in errors, for example "models[3].streams[0].components[2].mu".
// dot adds no leading point when the path is still empty.
std::string at(const std::string& where, std::size_t index) { return where + "[" + std::to_string(index) + "]"; }
std::string dot(const std::string& where, const char* key) { return where.empty() ? key : where + "." + key; }

// Log probabilities lie in -∞ (impossible) ... 0 (certain); NaN, +∞ and any value
// above 0 mean nothing, and huge ones made the Viterbi pass's sums overflow.
bool logProbability(double v) { return v <= 0; }

}  // namespace

// Numbers are read as double and then converted to T. An empty array gives an empty vector, not an
// error, so a required length is checked by the caller. One element that is not a number refuses
// the whole array.
template <class T>
Platform::Result<Vector<T>> decodeVector(const Json& value, const std::string& where) {
    if (!value.is_array()) return malformed(where, "not an array of numbers");
    std::vector<T> elements;
    elements.reserve(value.size());
    for (const Json& element : value) {
        if (!element.is_number()) return malformed(where, "not an array of numbers");
        elements.push_back(T(element.get<double>()));
    }
    return Vector<T>(elements);
}

template <class T>
Platform::Result<Matrix<T>> decodeMatrix(const Json& value, const std::string& where) {
    if (!value.is_array()) return malformed(where, "not an array of rows");
    std::vector<Vector<T>> rows;
    rows.reserve(value.size());
    for (std::size_t r = 0; r < value.size(); ++r) {
        auto row = decodeVector<T>(value[r], at(where, r));
        if (!row) return row.error();
        // The first row sets the width and each later row is held to it, so withRows receives rows
        // of equal length. The error names the row that differs: with rows of 12, 12 and 11 values
        // it is row [2].
        if (!rows.empty() && row->count() != rows.front().count()) return malformed(at(where, r), "a row of another length");
        rows.push_back(*row);
    }
    return Matrix<T>::withRows(rows);
}

// The template bodies are in this source file, so other sources can link only to the
// instantiations listed here. Another element type needs its own lines.
template Platform::Result<Vector<float>> decodeVector<float>(const Json&, const std::string&);
template Platform::Result<Vector<double>> decodeVector<double>(const Json&, const std::string&);
template Platform::Result<Matrix<float>> decodeMatrix<float>(const Json&, const std::string&);
template Platform::Result<Matrix<double>> decodeMatrix<double>(const Json&, const std::string&);

Platform::Result<GaussianDistribution<double>> decodeGaussianDistribution(const Json& value, const std::string& where) {
    auto mu = member(value, "mu", where);
    if (!mu) return mu.error();
    auto mean = decodeVector<double>(**mu, dot(where, "mu"));
    if (!mean) return mean.error();
    auto sigma = member(value, "sigma", where);
    if (!sigma) return sigma.error();
    auto covariance = decodeMatrix<double>(**sigma, dot(where, "sigma"));
    if (!covariance) return covariance.error();
    // No dimension is fixed here: make judges whether mean and covariance fit each other, and the
    // demand for 12 values comes later, in ChordDetectionModelParameters::decode.
    auto distribution = GaussianDistribution<double>::make(*mean, *covariance);
    if (!distribution) {
        const Platform::Error& cause = distribution.error();
        // A shape error concerns mean and covariance together, so it names the whole component.
        // Other causes are reported as an invalid covariance at "sigma". Both keep the original
        // error as their cause.
        if (cause.code == std::int64_t(GaussianDistributionError::invalidShape))
            return malformed(where, cause.localizedDescription).causedBy(cause);
        return modelError(ChordModelError::invalidCovariance, dot(where, "sigma"), cause.localizedDescription)
            .causedBy(cause);
    }
    return *distribution;
}

Platform::Result<GaussianMixtureModel<double>> decodeGaussianMixtureModel(const Json& value, const std::string& where) {
    auto components = member(value, "components", where);
    if (!components) return components.error();
    const Json& list = **components;
    if (!list.is_array() || list.empty()) return malformed(dot(where, "components"), "not a list of components");
    // The limit is tested before any component is decoded, so an oversized list costs no
    // covariance work.
    if (list.size() > maximumComponents) return malformed(dot(where, "components"), "too many components");
    std::vector<GaussianDistribution<double>> distributions;
    for (std::size_t k = 0; k < list.size(); ++k) {
        auto distribution = decodeGaussianDistribution(list[k], at(dot(where, "components"), k));
        if (!distribution) return distribution.error();
        distributions.push_back(*distribution);
    }
    auto weightList = member(value, "weights", where);
    if (!weightList) return weightList.error();
    auto weights = decodeVector<double>(**weightList, dot(where, "weights"));
    if (!weights) return weights.error();
    // Weights are matched to components by position, so the counts must be equal before the
    // mixture is built.
    if (std::size_t(weights->count()) != distributions.size())
        return malformed(dot(where, "weights"), "not one weight per component");
    double total = 0;
    for (double w : *weights) {
        // Zero is allowed for a single weight. Infinity and NaN are refused by isfinite before
        // they can reach the total.
        if (!std::isfinite(w) || w < 0) return malformed(dot(where, "weights"), "a weight that is not a probability");
        total += w;
    }
    // Reached with an all-zero list such as [0, 0]. The weights need not add up to one here: [2,
    // 6] passes and is handed on as it was read.
    if (!(total > 0)) return malformed(dot(where, "weights"), "no component with weight");
    return GaussianMixtureModel<double>(distributions, std::vector<double>(weights->begin(), weights->end()));
}

// Checks only that both members exist and hold numbers in equal rows. The label count and the
// range of the values are checked by ChordDetectionModelParameters::decode.
Platform::Result<ViterbiModelParameters> ViterbiModelParameters::decode(const Json& value, const std::string& where) {
    auto priorList = member(value, "priors", where);
    if (!priorList) return priorList.error();
    auto priors = decodeVector<double>(**priorList, dot(where, "priors"));
    if (!priors) return priors.error();
    auto transitionList = member(value, "transitions", where);
    if (!transitionList) return transitionList.error();
    auto transitions = decodeMatrix<double>(**transitionList, dot(where, "transitions"));
    if (!transitions) return transitions.error();
    return ViterbiModelParameters{*priors, *transitions};
}

ChordDetectionModelParameters::ChordDetectionModelParameters(
    std::string dateString, std::vector<std::vector<GaussianMixtureModel<double>>> models,
    ViterbiModelParameters viterbi)
    : _dateString(std::move(dateString)), _models(std::move(models)), _viterbi(std::move(viterbi)) {}

Platform::Result<ChordDetectionModelParameters> ChordDetectionModelParameters::decode(const Json& value) {
    auto modelList = member(value, "models", "");
    if (!modelList) return modelList.error();
    const Json& classes = **modelList;
    // The position in this list is the class index used by modelLabels() and by the label formula,
    // so both the count and the order in the file matter.
    if (!classes.is_array() || std::int64_t(classes.size()) != classCount)
        return malformed("models", "not a list of " + std::to_string(classCount) + " chord classes");
    std::vector<std::vector<GaussianMixtureModel<double>>> models;
    for (std::size_t m = 0; m < classes.size(); ++m) {
        const std::string where = at("models", m);
        auto streamList = member(classes[m], "streams", where);
        if (!streamList) return streamList.error();
        const Json& streams = **streamList;
        if (!streams.is_array() || streams.empty()) return malformed(dot(where, "streams"), "not a list of streams");
        // The first class sets the stream count. models is still empty while m is 0, so front()
        // may only be used from the second class on.
        if (m > 0 && streams.size() != models.front().size())
            return malformed(dot(where, "streams"), "another number of streams than the first class");
        std::vector<GaussianMixtureModel<double>> mixtures;
        for (std::size_t s = 0; s < streams.size(); ++s) {
            const std::string place = at(dot(where, "streams"), s);
            auto mixture = decodeGaussianMixtureModel(streams[s], place);
            if (!mixture) return mixture.error();
            for (const auto& component : mixture->dist()) {
                // The detector's workspace is made for 12 values and modelFits passes blocks of
                // 12, so a component of any other size is turned away here.
                if (component.dimension() != chromaCount)
                    return malformed(place, "a component of " + std::to_string(component.dimension()) + " values, not 12");
            }
            mixtures.push_back(*mixture);
        }
        models.push_back(std::move(mixtures));
    }

    auto date = member(value, "date", "");
    if (!date) return date.error();
    if (!(*date)->is_string()) return malformed("date", "not a text");

    auto viterbiObject = member(value, "viterbi", "");
    if (!viterbiObject) return viterbiObject.error();
    auto viterbi = ViterbiModelParameters::decode(**viterbiObject, "viterbi");
    if (!viterbi) return viterbi.error();
    // Sizes come before values: 85 priors and 85 by 85 transitions, so that each label index of a
    // score row has its own prior, row and column.
    if (viterbi->priors.count() != labelCount)
        return malformed("viterbi.priors", "not " + std::to_string(labelCount) + " values");
    if (viterbi->transitions.rows() != labelCount || viterbi->transitions.columns() != labelCount)
        return malformed("viterbi.transitions", "not " + std::to_string(labelCount) + " rows of as many values");
    for (double v : viterbi->priors)
        if (!logProbability(v)) return malformed("viterbi.priors", "a value that is not a log probability");
    for (double v : viterbi->transitions.flattened())
        if (!logProbability(v)) return malformed("viterbi.transitions", "a value that is not a log probability");

    return ChordDetectionModelParameters((*date)->get<std::string>(), std::move(models), std::move(*viterbi));
}

Platform::Result<ChordDetectionModelParameters> ChordDetectionModelParameters::fromFile(
    const std::filesystem::path& file) {
    auto json = Platform::JSONObjectWithContentsOfFile(file);
    if (!json) {
        return modelError(ChordModelError::unreadable, file.filename().string(), "the file cannot be read as JSON")
            .causedBy(json.error());
    }
    // decode reads through pointers into json, which lives until this function returns.
    return decode(*json);
}

// A resource that is not found gives the same error code as a file that cannot be read, so callers
// handle one case.
Platform::Result<ChordDetectionModelParameters> ChordDetectionModelParameters::fromResource() {
    const auto file = Platform::Bundle("ZOLTMusicInformationRetrieval").pathForResource("modelParameters", "json");
    if (!file) return modelError(ChordModelError::unreadable, "modelParameters.json", "missing from the resources");
    return fromFile(*file);
}

// Built once, on the first call, and valid for the rest of the program, so callers may keep the
// reference. The order must match the classes in the model file.
const std::vector<std::string>& ChordDetectionModelParameters::modelLabels() {
    static const std::vector<std::string> labels = {"N", "maj", "min", "maj7", "min7", "7", "sus4", "sus2"};
    return labels;
}

const std::vector<std::string>& ChordDetectionModelParameters::noteNames() {
    static const std::vector<std::string> names = {"C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B"};
    return names;
}

std::int64_t ChordDetectionModelParameters::streamCount() const {
    return _models.empty() ? 0 : std::int64_t(_models.front().size());
}

// Scores the no-chord class once per stream, without rotation because it has no root, and each
// other class twelve times, once per root. With eight classes that is 85 evaluations per stream,
// and all of them write the same workspace.
Vector<double> ChordDetectionModelParameters::modelFits(const Vector<float>& frame,
                                                         GaussianDistributionWorkspace<double>& workspace) const {
    const std::int64_t classes = std::int64_t(_models.size());
    Vector<double> scores = Vector<double>::zeros(classes > 0 ? 1 + rootCount * (classes - 1) : 1);
    const std::int64_t streams = streamCount();
    // Also covers a model with no classes, where the result is a single zero. Returning here keeps
    // the division below away from zero.
    if (streams == 0) return scores;
    // Two streams need 24 values, and stream 1 reads values 12 to 23. Values beyond the last
    // stream are ignored.
    PLATFORM_ASSERT(frame.count() >= chromaCount * streams);
    // Each stream's share is scaled as it is added, so no final division is needed:
    // log-likelihoods of -10 and -14 over two streams give -5 - 7 = -12.
    const double scale = 1.0 / double(streams);
    Vector<double> chroma = Vector<double>::zeros(chromaCount);
    Vector<double> rotated = Vector<double>::zeros(chromaCount);
    scores.withUnsafeMutableBufferPointer([&](std::span<double> score) {
        for (std::int64_t s = 0; s < streams; ++s) {
            chroma.withUnsafeMutableBufferPointer([&](std::span<double> c) {
                for (std::int64_t i = 0; i < chromaCount; ++i) c[std::size_t(i)] = double(frame[chromaCount * s + i]);
            });
            score[0] += scale * _models[0][std::size_t(s)].logLikelihood(chroma, workspace);
            for (std::int64_t m = 1; m < classes; ++m) {
                // The constructor does not check its models, so a class with fewer streams than
                // class 0 is caught here before it is indexed.
                PLATFORM_ASSERT(std::int64_t(_models[std::size_t(m)].size()) >= streams);
                const GaussianMixtureModel<double>& mixture = _models[std::size_t(m)][std::size_t(s)];
                for (std::int64_t r = 0; r < rootCount; ++r) {
                    // Pitch class r moves to position 0, where the class's model has its root.
                    rotated.withUnsafeMutableBufferPointer([&](std::span<double> out) {
                        // For root G, r is 7: position 0 takes pitch class 7 (G), position 4 takes
                        // 11 (B), and position 7 takes 14 % 12 = 2 (D). A G major chord thus lands
                        // where the model for C major expects C, E and G.
                        for (std::int64_t i = 0; i < chromaCount; ++i)
                            out[std::size_t(i)] = chroma[(i + r) % chromaCount];
                    });
                    // For m = 2 and r = 1 the index is 1 + 12 + 1 = 14, the label that string()
                    // writes as "Db:min".
                    score[std::size_t(1 + rootCount * (m - 1) + r)] += scale * mixture.logLikelihood(rotated, workspace);
                }
            }
        }
    });
    return scores;
}

// Undoes the label formula. For 38, i is 37: 37 % 12 = 1 gives "Db", and 37 / 12 + 1 = 4 gives
// "min7", so the text is "Db:min7". The + 1 skips the no-chord class.
std::string ChordDetectionModelParameters::string(std::int64_t forLabel) const {
    PLATFORM_ASSERT(forLabel >= 0 && forLabel < labelCount);
    if (forLabel == 0) return modelLabels()[0];
    const std::int64_t i = forLabel - 1;
    return noteNames()[std::size_t(i % rootCount)] + ":" + modelLabels()[std::size_t(i / rootCount + 1)];
}

// One workspace, made for 12 values, serves all scoring calls, which avoids making a new one for
// each frame.
ChordDetector::ChordDetector(ChordDetectionModelParameters modelParameters)
    : _modelParameters(std::move(modelParameters)),
      _gaussianWorkspace(ChordDetectionModelParameters::chromaCount) {}

// The order of the calls is the time order the Viterbi pass sees. Nothing in the detector empties
// the kept scores, so a second recording needs a detector of its own.
void ChordDetector::processFrame(const Vector<float>& frame) {
    _chordLikelihoods.push_back(_modelParameters.modelFits(frame, _gaussianWorkspace));
}

// Not const, because scoring writes the workspace although no scores are kept.
Vector<double> ChordDetector::chordLikelihoods(const Vector<float>& forFrame) {
    return _modelParameters.modelFits(forFrame, _gaussianWorkspace);
}

// Works on copies, so chordLikelihoods() still returns the raw scores afterwards. A later call
// decodes all kept frames again and replaces the earlier labels.
void ChordDetector::finishProcessing() {
    constexpr double impossible = -std::numeric_limits<double>::infinity();
    std::vector<Vector<double>> rows;
    rows.reserve(_chordLikelihoods.size());
    for (const Vector<double>& scores : _chordLikelihoods) {
        Vector<double> row = scores;
        bool evidence = false;
        row.withUnsafeMutableBufferPointer([&](std::span<double> values) {
            for (double& v : values) {
                // The replacement comes before the finite test. A row of NaN and -5 becomes -∞ and
                // -5 and counts as evidence; a row of NaN alone becomes all -∞ and does not.
                if (std::isnan(v)) v = impossible;
                evidence = evidence || std::isfinite(v);
            }
            // Equal scores favour no label, so priors and transitions alone decide at this frame.
            // Left at -∞, the row would pull the sum of each path down to -∞ from here on.
            if (!evidence) std::fill(values.begin(), values.end(), 0.0);
        });
        rows.push_back(std::move(row));
    }
    // Scores, priors and transitions are all natural logs, so they can be combined by adding. The
    // result has one label per row, in the order of the frames.
    _chordLabels = viterbiPath(_modelParameters.viterbi().priors, _modelParameters.viterbi().transitions,
                               Matrix<double>::withRows(rows), true);
}

}  // namespace ZOLTMIR
