/*
 * Supplies the colours for drawing chords and the process-wide left-handed setting. A colour asked
 * for by name is first checked against a set of names read once from the library's Colors.json, so
 * a missing name yields an empty optional and a log entry. The base preset is built from such
 * lookups, the normal preset overrides part of it, and the print preset uses fixed greys. The
 * left-handed setting has no copy in memory: it is read from the user defaults, and a change is
 * announced through the notification centre.
 */
#include "ZOLTChordDrawing/Core/ZOLTChordDrawingStyle.h"

#include <mutex>
#include <set>

#include "Platform/Bundle.h"
#include "Platform/JSON.h"
#include "Platform/Log.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UserDefaults.h"

namespace {

const Platform::Logger& log() {
    static Platform::Logger logger("com.quorvane.ZOLTChordDrawing", "Colors");
    return logger;
}

// The names of the catalogue; the colours themselves are read by whatever draws.
const std::set<std::string, std::less<>>& catalogNames() {
    // Built on the first call, thread-safely, and kept for the life of the process. A failed load
    // is kept too, as an empty set, so each later lookup finds nothing. The std::less<> comparator
    // lets a string_view be looked up without making a std::string.
    static const std::set<std::string, std::less<>> names = [] {
        std::set<std::string, std::less<>> result;
        auto path = Platform::Bundle(ZOLTChordDrawing::kBundle).pathForResource("Colors", "json");
        if (!path) {
            log().error("ZOLTChordDrawing has no Colors.json");
            return result;
        }
        auto json = Platform::JSONObjectWithContentsOfFile(*path);
        if (!json || !json->is_object()) {
            log().error("ZOLTChordDrawing's Colors.json cannot be read");
            return result;
        }
        for (const auto& [name, value] : json->items()) result.insert(name);
        return result;
    }();
    return names;
}

std::optional<ZOLTChordDrawing::Color> named(std::string_view name) { return ZOLTChordColor::colorNamed(name); }

}  // namespace

std::optional<ZOLTChordDrawing::Color> ZOLTChordColor::colorNamed(std::string_view name) {
    // Color::named returns a plain Color and not an optional, so absence has to be detected here,
    // before the call.
    if (!catalogNames().contains(name)) {
        log().error("no colour named \"{}\" in the ZOLTChordDrawing catalogue", name);
        return std::nullopt;
    }
    return Color::named(ZOLTChordDrawing::kBundle, std::string(name));
}

// These four come from another bundle and skip the catalogue check, which is why they return a
// Color and not an optional.
ZOLTChordDrawing::Color ZOLTChordColor::chordTextColor() { return Color::named("Tavrin", "controlTextColor"); }
ZOLTChordDrawing::Color ZOLTChordColor::chordSelectedTextColor() {
    return Color::named("Tavrin", "alternateSelectedControlTextColor");
}
ZOLTChordDrawing::Color ZOLTChordColor::chordSelectedTextBackgroundColor() {
    return Color::named("Tavrin", "selectedContentBackgroundColor");
}
ZOLTChordDrawing::Color ZOLTChordColor::chordSelectionBackgroundColor() {
    return Color::named("Tavrin", "controlAccentColor");
}

ZOLTChordDrawingStyle ZOLTChordDrawingStyle::baseStyle() {
    ZOLTChordDrawingStyle s;
    s.fretboardColor = named("chordFretboard");
    s.fretMarkerColor = named("chordFretMarker");
    s.innerLineColor = named("chordInnerLine");
    s.outerLineColor = named("chordOuterLine");
    s.markerBackgroundColor = named("chordMarkerBackground");
    s.nutIndicatorColor = named("chordNutIndicator");
    s.indicatorColor = named("chordIndicator");
    s.chordLabelColor = named("chordLabel");
    return s;
}

ZOLTChordDrawingStyle ZOLTChordDrawingStyle::normalStyle() {
    ZOLTChordDrawingStyle s = baseStyle();
    // A Normal name absent from the catalogue empties the field; the base colour set just before
    // does not survive as a fallback.
    s.innerLineColor = named("chordInnerLineNormal");
    s.outerLineColor = named("chordOuterLineNormal");
    s.markerBackgroundColor = named("chordMarkerBackgroundNormal");
    s.nutIndicatorColor = named("chordNutIndicatorNormal");
    return s;
}

ZOLTChordDrawingStyle ZOLTChordDrawingStyle::printStyle() {
    // Starts from an empty style and fills in each colour itself, so this preset needs no
    // catalogue.
    ZOLTChordDrawingStyle s;
    s.fretboardColor = Color::white(1);
    s.fretMarkerColor = Color::white(0.5);
    s.innerLineColor = Color::white(0.85);
    s.outerLineColor = Color::white(0.65);
    s.markerBackgroundColor = Color::white(0.6);
    s.nutIndicatorColor = Color::white(0.6);
    s.indicatorColor = Color::black();
    s.chordLabelColor = Color::black();
    return s;
}

bool ZOLTChordDrawingStyle::drawsLeftHanded(const Platform::UserDefaults& defaults) {
    return defaults.boolForKey(ZOLTChordDrawingLeftHandedChordShapesKey);
}

void ZOLTChordDrawingStyle::setDrawsLeftHanded(bool leftHanded, Platform::UserDefaults& defaults,
                                               Platform::NotificationCenter& center) {
    // A key never written reads as false, so setting false on fresh defaults neither writes nor
    // posts.
    if (drawsLeftHanded(defaults) == leftHanded) return;
    if (auto status = defaults.setBool(leftHanded, ZOLTChordDrawingLeftHandedChordShapesKey); !status)
        log().error("the left-handed chords setting could not be stored: {}", status.error().debugDescription());
    // Posted after the write, so that an observer reading the setting back gets the stored value.
    center.post(ZOLTChordDrawingStyleLeftHandedDrawingDidChangeNotification);
}

bool ZOLTChordDrawingStyle::drawsLeftHanded() {
    return drawsLeftHanded(*Platform::UserDefaults::standardUserDefaults());
}

void ZOLTChordDrawingStyle::setDrawsLeftHanded(bool leftHanded) {
    setDrawsLeftHanded(leftHanded, *Platform::UserDefaults::standardUserDefaults(),
                       Platform::NotificationCenter::defaultCenter());
}
