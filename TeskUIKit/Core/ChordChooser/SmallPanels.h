#pragma once

// The models behind the library's small panels: the key override sheet (the
// twelve keys of each mode in circle-of-fifths order, the key to preselect and
// the relative key a tab switch moves to), the region playback slider's scale,
// and the frequency range band's geometry. The views draw and forward events.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "Tavrin/Geometry.h"
#include "TeskAudio/PlaybackController/TeskPlaybackControlProtocols.h"
#include "ZOLTMusic/ZKey.h"

// ---- key override ----

struct CircleOfFifths {
    std::vector<ZKey> keys;
    // Gb Db Ab Eb Bb F C G D A E B.
    static const CircleOfFifths& major();
    // Ebm Bbm Fm Cm Gm Dm Am Em Bm F#m C#m G#m: entry i is the relative key of major entry i.
    static const CircleOfFifths& minor();
};

enum class KeyOverrideTab { major = 0, minor = 1 };

struct KeyOverrideSelection {
    KeyOverrideTab tab = KeyOverrideTab::major;
    std::int64_t index = 0;
    friend bool operator==(const KeyOverrideSelection&, const KeyOverrideSelection&) = default;
};

// Where a key sits in the two lists (by key equality: F# major is not Gb major);
// none for a key in neither.
std::optional<KeyOverrideSelection> keyOverrideSelection(const ZKey& key);
// The first key of the tab's list with the key signature of `key`; none without one.
std::optional<std::int64_t> relativeKeyIndex(const ZKey& key, KeyOverrideTab tab);

// The application's side of a key override session. Both callbacks may be empty.
struct TeskKeyOverrideControllerOutput {
    std::function<void(const ZKey&)> userDidChooseKey;
    std::function<void()> sessionDidComplete;
};

// ---- region playback ----

// The panel edits the playback controller's TeskAudio::TeskRegionPlaybackControl.
using TeskRegionPlaybackControl = TeskAudio::TeskRegionPlaybackControl;

// The level slider runs over the level × 200.
inline constexpr double regionPlaybackSliderScale = 200;

// ---- frequency range ----

// The band of a selected frequency range drawn into a rectangle: a frame whose
// ends are 10-point handles and whose top and bottom are 1.5 points high, the
// band inside it, and two 1 × 24 grip bars on each handle, centred vertically.
// (The heads-up display has a geometry of its own under this name.)
namespace TeskUIKit {
struct FrequencyRangeGeometry {
    static constexpr double handleWidth = 10;
    static constexpr double frameHeight = 1.5;
    static constexpr double gripHeight = 24;

    Tavrin::Rect outer;
    Tavrin::Rect inner;
    Tavrin::Rect leftHandle;
    Tavrin::Rect rightHandle;
    std::array<Tavrin::Rect, 4> grips;

    static FrequencyRangeGeometry forRect(const Tavrin::Rect& rect);
    // The two grip bars of one handle.
    static std::array<Tavrin::Rect, 2> gripsOfHandle(const Tavrin::Rect& handle);
};
}  // namespace TeskUIKit
