/*
 * Turns per-frame chord scores into timed chord segments, ranked candidates and tab-separated text
 * lines. A labeller picks one label per frame from the chord scores, equal neighbours are merged
 * into runs, each run gets a bass class, and its frame range becomes seconds through the frame
 * rate. The top-k path does the same with ranked lists in place of single labels and without a
 * bass. Stages that need the results again after labelling are joined with flatMap, whose inner
 * processor captures the earlier output and reads the same results for bass and frame rate.
 */
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/StructuredChordDetectionResults.h"

#include <charconv>
#include <limits>
#include <numeric>

#include "Platform/Assert.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/ImageConversions.h"
#include "ZOLTMusicInformationRetrieval/Statistics/ViterbiPath.h"

namespace ZOLTMIR {

namespace {

// Copies by flat index, so it relies on both matrices laying out the same shape in the same order.
Matrix<double> widened(const Matrix<float>& m) {
    Matrix<double> result = Matrix<double>::zeros(m.rows(), m.columns());
    const float* from = m.storage().buffer().data();
    result.withUnsafeMutableBufferPointer([&](std::span<double> to) {
        for (std::size_t i = 0; i < to.size(); ++i) to[i] = double(from[i]);
    });
    return result;
}

// Seconds with at most 8 fraction digits, trailing zeros dropped, a dot in any locale.
std::string decimal(double seconds) {
    // The longest fixed form of a double has a sign, 309 whole digits, a dot and 8 decimals, 319
    // characters, so the text fits.
    char text[400];
    const auto written = std::to_chars(text, text + sizeof text, seconds, std::chars_format::fixed, 8);
    std::string s(text, written.ptr);
    if (s.find('.') != std::string::npos) {
        // 1.50000000 becomes 1.5; 2.00000000 becomes "2." and loses its dot on the next line.
        s.erase(s.find_last_not_of('0') + 1);
        if (s.back() == '.') s.pop_back();
    }
    // A tiny negative time such as -0.000000001 rounds to -0.00000000 and is trimmed to "-0".
    if (s == "-0") s = "0";
    return s;
}

std::string line(const TimedSegment<std::string>& segment) {
    return decimal(segment.start) + "\t" + decimal(segment.end) + "\t" + segment.label;
}

// The segments of frame labels with their basses and times, as the chord decoder makes them.
Processor<FloatChordResults, ChordSegments> invertedRuns(const FrameLabeller& labeller,
                                                         const QualityChordLabeling& labeling) {
    const auto runs = runLengthEncoded(pullback(labeller, &FloatChordResults::chord));
    // The runs carry neither bass scores nor a frame rate, so the inner processor takes both from
    // the results. The labeling is captured by value because the processor may outlive the
    // caller's reference.
    return runs.flatMap([labeling](const std::vector<Segment<std::int64_t>>& segments) {
        return Processor<FloatChordResults, ChordSegments>([segments, labeling](const FloatChordResults& results) {
            ChordSegments timed;
            timed.reserve(segments.size());
            // The inversion is added first, while the range still counts frames: it selects the
            // rows of the bass scores, which a range in seconds could not.
            for (const auto& segment : segments)
                timed.push_back(convertToTime(addInversion(segment, results.bass, labeling), results.frameRate));
            return timed;
        });
    });
}

Processor<FloatChordResults, std::vector<std::string>> chordLines(const FrameLabeller& labeller,
                                                                  const QualityChordLabeling& labeling,
                                                                  const ChordVocabulary& vocabulary, bool inversions) {
    return invertedRuns(labeller, labeling).map([labeling, vocabulary, inversions](const ChordSegments& segments) {
        std::vector<std::string> lines;
        lines.reserve(segments.size());
        for (const auto& segment : segments) {
            // Runs are cut on the chord label alone, so leaving inversions out changes the text of
            // a line but not the number of lines or their times.
            const auto bass = inversions ? segment.label.bass : std::nullopt;
            const std::string text = makeLabel(labeling.label(segment.label.chord), vocabulary, bass);
            lines.push_back(line({segment.start, segment.end, text}));
        }
        return lines;
    });
}

}  // namespace

std::optional<FloatChordResults> concatenated(const std::vector<FloatChordResults>& results) {
    if (results.empty()) return std::nullopt;
    // Stacks one head of all results by rows, in the order given: parts of 100 and 50 frames give
    // 150 rows. Column counts must agree, since a column stands for the same class in every part.
    const auto join = [&](Matrix<float> FloatChordResults::*head) {
        std::vector<Matrix<float>> parts;
        for (const auto& result : results) {
            PLATFORM_ASSERT((result.*head).columns() == (results.front().*head).columns());
            parts.push_back(result.*head);
        }
        return flatten(parts, MatrixDimension::rows);
    };
    FloatChordResults joined;
    // Only the first rate is kept, so the parts are expected to share it; later times are computed
    // from this one value over all joined rows.
    joined.frameRate = results.front().frameRate;
    joined.chord = join(&FloatChordResults::chord);
    joined.root = join(&FloatChordResults::root);
    joined.bass = join(&FloatChordResults::bass);
    joined.pitch = join(&FloatChordResults::pitch);
    return joined;
}

// One bass class is chosen for the whole run, and it is kept only where it tells something beyond
// the chord. With root 0, a best class of 4 is stored, while 0 (the root itself) and 12 or more
// (not one of the twelve pitch classes) leave it empty. So do a chord without a root and bass
// scores without columns.
Segment<InvertedLabel> addInversion(const Segment<std::int64_t>& segment, const Matrix<float>& bass,
                                    const QualityChordLabeling& labeling) {
    const auto root = labeling.rootIndex(segment.label);
    std::optional<std::int64_t> bassClass;
    if (root && bass.columns() > 0) {
        const std::int64_t best = labelIndex(bass, segment.range);
        if (best < 12 && best != *root) bassClass = best;
    }
    return {segment.range, InvertedLabel{segment.label, bassClass}};
}

FrameLabeller viterbiLabels(Matrix<float> transitions, Vector<float> priors) {
    // Widened once here and captured by value, so repeated runs of the labeller share the
    // conversion.
    const Matrix<double> moves = widened(transitions);
    const Vector<double> starts(priors);
    return FrameLabeller([moves, starts](const Matrix<float>& scores) {
        return viterbiPath(starts, moves, scores, true);
    });
}

// Takes the best column of each frame, but repeats the previous label while the best score is not
// above the threshold. At 0.25, frames whose best are 0.6 in column 3, 0.2 in column 5 and 0.4 in
// column 5 give 3, 3, 5. Frames before the first score above the threshold get label 0.
FrameLabeller simpleLabels(float threshold) {
    return FrameLabeller([threshold](const Matrix<float>& scores) {
        std::vector<std::int64_t> labels;
        // A negative row count would turn into a huge size in the cast.
        labels.reserve(std::size_t(std::max<std::ptrdiff_t>(scores.rows(), 0)));
        std::int64_t previous = 0;
        for (std::ptrdiff_t r = 0; r < scores.rows(); ++r) {
            std::int64_t best = 0;
            float value = 0;
            for (std::ptrdiff_t c = 0; c < scores.columns(); ++c) {
                const float v = scores(r, c);
                // The first column seeds the search, so rows of negative scores work too. Ties
                // keep the lower column, and a NaN seed gives way to the first real number, as no
                // comparison with NaN would ever replace it.
                if (c == 0 || v > value || (std::isnan(value) && !std::isnan(v))) {
                    best = c;
                    value = v;
                }
            }
            // A row of NaN fails the comparison and repeats the previous label. The column check
            // matters for a negative threshold, which the initial 0 of an empty row would exceed.
            if (scores.columns() > 0 && value > threshold) previous = best;
            labels.push_back(previous);
        }
        return labels;
    });
}

FrameLabeller frameLabeller(const std::filesystem::path& weightsDirectory) {
    const auto transitions = matrixFromProtobuf(weightsDirectory / "transitions.dat");
    const auto priors = vectorFromProtobuf(weightsDirectory / "priors.dat");
    // The transitions must be square with one row per prior. Files that are unreadable or do not
    // match lead to threshold labelling, so the caller gets a labeller either way.
    if (!transitions || !priors || transitions->rows() != priors->count() ||
        transitions->columns() != priors->count()) {
        return simpleLabels(0.25f);
    }
    return viterbiLabels(*transitions, *priors);
}

Processor<Matrix<float>, std::vector<TopKList>> topKLabels(std::int64_t k) {
    return Processor<Matrix<float>, std::vector<TopKList>>([k](const Matrix<float>& scores) {
        const std::ptrdiff_t columns = scores.columns();
        // A negative k gives empty lists, and a k above the column count gives all columns.
        const std::size_t kept = std::size_t(std::clamp<std::int64_t>(k, 0, columns));
        std::vector<TopKList> lists;
        std::vector<std::int64_t> order(static_cast<std::size_t>(columns), 0);
        for (std::ptrdiff_t r = 0; r < scores.rows(); ++r) {
            // NaN ranks as minus infinity because sorting needs a consistent order, which raw NaN
            // comparisons break.
            const auto rank = [&](std::int64_t c) {
                const float v = scores(r, c);
                return std::isnan(v) ? -std::numeric_limits<float>::infinity() : v;
            };
            // Restarting from column order lets the stable sort settle ties by the lower column
            // instead of by the previous row's ranking. Scores 0.2, 0.5, 0.5 with k = 2 give
            // columns 1 and 2.
            std::iota(order.begin(), order.end(), 0);
            std::stable_sort(order.begin(), order.end(), [&](std::int64_t a, std::int64_t b) { return rank(a) > rank(b); });
            TopKList list;
            list.reserve(kept);
            // The stored score is the raw one, so a NaN that was ranked last stays NaN in the
            // list.
            for (std::size_t i = 0; i < kept; ++i) list.push_back({order[i], scores(r, order[i])});
            lists.push_back(std::move(list));
        }
        return lists;
    });
}

Processor<FloatChordResults, ChordSegments> chordDecoder(const FrameLabeller& labeller,
                                                         const QualityChordLabeling& labeling) {
    return invertedRuns(labeller, labeling);
}

Processor<FloatChordResults, std::vector<LocatedTopK>> topKChordDecoder(std::int64_t k, double fileSampleRate) {
    using Timed = std::vector<std::pair<double, TopKList>>;
    const auto perFrame = pullback(topKLabels(k), &FloatChordResults::chord);
    const auto timed = perFrame.flatMap([](const std::vector<TopKList>& lists) {
        return Processor<FloatChordResults, Timed>([lists](const FloatChordResults& results) {
            Timed frames;
            frames.reserve(lists.size());
            // List i belongs to row i, so its time is i / frameRate: row 5 at 10 frames a second
            // lies at 0.5 s, which is sample 22050 of a 44100 Hz file.
            for (std::size_t i = 0; i < lists.size(); ++i) frames.emplace_back(double(i) / results.frameRate, lists[i]);
            return frames;
        });
    });
    return timed.map([fileSampleRate](const Timed& frames) {
        std::vector<LocatedTopK> located;
        located.reserve(frames.size());
        for (const auto& [time, list] : frames) {
            const double sample = std::trunc(time * fileSampleRate);
            // A time that is not finite (a frame rate of 0) or beyond 64 bits has no sample frame.
            const bool representable = std::isfinite(sample) && std::abs(sample) < 9.2e18;
            // The list is kept at sample 0 in that case, so the output still has one entry per
            // frame.
            located.push_back({representable ? std::int64_t(sample) : 0, list});
        }
        return located;
    });
}

Matrix<float> flatten(const std::vector<Matrix<float>>& matrices, MatrixDimension along) {
    if (along == MatrixDimension::columns) PLATFORM_FATAL("Column flattening not supported");
    return concatenated(matrices, MatrixDimension::rows);
}

Matrix<float> matrix(const NNImage& image, DataLayout layout) {
    // Rows are the image's height in either case; the layout decides whether columns are feature
    // channels or width. The shape is fixed before read() fills it.
    Matrix<float> result = layout == DataLayout::heightWidthFeatureChannels
                               ? Matrix<float>::zeros(image.height(), image.featureChannels())
                               : Matrix<float>::zeros(image.height(), image.width());
    read(image, result, layout);
    return result;
}

Processor<TimedSegment<std::string>, std::string> chordlab() {
    return Processor<TimedSegment<std::string>, std::string>(line);
}

Processor<FloatChordResults, std::vector<std::string>> chordlabs(Matrix<float> transitions, Vector<float> priors,
                                                                 const QualityChordLabeling& labeling,
                                                                 const ChordVocabulary& vocabulary, bool inversions) {
    return chordLines(viterbiLabels(std::move(transitions), std::move(priors)), labeling, vocabulary, inversions);
}

Processor<FloatChordResults, std::vector<std::string>> chordlabs(float threshold, const QualityChordLabeling& labeling,
                                                                 const ChordVocabulary& vocabulary, bool inversions) {
    return chordLines(simpleLabels(threshold), labeling, vocabulary, inversions);
}

Processor<FloatChordResults, std::vector<std::string>> topKChordlabs(std::int64_t k,
                                                                     const QualityChordLabeling& labeling,
                                                                     const ChordVocabulary& vocabulary) {
    // Compares labels in rank order and ignores scores: 3, 7 followed by 3, 7 with other scores
    // stays one run, while 7, 3 starts a new one. With k = 0 the lists are empty and all frames
    // form a single run.
    const auto sameLabels = [](const TopKList& a, const TopKList& b) {
        const std::size_t n = std::min(a.size(), b.size());
        for (std::size_t i = 0; i < n; ++i)
            if (a[i].label != b[i].label) return false;
        return true;
    };
    const auto runs = runLengthEncoded(pullback(topKLabels(k), &FloatChordResults::chord), sameLabels);
    using Timed = std::vector<TimedSegment<TopKList>>;
    const auto timed = runs.flatMap([](const std::vector<Segment<TopKList>>& segments) {
        return Processor<FloatChordResults, Timed>([segments](const FloatChordResults& results) {
            Timed result;
            for (const auto& segment : segments) result.push_back(convertToTime(segment, results.frameRate));
            return result;
        });
    });
    return timed.map([labeling, vocabulary](const Timed& segments) {
        std::vector<std::string> lines;
        for (const auto& segment : segments) {
            std::string text;
            for (const LabelScore& candidate : segment.label) {
                // Candidates are separated by the same tab as the times, so a line has two time
                // fields followed by one label@score field per candidate.
                if (!text.empty()) text += "\t";
                text += makeLabel(labeling.label(candidate.label), vocabulary, std::nullopt) + "@" +
                        formatElement(candidate.score);
            }
            lines.push_back(line({segment.start, segment.end, text}));
        }
        return lines;
    });
}

}  // namespace ZOLTMIR
