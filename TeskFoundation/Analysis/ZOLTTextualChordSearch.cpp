/*
 * Turns typed text into a list of chords and runs that search in the background. The query is
 * split into a root, quality text and an optional bass, and the parts that are present decide
 * which list builder supplies the candidates. Most builders compose chord names as text and leave
 * it to ZChord to accept or refuse them. The candidates then become results with one fixed score,
 * and an exact match moves to the front. The controller runs this on a shared queue and returns to
 * the main queue to deliver, holding itself only weakly in between.
 */
#include "TeskFoundation/Analysis/ZOLTTextualChordSearch.h"

#include <algorithm>
#include <cctype>

#include "Platform/Dispatch.h"
#include "Platform/OperationQueue.h"
#include "ZOLTMusic/ZChordIntervals.h"

namespace {

constexpr float kSearchScore = -1.0f;

// Lowercases byte by byte. The lambda takes an unsigned char because std::tolower is undefined for
// negative values, which a plain char above 127 can be.
std::string lowercased(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

// substr stops at the end of a shorter text, so "m" does not begin with "maj", and an empty prefix
// matches every text.
bool beginsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The qualities' names, ending at the first absent one.
std::vector<std::string_view> aliasesOf(const ZChordIntervals& row) {
    // The views point at the table's own characters; only the list of them is new.
    std::vector<std::string_view> aliases;
    for (const char* alias : row.mAlternateModifiers) {
        if (alias == nullptr) break;
        aliases.emplace_back(alias);
    }
    return aliases;
}

// Searches share one background queue, as wide as the machine.
Platform::OperationQueue& searchQueue() {
    // Created on first use and never deleted, so no destructor has to wait for running searches
    // when the process exits.
    static auto* queue = new Platform::OperationQueue("ZOLTTextualChordSearch");
    return *queue;
}

}  // namespace

std::vector<ZChord> ChordDetectionResults::arrayWithChordsForRootNote(const ZNote& root) {
    std::vector<ZChord> chords;
    for (const ZChordIntervals& row : gChords) {
        // A name that ZChord cannot parse leaves its row out instead of ending the list.
        if (auto chord = ZChord::chordWithString(root.string() + row.mDisplayModifier)) chords.push_back(*chord);
    }
    return chords;
}

std::vector<ZChord> ChordDetectionResults::arrayWithChordsForRootNote(const ZNote& root,
                                                                     std::string_view queryingIntervals) {
    const std::string prefix = lowercased(queryingIntervals);
    std::vector<ZChord> chords;
    for (const ZChordIntervals& row : gChords) {
        for (std::string_view alias : aliasesOf(row)) {
            if (!beginsWith(lowercased(alias), prefix)) continue;
            // The comparison ignores case, but the chord is built from the alias as the table
            // spells it, so "M" and "m" stay distinct names here although both match the prefix
            // "m".
            if (auto chord = ZChord::chordWithString(root.string() + std::string(alias))) chords.push_back(*chord);
            // Leaves the row after its first matching alias even when that alias gave no chord, so
            // a quality cannot appear twice under two of its names.
            break;
        }
    }
    return chords;
}

std::vector<ZChord> ChordDetectionResults::arrayWithChordsForRootNoteQueryingBaseNotes(
    const ZNote& root, std::string_view queryingBaseNotes) {
    const std::string prefix = lowercased(queryingBaseNotes);
    std::vector<ZChord> chords;
    for (const std::string& name : ZNote::allNoteNames()) {
        auto bass = ZNote::noteWithString(name);
        if (!bass || !beginsWith(bass->string(), prefix)) continue;
        // No quality stands between root and slash, so the parsed name is the plain chord of the
        // root over this bass.
        if (auto chord = ZChord::chordWithString(root.string() + "/" + bass->string())) chords.push_back(*chord);
    }
    return chords;
}

std::vector<ZChord> ChordDetectionResults::arrayWithChordsForRootNote(const ZNote& root,
                                                                     std::string_view queryingIntervals,
                                                                     std::string_view baseNoteWithString) {
    const auto bass = ZNote::noteWithString(baseNoteWithString);
    // The bass has to parse as a whole note name; otherwise the list is empty before any quality
    // is looked up.
    if (!bass) return {};
    std::vector<ZChord> chords;
    for (const ZChord& chord : arrayWithChordsForRootNote(root, queryingIntervals)) {
        // Passing the chord's own root back in leaves the harmony where it was and changes only
        // the bass.
        chords.push_back(chord.chordWithNewRoot(root, bass));
    }
    return chords;
}

std::vector<ZChord> ChordDetectionResults::arrayWithPossibleSlashChordsForChord(const std::optional<ZChord>& chord) {
    if (!chord) return {};
    std::vector<ZChord> chords;
    for (std::int32_t interval : chord->chordIntervals().mIntervals) {
        // A zero ends the interval list, so whatever follows it in the table row is not read as a
        // tone.
        if (interval == 0) break;
        const ZNote bass = chord->root().noteWithOffset(static_cast<std::int8_t>(interval));
        chords.push_back(chord->chordWithNewRoot(chord->root(), bass));
    }
    return chords;
}

ChordDetectionResults::Results ChordDetectionResults::arrayWithChordsMatchingSearchString(std::string_view query) {
    if (query.empty()) return {};
    // The first character must name a note by itself, even when the first two together name one;
    // any other query ends here with no results.
    auto root = ZNote::noteWithString(query.substr(0, 1));
    if (!root) return {};
    std::string rest = lowercased(query.substr(1));
    if (query.size() >= 2) {
        // The longer root wins: "Bb7" first reads as B with "b7" left over, then as Bb with "7".
        // In "Cm" the two letters name no note, so C stays and "m" is the quality.
        if (auto twoLetterRoot = ZNote::noteWithString(query.substr(0, 2))) {
            root = twoLetterRoot;
            rest = lowercased(query.substr(2));
        }
    }

    std::vector<ZChord> candidates;
    std::optional<std::string> bass;
    // Splits at the last slash, so an earlier one stays in the quality: "C6/9/E" gives the quality
    // "6/9" and the bass "e".
    if (auto slash = rest.rfind('/'); slash != std::string::npos) {
        bass = rest.substr(slash + 1);
        rest = rest.substr(0, slash);
    }
    // An absent bass and an empty one differ: "C" has no slash and lists qualities, while "C/" has
    // a slash with nothing after it and lists slash chords.
    if (bass && bass->empty()) {
        candidates = arrayWithPossibleSlashChordsForChord(ZChord::chordWithString(root->string() + rest));
    } else if (!bass) {
        candidates = rest.empty() ? arrayWithChordsForRootNote(*root) : arrayWithChordsForRootNote(*root, rest);
    } else {
        candidates = rest.empty() ? arrayWithChordsForRootNoteQueryingBaseNotes(*root, *bass)
                                  : arrayWithChordsForRootNote(*root, rest, *bass);
    }

    Results results;
    results.reserve(candidates.size());
    for (ZChord& chord : candidates) {
        // The chords are moved out, so candidates holds nothing usable after this loop.
        results.push_back(ZOLTMIR::ZOLTChordDetectionResult::resultForChord(std::move(chord), kSearchScore));
    }
    return arrayByPromotingExactMatchTo(results, query);
}

ChordDetectionResults::Results ChordDetectionResults::arrayByPromotingExactMatchTo(const Results& results,
                                                                                   std::string_view text) {
    Results promoted = results;
    const std::string lower = lowercased(text);
    const auto named = ZChord::chordWithString(lower);
    // A result matches by its lowercased name or by being the same chord under another spelling.
    // Results without a chord never match.
    auto match = std::find_if(promoted.begin(), promoted.end(), [&](const ZOLTMIR::ZOLTChordDetectionResult& result) {
        if (!result.chord()) return false;
        return lowercased(result.chord()->stringValue()) == lower || (named && named->isEqualToChord(result.chord()));
    });
    // The rotation moves only the match and keeps the order of the rest: a, b, c, d with c
    // matching becomes c, a, b, d. The end test comes first because match + 1 would otherwise run
    // past the end.
    if (match != promoted.end() && match != promoted.begin()) std::rotate(promoted.begin(), match, match + 1);
    return promoted;
}

ChordDetectionResults::Results ChordDetectionResults::arrayOfUntransposedResultsUsingChordManager(
    const Results& results, const ZOLTChordUntransposing& manager) {
    Results untransposed;
    untransposed.reserve(results.size());
    for (const auto& result : results) {
        ZOLTMIR::ZOLTChordDetectionResult copy;
        // A result without a chord is still copied with its score, so the output has the same
        // length and order as the input.
        if (result.chord()) copy.setChord(manager.untransposedChord(*result.chord()));
        copy.setScore(result.score());
        untransposed.push_back(std::move(copy));
    }
    return untransposed;
}

std::shared_ptr<ZOLTTextualChordSearchController> ZOLTTextualChordSearchController::make() {
    // The constructor is private, which rules out std::make_shared. Shared ownership is required
    // because performSearchUsingString relies on weak_from_this.
    return std::shared_ptr<ZOLTTextualChordSearchController>(new ZOLTTextualChordSearchController());
}

void ZOLTTextualChordSearchController::performSearchUsingString(std::string query) {
    // The queued work holds the controller weakly, so a pending search does not prolong its life;
    // the query is moved into the operation and needs no controller to run.
    std::weak_ptr<ZOLTTextualChordSearchController> weakSelf = weak_from_this();
    searchQueue().addOperation([weakSelf, query = std::move(query)] {
        auto results = ChordDetectionResults::arrayWithChordsMatchingSearchString(query);
        Platform::mainQueue().async([weakSelf, results = std::move(results)] {
            // Locked on the main queue, right before delivery, so the controller stays alive
            // through the callback. The delegate is also read at this point: one set after the
            // search began receives its results.
            auto self = weakSelf.lock();
            if (!self) return;
            if (auto delegate = self->delegate()) delegate->chordSearchController(*self, results);
        });
    });
}
