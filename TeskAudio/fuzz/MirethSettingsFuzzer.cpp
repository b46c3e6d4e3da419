// Feeds arbitrary bytes to the isolation settings reader, then to a settings
// controller over a live engine: what reads must lie inside the engine's ranges,
// write back and read back equal, and whatever is loaded must leave the engine
// with values inside its ranges.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

#include "MirethCore/Mireth.h"
#include "Platform/Clock.h"
#include "Platform/Dispatch.h"
#include "TeskAudio/PlaybackController/MirethSettings.h"
#include "TeskAudio/PlaybackController/MirethSettingsController.h"

using namespace TeskAudio;
using Limits = ZOLTEffect::IsolatorLimits;

namespace {

bool inside(double value, double low, double high) { return value >= low && value <= high; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::span<const std::uint8_t> data(bytes, size);
    const auto settings = MirethSettings::fromJSONData(data);
    if (settings) {
        if (!inside(settings->pan, Limits::minimumPan, Limits::maximumPan) ||
            !inside(settings->width, Limits::minimumPanWidth, Limits::maximumPanWidth) ||
            !inside(settings->startFrequency, Limits::minimumFrequencyHz, settings->endFrequency) ||
            !inside(settings->endFrequency, settings->startFrequency, Limits::maximumFrequencyHz)) {
            std::abort();
        }
        const auto written = settings->JSONData();
        if (!written) std::abort();
        const auto again = MirethSettings::fromJSONData(*written);
        if (!again || !(*again == *settings)) std::abort();
    }

    static const auto engine = std::shared_ptr<MirethInstance>(MirethCreate(44100, 2, 512), MirethDestroy);
    static const auto clock = Platform::TestClock::make();
    MirethSettingsController controller(engine, Platform::Scheduler{clock, Platform::immediateExecutor()});
    controller.loadSettingsFromJSONData(data);
    if (!inside(MirethPan(engine.get()), Limits::minimumPan, Limits::maximumPan) ||
        !inside(MirethPanWidth(engine.get()), Limits::minimumPanWidth, Limits::maximumPanWidth) ||
        !inside(MirethGetStartFrequencyHz(engine.get()), Limits::minimumFrequencyHz, Limits::maximumFrequencyHz) ||
        !inside(MirethGetEndFrequencyHz(engine.get()), Limits::minimumFrequencyHz, Limits::maximumFrequencyHz) ||
        !controller.JSONSettingsData()) {
        std::abort();
    }
    return 0;
}
