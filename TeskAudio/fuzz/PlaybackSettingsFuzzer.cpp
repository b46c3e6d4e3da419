// Feeds arbitrary bytes to the playback settings readers: as "playback.json"
// text and as a keyed archive. Whatever is read must lie inside the ranges the
// engine plays, and the JSON form must write and read back equal.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>

#include "Platform/JSON.h"
#include "Platform/KeyedArchiver.h"
#include "TeskAudio/PlaybackController/TeskPlaybackSettings.h"

using namespace TeskAudio;
using S = TeskPlaybackSettings;

namespace {

// The finite test makes NaN and infinities fail whatever bounds are given; both bounds are
// inclusive.
bool inside(double value, double low, double high) { return std::isfinite(value) && value >= low && value <= high; }

// True when each field checked here is in range. The two frame positions have only a lower bound,
// since the settings alone don't give a length to compare them with.
bool playable(const S& s) {
    return inside(s.playbackVolume, 0, S::kMaximumVolume) && inside(s.noteEntryPlaybackVolume, 0, S::kMaximumVolume) &&
           inside(s.metronomePlaybackVolume, 0, S::kMaximumVolume) &&
           inside(s.playbackSpeed, S::kMinimumSpeed, S::kMaximumSpeed) &&
           std::llabs(s.transpositionInterval) <= S::kMaximumTransposition &&
           inside(s.pitchAdjustment, -S::kMaximumPitchAdjustment, S::kMaximumPitchAdjustment) &&
           s.metronomeInstrumentIdentifier >= 0 && s.metronomeInstrumentIdentifier <= S::kMaximumMetronomeInstrumentIdentifier &&
           inside(s.quietRegionPlaybackLevel, 0, 1) && s.callAndResponseNoteEntryPlaybackMode >= 0 &&
           s.callAndResponseNoteEntryPlaybackMode <= S::kMaximumCallAndResponseNoteEntryPlaybackMode &&
           s.countInDuration >= 0 && s.countInDuration <= S::kMaximumCountInDuration && s.currentFrame >= 0 &&
           s.transcriptionCursorFrame >= 0;
}

// An absent value passes, because an archive may leave a key out. Conversion to double lets
// integer and floating-point fields share the check.
template <typename T>
bool optionalInside(const std::optional<T>& value, double low, double high) {
    return !value || inside(double(*value), low, high);
}

}  // namespace

// Both readers get the same bytes and run independently: failing to parse as JSON doesn't skip the
// archive, and bytes that neither accepts simply return 0.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::span<const std::uint8_t> data(bytes, size);
    if (auto object = Platform::JSONObjectWithData(data)) {
        // The result is not optional, so any object that parses has to yield playable settings,
        // however odd its values are.
        const S settings = S::fromJSONObject(*object);
        if (!playable(settings)) std::abort();
        const auto written = Platform::checkedDataWithJSONObject(settings.JSONObject());
        if (!written) std::abort();
        auto again = Platform::JSONObjectWithData(*written);
        // Range checks come first, so the fields checked there hold no NaN, which would compare
        // unequal even to itself and make this test fail.
        if (!again || !(S::fromJSONObject(*again) == settings)) std::abort();
    }
    if (auto coder = Platform::KeyedUnarchiver::initForReadingFromData(data)) {
        // Unlike the JSON path, decoded fields are optional and are checked one by one. The pitch
        // adjustment is held only to the wide finite range of ±1e308, because the split below has
        // to bring it into playable bounds.
        const auto a = TeskArchivedPlaybackSettings::decode(*coder);
        if (!optionalInside(a.playbackVolume, 0, S::kMaximumVolume) ||
            !optionalInside(a.noteEntryPlaybackVolume, 0, S::kMaximumVolume) ||
            !optionalInside(a.metronomePlaybackVolume, 0, S::kMaximumVolume) ||
            !optionalInside(a.playbackSpeed, S::kMinimumSpeed, S::kMaximumSpeed) ||
            !optionalInside(a.pitchAdjustment, -1e308, 1e308) ||
            !optionalInside(a.metronomeInstrumentIdentifier, 0, double(S::kMaximumMetronomeInstrumentIdentifier)) ||
            !optionalInside(a.countInDuration, 0, double(S::kMaximumCountInDuration)) ||
            (a.currentFrame && *a.currentFrame < 0) || (a.transcriptionCursorFrame && *a.transcriptionCursorFrame < 0)) {
            std::abort();
        }
        // An absent adjustment is split as 0. Whatever the size of the combined value, the whole
        // semitones must stay within the transposition limit and the rest within 50 cents either
        // way: a rest of -50 passes, 50.5 aborts.
        const TeskPitchSplit split = splitCombinedPitchAdjustment(a.pitchAdjustment.value_or(0));
        if (std::llabs(split.semitones) > S::kMaximumTransposition || !inside(split.cents, -50, 50)) std::abort();
    }
    return 0;
}
