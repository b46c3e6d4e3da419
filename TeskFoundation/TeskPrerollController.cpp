#include "TeskFoundation/TeskPrerollController.h"

#include <cmath>
#include <limits>

#include "Platform/Assert.h"
#include "TeskFoundation/TeskNoteEntryStorage.h"

namespace {

// The pulses of the first seven intervals measure the spacing of added beats.
constexpr std::size_t spacingPulses = 7;

// a × b, saturated at the ends of the 64-bit range.
std::int64_t saturatedProduct(std::int64_t a, std::int64_t b) {
    std::int64_t product = 0;
    if (!__builtin_mul_overflow(a, b, &product)) return product;
    return (a < 0) != (b < 0) ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
}

// The mean pulse interval of the first beats, rounded to the nearest frame (ties
// to even); none without two beats or when the beats do not move forward.
std::optional<std::int64_t> pulseSpacing(const std::vector<std::shared_ptr<TeskBeatEntry>>& beats) {
    if (beats.size() < 2) return std::nullopt;
    const std::size_t last = std::min(spacingPulses, beats.size() - 1);
    const double mean = (double(beats[last]->location()) - double(beats[0]->location())) / double(last);
    const double rounded = std::nearbyint(mean);
    if (!(rounded >= 1) || rounded >= 9.2e18) return std::nullopt;
    return static_cast<std::int64_t>(rounded);
}

}  // namespace

TeskPrerollController::TeskPrerollController(std::shared_ptr<TeskNoteEntryStorage> storage, std::int64_t countInBars)
    : storage_(std::move(storage)), countInBars_(countInBars) {
    PLATFORM_ASSERT(storage_ != nullptr);
}

std::int64_t TeskPrerollController::beatsPerBar() const {
    const auto signatures = storage_->timeSignatureEntries();
    // A numerator of 0 (a damaged document) would make a bar of no pulses, and
    // the bar marking below would never move on.
    if (signatures.empty() || signatures.front()->numerator() == 0) return 8;
    const auto& first = signatures.front();
    return first->denominator() == 8 ? first->numerator() : 2 * std::int64_t(first->numerator());
}

std::int64_t TeskPrerollController::snappedFrameForCountIn(std::int64_t closestTo) const {
    const auto beats = storage_->beatEntries();
    const auto k = lastBeatIndex(closestTo, beats);
    return k ? beats[*k]->location() : closestTo;
}

void TeskPrerollController::clearArtificialBeatEntries() {
    std::vector<std::shared_ptr<TeskBeatEntry>> artificial;
    for (const auto& beat : storage_->beatEntries())
        if (beat->location() < 0) artificial.push_back(beat);
    storage_->removeBeatEntriesInArray(artificial);
}

bool TeskPrerollController::requiresArtificialBeatEntriesForPrerollFrame(std::int64_t frame) const {
    const auto k = lastBeatIndex(frame, storage_->beatEntries());
    if (!k) return true;
    return std::int64_t(*k) < saturatedProduct(beatsPerBar(), countInBars_) - 1;
}

void TeskPrerollController::generateArtificialBeatEntriesForPrerollFrame(std::int64_t frame) {
    const std::int64_t pulsesPerBar = beatsPerBar();
    {
        const auto beats = storage_->beatEntries();
        const auto k = lastBeatIndex(frame, beats);
        const std::int64_t needed = saturatedProduct(pulsesPerBar, countInBars_) - std::int64_t(k.value_or(0));
        std::vector<std::shared_ptr<TeskBeatEntry>> added;
        // Beats are only ever placed from beats that exist: with fewer than two
        // there is no spacing to follow, and none is made up.
        const auto spacing = pulseSpacing(beats);
        std::int64_t earliest = 0;
        if (needed > 0 && spacing &&
            !__builtin_mul_overflow(needed, *spacing, &earliest) &&
            !__builtin_sub_overflow(beats[0]->location(), earliest, &earliest)) {
            const std::int64_t first = beats[0]->location();
            for (std::int64_t i = 1 - needed; i <= 0; ++i) {
                auto beat = storage_->newBeatEntry();
                beat->setLocation(first + (i - 1) * *spacing);
                beat->setDownbeat(false);
                added.push_back(std::move(beat));
            }
        }
        storage_->addBeatEntriesFromArray(added);
    }

    const auto beats = storage_->beatEntries();
    std::optional<std::size_t> nextDownbeat;
    for (std::size_t i = 0; i < beats.size(); ++i)
        if (beats[i]->location() > frame && beats[i]->isDownbeat()) {
            nextDownbeat = i;
            break;
        }
    if (!nextDownbeat) return;
    std::vector<std::shared_ptr<TeskBeatEntry>> oldBeats;
    std::vector<std::shared_ptr<TeskBeatEntry>> barStarts;
    for (std::int64_t j = std::int64_t(*nextDownbeat) - pulsesPerBar; j >= 0; j -= pulsesPerBar) {
        const auto& beat = beats[std::size_t(j)];
        auto copy = storage_->copyOfBeatEntry(*beat);
        copy->setDownbeat(true);
        oldBeats.push_back(beat);
        barStarts.push_back(std::move(copy));
    }
    if (!oldBeats.empty()) storage_->replaceBeatEntriesInArray(oldBeats, barStarts);
}

std::int64_t TeskPrerollController::prerollFrame(std::int64_t forFrame) const {
    const auto beats = storage_->beatEntries();
    const auto k = lastBeatIndex(forFrame, beats);
    if (!k) return forFrame;
    auto downbeatBefore = [&beats](std::size_t index) -> std::optional<std::size_t> {
        for (std::size_t i = index; i-- > 0;)
            if (beats[i]->isDownbeat()) return i;
        return std::nullopt;
    };
    auto d = downbeatBefore(*k);
    if (!d) return forFrame;
    for (std::int64_t bar = 1; bar < countInBars_; ++bar) {
        const auto earlier = downbeatBefore(*d);
        if (!earlier) break;
        d = earlier;
    }
    return beats[*d]->location();
}
