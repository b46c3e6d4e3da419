// Feeds arbitrary text to the readers of the chord recognisers' outside input: the
// Gaussian-mixture model file (as a whole, and as one mixture or one component), chord
// lab lines and pitch-class names. Each must answer a value or an error; a model that
// loads must score a frame and decode it.

#include <cstdint>
#include <string>
#include <string_view>

#include "Platform/JSON.h"
#include "ZOLTMusicInformationRetrieval/ChordLabels/ChordLabel.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/ChordDetector.h"
#include "ZOLTMusicInformationRetrieval/MusicTheory/PitchClass.h"

using namespace ZOLTMIR;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view line = text.substr(start, end - start);
        (void)Region::fromString(line);
        if (const auto p = PitchClass::fromString(line)) {
            if (!p->parse(p->displayString())) __builtin_trap();
        }
        start = end + 1;
    }

    const auto json = Platform::JSONObjectWithData(text);
    if (!json) return 0;
    (void)decodeGaussianMixtureModel(*json, "");
    (void)decodeGaussianDistribution(*json, "");
    const auto model = ChordDetectionModelParameters::decode(*json);
    if (!model) return 0;
    ChordDetector detector(*model);
    Vector<float> frame(12 * model->streamCount(), [](std::ptrdiff_t i) { return float(i % 5) / 5.0f; });
    detector.processFrame(frame);
    detector.processFrame(Vector<float>::zeros(frame.count()));
    detector.finishProcessing();
    if (detector.chordLabels().size() != 2) __builtin_trap();
    for (std::int64_t label : detector.chordLabels()) (void)model->string(label);
    return 0;
}
