// Writes the template model of the Gaussian-mixture chord recogniser (the resource
// Resources/modelParameters.json) until a model fitted to data replaces it:
//
//   every class and stream: one component of weight 1 whose mean is the class's chord
//   on C as a chroma of unit length (the chromagram's streams have unit length) and
//   zeros for no chord, with the covariance σ² I;
//   uniform priors; staying on a label with probability 0.9, the rest spread evenly.
//
// Usage: ZOLTMusicInformationRetrievalMakeChordModelParameters OUT.json
// Deterministic: the same file every run. Run by hand.

#include <cmath>
#include <iostream>

#include "Platform/JSON.h"
#include "ZOLTMusicInformationRetrieval/ChordLabels/ChordLabel.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/ChordDetector.h"

using namespace ZOLTMIR;

namespace {

constexpr int streams = 4;
constexpr double variance = 0.04;
constexpr double staying = 0.9;

nlohmann::json component(const std::array<double, 12>& mean) {
    nlohmann::json sigma = nlohmann::json::array();
    for (int i = 0; i < 12; ++i) {
        nlohmann::json row = nlohmann::json::array();
        for (int j = 0; j < 12; ++j) row.push_back(i == j ? variance : 0.0);
        sigma.push_back(row);
    }
    return {{"mu", mean}, {"sigma", sigma}};
}

// The chord's tones on C as a unit vector; zeros for no chord.
std::array<double, 12> chordTemplate(std::optional<ChordQuality> quality) {
    std::array<double, 12> mean{};
    if (!quality) return mean;
    const auto chroma = ChordLabel::chord(Chord(PitchClass::c, *quality, Interval::perfectUnison)).extendedChroma();
    double tones = 0;
    for (int i = 0; i < 12; ++i) tones += chroma[std::size_t(i)];
    for (int i = 0; i < 12; ++i) mean[std::size_t(i)] = chroma[std::size_t(i)] / std::sqrt(tones);
    return mean;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: " << argv[0] << " OUT.json\n";
        return 2;
    }
    // The classes in the model's order: N, maj, min, maj7, min7, 7, sus4, sus2.
    const std::optional<ChordQuality> classes[] = {std::nullopt,         ChordQuality::major,  ChordQuality::minor,
                                                   ChordQuality::major7, ChordQuality::minor7, ChordQuality::dominant7,
                                                   ChordQuality::sus4,   ChordQuality::sus2};
    nlohmann::json models = nlohmann::json::array();
    for (const auto& quality : classes) {
        nlohmann::json mixtures = nlohmann::json::array();
        for (int s = 0; s < streams; ++s) {
            mixtures.push_back({{"components", {component(chordTemplate(quality))}}, {"weights", {1.0}}, {"count", 1}});
        }
        models.push_back({{"streams", mixtures}});
    }

    const int labels = int(ChordDetectionModelParameters::labelCount);
    const double stay = std::log(staying), move = std::log((1.0 - staying) / (labels - 1));
    nlohmann::json transitions = nlohmann::json::array();
    for (int j = 0; j < labels; ++j) {
        nlohmann::json row = nlohmann::json::array();
        for (int i = 0; i < labels; ++i) row.push_back(i == j ? stay : move);
        transitions.push_back(row);
    }
    const nlohmann::json priors(std::vector<double>(std::size_t(labels), -std::log(double(labels))));

    const nlohmann::json model = {{"date", "template model: chord tones, variance 0.04, staying 0.9"},
                                  {"models", models},
                                  {"viterbi", {{"priors", priors}, {"transitions", transitions}}}};
    // The file must load as the recogniser loads it.
    if (auto checked = ChordDetectionModelParameters::decode(model); !checked) {
        std::cerr << checked.error().debugDescription() << '\n';
        return 1;
    }
    if (auto written = Platform::writeJSONObjectToFile(model, argv[1], false); !written) {
        std::cerr << written.error().debugDescription() << '\n';
        return 1;
    }
    return 0;
}
