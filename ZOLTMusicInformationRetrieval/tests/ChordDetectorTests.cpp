// The Gaussian-mixture chord detector and its model file.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Platform/JSON.h"
#include "ZOLTMusicInformationRetrieval/ChordLabels/ChordLabel.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/ChordDetector.h"

using namespace ZOLTMIR;
using nlohmann::json;

namespace {

Matrix<double> identity(std::ptrdiff_t n) {
    return Matrix<double>(n, n, [](std::ptrdiff_t i, std::ptrdiff_t j) { return i == j ? 1.0 : 0.0; });
}

// A model of `streams` streams whose class m has one identity-covariance component with
// mean `mean(m)`, uniform priors and the given staying log probability.
ChordDetectionModelParameters model(std::int64_t streams, const std::function<Vector<double>(int)>& mean,
                                    double stay = std::log(0.9)) {
    // The outer index is the class and the inner one the stream, so models[m][s] is the mixture of
    // class m in stream s. Class 0 has one label without a root, and classes 1 to 7 have one label
    // for each of twelve roots, which gives 1 + 7 * 12 = 85 labels.
    std::vector<std::vector<GaussianMixtureModel<double>>> models;
    for (int m = 0; m < 8; ++m) {
        std::vector<GaussianMixtureModel<double>> mixtures;
        for (std::int64_t s = 0; s < streams; ++s)
            mixtures.emplace_back(std::vector{GaussianDistribution<double>(mean(m), identity(12))}, std::vector{1.0});
        models.push_back(mixtures);
    }
    // The probability left over from staying is split evenly over the 84 other labels, so each row
    // of the transition matrix sums to 1. With the default, 0.1 / 84 is about 0.0012 per move. The
    // matrix is symmetric, so it reads the same by rows or by columns.
    const double move = std::log((1 - std::exp(stay)) / 84);
    return ChordDetectionModelParameters(
        "test", models,
        {Vector<double>(85, std::log(1.0 / 85)), Matrix<double>(85, 85, [&](std::ptrdiff_t i, std::ptrdiff_t j) {
             return i == j ? stay : move;
         })});
}

// Class m's mean: distinct values that differ from each of their rotations.
Vector<double> distinctMean(int m) {
    // For m = 1 and i = 4 this gives (16 + 3) % 17 = 2, so 0.5. The values are quarters from 0 to
    // 4, which a float holds exactly; the conversion in frameOf therefore loses nothing, and the
    // tests can compare scores to 1e-12.
    return Vector<double>(12, [m](std::ptrdiff_t i) { return double((i * i + 3 * m) % 17) / 4.0; });
}

// Lays the blocks end to end, one per stream: block s fills entries 12 * s to 12 * s + 11, so four
// blocks make a frame of 48 values. Each block must have at least 12 entries.
Vector<float> frameOf(const std::vector<Vector<double>>& blocks) {
    Vector<float> frame = Vector<float>::zeros(12 * std::ptrdiff_t(blocks.size()));
    for (std::size_t s = 0; s < blocks.size(); ++s)
        for (std::ptrdiff_t i = 0; i < 12; ++i) frame[std::ptrdiff_t(12 * s) + i] = float(blocks[s][i]);
    return frame;
}

// Searches the half-open range from `from` up to `to` and returns the label itself, not its offset
// in the range. The comparison is strict, so the lowest label wins a tie.
std::int64_t best(const Vector<double>& scores, std::int64_t from, std::int64_t to) {
    std::int64_t index = from;
    for (std::int64_t l = from; l < to; ++l)
        if (scores[l] > scores[index]) index = l;
    return index;
}

// The chord on the root as a unit chroma, as the template model's means are.
Vector<float> templateFrame(std::optional<ChordQuality> quality, int root) {
    // Without a quality the block stays all zeros, which also avoids dividing by a tone count of
    // zero below.
    Vector<double> block = Vector<double>::zeros(12);
    if (quality) {
        const auto chroma =
            ChordLabel::chord(Chord(*PitchClass::fromValue(root, false), *quality, Interval::perfectUnison)).extendedChroma();
        // The chroma entries are ones, so dividing by the square root of their count gives a block
        // of length 1: three tones become 1 / sqrt(3), about 0.577 each. Entries from 12 up are
        // not read.
        double tones = 0;
        for (int i = 0; i < 12; ++i) tones += chroma[std::size_t(i)];
        for (int i = 0; i < 12; ++i) block[i] = chroma[std::size_t(i)] / std::sqrt(tones);
    }
    return frameOf({block, block, block, block});
}

// Builds a small valid file that each decoding case then damages in one place. The two streams
// differ on purpose: the first has one component and a "count", the second has two components and
// no "count", so both forms are decoded.
json smallModelFile() {
    json sigma = json::array();
    for (int i = 0; i < 12; ++i) {
        json row = json::array();
        // A diagonal of 0.5 makes the determinant 0.5 to the 12th power, which the decoding test
        // checks as a log determinant of 12 * log(0.5).
        for (int j = 0; j < 12; ++j) row.push_back(i == j ? 0.5 : 0.0);
        sigma.push_back(row);
    }
    const json component = {{"mu", std::vector<double>(12, 0.1)}, {"sigma", sigma}};
    json models = json::array();
    for (int m = 0; m < 8; ++m) {
        models.push_back({{"streams", {{{"components", {component}}, {"weights", {1.0}}, {"count", 1}},
                                       {{"components", {component, component}}, {"weights", {0.5, 0.5}}}}}});
    }
    json transitions = json::array();
    for (int j = 0; j < 85; ++j) transitions.push_back(std::vector<double>(85, -std::log(85.0)));
    return {{"date", "2024-05-01"},
            {"models", models},
            {"viterbi", {{"priors", std::vector<double>(85, -std::log(85.0))}, {"transitions", transitions}}}};
}

}  // namespace

// Label 0 is the one without a root; class m on root r is 1 + 12 * (m - 1) + r. So 14 is class 2
// on root 1, Db:min, and the last label, 84 = 1 + 12 * 6 + 11, is class 7 on B.
TEST(ChordDetector, LabelNames) {
    const auto params = model(1, distinctMean);
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "N"}, {1, "C:maj"}, {2, "Db:maj"}, {13, "C:min"}, {14, "Db:min"}, {84, "B:sus2"}, {73, "C:sus2"}};
    for (const auto& [label, name] : cases) EXPECT_EQ(params.string(label), name);
}

TEST(ChordDetector, RotationPutsTheRootOnC) {
    const auto params = model(1, distinctMean);
    GaussianDistributionWorkspace<double> workspace(12);
    // Class 0 is left out because it has a single label and so no rotations to tell apart.
    for (int m = 1; m < 8; ++m) {
        const Vector<double> mean = distinctMean(m);
        // Entry 7 reads mean[12 % 12], that is mean[0], so what stood on C now stands on G. Adding
        // 5 does the work of subtracting 7 without a negative operand, for which % would give a
        // negative index.
        const Vector<double> onG(12, [&](std::ptrdiff_t j) { return mean[(j + 5) % 12]; });  // mean[(j - 7) mod 12]
        const auto onC = params.modelFits(frameOf({mean}), workspace);
        const auto moved = params.modelFits(frameOf({onG}), workspace);
        // The first of the class's twelve labels, its root C: class 3 starts at 25, and its G is
        // 32. The searches below stay within these twelve, so they test the rotation and not the
        // choice between classes.
        const std::int64_t first = 1 + 12 * (m - 1);
        EXPECT_EQ(best(onC, first, first + 12), first) << m;
        EXPECT_EQ(best(moved, first, first + 12), first + 7) << m;
        EXPECT_EQ(params.string(first + 7).substr(0, 2), "G:");
        // The score is the log-likelihood of the rotated block.
        EXPECT_NEAR(onC[first], GaussianDistribution<double>(mean, identity(12)).logLikelihood(mean), 1e-12);
    }
    // Several streams: the mean of the streams' log-likelihoods.
    const auto twoStreams = model(2, distinctMean);
    const Vector<double> x = distinctMean(3);
    // The second stream gets zeros instead of the class mean, so the two log-likelihoods differ
    // and their average can be told from either one. Label 1 + 12 * 2 = 25 is class 3 on C, where
    // no rotation applies.
    const auto scores = twoStreams.modelFits(frameOf({distinctMean(3), Vector<double>::zeros(12)}), workspace);
    const GaussianDistribution<double> g(distinctMean(3), identity(12));
    EXPECT_NEAR(scores[1 + 12 * 2], 0.5 * (g.logLikelihood(x) + g.logLikelihood(Vector<double>::zeros(12))), 1e-12);

    // Eight classes without any stream leave nothing to average. The expected answer is 85 zeros,
    // and a NaN from dividing by zero streams would fail the comparison.
    const ChordDetectionModelParameters empty("", std::vector<std::vector<GaussianMixtureModel<double>>>(8),
                                              {Vector<double>::zeros(85), Matrix<double>::zeros(85, 85)});
    EXPECT_EQ(empty.modelFits(Vector<float>::zeros(48), workspace), Vector<double>::zeros(85));
}

TEST(ChordDetector, FramesLabelsAndUnstoredScores) {
    ChordDetector detector(model(1, distinctMean));
    // Finishing before any frame must give an empty path. The same detector then takes a frame and
    // is finished again, so an early finish must not block later frames.
    detector.finishProcessing();
    EXPECT_TRUE(detector.chordLabels().empty());

    const Vector<float> frame = frameOf({distinctMean(2)});
    detector.processFrame(frame);
    detector.finishProcessing();
    ASSERT_EQ(detector.chordLabels().size(), 1u);
    const auto& scores = detector.chordLikelihoods()[0];
    // With one frame and uniform priors no transition takes part, so the path is just the best
    // score. That is label 13 = 1 + 12 * 1, class 2 on C.
    EXPECT_EQ(detector.chordLabels()[0], best(scores, 0, 85));
    EXPECT_EQ(detector.chordLabels()[0], 13);

    // The overload that takes a frame returns its scores and stores nothing, so the counts below
    // stay at the one processed frame.
    const Vector<double> alone = detector.chordLikelihoods(frameOf({distinctMean(5)}));
    EXPECT_EQ(alone.count(), 85);
    EXPECT_EQ(detector.chordLikelihoods().size(), 1u);
    EXPECT_EQ(detector.chordLabels().size(), 1u);
}

// A frame whose chroma is not a number must not end every path: the frames after it
// still decode.
TEST(ChordDetector, AFrameWithoutEvidenceDoesNotEndThePath) {
    // A staying probability of 0.5 makes each move 0.5 / 84, about 0.006, five times the default,
    // so the path can leave label 1 for 37 = 1 + 12 * 3 more easily.
    ChordDetector detector(model(1, distinctMean, std::log(0.5)));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<Vector<float>> frames = {frameOf({distinctMean(1)}), frameOf({distinctMean(1)}),
                                         Vector<float>(12, nan),     Vector<float>(12, inf),
                                         frameOf({distinctMean(4)}), frameOf({distinctMean(4)})};
    for (const auto& frame : frames) detector.processFrame(frame);
    detector.finishProcessing();
    const auto& labels = detector.chordLabels();
    ASSERT_EQ(labels.size(), 6u);
    EXPECT_EQ(labels[0], 1);
    EXPECT_EQ(labels[1], 1);
    // The two frames without evidence go with either neighbour; the path goes on after them.
    EXPECT_TRUE(labels[2] == 1 || labels[2] == 37) << labels[2];
    EXPECT_TRUE(labels[3] == 1 || labels[3] == 37) << labels[3];
    EXPECT_EQ(labels[4], 37);
    EXPECT_EQ(labels[5], 37);
}

TEST(ChordModelFile, TheShippedModelNamesEveryChordFromItsTones) {
    auto params = ChordDetectionModelParameters::fromResource();
    ASSERT_TRUE(params) << params.error().debugDescription();
    EXPECT_EQ(params->streamCount(), 4);
    EXPECT_FALSE(params->dateString().empty());
    // The position in this array is the class number, and the label formula below depends on that
    // order.
    const std::optional<ChordQuality> classes[] = {std::nullopt,         ChordQuality::major,  ChordQuality::minor,
                                                   ChordQuality::major7, ChordQuality::minor7, ChordQuality::dominant7,
                                                   ChordQuality::sus4,   ChordQuality::sus2};
    ChordDetector detector(*params);
    for (int m = 1; m < 8; ++m)
        for (int root = 0; root < 12; ++root) {
            const auto scores = detector.chordLikelihoods(templateFrame(classes[m], root));
            const std::int64_t label = 1 + 12 * (m - 1) + root;
            // A suspended second has the tones of the suspended fourth a fifth above.
            const std::int64_t twin = m == 7 ? 1 + 12 * 5 + (root + 7) % 12 : label;
            // The search covers all 85 labels, including the one without a chord. For C:sus2,
            // label 73, the accepted twin is 1 + 60 + 7 = 68, G:sus4: both consist of C, D and G.
            const std::int64_t found = best(scores, 0, 85);
            EXPECT_TRUE(found == label || found == twin) << params->string(label) << " " << params->string(found);
        }
}

TEST(ChordModelFile, DecodingAndItsChecks) {
    auto good = ChordDetectionModelParameters::decode(smallModelFile());
    ASSERT_TRUE(good) << good.error().debugDescription();
    EXPECT_EQ(good->dateString(), "2024-05-01");
    EXPECT_EQ(good->models()[3][1].dist().size(), 2u);
    EXPECT_NEAR(good->models()[0][0].dist()[0].log_determinant(), 12 * std::log(0.5), 1e-12);

    // `damage` edits a valid file in place, and `place` is text that the error description must
    // contain, so each case checks that the message points to the damaged spot as well as the
    // code.
    struct Case {
        const char* name;
        std::function<void(json&)> damage;
        ChordModelError error;
        const char* place;
    };
    const Case cases[] = {
        {"no models", [](json& f) { f.erase("models"); }, ChordModelError::malformed, "\"models\""},
        {"seven classes", [](json& f) { f["models"].erase(7); }, ChordModelError::malformed, "models"},
        {"streams differ", [](json& f) { f["models"][5]["streams"].erase(1); }, ChordModelError::malformed,
         "models[5].streams"},
        {"short mean", [](json& f) { f["models"][2]["streams"][0]["components"][0]["mu"].erase(0); },
         ChordModelError::malformed, "models[2].streams[0].components[0]: A covariance"},
        {"short row", [](json& f) { f["models"][1]["streams"][1]["components"][1]["sigma"][4].erase(0); },
         ChordModelError::malformed, "models[1].streams[1].components[1].sigma[4]"},
        {"singular", [](json& f) { f["models"][6]["streams"][0]["components"][0]["sigma"][3][3] = 0.0; },
         ChordModelError::invalidCovariance, "models[6].streams[0].components[0].sigma"},
        {"weights", [](json& f) { f["models"][0]["streams"][1]["weights"] = {1.0}; }, ChordModelError::malformed,
         "models[0].streams[1].weights"},
        {"negative weight", [](json& f) { f["models"][0]["streams"][0]["weights"] = {-1.0}; },
         ChordModelError::malformed, "models[0].streams[0].weights"},
        {"text in a mean", [](json& f) { f["models"][0]["streams"][0]["components"][0]["mu"][2] = "x"; },
         ChordModelError::malformed, "models[0].streams[0].components[0].mu"},
        {"no date", [](json& f) { f.erase("date"); }, ChordModelError::malformed, "\"date\""},
        {"numeric date", [](json& f) { f["date"] = 5; }, ChordModelError::malformed, "date"},
        {"84 priors", [](json& f) { f["viterbi"]["priors"].erase(0); }, ChordModelError::malformed, "viterbi.priors"},
        {"84 columns", [](json& f) {
             // Each row loses its first entry, so the matrix still has 85 rows but 84 columns; a
             // check of the row count alone would let it through.
             for (auto& row : f["viterbi"]["transitions"]) row.erase(0);
         }, ChordModelError::malformed, "viterbi.transitions"},
        // A log probability above 0 is none; 1e308 made the Viterbi sums overflow.
        {"huge transition", [](json& f) { f["viterbi"]["transitions"][3][4] = 1e308; }, ChordModelError::malformed,
         "viterbi.transitions"},
        {"positive prior", [](json& f) { f["viterbi"]["priors"][7] = 0.25; }, ChordModelError::malformed,
         "viterbi.priors"},
        {"no viterbi", [](json& f) { f.erase("viterbi"); }, ChordModelError::malformed, "\"viterbi\""},
        {"not an object", [](json& f) { f = json::array(); }, ChordModelError::malformed, "not an object"},
    };
    for (const Case& c : cases) {
        // Each case starts from a new file, so damage does not carry over from one case to the
        // next.
        json file = smallModelFile();
        c.damage(file);
        const auto decoded = ChordDetectionModelParameters::decode(file);
        ASSERT_FALSE(decoded) << c.name;
        EXPECT_EQ(decoded.error().domain, ChordModelErrorDomain) << c.name;
        EXPECT_EQ(decoded.error().code, std::int64_t(c.error)) << c.name << ": " << decoded.error().localizedDescription;
        EXPECT_NE(decoded.error().localizedDescription.find(c.place), std::string::npos)
            << c.name << ": " << decoded.error().localizedDescription;
    }
    // "count" may be absent or present.
    json counted = smallModelFile();
    // This stream has no "count" in the small file, and it gets one here that equals its two
    // components.
    counted["models"][4]["streams"][1]["count"] = 2;
    EXPECT_TRUE(ChordDetectionModelParameters::decode(counted));

    // A file that cannot be opened has its own code, apart from the malformed content above.
    const auto missing = ChordDetectionModelParameters::fromFile("/nonexistent/modelParameters.json");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, std::int64_t(ChordModelError::unreadable));
}
