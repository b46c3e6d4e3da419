#pragma once

// The Gaussian-mixture chord recogniser: beat-length chroma frames scored against
// mixture models of eight chord classes (no chord; major, minor, major seventh, minor
// seventh, dominant seventh, suspended fourth and second over twelve roots), one chord
// label per frame chosen at the end by a Viterbi pass over the scores.
//
// Labels: 0 is no chord; class m ≥ 1 on root r (0 = C) is 1 + 12 (m - 1) + r, so 85
// labels, 1 = C major, 13 = C minor, 84 = B sus2. A frame is S blocks of 12 chroma
// values, one block per stream (a register of the spectrum), element i of a block on
// pitch class i. Each class has one mixture per stream, for the chord on C; the score of
// a label is the mean over the streams of the mixture's log-likelihood of the block
// rotated so that the label's root sits on C.
//
// The model file (JSON): {"date": text, "models": [one per class: {"streams": [one per
// stream: {"components": [{"mu": [12 numbers], "sigma": [12 rows of 12]}, ...],
// "weights": [one plain weight per component], "count": ignored}]}], "viterbi":
// {"priors": [85 natural logs], "transitions": [85 rows of 85 natural logs, row = label
// entered, column = label left]}}. decode() checks the shapes (eight classes, the same
// number of streams in each, 12-value mixtures with a weight per component, 85 labels),
// that every prior and transition is a log probability (at most 0, -∞ allowed) and
// that every covariance has a Cholesky factor; a bad file is an error naming the
// place, never a stop.
//
// Threads: parameters are immutable and shareable. A detector is used by one thread at
// a time: every scoring call writes its one workspace.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "Platform/Error.h"
#include "Platform/JSON.h"
#include "ZOLTMusicInformationRetrieval/Statistics/GaussianDistribution.h"
#include "ZOLTMusicInformationRetrieval/Vectors/Matrix.h"
#include "ZOLTMusicInformationRetrieval/Vectors/Vector.h"

namespace ZOLTMIR {

inline constexpr const char* ChordModelErrorDomain = "ZOLTMIR.ChordModelError";
enum class ChordModelError : std::int64_t {
    // The file cannot be read or is not JSON.
    unreadable = 1,
    // A key is missing or a value has the wrong type or shape.
    malformed = 2,
    // A covariance is not a finite, symmetric, positive definite matrix.
    invalidCovariance = 3,
};

// Values of JSON arrays of numbers (a matrix: an array of equally long rows). `where`
// names the place in errors.
template <class T>
Platform::Result<Vector<T>> decodeVector(const nlohmann::json& value, const std::string& where);
template <class T>
Platform::Result<Matrix<T>> decodeMatrix(const nlohmann::json& value, const std::string& where);
// A component object ("mu", "sigma") and a mixture object ("components", "weights").
Platform::Result<GaussianDistribution<double>> decodeGaussianDistribution(const nlohmann::json& value,
                                                                          const std::string& where);
Platform::Result<GaussianMixtureModel<double>> decodeGaussianMixtureModel(const nlohmann::json& value,
                                                                          const std::string& where);

struct ViterbiModelParameters {
    // Natural-log start probabilities, one per label.
    Vector<double> priors;
    // Natural-log transition probabilities, labels × labels, destination first.
    Matrix<double> transitions;

    static Platform::Result<ViterbiModelParameters> decode(const nlohmann::json& value, const std::string& where);
};

class ChordDetectionModelParameters {
public:
    static constexpr std::int64_t classCount = 8;
    static constexpr std::int64_t rootCount = 12;
    static constexpr std::int64_t labelCount = 1 + rootCount * (classCount - 1);
    static constexpr std::int64_t chromaCount = 12;

    // Taken as given; callers that read a file use decode().
    ChordDetectionModelParameters(std::string dateString,
                                  std::vector<std::vector<GaussianMixtureModel<double>>> models,
                                  ViterbiModelParameters viterbi);

    // A model object, checked as the header says.
    static Platform::Result<ChordDetectionModelParameters> decode(const nlohmann::json& value);
    static Platform::Result<ChordDetectionModelParameters> fromFile(const std::filesystem::path& file);
    // The library's resource "modelParameters.json".
    static Platform::Result<ChordDetectionModelParameters> fromResource();

    const std::string& dateString() const { return _dateString; }
    // Class, then stream.
    const std::vector<std::vector<GaussianMixtureModel<double>>>& models() const { return _models; }
    const ViterbiModelParameters& viterbi() const { return _viterbi; }
    // "N", "maj", "min", "maj7", "min7", "7", "sus4", "sus2".
    static const std::vector<std::string>& modelLabels();
    // "C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B".
    static const std::vector<std::string>& noteNames();
    // The streams of class 0: the frame has 12 values per stream.
    std::int64_t streamCount() const;

    // One score per label (1 + 12 (classes - 1) values): the mean over the streams of
    // the rotated blocks' log-likelihoods. All zeros when class 0 has no stream. The
    // frame holds at least 12 × streamCount() values (a programming error otherwise).
    Vector<double> modelFits(const Vector<float>& frame, GaussianDistributionWorkspace<double>& workspace) const;

    // "N" for 0, else the root, ":" and the class: 14 is "Db:min". A label outside
    // 0 ... 84 is a programming error.
    std::string string(std::int64_t forLabel) const;

private:
    std::string _dateString;
    std::vector<std::vector<GaussianMixtureModel<double>>> _models;
    ViterbiModelParameters _viterbi;
};

class ChordDetector {
public:
    explicit ChordDetector(ChordDetectionModelParameters modelParameters);

    const ChordDetectionModelParameters& modelParameters() const { return _modelParameters; }

    // Scores the frame and keeps the scores.
    void processFrame(const Vector<float>& frame);
    // The frame's scores, not kept.
    Vector<double> chordLikelihoods(const Vector<float>& forFrame);
    // The Viterbi labels of every frame kept so far, in chordLabels(). A frame whose
    // scores hold no finite value (a chroma that is not a number) counts as one with no
    // evidence, so that it does not end every path; a score that is not a number counts
    // as impossible.
    void finishProcessing();

    // One label per kept frame; empty until finishProcessing().
    const std::vector<std::int64_t>& chordLabels() const { return _chordLabels; }
    // The scores of every kept frame, in order.
    const std::vector<Vector<double>>& chordLikelihoods() const { return _chordLikelihoods; }

private:
    ChordDetectionModelParameters _modelParameters;
    GaussianDistributionWorkspace<double> _gaussianWorkspace;
    std::vector<std::int64_t> _chordLabels;
    std::vector<Vector<double>> _chordLikelihoods;
};

}  // namespace ZOLTMIR
