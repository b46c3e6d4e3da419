#pragma once

// What the chord network says about a recording, and the small pure stages that turn it
// into timed chords.
//
// StructuredChordResults holds four score matrices with one row per analysis frame
// (row r belongs to r / frameRate seconds): chord labels of a QualityChordLabeling,
// roots, bass notes (columns 0-11 pitch classes, 12 and above no separate bass) and
// pitch classes.
//
// A Processor is a value wrapping a function from an input to an output. Stages are
// joined with map (transform the output), flatMap (choose the next stage from the
// output and run it on the same input, so that a later stage reaches fields an earlier
// one projected away), pullback (run on one field of a larger input) and array (run on
// every element). The decoders here are such chains:
//
//   chordDecoder     frame labels (Viterbi or thresholded argmax) → runs of equal labels
//                    → a bass per run from the bass scores → (start s, end s, label, bass)
//   topKChordDecoder the k best labels of every frame, located at sample frames
//   chordlabs        the same runs as chord-lab text lines "start<TAB>end<TAB>label"
//
// Threads: processors capture only values that never change; one processor may run on
// several threads at once. Nothing here locks or fails; shapes are the caller's to keep.

#include <algorithm>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "ZOLTMusicInformationRetrieval/ChordDetection/ChordLabeling.h"
#include "ZOLTMusicInformationRetrieval/ChordLabels/ChordLabel.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/NNImage.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/MusicInformationDataSource.h"
#include "ZOLTMusicInformationRetrieval/Vectors/Matrix.h"
#include "ZOLTMusicInformationRetrieval/Vectors/Vector.h"

namespace ZOLTMIR {

// ---- Results

template <class T>
struct StructuredChordResults {
    // Analysis frames per second.
    double frameRate = 0;
    T chord;
    T root;
    T bass;
    T pitch;
};

using FloatChordResults = StructuredChordResults<Matrix<float>>;

// The results of consecutive blocks of one recording joined in order: the first frame
// rate, each head's rows one block after the other. None for no blocks. Heads whose
// column counts differ between blocks are a programming error.
std::optional<FloatChordResults> concatenated(const std::vector<FloatChordResults>& results);

// ---- Processors

template <class Input, class Output>
struct Processor {
    using InputType = Input;
    using OutputType = Output;

    std::function<Output(const Input&)> process;

    explicit Processor(std::function<Output(const Input&)> function) : process(std::move(function)) {}

    // f applied to this processor's output.
    template <class F>
    auto map(F f) const -> Processor<Input, std::invoke_result_t<F, const Output&>> {
        using C = std::invoke_result_t<F, const Output&>;
        auto first = process;
        return Processor<Input, C>([first, f](const Input& a) -> C { return f(first(a)); });
    }

    // Runs this processor on the input, has f choose a processor from the output, and
    // runs that one on the same input.
    template <class F>
    auto flatMap(F f) const -> std::invoke_result_t<F, const Output&> {
        using Next = std::invoke_result_t<F, const Output&>;
        static_assert(std::same_as<typename Next::InputType, Input>, "the chosen processor takes the same input");
        using C = typename Next::OutputType;
        auto first = process;
        return Next([first, f](const Input& a) -> C {
            Next next = f(first(a));
            return next.process(a);
        });
    }
};

// A processor that answers a copy of the value, whatever it is given.
template <class B>
Processor<std::tuple<>, B> just(B value) {
    return Processor<std::tuple<>, B>([value](const std::tuple<>&) { return value; });
}

// The processor run on one field of a larger input.
template <class A, class B, class C>
Processor<A, C> pullback(const Processor<B, C>& processor, B A::*field) {
    auto inner = processor.process;
    return Processor<A, C>([inner, field](const A& a) { return inner(a.*field); });
}

// The processor run on every element, in order.
template <class A, class B>
Processor<std::vector<A>, std::vector<B>> array(const Processor<A, B>& processor) {
    auto inner = processor.process;
    return Processor<std::vector<A>, std::vector<B>>([inner](const std::vector<A>& elements) {
        std::vector<B> result;
        result.reserve(elements.size());
        for (const A& element : elements) result.push_back(inner(element));
        return result;
    });
}

// ---- Segments

// Frames lower ..< upper sharing one label.
template <class Label>
struct Segment {
    FrameRange range;
    Label label;
    friend bool operator==(const Segment&, const Segment&) = default;
};

// Start and end in seconds.
template <class Label>
struct TimedSegment {
    double start = 0;
    double end = 0;
    Label label;
    friend bool operator==(const TimedSegment&, const TimedSegment&) = default;
};

// A chord label index with the bass pitch class (0-11) the bass scores found, none
// when it is the root, no separate bass, or there is no chord.
struct InvertedLabel {
    std::int64_t chord = 0;
    std::optional<std::int64_t> bass;
    friend bool operator==(const InvertedLabel&, const InvertedLabel&) = default;
};

struct LabelScore {
    std::int64_t label = 0;
    float score = 0;
    friend bool operator==(const LabelScore&, const LabelScore&) = default;
};
// The best labels of a frame, best first.
using TopKList = std::vector<LabelScore>;

// A frame's best labels at its sample frame of the audio file.
struct LocatedTopK {
    std::int64_t location = 0;
    TopKList candidates;
    friend bool operator==(const LocatedTopK&, const LocatedTopK&) = default;
};

// The maximal runs of equal elements, in order, each with the element of its first
// index. isEqual may ignore part of an element; the run then carries its first one's.
template <class E, class Equal>
std::vector<Segment<E>> runLengthEncode(const std::vector<E>& elements, Equal isEqual) {
    std::vector<Segment<E>> segments;
    const std::int64_t n = std::int64_t(elements.size());
    for (std::int64_t i = 0; i < n;) {
        std::int64_t j = i + 1;
        while (j < n && isEqual(elements[std::size_t(j)], elements[std::size_t(i)])) ++j;
        segments.push_back({FrameRange{i, j}, elements[std::size_t(i)]});
        i = j;
    }
    return segments;
}

template <class Input, class E>
Processor<Input, std::vector<Segment<E>>> runLengthEncoded(const Processor<Input, std::vector<E>>& processor) {
    return processor.map([](const std::vector<E>& elements) {
        return runLengthEncode(elements, [](const E& a, const E& b) { return a == b; });
    });
}

template <class Input, class E, class Equal>
Processor<Input, std::vector<Segment<E>>> runLengthEncoded(const Processor<Input, std::vector<E>>& processor,
                                                            Equal isEqual) {
    return processor.map([isEqual](const std::vector<E>& elements) { return runLengthEncode(elements, isEqual); });
}

// lower / frameRate and upper / frameRate seconds; the label passes through.
template <class Label>
TimedSegment<Label> convertToTime(const Segment<Label>& segment, double frameRate) {
    return {double(segment.range.lower) / frameRate, double(segment.range.upper) / frameRate, segment.label};
}

// The segment with the bass column whose geometric mean over its frames is largest,
// kept when it is a pitch class (below 12) other than the label's root.
Segment<InvertedLabel> addInversion(const Segment<std::int64_t>& segment, const Matrix<float>& bass,
                                    const QualityChordLabeling& labeling);

// ---- Frame labellers (input: one row of label scores per frame)

using FrameLabeller = Processor<Matrix<float>, std::vector<std::int64_t>>;

// The most likely path (viterbiPath with log probabilities) through the scores, the
// priors (one per label) and the transitions (labels × labels, row = label entered),
// each widened to double and used unchanged.
FrameLabeller viterbiLabels(Matrix<float> transitions, Vector<float> priors);
// Each frame's best label (the first of equal ones) when its score is above the
// threshold, else the label of the frame before (0 before the first).
FrameLabeller simpleLabels(float threshold);
// The Viterbi labeller of the weight files "transitions.dat" and "priors.dat" in the
// folder, or simpleLabels(0.25) when either cannot be read.
FrameLabeller frameLabeller(const std::filesystem::path& weightsDirectory);
// Each frame's k best labels with their scores, best first, equal scores in label
// order (a score that is not a number ranks last). k is clamped to 0 ... columns.
Processor<Matrix<float>, std::vector<TopKList>> topKLabels(std::int64_t k);

// ---- Decoders

using ChordSegments = std::vector<TimedSegment<InvertedLabel>>;

// One timed segment with its bass per run of equal frame labels, in time order, runs of
// no chord included.
Processor<FloatChordResults, ChordSegments> chordDecoder(const FrameLabeller& labeller,
                                                         const QualityChordLabeling& labeling);
// The k best labels of every frame at sample frame (i / frameRate) × fileSampleRate,
// truncated toward zero.
Processor<FloatChordResults, std::vector<LocatedTopK>> topKChordDecoder(std::int64_t k, double fileSampleRate);

// ---- Matrix and image helpers

// The column whose geometric mean over the rows is largest (the first of equal ones): a
// column that is 0 in one of the rows has mean 0. The rows lie within the matrix and
// are not empty.
template <class E>
std::int64_t labelIndex(const Matrix<E>& scores, FrameRange inRows) {
    PLATFORM_ASSERT(inRows.lower >= 0 && inRows.lower < inRows.upper && inRows.upper <= scores.rows());
    const std::int64_t columns = scores.columns();
    std::int64_t best = 0;
    E bestMean = E(0);
    Vector<E> logs = Vector<E>::zeros(inRows.count());
    for (std::int64_t c = 0; c < columns; ++c) {
        for (std::int64_t r = inRows.lower; r < inRows.upper; ++r) logs[r - inRows.lower] = std::log(scores(r, c));
        const E mean = std::exp(logs.mean());
        if (c == 0 || mean > bestMean) {
            best = c;
            bestMean = mean;
        }
    }
    return best;
}

// The matrices one below the other along rows (columns: a programming error).
Matrix<float> flatten(const std::vector<Matrix<float>>& matrices, MatrixDimension along);

// Image 0's values: height × channels in the height × width × channels layout, height ×
// width in the channels × height × width one.
Matrix<float> matrix(const NNImage& image, DataLayout layout);

// ---- Chord-lab text

// "start<TAB>end<TAB>label", the times with at most 8 fraction digits and a dot, in any
// locale: 12.5, 1234.5, 0.33333333.
Processor<TimedSegment<std::string>, std::string> chordlab();
// The chord runs as lines, labels from makeLabel() (with the run's bass when inversions
// is set).
Processor<FloatChordResults, std::vector<std::string>> chordlabs(Matrix<float> transitions, Vector<float> priors,
                                                                 const QualityChordLabeling& labeling,
                                                                 const ChordVocabulary& vocabulary, bool inversions);
Processor<FloatChordResults, std::vector<std::string>> chordlabs(float threshold, const QualityChordLabeling& labeling,
                                                                 const ChordVocabulary& vocabulary, bool inversions);
// Runs of frames whose k best labels agree in order, each as one line listing the first
// frame's labels with their scores: "C:min@0.5<TAB>Eb@0.25 ...".
Processor<FloatChordResults, std::vector<std::string>> topKChordlabs(std::int64_t k,
                                                                     const QualityChordLabeling& labeling,
                                                                     const ChordVocabulary& vocabulary);

}  // namespace ZOLTMIR
