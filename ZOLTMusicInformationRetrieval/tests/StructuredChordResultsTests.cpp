// The chord network's results, the processors that decode them, and the chord-lab text
// (which mir_eval reads).

#include <gtest/gtest.h>

#include <clocale>
#include <locale>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ZOLTMusicInformationRetrieval/MachineLearning/ImageConversions.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/StructuredChordDetectionResults.h"
#include "ZOLTMusicInformationRetrieval/Statistics/ViterbiPath.h"

using namespace ZOLTMIR;

namespace {

// Each inner list is one frame and its position in the list is the label. Cases without frames use
// Matrix::zeros(0, n) instead, which still carries a column count.
Matrix<float> rows(std::initializer_list<std::vector<float>> values) {
    std::vector<Vector<float>> vectors;
    for (const auto& row : values) vectors.emplace_back(row);
    return Matrix<float>::withRows(vectors);
}

// n frames of `columns` scores, each frame's scores set by `score(frame, column)`.
template <class F>
Matrix<float> scores(std::ptrdiff_t frames, std::ptrdiff_t columns, F score) {
    // The cast lets `score` answer doubles such as 0.9, so expected scores have to be written as
    // floats, 0.9f.
    return Matrix<float>(frames, columns, [&](std::ptrdiff_t r, std::ptrdiff_t c) { return float(score(r, c)); });
}

// One-hot chord scores of the labels (0.9 for the label, 0.001 elsewhere), bass scores
// favouring the given bass columns, at the frame rate.
FloatChordResults results(const std::vector<std::int64_t>& labels, const std::vector<std::int64_t>& basses,
                          std::ptrdiff_t labelCount, double frameRate) {
    // Needs a bass for each label, as both vectors are indexed by frame without a check. The 0.9
    // lies above the 0.25 threshold used below and 0.001 lies under it, so the thresholded labels
    // come out as given. Root and pitch stay zero.
    FloatChordResults r;
    r.frameRate = frameRate;
    const auto frames = std::ptrdiff_t(labels.size());
    r.chord = scores(frames, labelCount, [&](auto f, auto c) { return c == labels[std::size_t(f)] ? 0.9 : 0.001; });
    r.bass = scores(frames, 13, [&](auto f, auto c) { return c == basses[std::size_t(f)] ? 0.8 : 0.01; });
    r.root = Matrix<float>::zeros(frames, 13);
    r.pitch = Matrix<float>::zeros(frames, 12);
    return r;
}

// The shell merges the error output into the text, and a failed start or a status other than 0 is
// added to it. A caller can therefore compare one string and see the script's own message when the
// comparison fails.
std::string run(const std::string& command) {
    std::string output;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return "cannot run " + command;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    const int status = ::pclose(pipe);
    return status == 0 ? output : output + "\nexit status " + std::to_string(status);
}

// Built on the first call and kept until the program ends, so a processor that holds on to the
// reference stays valid.
const QualityChordLabeling& vesko() {
    static const QualityChordLabeling labeling(ChordVocabulary::vesko(), "Vesko");
    return labeling;
}

}  // namespace

TEST(Processor, Combinators) {
    std::vector<int> stored{1, 2};
    const auto constant = just(stored);
    // Changes the vector after `just` has taken it; the constant must still answer the two values
    // it was given.
    stored.push_back(3);
    EXPECT_EQ(constant.process({}), (std::vector<int>{1, 2}));

    const Processor<int, int> twice([](const int& x) { return 2 * x; });
    // The mapped function runs on the output: 2 * 5 = 10, then 10 + 1 = 11.
    EXPECT_EQ(twice.map([](const int& y) { return y + 1; }).process(5), 11);

    // The processor chosen by flatMap sees the whole input, not the first one's output.
    const auto labels = pullback(simpleLabels(0.25f), &FloatChordResults::chord);
    // The inner processor reads frameRate and bass, which the label vector doesn't have. Three
    // labels, a rate of 10 and three bass rows give "3@10/3".
    const auto withRate = labels.flatMap([](const std::vector<std::int64_t>& l) {
        return Processor<FloatChordResults, std::string>([l](const FloatChordResults& r) {
            return std::to_string(l.size()) + "@" + std::to_string(int(r.frameRate)) + "/" +
                   std::to_string(r.bass.rows());
        });
    });
    EXPECT_EQ(withRate.process(results({1, 2, 2}, {12, 12, 12}, 170, 10.0)), "3@10/3");

    // Counts the calls to show that an empty array never reaches the element processor.
    int calls = 0;
    const Processor<int, int> counted([&calls](const int& x) {
        ++calls;
        return x;
    });
    EXPECT_TRUE(array(counted).process({}).empty());
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(array(twice).process({1, 2, 3}), (std::vector<int>{2, 4, 6}));
}

TEST(StructuredChordResults, Concatenation) {
    EXPECT_FALSE(concatenated({}));
    const FloatChordResults a = results({1, 1, 2}, {0, 0, 0}, 170, 10.0);
    // The rate differs from that of `a` on purpose: the joined result keeps the first one's 10.0,
    // and the rows are appended without resampling, 3 + 5 = 8.
    const FloatChordResults b = results({3, 3, 3, 4, 4}, {1, 1, 1, 1, 1}, 170, 20.0);
    const auto one = concatenated({a});
    ASSERT_TRUE(one);
    EXPECT_EQ(one->chord, a.chord);
    const auto joined = concatenated({a, b});
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->frameRate, 10.0);
    EXPECT_EQ(joined->chord.rows(), 8);
    EXPECT_EQ(joined->bass.rows(), 8);
    EXPECT_EQ(joined->pitch.rows(), 8);
    // The seam lies between rows 2 and 3, the last row of `a` and the first of `b`.
    EXPECT_EQ(Vector<float>(joined->chord[2]), Vector<float>(a.chord[2]));
    EXPECT_EQ(Vector<float>(joined->chord[3]), Vector<float>(b.chord[0]));

    const Matrix<float> two = Matrix<float>(2, 4, 1.0f), three = Matrix<float>(3, 4, 2.0f);
    const Matrix<float> flat = flatten({two, three}, MatrixDimension::rows);
    EXPECT_EQ(flat.rows(), 5);
    EXPECT_EQ(flat.columns(), 4);
    // Row 1 is the last of the first matrix and row 2 the first of the second, so these two values
    // show that the order is kept.
    EXPECT_EQ(flat(1, 3), 1.0f);
    EXPECT_EQ(flat(2, 0), 2.0f);
    EXPECT_EQ(flatten({}, MatrixDimension::rows).size(), (MatrixSize{0, 0}));
}

TEST(FrameLabels, ThresholdedArgmax) {
    const Matrix<float> s = rows({{0, 0, 0, 0.9f, 0, 0.1f},
                                  {0, 0, 0, 0.1f, 0, 0.2f},
                                  {0, 0, 0, 0.1f, 0, 0.3f},
                                  {0, 0.3f, 0, 0.1f, 0, 0.2f}});
    // Frame 1 peaks at 0.2, under the threshold, and so repeats the label 3 of the frame before
    // it. Frames 2 and 3 reach 0.3 and take their own best columns, 5 and 1.
    EXPECT_EQ(simpleLabels(0.25f).process(s), (std::vector<std::int64_t>{3, 3, 5, 1}));
    // No frame reaches 0.95, and with no earlier label to repeat the answer is 0 throughout.
    EXPECT_EQ(simpleLabels(0.95f).process(s), (std::vector<std::int64_t>{0, 0, 0, 0}));
    // Columns 1 and 2 tie at 0.5 and the lower index wins.
    EXPECT_EQ(simpleLabels(0.1f).process(rows({{0.2f, 0.5f, 0.5f}})), std::vector<std::int64_t>{1});
    EXPECT_TRUE(simpleLabels(0.25f).process(Matrix<float>::zeros(0, 6)).empty());
}

TEST(FrameLabels, ViterbiUsesScoresPriorsAndTransitionsUnchanged) {
    const Matrix<float> s = rows({{0.0f, -1.0f}, {0.0f, 0.0f}});
    const Matrix<float> transitions = rows({{-10, -10}, {0, -10}});
    // A transition's row is the label entered and its column the label left. Going from 0 to 1
    // adds transitions(1, 0) = 0, for a total of 0; going from 1 to 0 costs -1 - 10 = -11, and
    // staying costs at least -10. With the indices swapped the best path would be 1, 0. Scores are
    // added as they are, with no logarithm taken.
    EXPECT_EQ(viterbiLabels(transitions, Vector<float>{0, 0}).process(s), (std::vector<std::int64_t>{0, 1}));
    EXPECT_TRUE(viterbiLabels(transitions, Vector<float>{0, 0}).process(Matrix<float>::zeros(0, 2)).empty());
    // Without weight files the labeller thresholds at 0.25.
    const auto fallback = frameLabeller(std::filesystem::path(TESK_TEST_OUTPUT_DIR) / "no-such-weights");
    EXPECT_EQ(fallback.process(rows({{0.2f, 0.24f}, {0.1f, 0.3f}, {0.2f, 0.1f}})),
              (std::vector<std::int64_t>{0, 1, 1}));
}

TEST(FrameLabels, TopKStableAndClamped) {
    const auto top2 = topKLabels(2).process(rows({{0.1f, 0.6f, 0.3f}, {0.5f, 0.2f, 0.5f}}));
    ASSERT_EQ(top2.size(), 2u);
    EXPECT_EQ(top2[0], (TopKList{{1, 0.6f}, {2, 0.3f}}));
    // Columns 0 and 2 tie at 0.5 and keep their column order.
    EXPECT_EQ(top2[1], (TopKList{{0, 0.5f}, {2, 0.5f}}));
    // Asking for no labels still gives a list per frame, an empty one, so the result can be
    // indexed by frame.
    EXPECT_EQ(topKLabels(0).process(rows({{0.1f, 0.6f}}))[0], TopKList{});
    EXPECT_EQ(topKLabels(5).process(rows({{0.1f, 0.6f}}))[0].size(), 2u);
    EXPECT_TRUE(topKLabels(5).process(Matrix<float>::zeros(0, 3)).empty());
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A NaN compares false with everything, so a plain descending sort could leave it in front; it
    // has to rank below the real score 0.1.
    EXPECT_EQ(topKLabels(1).process(rows({{nan, 0.1f}}))[0], (TopKList{{1, 0.1f}}));
}

TEST(Segments, RunsTimesAndBasses) {
    // Answers the first n labels of a fixed sequence, so n must lie in 0..6. This lets the
    // run-length tests pick the length through the input.
    const Processor<int, std::vector<std::int64_t>> labels([](const int& n) {
        const std::vector<std::int64_t> all{1, 1, 2, 2, 2, 1};
        return std::vector<std::int64_t>(all.begin(), all.begin() + n);
    });
    using S = Segment<std::int64_t>;
    // Ranges are half open, so the end of one run is the start of the next. Label 1 returns at
    // frame 5 and gets a segment of its own, not merged with the first.
    EXPECT_EQ(runLengthEncoded(labels).process(6),
              (std::vector<S>{{{0, 2}, 1}, {{2, 5}, 2}, {{5, 6}, 1}}));
    EXPECT_EQ(runLengthEncoded(labels).process(1), (std::vector<S>{{{0, 1}, 1}}));
    EXPECT_TRUE(runLengthEncoded(labels).process(0).empty());

    const auto timed = convertToTime(S{{0, 11}, 7}, 10.77);
    EXPECT_EQ(timed.start, 0.0);
    // Compared exactly: the time has to be the frame index divided by the rate, as multiplying by
    // a rounded reciprocal could differ in the last bit.
    EXPECT_EQ(timed.end, 11.0 / 10.77);
    EXPECT_EQ(timed.label, 7);

    // Bass: the root itself, no chord and column 12 give none; C major over E gives 4.
    struct Case {
        std::int64_t label;
        std::int64_t bassColumn;
        std::optional<std::int64_t> bass;
    };
    const Case cases[] = {{13, 0, std::nullopt}, {0, 4, std::nullopt}, {13, 12, std::nullopt},
                          {13, 4, 4},            {169, 4, std::nullopt}, {2, 4, 4}};
    for (const Case& c : cases) {
        // Two equal frames, so that the segment {0, 2} covers the whole result and has a single
        // possible bass.
        const FloatChordResults r = results({c.label, c.label}, {c.bassColumn, c.bassColumn}, 170, 10.0);
        EXPECT_EQ(addInversion(S{{0, 2}, c.label}, r.bass, vesko()).label, (InvertedLabel{c.label, c.bass}))
            << c.label << " " << c.bassColumn;
    }
}

TEST(Segments, GeometricMeanLabel) {
    const Matrix<float> s = rows({{0.9f, 0.05f, 0.05f},
                                  {0.9f, 0.05f, 0.05f},
                                  {0.5f, 0.4f, 0.1f},
                                  {0.1f, 0.4f, 0.5f},
                                  {0.9f, 0.3f, 0.1f},
                                  {0.0f, 0.3f, 0.1f}});
    // Over frames 2 and 3 the products are 0.5 * 0.1 = 0.05, 0.4 * 0.4 = 0.16 and 0.1 * 0.5 =
    // 0.05, so label 1 wins without being the best in either frame.
    EXPECT_EQ(labelIndex(s, FrameRange{2, 4}), 1);
    // The zero in frame 5 rules label 0 out: its product is 0 against 0.3 * 0.3 = 0.09 for label
    // 1. An arithmetic mean would choose label 0, with 0.45 against 0.3.
    EXPECT_EQ(labelIndex(s, FrameRange{4, 6}), 1);
    EXPECT_EQ(labelIndex(s, FrameRange{0, 1}), 0);
    EXPECT_EQ(labelIndex(rows({{0.3f, 0.3f, 0.1f}}), FrameRange{0, 1}), 0);
}

TEST(ChordDecoders, SegmentsWithBassesAndLocatedTopLabels) {
    // C minor, C minor, C major over E, C major over E, no chord: Vesko labels 1 and 13.
    const FloatChordResults r = results({1, 1, 13, 13, 0}, {0, 0, 4, 4, 4}, 170, 10.0);
    const auto segments = chordDecoder(simpleLabels(0.25f), vesko()).process(r);
    ASSERT_EQ(segments.size(), 3u);
    EXPECT_EQ(segments[0], (TimedSegment<InvertedLabel>{0.0, 0.2, {1, std::nullopt}}));
    EXPECT_EQ(segments[1], (TimedSegment<InvertedLabel>{0.2, 0.4, {13, 4}}));
    // The last frame's bass scores favour column 4 as well, but a segment without a chord carries
    // no bass.
    EXPECT_EQ(segments[2], (TimedSegment<InvertedLabel>{0.4, 0.5, {0, std::nullopt}}));

    std::vector<std::int64_t> many(101, 13);
    const auto located = topKChordDecoder(5, 44100).process(results(many, std::vector<std::int64_t>(101, 0), 170, 10.0));
    ASSERT_EQ(located.size(), 101u);
    // Locations count samples: frame 100 at 10 frames per second is 10 seconds, and 10 * 44100 =
    // 441000. There is an entry per frame, with equal neighbours not merged.
    EXPECT_EQ(located[100].location, 441000);
    EXPECT_EQ(located[100].candidates.size(), 5u);
    EXPECT_EQ(located[100].candidates[0], (LabelScore{13, 0.9f}));
    // The other labels tie at 0.001: the lowest indices follow, in order.
    EXPECT_EQ(located[100].candidates[1].label, 0);
    EXPECT_EQ(located[100].candidates[4].label, 3);
}

TEST(ChordLab, LinesInAnyLocale) {
    // A decimal comma and grouping in the C++ locale, and in the C locale where the
    // machine has a German one.
    struct Comma : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
        char do_thousands_sep() const override { return '.'; }
        // Groups of three digits, so a stream that follows this locale would write 1234.5 as
        // 1.234,5.
        std::string do_grouping() const override { return "\3"; }
    };
    // The locale takes ownership of the facet made with new, so nothing here deletes it.
    const std::locale savedGlobal = std::locale::global(std::locale(std::locale::classic(), new Comma));
    const char* previous = std::setlocale(LC_ALL, nullptr);
    // Copied into a string because the next setlocale call may overwrite the text that the pointer
    // refers to.
    const std::string saved = previous ? previous : "C";
    // Where the machine lacks this locale, the call changes nothing and the C++ locale alone is
    // put to the test.
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    EXPECT_EQ(chordlab().process({12.5, 1234.5, "C"}), "12.5\t1234.5\tC");
    EXPECT_EQ(chordlab().process({0.0, 1.0 / 3.0, "N"}), "0\t0.33333333\tN");
    // Times are rounded to eight decimals, 11 / 10.77 to 1.02135562, and trailing zeros are
    // dropped, so that zero is written as a bare 0.
    EXPECT_EQ(chordlab().process({0.0, 11.0 / 10.77, "A:min"}), "0\t1.02135562\tA:min");
    // Both locales belong to the whole process and have to be put back before other tests run. The
    // checks above are EXPECTs, which don't return early, so these lines are reached even after a
    // failure.
    std::setlocale(LC_ALL, saved.c_str());
    std::locale::global(savedGlobal);

    // Nothing above the threshold: one line of no chord over the whole result.
    const FloatChordResults quiet = results({0, 0, 0, 0}, {0, 0, 0, 0}, 170, 8.0);
    FloatChordResults low = quiet;
    // All scores lie under 0.25, so the four frames fall back to label 0 and form one run of 4 /
    // 8.0 = 0.5 seconds.
    low.chord = Matrix<float>(4, 170, 0.2f);
    EXPECT_EQ(chordlabs(0.25f, vesko(), ChordVocabulary::vesko(), true).process(low),
              std::vector<std::string>{"0\t0.5\tN"});
    EXPECT_TRUE(chordlabs(0.25f, vesko(), ChordVocabulary::vesko(), true).process(results({}, {}, 170, 8.0)).empty());

    const FloatChordResults r = results({13, 13, 22}, {4, 4, 9}, 170, 10.0);
    // Bass 4 under C is its third, hence C/3. Bass 9 is the root of A itself, so that line has no
    // inversion.
    EXPECT_EQ(chordlabs(0.25f, vesko(), ChordVocabulary::vesko(), true).process(r),
              (std::vector<std::string>{"0\t0.2\tC/3", "0.2\t0.3\tA"}));
    EXPECT_EQ(chordlabs(0.25f, vesko(), ChordVocabulary::vesko(), false).process(r),
              (std::vector<std::string>{"0\t0.2\tC", "0.2\t0.3\tA"}));
    // Changing label costs 0.5 and staying costs 0.1. Moving to 22 in the last frame totals 2.7 -
    // 0.6 = 2.1, against 1.801 - 0.2 = 1.601 for staying on 13, so the path follows the scores and
    // the lines equal the thresholded ones.
    Matrix<float> transitions = Matrix<float>(170, 170, -0.5f);
    for (int i = 0; i < 170; ++i) transitions(i, i) = -0.1f;
    EXPECT_EQ(chordlabs(transitions, Vector<float>::zeros(170), vesko(), ChordVocabulary::vesko(), false).process(r),
              (std::vector<std::string>{"0\t0.2\tC", "0.2\t0.3\tA"}));
}

TEST(ChordLab, TopLabelsPerRun) {
    // Frames: (C, A:min) twice with other scores, then (A:min, C).
    FloatChordResults r = results({13, 13, 13}, {0, 0, 0}, 170, 10.0);
    r.chord = Matrix<float>::zeros(3, 170);
    r.chord(0, 13) = 0.5f;
    r.chord(0, 10) = 0.25f;
    r.chord(1, 13) = 0.6f;
    r.chord(1, 10) = 0.3f;
    r.chord(2, 10) = 0.7f;
    r.chord(2, 13) = 0.00001f;
    // Runs are formed by the ranking of the labels, not by their scores. Frames 0 and 1 both rank
    // C before A:min and share a line, which shows the scores of the first, 0.5 and 0.25. Frame 2
    // turns the order round and starts a new line. Small scores may appear with an exponent, as
    // 1e-05.
    EXPECT_EQ(topKChordlabs(2, vesko(), ChordVocabulary::vesko()).process(r),
              (std::vector<std::string>{"0\t0.2\tC@0.5\tA:min@0.25", "0.2\t0.3\tA:min@0.7\tC@1e-05"}));
}

// mir_eval loads the chord-lab files the text processors write.
TEST(ChordLab, MirEvalReadsTheFiles) {
    const std::filesystem::path folder = std::filesystem::path(TESK_TEST_OUTPUT_DIR) / "chord-lab";
    std::filesystem::create_directories(folder);
    std::vector<std::int64_t> labels, basses;
    for (std::int64_t i = 0; i < 170; ++i) {
        // 37 and 170 share no factor, so i * 37 % 170 visits each label once, and no two
        // neighbouring runs have the same label to merge. That gives the 170 lines expected of
        // each file, from 510 frames.
        labels.insert(labels.end(), 3, (i * 37) % 170);
        basses.insert(basses.end(), 3, i % 13);
    }
    const FloatChordResults r = results(labels, basses, 170, 22050.0 / 2048.0);
    const std::vector<std::vector<std::string>> files = {
        chordlabs(0.25f, vesko(), ChordVocabulary::vesko(), true).process(r),
        chordlabs(0.25f, vesko(), ChordVocabulary::vesko(), false).process(r),
    };
    std::string paths;
    for (std::size_t f = 0; f < files.size(); ++f) {
        EXPECT_EQ(files[f].size(), 170u);
        const auto path = folder / ("chords-" + std::to_string(f) + ".lab");
        // The stream is local to the loop body, so the file is flushed and closed before the
        // script reads it.
        std::ofstream out(path);
        for (const auto& line : files[f]) out << line << '\n';
        paths += " '" + path.string() + "'";
    }
    const std::string script = std::string(TESK_TEST_DATA_DIR) + "/check_chord_texts.py";
    // The script's error output is part of the compared text, so a warning fails the test just as
    // a wrong answer does.
    EXPECT_EQ(run("/usr/bin/python3 '" + script + "' labs" + paths), "ok 2\n");
}

TEST(NetworkImages, MatrixInEitherLayout) {
    const auto device = ComputeDevice::systemDefault();
    // Each element has its own value, at most 99 * 26 + 25 = 2599 and so exact in a float; swapped
    // axes or shifted rows would show up in the comparison.
    const Matrix<float> values(100, 26, [](std::ptrdiff_t r, std::ptrdiff_t c) { return float(r * 26 + c); });
    // Width 1, height 100 and 26 channels: rows become the height and columns the feature
    // channels.
    const auto picture = image(values, device, ImageSize{1, 100, 26}, DataLayout::heightWidthFeatureChannels);
    const Matrix<float> back = matrix(*picture, DataLayout::heightWidthFeatureChannels);
    EXPECT_EQ(back.size(), (MatrixSize{100, 26}));
    EXPECT_EQ(back, values);
    const auto plane = image(Matrix<float>(3, 7, 1.5f), device);
    EXPECT_EQ(matrix(*plane, DataLayout::featureChannelsHeightWidth).size(), (MatrixSize{3, 7}));
}
