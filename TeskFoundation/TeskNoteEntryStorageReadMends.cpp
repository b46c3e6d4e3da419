// What reading a stored song leaves out of it or mends: values that no edit makes,
// which a damaged or crafted "root.dat" holds, and which the views, the playback
// and the edits by identifier cannot take as they are.

#include <cmath>
#include <cstdio>
#include <limits>
#include <unordered_set>

#include "TeskFoundation/TeskNoteEntryStorage.h"
#include "TeskFoundation/internal/NoteEntryStorageImpl.h"

namespace {

constexpr std::int64_t kLatestFrame = std::numeric_limits<std::int64_t>::max();
constexpr const char* kBeforeStart = " before the song\u2019s start";
constexpr const char* kOnAnotherBeat = " on another beat\u2019s frame";
constexpr const char* kCutAtEnd = " cut at the latest time a song can have";

std::string joined(const std::vector<std::string>& items) {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) text += i + 1 == items.size() ? " and " : ", ";
        text += items[i];
    }
    return text;
}

std::string tempoText(float tempo) {
    if (std::isnan(tempo)) return "nan";
    char text[32];
    std::snprintf(text, sizeof text, "%g", double(tempo));
    return text;
}

template <typename K>
using Kind = std::type_identity<K>;

}  // namespace

TeskNoteEntryStorage::ReadMends TeskNoteEntryStorage::mendEntriesAsRead() {
    ReadMends mends;
    auto counted = []<typename K>(Kind<K>, std::size_t n) {
        const auto [one, many] = Impl::kindName<K>();
        return std::to_string(n) + " " + (n == 1 ? one : many);
    };
    auto leave = [&]<typename K>(Kind<K> kind, const EntryArray<K>& entries, const char* why) {
        if (entries.empty()) return;
        mends.leftOut.push_back(counted(kind, entries.size()) + why);
        removeEntries<K>(entries);
    };
    auto mend = [&]<typename K>(Kind<K> kind, std::size_t count, const char* how) {
        if (count > 0) mends.mended.push_back(counted(kind, count) + how);
    };

    // Regions and notes: a span that starts before the song or ends past the latest
    // frame overflows the arithmetic of every reader of its end.
    EntryArray<TeskRegionEntry> negativeRegions, regionsBefore;
    EntryArray<TeskNoteEntry> negativeNotes, notesBefore;
    std::size_t regionsCutAtStart = 0, regionsCutAtEnd = 0, notesCutAtEnd = 0;
    {
        std::lock_guard lock(impl_->lock);
        for (const auto& region : impl_->regions) {
            const std::int64_t location = region->location(), length = region->length();
            if (length < 0) {
                negativeRegions.push_back(region);
            } else if (length == 0) {
                continue;  // of no length: eliminateBogusEntries takes it, unnamed
            } else if (location < 0 && location + length <= 0) {
                regionsBefore.push_back(region);
            } else if (location < 0) {
                region->setRange({0, location + length});
                ++regionsCutAtStart;
            } else if (length > kLatestFrame - location) {
                region->setLength(kLatestFrame - location);
                ++regionsCutAtEnd;
            }
        }
        for (const auto& note : impl_->notes) {
            if (note->length() < 0) {
                negativeNotes.push_back(note);
            } else if (note->location() < 0) {
                notesBefore.push_back(note);
            } else if (note->length() > kLatestFrame - note->location()) {
                note->setLength(kLatestFrame - note->location());
                ++notesCutAtEnd;
            }
        }
        if (regionsCutAtStart > 0) impl_->sortedCache<TeskRegionEntry>().valid = false;
    }
    leave(Kind<TeskRegionEntry>{}, negativeRegions, " of negative length");
    leave(Kind<TeskRegionEntry>{}, regionsBefore, kBeforeStart);
    mend(Kind<TeskRegionEntry>{}, regionsCutAtStart, " cut at the song\u2019s start");
    mend(Kind<TeskRegionEntry>{}, regionsCutAtEnd, kCutAtEnd);
    leave(Kind<TeskNoteEntry>{}, negativeNotes, " of negative length");
    leave(Kind<TeskNoteEntry>{}, notesBefore, kBeforeStart);
    mend(Kind<TeskNoteEntry>{}, notesCutAtEnd, kCutAtEnd);

    auto before = []<typename K>(const EntryArray<K>& entries) {
        EntryArray<K> found;
        for (const auto& entry : entries)
            if (entry->location() < 0) found.push_back(entry);
        return found;
    };
    leave(Kind<TeskChordEntry>{}, before(chordEntries()), kBeforeStart);
    leave(Kind<TeskMarkerEntry>{}, before(markerEntries()), kBeforeStart);

    // Beats go in one removal, so that the even spacing of quarter-note bars is
    // applied once and what it takes is counted with them. Of beats on one frame
    // the first downbeat stays, or else the first.
    {
        const auto beats = beatEntries();
        EntryArray<TeskBeatEntry> gone;
        std::size_t negative = 0, stacked = 0;
        for (std::size_t first = 0, end = 0; first < beats.size(); first = end) {
            while (end < beats.size() && beats[end]->location() == beats[first]->location()) ++end;
            if (beats[first]->location() < 0) {
                negative += end - first;
                gone.insert(gone.end(), beats.begin() + std::ptrdiff_t(first), beats.begin() + std::ptrdiff_t(end));
                continue;
            }
            std::size_t kept = first;
            while (kept < end && !beats[kept]->isDownbeat()) ++kept;
            if (kept == end) kept = first;
            for (std::size_t k = first; k < end; ++k) {
                if (k == kept) continue;
                gone.push_back(beats[k]);
                ++stacked;
            }
        }
        if (!gone.empty()) {
            removeBeatEntriesInArray(gone);
            const std::size_t left = beats.size() - beatEntries().size();
            std::string text = counted(Kind<TeskBeatEntry>{}, left);
            if (left == negative + stacked && (negative == 0 || stacked == 0)) {
                text += negative > 0 ? kBeforeStart : kOnAnotherBeat;
            } else {
                std::vector<std::string> why;
                if (negative > 0) why.push_back(std::to_string(negative) + kBeforeStart);
                if (stacked > 0) why.push_back(std::to_string(stacked) + kOnAnotherBeat);
                why.front().insert(why.front().find(' '), " of them");
                text += ", " + joined(why);
            }
            mends.leftOut.push_back(std::move(text));
        }
    }

    // A tempo that is no number of beats a minute tells nothing.
    {
        EntryArray<TeskTempoEntry> unusable;
        std::vector<std::string> values;
        for (const auto& tempo : tempoEntries()) {
            if (std::isfinite(tempo->tempo()) && tempo->tempo() > 0) continue;
            unusable.push_back(tempo);
            values.push_back(tempoText(tempo->tempo()));
        }
        if (!unusable.empty()) {
            mends.leftOut.push_back(counted(Kind<TeskTempoEntry>{}, unusable.size()) + " of " + joined(values) +
                                    " BPM");
            removeTempoEntriesInArray(unusable);
        }
    }

    // One identifier, one entry: the selection, the chord shapes and every edit by
    // identifier find an entry by it, whatever its list.
    {
        std::lock_guard lock(impl_->lock);
        std::unordered_set<std::uint64_t> seen;
        auto renumber = [&]<typename K>(Kind<K> kind, EntryArray<K>& list) {
            std::size_t count = 0;
            for (auto& entry : list) {
                if (seen.insert(entry->eventId()).second) continue;
                auto copy = std::static_pointer_cast<K>(copyOfUserEntry(*entry));
                // A counter at the end of its range comes round to identifiers in use.
                while (!seen.insert(copy->eventId()).second)
                    copy = std::static_pointer_cast<K>(copyOfUserEntry(*entry));
                entry = std::move(copy);
                ++count;
            }
            if (count > 0) impl_->sortedCache<K>().valid = false;
            mend(kind, count, count == 1 ? " given an identifier of its own" : " given identifiers of their own");
        };
        auto& impl = *impl_;
        renumber(Kind<TeskChordEntry>{}, impl.chords);
        renumber(Kind<TeskNoteEntry>{}, impl.notes);
        renumber(Kind<TeskBeatEntry>{}, impl.beats);
        renumber(Kind<TeskTimeSignatureEntry>{}, impl.timeSignatures);
        renumber(Kind<TeskTempoEntry>{}, impl.tempos);
        renumber(Kind<TeskRegionEntry>{}, impl.regions);
        renumber(Kind<TeskMarkerEntry>{}, impl.markers);
        renumber(Kind<TeskKeyEntry>{}, impl.keys);
        renumber(Kind<TeskStandardPitchEntry>{}, impl.standardPitches);
    }
    return mends;
}
