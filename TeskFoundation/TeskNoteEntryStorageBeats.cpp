// The beat grid: the beats the time signature counts, moving and re-marking
// downbeats, bar and beat edits, beat spans and the tempo they give.
//
// Beats are stored at eighth-note spacing with a downbeat mark on the first beat of
// each bar; under a time signature over 4 every second stored beat counted from a
// downbeat is a quarter-note beat. Edits never change beats in place: they make new
// beats (fresh identifiers) and swap them for the old ones in one replace, so each
// edit is one beat notification.

#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <unordered_set>

#include "Platform/Log.h"
#include "TeskFoundation/TeskNoteEntryStorage.h"

namespace {

// Wide enough for the difference or sum of any two frames.
__extension__ typedef __int128 WideFrames;

using BeatArray = std::vector<std::shared_ptr<TeskBeatEntry>>;

Platform::Error storageError(TeskNoteEntryStorageErrorCode code, std::string message) {
    return Platform::Error(TeskNoteEntryStorageErrorDomain, static_cast<std::int64_t>(code), std::move(message));
}

Platform::Error overflowError() {
    return storageError(TeskNoteEntryStorageErrorCode::frameOverflow, "The frames lie beyond the range of a song.");
}

std::optional<std::int64_t> checkedAdd(std::int64_t a, std::int64_t b) {
    std::int64_t result = 0;
    if (__builtin_add_overflow(a, b, &result)) return std::nullopt;
    return result;
}

std::optional<std::int64_t> checkedSubtract(std::int64_t a, std::int64_t b) {
    std::int64_t result = 0;
    if (__builtin_sub_overflow(a, b, &result)) return std::nullopt;
    return result;
}

std::int64_t clampToFrames(WideFrames value) {
    if (value > std::numeric_limits<std::int64_t>::max()) return std::numeric_limits<std::int64_t>::max();
    if (value < std::numeric_limits<std::int64_t>::min()) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

std::vector<std::size_t> downbeatPositionsOf(const BeatArray& beats) {
    std::vector<std::size_t> positions;
    for (std::size_t i = 0; i < beats.size(); ++i)
        if (beats[i]->isDownbeat()) positions.push_back(i);
    return positions;
}

// New beats that give every bar of the grid (sorted) an even number of stored
// beats, so that the even spacing of quarter-note bars takes none of them out: an
// odd bar gets one halfway from its last beat to the next downbeat, an odd last
// bar one after its last beat as far as the beat before it, an odd run before the
// first downbeat one before its first beat as far as the next (at the song's
// start where that would lie before it), and a grid of no downbeat and an odd
// count one after its last beat. The counted beats stay where they are.
BeatArray pairingBeatEntries(TeskNoteEntryStorage& storage, const BeatArray& grid) {
    const std::size_t n = grid.size();
    BeatArray pairs;
    const auto beatAt = [&](WideFrames location) {
        auto beat = storage.newBeatEntry();
        beat->setLocation(clampToFrames(location));
        pairs.push_back(beat);
    };
    const auto afterLast = [&] {
        const WideFrames last = grid[n - 1]->location();
        beatAt(n >= 2 ? 2 * last - grid[n - 2]->location() : last + 1);
    };
    const auto halfwayBefore = [&](std::size_t i) {
        const WideFrames from = grid[i - 1]->location();
        beatAt(from + (WideFrames(grid[i]->location()) - from) / 2);
    };
    const auto downbeats = downbeatPositionsOf(grid);
    if (downbeats.empty()) {
        if (n % 2 == 1) afterLast();
        return pairs;
    }
    if (const std::size_t f = downbeats.front(); f % 2 == 1) {
        // Only a beat in front keeps which of the run's beats are counted. With no
        // frame before the first beat, the spacing takes that beat out: an eighth
        // before the first counted beat, named in the change.
        const WideFrames before = 2 * WideFrames(grid[0]->location()) - grid[1]->location();
        if (before >= 0)
            beatAt(before);
        else if (grid[0]->location() > 0)
            beatAt(0);
    }
    for (std::size_t k = 0; k < downbeats.size(); ++k) {
        const std::size_t d = downbeats[k];
        const std::size_t e = k + 1 < downbeats.size() ? downbeats[k + 1] : n;
        if ((e - d) % 2 == 0) continue;
        if (e < n)
            halfwayBefore(e);
        else
            afterLast();
    }
    return pairs;
}

// Replaces `old` by `replacement` as one beat change; under quarter-note spacing
// with the beats that keep every bar of the result even, so that the spacing
// takes out no beat the edit left in place (a bar the edit did not touch may be
// odd, as a song stored before its time signature holds it).
void replacePairingBars(TeskNoteEntryStorage& storage, const BeatArray& old, BeatArray replacement) {
    if (storage.useQuarterNoteSpacing()) {
        std::unordered_set<std::uint64_t> leaving;
        for (const auto& beat : old)
            if (beat) leaving.insert(beat->eventId());
        BeatArray grid = storage.beatEntries();
        std::erase_if(grid, [&](const auto& beat) { return leaving.contains(beat->eventId()); });
        grid.insert(grid.end(), replacement.begin(), replacement.end());
        // In the order the storage keeps it.
        std::stable_sort(grid.begin(), grid.end(),
                         [](const auto& a, const auto& b) { return a->location() < b->location(); });
        const BeatArray pairs = pairingBeatEntries(storage, grid);
        replacement.insert(replacement.end(), pairs.begin(), pairs.end());
    }
    storage.replaceBeatEntriesInArray(old, replacement);
}

const Platform::Logger& beatLog() {
    static const Platform::Logger log("com.quorvane.TeskFoundation", "TeskNoteEntryStorage",
                                      "TESK_NOTE_ENTRY_STORAGE_DEBUG");
    return log;
}

}  // namespace

// ---- counted beats ----

TeskNoteEntryStorage::EntryArray<TeskBeatEntry> TeskNoteEntryStorage::beatEntriesFilteredByTimeSignature() const {
    return beatEntriesFilteredByTimeSignatureDenominator(useQuarterNoteSpacing() ? 4 : 8);
}

TeskNoteEntryStorage::EntryArray<TeskBeatEntry> TeskNoteEntryStorage::beatEntriesFilteredByTimeSignatureDenominator(
    std::uint64_t denominator) const {
    BeatArray beats = beatEntries();
    if (denominator != 4) return beats;
    const std::size_t n = beats.size();
    const auto downbeats = downbeatPositionsOf(beats);
    std::vector<bool> drop(n, false);
    if (downbeats.empty()) {
        for (std::size_t i = 1; i < n; i += 2) drop[i] = true;
    } else {
        const std::size_t f = downbeats.front();
        // Before the first downbeat keep the beats an even number of places from it.
        for (std::size_t i = (f % 2 == 0) ? 1 : 0; i < f; i += 2) drop[i] = true;
        for (std::size_t k = 0; k < downbeats.size(); ++k) {
            const std::size_t d = downbeats[k];
            const std::size_t e = k + 1 < downbeats.size() ? downbeats[k + 1] : n;
            for (std::size_t i = d + 1; i < e; i += 2) drop[i] = true;
        }
        if ((n - downbeats.back()) % 2 == 1) drop[n - 1] = true;
    }
    BeatArray kept;
    kept.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        if (!drop[i]) kept.push_back(beats[i]);
    return kept;
}

// ---- moving and re-marking downbeats ----

void TeskNoteEntryStorage::shiftDownbeatsByOffset(std::int64_t offset) {
    const BeatArray old = beatEntries();
    BeatArray copies = mutableCopiesOfUserEntriesInArray(old);
    const auto n = static_cast<std::int64_t>(copies.size());
    if (n >= 1) {
        for (const auto& copy : copies) copy->setDownbeat(false);
        for (std::int64_t i = 0; i < n; ++i) {
            if (!old[std::size_t(i)]->isDownbeat()) continue;
            // (i + offset) mod n, the non-negative remainder, without overflow.
            const std::int64_t target = ((i % n) + (offset % n) + n) % n;
            copies[std::size_t(target)]->setDownbeat(true);
        }
    }
    if (useQuarterNoteSpacing()) {
        const auto downbeats = downbeatPositionsOf(copies);
        BeatArray toAdd;
        std::shared_ptr<TeskBeatEntry> toDrop;
        std::shared_ptr<TeskBeatEntry> front;
        if (!downbeats.empty() && downbeats.front() % 2 == 1 && n >= 2) {
            // One beat before the first, as far before it as the second is after it.
            auto gap = checkedSubtract(copies[1]->location(), copies[0]->location());
            auto location = gap ? checkedSubtract(copies[0]->location(), *gap) : std::nullopt;
            auto beat = newBeatEntry();
            if (location && *location >= 0) {
                beat->setLocation(*location);
                front = beat;
                toAdd.push_back(beat);
            }
        }
        if (!downbeats.empty() && n >= 2 && (n - std::int64_t(downbeats.back())) % 2 == 1) {
            auto gap = checkedSubtract(copies[std::size_t(n - 1)]->location(), copies[std::size_t(n - 2)]->location());
            auto location = gap ? checkedAdd(copies[std::size_t(n - 1)]->location(), *gap) : std::nullopt;
            auto beat = newBeatEntry();
            if (front) {
                // The added front beat takes the last beat's mark; the last beat goes.
                front->setDownbeat(copies[std::size_t(n - 1)]->isDownbeat());
                toDrop = copies[std::size_t(n - 1)];
            } else if (location) {
                beat->setLocation(*location);
                toAdd.push_back(beat);
            }
        }
        copies.insert(copies.end(), toAdd.begin(), toAdd.end());
        if (toDrop) std::erase(copies, toDrop);
    }
    replacePairingBars(*this, old, copies);
}

namespace {

// The beats re-marked every `step` beats from the first downbeat, as copies; the
// beats unchanged for an impossible time signature; none without a downbeat.
std::optional<BeatArray> beatsWithTimeSignatureApplied(TeskNoteEntryStorage& storage,
                                                       const TeskTimeSignatureEntry& timeSignature,
                                                       const BeatArray& beats) {
    if (timeSignature.numerator() == 0 || timeSignature.denominator() == 0) return beats;
    std::optional<std::size_t> first;
    for (std::size_t i = 0; i < beats.size() && !first; ++i)
        if (beats[i]->isDownbeat()) first = i;
    if (!first) {
        beatLog().debug("Could not obtain the first downbeat entry!");
        return std::nullopt;
    }
    BeatArray copies;
    copies.reserve(beats.size());
    for (const auto& beat : beats) {
        auto copy = storage.copyOfBeatEntry(*beat);
        copy->setDownbeat(false);
        copies.push_back(copy);
    }
    const std::size_t step = std::size_t(timeSignature.numerator()) * (timeSignature.denominator() == 4 ? 2 : 1);
    for (std::size_t i = *first; i < copies.size(); i += step) copies[i]->setDownbeat(true);
    return copies;
}

}  // namespace

void TeskNoteEntryStorage::applyTimeSignatureToBeatEntries(const TeskTimeSignatureEntry& timeSignature) {
    const BeatArray old = beatEntries();
    if (auto marked = beatsWithTimeSignatureApplied(*this, timeSignature, old)) replacePairingBars(*this, old, *marked);
}

// ---- building blocks of the bar edits ----

Platform::Result<TeskNoteEntryStorage::EntryArray<TeskBeatEntry>> TeskNoteEntryStorage::evenlySpacedBeatEntries(
    std::int64_t count, std::int64_t start, std::int64_t end) {
    if (count <= 0)
        return storageError(TeskNoteEntryStorageErrorCode::invalidBeatCount, "A bar needs at least one beat.");
    const auto gap = checkedSubtract(end, start);
    if (!gap) return overflowError();
    // The step is a single-precision quotient, truncated; never below one frame.
    const float quotient = static_cast<float>(*gap) / static_cast<float>(count);
    if (!std::isfinite(quotient) || quotient >= 9.2233720e18f || quotient <= -9.2233720e18f) return overflowError();
    std::int64_t step = static_cast<std::int64_t>(quotient);
    if (step <= 1) step = 1;
    BeatArray beats;
    beats.reserve(std::size_t(count));
    for (std::int64_t k = 0; k < count; ++k) {
        std::int64_t offset = 0, location = 0;
        if (__builtin_mul_overflow(k, step, &offset) || __builtin_add_overflow(start, offset, &location))
            return overflowError();
        auto beat = newBeatEntry();
        beat->setLocation(location);
        beats.push_back(beat);
    }
    return beats;
}

Platform::Result<TeskNoteEntryStorage::EntryArray<TeskBeatEntry>> TeskNoteEntryStorage::barBeatEntries(
    const std::vector<std::pair<std::int64_t, std::int64_t>>& bars, std::int64_t beatsPerBar) {
    BeatArray result;
    for (const auto& [start, end] : bars) {
        auto beats = evenlySpacedBeatEntries(beatsPerBar, start, end);
        if (!beats) return beats.error();
        beats->front()->setDownbeat(true);
        result.insert(result.end(), beats->begin(), beats->end());
    }
    return result;
}

TeskNoteEntryStorage::EntryArray<TeskBeatEntry> TeskNoteEntryStorage::inBetweenBeatEntries(const BeatArray& beats) {
    const std::size_t n = beats.size();
    BeatArray result;
    if (n == 0) return result;
    if (n == 1) {
        auto beat = newBeatEntry();
        beat->setLocation(clampToFrames(WideFrames(beats[0]->location()) + 1));
        result.push_back(beat);
        return result;
    }
    WideFrames half = 0;
    for (std::size_t k = 0; k < n; ++k) {
        if (k + 1 < n) half = (WideFrames(beats[k + 1]->location()) - beats[k]->location()) / 2;
        auto beat = newBeatEntry();
        beat->setLocation(clampToFrames(beats[k]->location() + half));
        result.push_back(beat);
    }
    return result;
}

// ---- bar edits ----

Platform::Result<std::vector<std::uint64_t>> TeskNoteEntryStorage::replaceBeatEntries(
    TeskFrameInterval range, const std::vector<std::int64_t>& tappedDownbeats, std::int64_t beatsPerBar) {
    if (tappedDownbeats.empty()) return std::vector<std::uint64_t>{};
    for (auto downbeat : tappedDownbeats)
        if (!range.contains(downbeat))
            return storageError(TeskNoteEntryStorageErrorCode::downbeatOutsideRange,
                                "A tapped downbeat lies outside the tapped range.");
    if (beatsPerBar < 1) return storageError(TeskNoteEntryStorageErrorCode::invalidBeatCount, "A bar needs at least one beat.");
    // The grid of quarter-note beats is the only one a rebuild is defined for.
    if (!useQuarterNoteSpacing())
        return storageError(TeskNoteEntryStorageErrorCode::notQuarterNoteBeats,
                            "Bars can be tapped only in a song in x/4; its beats were left as they were.");
    std::vector<std::int64_t> d = tappedDownbeats;
    std::sort(d.begin(), d.end());
    d.erase(std::unique(d.begin(), d.end()), d.end());
    const std::int64_t lower = range.lower.value_or(d.front());
    const std::int64_t upper = range.upper.value_or(d.back());

    const BeatArray old = beatEntries();
    const BeatArray quarters = beatEntriesFilteredByTimeSignatureDenominator(4);
    const auto a = lastDownbeatIndex(lower, quarters);
    const auto b = firstDownbeatIndex(upper, quarters);
    const std::size_t n = d.size();
    // One bar beyond the last tap, as long as the bar before it (or as the stretch
    // from the downbeat before the range to the only tap).
    auto extendedEnd = [&](std::int64_t previous) -> std::optional<std::int64_t> {
        auto gap = checkedSubtract(d.back(), previous);
        return gap ? checkedAdd(d.back(), *gap) : std::nullopt;
    };

    std::vector<std::pair<std::int64_t, std::int64_t>> bars;
    BeatArray keptBefore, keptAfter;
    auto tapBars = [&] {
        for (std::size_t k = 0; k + 1 < n; ++k) bars.emplace_back(d[k], d[k + 1]);
    };
    if (a && b) {
        bars.emplace_back(quarters[*a]->location(), d[0]);
        tapBars();
        bars.emplace_back(d[n - 1], quarters[*b]->location());
        keptBefore.assign(quarters.begin(), quarters.begin() + std::ptrdiff_t(*a));
        keptAfter.assign(quarters.begin() + std::ptrdiff_t(*b), quarters.end());
    } else if (a) {
        auto end = extendedEnd(n >= 2 ? d[n - 2] : quarters[*a]->location());
        if (!end) return overflowError();
        bars.emplace_back(quarters[*a]->location(), d[0]);
        tapBars();
        bars.emplace_back(d[n - 1], *end);
        keptBefore.assign(quarters.begin(), quarters.begin() + std::ptrdiff_t(*a));
    } else if (b) {
        tapBars();
        bars.emplace_back(d[n - 1], quarters[*b]->location());
        keptAfter.assign(quarters.begin() + std::ptrdiff_t(*b), quarters.end());
    } else {
        if (n == 1) return std::vector<std::uint64_t>{};
        auto end = extendedEnd(d[n - 2]);
        if (!end) return overflowError();
        tapBars();
        bars.emplace_back(d[n - 1], *end);
    }
    // A tap on the downbeat that starts the range leaves no bar before it; a lone
    // such tap with no downbeat after it gives no bar at all, and changes nothing.
    std::erase_if(bars, [](const auto& bar) { return bar.second <= bar.first; });
    if (bars.empty()) return std::vector<std::uint64_t>{};
    auto barBeats = barBeatEntries(bars, beatsPerBar);
    if (!barBeats) return barBeats.error();
    BeatArray rebuilt = keptBefore;
    rebuilt.insert(rebuilt.end(), barBeats->begin(), barBeats->end());
    rebuilt.insert(rebuilt.end(), keptAfter.begin(), keptAfter.end());
    const BeatArray between = inBetweenBeatEntries(rebuilt);
    rebuilt.insert(rebuilt.end(), between.begin(), between.end());
    replacePairingBars(*this, old, rebuilt);
    return std::vector<std::uint64_t>{};
}

Platform::Result<std::pair<std::size_t, TeskNoteEntryStorage::EntryArray<TeskBeatEntry>>>
TeskNoteEntryStorage::beatPositionOf(std::uint64_t identifier) const {
    BeatArray beats = beatEntries();
    auto position = firstIndexOfEntryWithId(beats, identifier);
    if (!position) return storageError(TeskNoteEntryStorageErrorCode::entryDoesNotExist, "This entry does not exist!");
    return std::make_pair(*position, std::move(beats));
}

namespace {

// The position of the next downbeat after `i`, or the end.
std::size_t nextDownbeat(const BeatArray& beats, std::size_t i) {
    for (std::size_t q = i + 1; q < beats.size(); ++q)
        if (beats[q]->isDownbeat()) return q;
    return beats.size();
}

}  // namespace

Platform::Result<std::uint64_t> TeskNoteEntryStorage::setLocationOfBarEntry(std::uint64_t identifier,
                                                                            std::int64_t frame,
                                                                            std::int64_t limitFrame) {
    auto found = beatPositionOf(identifier);
    if (!found) return found.error();
    const auto& [i, beats] = *found;
    // The previous bar: from the downbeat before this beat (from the first beat and
    // frame 0 when there is none).
    std::size_t p = 0;
    std::int64_t previousStart = 0;
    for (std::size_t k = i; k-- > 0;) {
        if (beats[k]->isDownbeat()) {
            p = k;
            previousStart = beats[k]->location();
            break;
        }
    }
    const BeatArray previous(beats.begin() + std::ptrdiff_t(p), beats.begin() + std::ptrdiff_t(i));
    const std::size_t q = nextDownbeat(beats, i);
    const BeatArray bar(beats.begin() + std::ptrdiff_t(i), beats.begin() + std::ptrdiff_t(q));
    const std::int64_t barEnd = q < beats.size() ? beats[q]->location() : limitFrame;
    if (frame > barEnd)
        return storageError(TeskNoteEntryStorageErrorCode::locationOutsideBar, "The bar line would pass the next one.");
    if (!previous.empty() && frame < previousStart)
        return storageError(TeskNoteEntryStorageErrorCode::locationOutsideBar,
                            "The bar line would pass the previous one.");
    auto moved = evenlySpacedBeatEntries(std::int64_t(bar.size()), frame, barEnd);
    if (!moved) return moved.error();
    moved->front()->setDownbeat(true);
    if (previous.empty()) {
        replacePairingBars(*this, bar, *moved);
        return moved->front()->eventId();
    }
    auto respaced = evenlySpacedBeatEntries(std::int64_t(previous.size()), previousStart, frame);
    if (!respaced) return respaced.error();
    respaced->front()->setDownbeat(true);
    BeatArray oldBeats = previous, newBeats = *respaced;
    oldBeats.insert(oldBeats.end(), bar.begin(), bar.end());
    newBeats.insert(newBeats.end(), moved->begin(), moved->end());
    replacePairingBars(*this, oldBeats, newBeats);
    return moved->front()->eventId();
}

Platform::Result<std::int64_t> TeskNoteEntryStorage::getNumberOfBeats(std::uint64_t identifier) const {
    auto found = beatPositionOf(identifier);
    if (!found) return found.error();
    const auto& [i, beats] = *found;
    const auto count = std::int64_t(nextDownbeat(beats, i) - i);
    if (useQuarterNoteSpacing()) return std::max<std::int64_t>(1, count / 2);
    return count;
}

Platform::Result<std::uint64_t> TeskNoteEntryStorage::setNumberOfBeats(std::int64_t count, std::uint64_t identifier,
                                                                       std::int64_t limitFrame) {
    auto found = beatPositionOf(identifier);
    if (!found) return found.error();
    const auto& [i, beats] = *found;
    const std::int64_t start = beats[i]->location();
    const std::size_t q = nextDownbeat(beats, i);
    const BeatArray bar(beats.begin() + std::ptrdiff_t(i), beats.begin() + std::ptrdiff_t(q));
    const std::int64_t barEnd = q < beats.size() ? beats[q]->location() : limitFrame;
    std::int64_t stored = count;
    if (useQuarterNoteSpacing() && __builtin_mul_overflow(count, std::int64_t(2), &stored)) return overflowError();
    if (barEnd < start)
        return storageError(TeskNoteEntryStorageErrorCode::locationOutsideBar, "The bar ends before it starts.");
    auto respaced = evenlySpacedBeatEntries(stored, start, barEnd);
    if (!respaced) return respaced.error();
    respaced->front()->setDownbeat(true);
    replacePairingBars(*this, bar, *respaced);
    return respaced->front()->eventId();
}

// ---- beat spans, downbeat offsets and tempo ----

namespace {

// Positions i < j of the two identifiers in the sorted beats; none otherwise.
std::optional<std::pair<std::size_t, std::size_t>> spanPositions(const BeatArray& beats, std::uint64_t first,
                                                                 std::uint64_t second) {
    auto i = firstIndexOfEntryWithId(beats, first);
    auto j = firstIndexOfEntryWithId(beats, second);
    if (!i || !j || *j <= *i) return std::nullopt;
    return std::make_pair(*i, *j);
}

}  // namespace

TeskNoteEntryStorage::EntryArray<TeskBeatEntry> TeskNoteEntryStorage::beatEntriesBetween(std::uint64_t first,
                                                                                         std::uint64_t second) const {
    const BeatArray beats = beatEntries();
    auto span = spanPositions(beats, first, second);
    if (!span) return {};
    return BeatArray(beats.begin() + std::ptrdiff_t(span->first + 1), beats.begin() + std::ptrdiff_t(span->second));
}

TeskNoteEntryStorage::EntryArray<TeskBeatEntry> TeskNoteEntryStorage::beatEntriesBetweenInclusive(
    std::uint64_t first, std::uint64_t second) const {
    const BeatArray beats = beatEntries();
    auto span = spanPositions(beats, first, second);
    if (!span) return {};
    return BeatArray(beats.begin() + std::ptrdiff_t(span->first), beats.begin() + std::ptrdiff_t(span->second + 1));
}

TeskNoteEntryStorage::EntryArray<TeskBeatEntry> TeskNoteEntryStorage::offsetDownbeatEntries(std::int64_t offset,
                                                                                            std::uint64_t first,
                                                                                            std::uint64_t second) {
    BeatArray beats = beatEntries();
    auto span = spanPositions(beats, first, second);
    if (!span) return {};
    const auto [i, j] = *span;
    const auto length = std::int64_t(j - i + 1);
    // Old beat position → its replacement, in the order the pairs are made.
    std::vector<std::size_t> order;
    std::map<std::size_t, std::shared_ptr<TeskBeatEntry>> copies;
    std::vector<std::size_t> downbeats;
    for (std::size_t k = i; k <= j; ++k)
        if (beats[k]->isDownbeat()) downbeats.push_back(k);
    for (std::size_t k : downbeats) {
        auto copy = copyOfBeatEntry(*beats[k]);
        copy->setDownbeat(false);
        copies[k] = copy;
        order.push_back(k);
    }
    for (std::size_t k : downbeats) {
        // Within the span, wrapping at its ends (offsets beyond its length wrap again).
        const std::int64_t relative = ((std::int64_t(k - i) + offset % length) % length + length) % length;
        const std::size_t t = i + std::size_t(relative);
        auto existing = copies.find(t);
        if (existing != copies.end()) {
            existing->second->setDownbeat(true);
        } else {
            auto copy = copyOfBeatEntry(*beats[t]);
            copy->setDownbeat(true);
            copies[t] = copy;
            order.push_back(t);
        }
    }
    BeatArray oldBeats, newBeats;
    for (std::size_t k : order) {
        oldBeats.push_back(beats[k]);
        newBeats.push_back(copies[k]);
    }
    replaceBeatEntriesInArray(oldBeats, newBeats);
    BeatArray result;
    for (std::size_t k = i; k <= j; ++k) {
        auto copy = copies.find(k);
        result.push_back(copy != copies.end() ? copy->second : beats[k]);
    }
    std::stable_sort(result.begin(), result.end(),
                     [](const auto& a, const auto& b) { return a->location() < b->location(); });
    return result;
}

std::optional<double> TeskNoteEntryStorage::averageBeatEntrySpacing() const {
    const BeatArray counted = beatEntriesFilteredByTimeSignature();
    // One beat has no spacing (its mean would be 0 / 0).
    if (counted.size() < 2) return std::nullopt;
    double sum = 0;
    for (std::size_t k = 1; k < counted.size(); ++k)
        sum += static_cast<double>(WideFrames(counted[k]->location()) - counted[k - 1]->location());
    return sum / static_cast<double>(counted.size() - 1);
}

double TeskNoteEntryStorage::tempoFromBeatEntries(double sampleRate) const {
    const auto spacing = averageBeatEntrySpacing();
    if (!spacing) return 0;
    const double tempo = sampleRate * 60.0 / *spacing;
    // Beats that all lie at one frame give no tempo, not an infinite one.
    return std::isfinite(tempo) ? tempo : 0;
}

double TeskNoteEntryStorage::meterBeatTempo(double sampleRate) const {
    // In x/8 every stored eighth is a counted beat.
    return tempoFromBeatEntries(sampleRate) / (timeSignature().countsDottedQuarters() ? 3.0 : 1.0);
}
