/*
 * Holds the models behind the isolation controls: the effect's state, the frequency band and the
 * saved frame of a detached panel. MirethViewData folds the controller's bypass and mute flags
 * into one state and from then on drives both flags from it. FrequencyRangeGeometry keeps the band
 * in hertz and works out its rectangles from that on each request, so setBounds must give the
 * mapping its extent before points mean anything. DetachedPanelFrame reads back only what has the
 * shape its own save writes.
 */
#include "IsolationModels.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Platform/UserDefaults.h"

std::optional<MirethEffectState> mirethEffectState(std::int64_t rawValue) {
    // Checked before the cast, which would itself accept numbers that name no state.
    if (rawValue < 0 || rawValue > 2) return std::nullopt;
    return MirethEffectState(rawValue);
}

// Bypass outranks mute: with both set the state is off, and the mute flag is not visible in it.
MirethEffectState mirethEffectState(bool bypass, bool mute) {
    if (bypass) return MirethEffectState::off;
    return mute ? MirethEffectState::mute : MirethEffectState::solo;
}

MirethViewData::MirethViewData(std::shared_ptr<TeskAudio::MirethSettingsController> settingsController)
    : settingsController_(std::move(settingsController)) {
    // The state is read from the controller before the bindings reverse the flow; bound first,
    // they would work from an effect that does not yet match the settings. Nothing here carries
    // later outside changes of the two flags back into the effect. The controller must not be
    // null.
    effect.set(mirethEffectState(settingsController_->bypass().get(), settingsController_->mute().get()));
    bypassBinding_ = settingsController_->bypass().bind(
        effect.producer().map([](MirethEffectState state) { return state == MirethEffectState::off; }));
    muteBinding_ = settingsController_->mute().bind(
        effect.producer().map([](MirethEffectState state) { return state == MirethEffectState::mute; }));
}

std::string MirethViewData::frequencyRangeText(float start, float end) {
    // Room for the longest case: two negative floats of 39 whole digits with one decimal take 84
    // characters, the words 8 and the terminator 1, which makes 93.
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "%.1fHz to %.1fHz", double(start), double(end));
    return buffer;
}

Platform::Signal<std::string> MirethViewData::frequencyRangeText() const {
    return Platform::combineLatest(settingsController_->startFrequency().producer(), settingsController_->endFrequency().producer())
        .map([](const std::tuple<float, float>& band) { return frequencyRangeText(std::get<0>(band), std::get<1>(band)); });
}

// ---- band geometry ----

FrequencyRangeGeometry::FrequencyRangeGeometry() {
    mapping_.setMinValue(float(kMinimumFrequency));
    mapping_.setMaxValue(float(kMaximumFrequency));
    // Goes last because setBounds also updates the scaler, which needs the value limits set above.
    setBounds(0, 0, 0, 0);
}

void FrequencyRangeGeometry::setBounds(double x, double y, double width, double height) {
    bounds_ = {x, y, width, height};
    mapping_.setMinPoint(float(x));
    mapping_.setMaxPoint(float(x + width));
    mapping_.updateScaler();
}

double FrequencyRangeGeometry::pointForFrequency(double hertz) const { return mapping_.pointForValue(float(hertz)); }
double FrequencyRangeGeometry::frequencyForPoint(double x) const { return mapping_.valueForPoint(float(x)); }

FrequencyRangeGeometry::Rect FrequencyRangeGeometry::lowFrequencyRect() const {
    return {std::floor(pointForFrequency(lowFrequency)), bounds_.y, kHandleWidth, bounds_.height};
}
// Both handles lie inside the band: the low one starts at its edge and runs right, while this one
// ends at its edge, hence the width taken off.
FrequencyRangeGeometry::Rect FrequencyRangeGeometry::highFrequencyRect() const {
    return {std::floor(pointForFrequency(highFrequency)) - kHandleWidth, bounds_.y, kHandleWidth, bounds_.height};
}
static FrequencyRangeGeometry::Rect grown(FrequencyRangeGeometry::Rect r, double by) {
    return {r.x - by, r.y - by, r.width + 2 * by, r.height + 2 * by};
}
FrequencyRangeGeometry::Rect FrequencyRangeGeometry::lowFrequencyHitRect() const { return grown(lowFrequencyRect(), kHitMargin); }
FrequencyRangeGeometry::Rect FrequencyRangeGeometry::highFrequencyHitRect() const {
    return grown(highFrequencyRect(), kHitMargin);
}
// Fills the space between the two grown handle areas. Its width falls to zero or below once those
// areas touch or overlap.
FrequencyRangeGeometry::Rect FrequencyRangeGeometry::midFrequencyHitRect() const {
    const auto low = lowFrequencyHitRect(), high = highFrequencyHitRect();
    const double x = low.x + low.width;
    return {x, low.y, high.x - x, low.height};
}
// Rounds outwards so that partly covered points belong to the band: edges at 10.4 and 20.2 give x
// = 10 and a width of 11.
FrequencyRangeGeometry::Rect FrequencyRangeGeometry::bandRect() const {
    const double left = std::floor(pointForFrequency(lowFrequency));
    return {left, bounds_.y, std::ceil(pointForFrequency(highFrequency)) - left, bounds_.height};
}

// The order settles overlaps: the low handle wins over the high one, and both win over the band.
// The handles come before the bounds check because their margins reach beyond the bounds, so a
// press just outside can still take hold of one.
FrequencyRangeGeometry::Hit FrequencyRangeGeometry::hitTest(double x, double y) const {
    if (lowFrequencyHitRect().contains(x, y)) return Hit::lowHandle;
    if (highFrequencyHitRect().contains(x, y)) return Hit::highHandle;
    if (midFrequencyHitRect().contains(x, y)) return Hit::band;
    if (bounds_.contains(x, y)) return Hit::outside;
    return Hit::none;
}

void FrequencyRangeGeometry::setLowFrequencyWithPoint(double x) {
    float f = mapping_.valueForPoint(float(x));
    const float high = mapping_.pointForValue(float(highFrequency));
    // The smallest band is measured in points, not hertz, so the handles stay apart on screen.
    // Were the minimum 20 and the high edge at 200, a drag to 195 would be set back to 180; a drag
    // past the high edge gives a negative distance and is caught as well.
    if (high - mapping_.pointForValue(f) < float(kMinimumRangeSize)) f = mapping_.valueForPoint(high - float(kMinimumRangeSize));
    lowFrequency = std::clamp(double(f), kMinimumFrequency, kMaximumFrequency);
}

void FrequencyRangeGeometry::setHighFrequencyWithPoint(double x) {
    float f = mapping_.valueForPoint(float(x));
    const float low = mapping_.pointForValue(float(lowFrequency));
    if (mapping_.pointForValue(f) - low < float(kMinimumRangeSize)) f = mapping_.valueForPoint(low + float(kMinimumRangeSize));
    // The clamp comes after the distance check, so the limits of the frequency range have the last
    // word.
    highFrequency = std::clamp(double(f), kMinimumFrequency, kMaximumFrequency);
}

// The distance applies to the remembered band, not the current one, so dx is the whole movement
// since those values were taken and repeated calls do not add up.
void FrequencyRangeGeometry::shift(double rememberedLow, double rememberedHigh, double dx) {
    setLowFrequencyWithPoint(pointForFrequency(rememberedLow) + dx);
    setHighFrequencyWithPoint(pointForFrequency(rememberedHigh) + dx);
}

// Sorts the two points, so a drag to the left works too: from 120 to 40, the low edge is given 40
// and the high edge 120. Equal points leave the band as it was.
void FrequencyRangeGeometry::create(double x0, double x) {
    if (x0 > x) {
        setLowFrequencyWithPoint(x);
        setHighFrequencyWithPoint(x0);
    } else if (x0 < x) {
        setLowFrequencyWithPoint(x0);
        setHighFrequencyWithPoint(x);
    }
}

// ---- detached panel ----

std::optional<DetachedPanelFrame> DetachedPanelFrame::load(const Platform::UserDefaults& defaults) {
    auto object = defaults.objectForKey(kDefaultsKey);
    if (!object || !object->is_array() || object->size() != 4) return std::nullopt;
    // Checked before the conversion below, where a string would throw and a fraction would be
    // silently cut.
    for (const auto& v : *object)
        if (!v.is_number_integer()) return std::nullopt;
    DetachedPanelFrame f{(*object)[0].get<int>(), (*object)[1].get<int>(), (*object)[2].get<int>(), (*object)[3].get<int>()};
    // Only the size is restricted; x and y may be negative.
    if (f.width <= 0 || f.height <= 0) return std::nullopt;
    return f;
}

// Writes the four numbers in the order load reads them, so the two must change together. The
// result of storing is dropped, and the caller does not learn of a failure.
void DetachedPanelFrame::save(Platform::UserDefaults& defaults) const {
    (void)defaults.setObject(nlohmann::json::array({x, y, width, height}), kDefaultsKey);
}
