#pragma once

// What the chord strip and the chord chooser need of the document that manages
// its chords: the selected chord entry, the display form of chords (after the
// playback transposition and the capo), and the user's chosen chord shapes.
// The song document implements it.
//
// Also the keys of a displayed chord on the strip's small pianos.
//
// Main thread.

#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "Platform/Signal.h"
#include "TeskFoundation/TeskUserEntry.h"
#include "ZOLTChordDrawing/Core/PianoDrawing.h"
#include "ZOLTGuitar/ZOLTChordShape.h"
#include "ZOLTMusic/ZChord.h"
#include "ZOLTMusicInformationRetrieval/ChordDetectionResult.h"

// Posted (object: the chord manager's notificationSender()) when a user chord
// shape is set for an entry or removed from it; the user info is a
// TeskChordManagerShapeChange.
inline constexpr const char* TeskChordStripShapeChangedForEntryNotification =
    "TeskChordStripShapeChangedForEntryNotification";
inline constexpr const char* TeskChordManagerEntryKey = "TeskChordManagerEntryKey";

struct TeskChordManagerShapeChange {
    std::shared_ptr<TeskChordEntry> entry;  // TeskChordManagerEntryKey
};

class TeskChordManager {
public:
    virtual ~TeskChordManager() = default;

    virtual std::shared_ptr<TeskChordEntry> selectedChordEntry() const = 0;
    // None clears the chord selection.
    virtual void setSelectedChordEntry(std::shared_ptr<TeskChordEntry> entry) = 0;
    // The selected entry now, then after every change.
    virtual Platform::Signal<std::shared_ptr<TeskChordEntry>> selectedChordEntryProducer() const = 0;

    // The chord as the user reads it: moved by the transposition minus the capo fret.
    virtual ZChord transposedChordForDisplay(const ZChord& chord) const = 0;
    // The user's shape for the entry, else the default shape of its chord; none
    // when the tuning has no shape for it.
    virtual std::optional<ZOLTChordShape> shapeForChordEntry(const TeskChordEntry& entry) const = 0;
    // Stores (or, with none, removes) the entry's user shape.
    virtual void setShapeForChordEntry(const std::optional<ZOLTChordShape>& shape,
                                       const std::shared_ptr<TeskChordEntry>& entry) = 0;

    // The object of this manager's notifications.
    virtual const void* notificationSender() const = 0;

    // What the chord chooser asks. Chords passed in are in stored form unless
    // said otherwise.

    // The recogniser's scored candidates at the sample frame, in its order; may be empty.
    virtual std::vector<ZOLTMIR::ZOLTChordDetectionResult> candidateChordResultsAtSample(std::uint64_t sample) const = 0;
    // A displayed chord back in stored form: moved by the capo fret minus the transposition.
    virtual ZChord untransposedChord(const ZChord& displayedChord) const = 0;
    // The shapes of the chord's displayed form on the song's tuning, best first.
    virtual std::vector<ZOLTChordShape> shapesForChord(const ZChord& chord) const = 0;
    // The first of shapesForChord; none when the tuning has none.
    virtual std::optional<ZOLTChordShape> shapeForChord(const ZChord& chord) const = 0;
    // How many chord entries carry a chord equal to it.
    virtual std::int64_t countOccurencesOfChord(const ZChord& chord) const = 0;
    // Every entry with a chord equal to `oldChord` replaced, in one storage change,
    // by a copy with `newChord`; the new entries get `shape` as user shape unless it
    // is the new chord's default shape. Returns the new entries.
    virtual std::vector<std::shared_ptr<TeskChordEntry>> replaceOccurencesOfChord(
        const ZChord& oldChord, const ZChord& newChord, const std::optional<ZOLTChordShape>& shape) = 0;
    // The entry replaced by a copy carrying the chord; both lose their user shapes.
    virtual std::shared_ptr<TeskChordEntry> changeChordEntry(const std::shared_ptr<TeskChordEntry>& entry,
                                                             const ZChord& chord) = 0;
    // Sounds the shape on the song's tuning as a strum.
    virtual void playShape(const ZOLTChordShape& shape) = 0;
};

// The keys of the chord as the manager displays it: every pitch class of the
// shown chord lit, the bass (the added bass, else the root) as root index.
ZOLTChordDrawing::PianoKeyMask pianoKeyMask(const TeskChordManager& manager, const ZChord& chord);
// The same for the entry's chord; an entry without a chord is a programming error.
ZOLTChordDrawing::PianoKeyMask pianoKeyMaskForChordEntry(const TeskChordManager& manager, const TeskChordEntry& entry);
