#pragma once

// The entries of a song: everything the analysis or the user places on it. An
// entry is a small mutable object with an identifier (issued by a storage) and a
// location in sample frames. Entries are reference objects held by
// std::shared_ptr: a storage keeps the objects it is given and hands out the same
// objects, so changing a stored entry in place changes the storage without any
// notification. Edits that observers must see go through a copy (a new
// identifier) and a replace of the storage.
//
// Identity is the identifier alone, across classes: a chord entry and a beat
// entry with the same `eventId` are equal. Change sets, selections and lookups
// track entries by identifier.
//
// Entries take no lock; they are changed on the thread that owns the document
// (the main thread).
//
// Keyed archive: every class is archived under its own name ("TeskBeatEntry",
// "TeskRegionEntry", ...) with the keys "eventId" and "location" first, then the
// class's own keys. A missing "eventId" or "location" makes the entry fail to
// decode (none).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include "Platform/KeyedArchiver.h"
#include "ZOLTMusic/ZChord.h"
#include "ZOLTMusic/ZPitch.h"

class ZStringedInstrumentTuning;

// A stretch of sample frames {location, length}: frames location ..< location + length.
struct TeskFrameRange {
    std::int64_t location = 0;
    std::int64_t length = 0;

    // location + length, saturated at the ends of the 64-bit range.
    std::int64_t end() const;
    friend bool operator==(const TeskFrameRange&, const TeskFrameRange&) = default;
};

// The earliest and the latest location among some entries, both included: the
// span a display redraws.
struct TeskFrameSpan {
    std::int64_t first = 0;
    std::int64_t last = 0;
    friend bool operator==(const TeskFrameSpan&, const TeskFrameSpan&) = default;
};

class TeskUserEntry : public Platform::ArchivableObject {
public:
    explicit TeskUserEntry(std::uint64_t eventId) : eventId_(eventId) {}
    ~TeskUserEntry() override = default;
    TeskUserEntry(const TeskUserEntry&) = delete;
    TeskUserEntry& operator=(const TeskUserEntry&) = delete;

    std::uint64_t eventId() const { return eventId_; }
    // The identifier under the name identified lists use.
    std::uint64_t id() const { return eventId_; }
    std::int64_t location() const { return location_; }
    void setLocation(std::int64_t location) { location_ = location; }

    // Same identifier, whatever the classes.
    bool isEqual(const TeskUserEntry& other) const { return eventId_ == other.eventId_; }
    std::uint64_t hash() const { return eventId_; }

    // Copies every attribute but the identifier to `entry`, which is of the
    // receiver's class (attributes of classes `entry` does not have are skipped).
    virtual void copyAttributesToEntry(TeskUserEntry& entry) const;
    // True for every entry but a region whose length is not above 0.
    virtual bool isValid() const { return true; }
    // A one-line text for logs and test failures.
    virtual std::string description() const;
    // A new entry of the receiver's class with the class defaults.
    virtual std::shared_ptr<TeskUserEntry> newEntryOfSameClass(std::uint64_t eventId) const;
    // The class name, as archived.
    std::string className() const { return classForCoder().className(); }

    static constexpr bool supportsSecureCoding() { return true; }
    // Registers every entry class, so that decoding by the base finds them all.
    static const Platform::ArchiveClass& archiveClass();
    const Platform::ArchiveClass& classForCoder() const override { return archiveClass(); }
    void encodeWithCoder(Platform::KeyedArchiver& coder) const override;
    static std::shared_ptr<TeskUserEntry> initWithCoder(Platform::KeyedUnarchiver& coder);

protected:
    std::string idAndLocationText() const;

private:
    const std::uint64_t eventId_;
    std::int64_t location_ = 0;
};

// Hash and equality by identifier, for containers of shared entries of any class.
// The hash is the identifier itself, so equal hashes mean equal entries.
struct TeskUserEntryHash {
    static constexpr bool isExact = sizeof(std::size_t) >= sizeof(std::uint64_t);
    template <typename E>
    std::size_t operator()(const std::shared_ptr<E>& entry) const {
        return entry ? std::size_t(entry->eventId()) : 0;
    }
};
struct TeskUserEntryEqual {
    template <typename A, typename B>
    bool operator()(const std::shared_ptr<A>& a, const std::shared_ptr<B>& b) const {
        if (!a || !b) return !a && !b;
        return a->eventId() == b->eventId();
    }
};

// A beat of the song's grid. Beats are stored at eighth-note spacing; the first
// beat of each bar carries the downbeat mark.
class TeskBeatEntry : public TeskUserEntry {
public:
    using TeskUserEntry::TeskUserEntry;
    bool isDownbeat() const { return downbeat_; }
    void setDownbeat(bool downbeat) { downbeat_ = downbeat; }

    void copyAttributesToEntry(TeskUserEntry& entry) const override;
    std::string description() const override;
    std::shared_ptr<TeskUserEntry> newEntryOfSameClass(std::uint64_t eventId) const override;
    // Archive: "downbeat" (boolean, optional).
    static const Platform::ArchiveClass& archiveClass();
    const Platform::ArchiveClass& classForCoder() const override { return archiveClass(); }
    void encodeWithCoder(Platform::KeyedArchiver& coder) const override;

private:
    bool downbeat_ = false;
};

class TeskChordEntry : public TeskUserEntry {
public:
    using TeskUserEntry::TeskUserEntry;
    const std::optional<ZChord>& chord() const { return chord_; }
    void setChord(std::optional<ZChord> chord) { chord_ = std::move(chord); }

    void copyAttributesToEntry(TeskUserEntry& entry) const override;
    std::string description() const override;
    std::shared_ptr<TeskUserEntry> newEntryOfSameClass(std::uint64_t eventId) const override;
    // Archive: "chord" (ZChord, required).
    static const Platform::ArchiveClass& archiveClass();
    const Platform::ArchiveClass& classForCoder() const override { return archiveClass(); }
    void encodeWithCoder(Platform::KeyedArchiver& coder) const override;

private:
    std::optional<ZChord> chord_;
};

// The song's key, as the chord on its tonic.
class TeskKeyEntry : public TeskUserEntry {
public:
    using TeskUserEntry::TeskUserEntry;
    const std::optional<ZChord>& tonicChord() const { return tonicChord_; }
    void setTonicChord(std::optional<ZChord> chord) { tonicChord_ = std::move(chord); }

    void copyAttributesToEntry(TeskUserEntry& entry) const override;
    std::string description() const override;
    std::shared_ptr<TeskUserEntry> newEntryOfSameClass(std::uint64_t eventId) const override;
    // Archive: "tonicChord" (ZChord, required).
    static const Platform::ArchiveClass& archiveClass();
    const Platform::ArchiveClass& classForCoder() const override { return archiveClass(); }
    void encodeWithCoder(Platform::KeyedArchiver& coder) const override;

private:
    std::optional<ZChord> tonicChord_;
};

class TeskMarkerEntry : public TeskUserEntry {
public:
    using TeskUserEntry::TeskUserEntry;
    const std::optional<std::string>& name() const { return name_; }
    void setName(std::optional<std::string> name) { name_ = std::move(name); }

    void copyAttributesToEntry(TeskUserEntry& entry) const override;
    std::string description() const override;
    std::shared_ptr<TeskUserEntry> newEntryOfSameClass(std::uint64_t eventId) const override;
    // Archive: "name" (string; missing reads as none).
    static const Platform::ArchiveClass& archiveClass();
    const Platform::ArchiveClass& classForCoder() const override { return archiveClass(); }
    void encodeWithCoder(Platform::KeyedArchiver& coder) const override;

private:
    std::optional<std::string> name_;
};

class TeskNoteEntry : public TeskUserEntry {
public:
    using TeskUserEntry::TeskUserEntry;
    const std::optional<ZPitch>& pitch() const { return pitch_; }
    void setPitch(std::optional<ZPitch> pitch) { pitch_ = std::move(pitch); }
    std::int64_t length() const { return length_; }
    void setLength(std::int64_t length) { length_ = length; }
    // Which of the playable string positions of the pitch is used.
    std::uint8_t fretSelection() const { return fretSelection_; }
    void setFretSelection(std::uint8_t selection) { fretSelection_ = selection; }
    std::uint8_t channel() const { return channel_; }
    void setChannel(std::uint8_t channel) { channel_ = channel; }

    // Step the fret choice through the n positions where the pitch can be played
    // on the tuning, wrapping at both ends. Nothing changes when there is none (or
    // no pitch). No notification: the caller replaces the entry to publish it.
    void increaseFretSelectionWithTuning(const ZStringedInstrumentTuning& tuning);
    void decreaseFretSelectionWithTuning(const ZStringedInstrumentTuning& tuning);

    void copyAttributesToEntry(TeskUserEntry& entry) const override;
    std::string description() const override;
    std::shared_ptr<TeskUserEntry> newEntryOfSameClass(std::uint64_t eventId) const override;
    // Archive: "pitch" (ZPitch), "length" (unsigned 64-bit), "fretSelection" and
    // "channel" (unsigned 8-bit). Missing "length" reads 0, missing "pitch" none.
    static const Platform::ArchiveClass& archiveClass();
    const Platform::ArchiveClass& classForCoder() const override { return archiveClass(); }
    void encodeWithCoder(Platform::KeyedArchiver& coder) const override;

private:
    void stepFretSelection(const ZStringedInstrumentTuning& tuning, int step);

    std::optional<ZPitch> pitch_;
    std::int64_t length_ = 0;
    std::uint8_t fretSelection_ = 0;
    std::uint8_t channel_ = 0;
};

// A region: frames location ..< location + length, with a name. The subclasses
// differ only in their default name.
class TeskRegionEntry : public TeskUserEntry {
public:
    using TeskUserEntry::TeskUserEntry;
    std::int64_t length() const { return length_; }
    void setLength(std::int64_t length) { length_ = length; }
    const std::optional<std::string>& name() const { return name_; }
    void setName(std::optional<std::string> name) { name_ = std::move(name); }
    TeskFrameRange range() const { return {location(), length_}; }
    void setRange(TeskFrameRange range);
    // location + length, saturated at the ends of the 64-bit range.
    std::int64_t end() const { return range().end(); }

    // location ≤ frame < location + length.
    bool containsLocation(std::int64_t frame) const;
    bool isValid() const override { return length_ > 0; }

    void copyAttributesToEntry(TeskUserEntry& entry) const override;
    std::string description() const override;
    std::shared_ptr<TeskUserEntry> newEntryOfSameClass(std::uint64_t eventId) const override;
    // Archive: "length" (unsigned 64-bit, optional), "name" (string; a missing
    // name reads as none, also for the subclasses).
    static const Platform::ArchiveClass& archiveClass();
    const Platform::ArchiveClass& classForCoder() const override { return archiveClass(); }
    void encodeWithCoder(Platform::KeyedArchiver& coder) const override;

private:
    std::int64_t length_ = 0;
    std::optional<std::string> name_;
};

// Named "Verse" (localized) when made.
class TeskVerseRegionEntry : public TeskRegionEntry {
public:
    explicit TeskVerseRegionEntry(std::uint64_t eventId);
    std::shared_ptr<TeskUserEntry> newEntryOfSameClass(std::uint64_t eventId) const override;
    static const Platform::ArchiveClass& archiveClass();
    const Platform::ArchiveClass& classForCoder() const override { return archiveClass(); }
};

// Named "Chorus" (localized) when made.
class TeskChorusRegionEntry : public TeskRegionEntry {
public:
    explicit TeskChorusRegionEntry(std::uint64_t eventId);
    std::shared_ptr<TeskUserEntry> newEntryOfSameClass(std::uint64_t eventId) const override;
    static const Platform::ArchiveClass& archiveClass();
    const Platform::ArchiveClass& classForCoder() const override { return archiveClass(); }
};

// Named "Bridge" (localized) when made.
class TeskBridgeRegionEntry : public TeskRegionEntry {
public:
    explicit TeskBridgeRegionEntry(std::uint64_t eventId);
    std::shared_ptr<TeskUserEntry> newEntryOfSameClass(std::uint64_t eventId) const override;
    static const Platform::ArchiveClass& archiveClass();
    const Platform::ArchiveClass& classForCoder() const override { return archiveClass(); }
};

// Named "Region" (localized) when made.
class TeskMarkerRegionEntry : public TeskRegionEntry {
public:
    explicit TeskMarkerRegionEntry(std::uint64_t eventId);
    std::shared_ptr<TeskUserEntry> newEntryOfSameClass(std::uint64_t eventId) const override;
    static const Platform::ArchiveClass& archiveClass();
    const Platform::ArchiveClass& classForCoder() const override { return archiveClass(); }
};

// The tuning reference of the song: `frequency` Hz for `pitch` (A4 at 440 Hz when made).
class TeskStandardPitchEntry : public TeskUserEntry {
public:
    explicit TeskStandardPitchEntry(std::uint64_t eventId);
    const ZPitch& pitch() const { return pitch_; }
    void setPitch(const ZPitch& pitch) { pitch_ = pitch; }
    double frequency() const { return frequency_; }
    void setFrequency(double frequency) { frequency_ = frequency; }

    void copyAttributesToEntry(TeskUserEntry& entry) const override;
    std::string description() const override;
    std::shared_ptr<TeskUserEntry> newEntryOfSameClass(std::uint64_t eventId) const override;
    // Archive: "pitch" (ZPitch) and "frequency" (double), both required.
    static const Platform::ArchiveClass& archiveClass();
    const Platform::ArchiveClass& classForCoder() const override { return archiveClass(); }
    void encodeWithCoder(Platform::KeyedArchiver& coder) const override;

private:
    ZPitch pitch_;
    double frequency_ = 440.0;
};

// The tempo of the song in beats per minute.
class TeskTempoEntry : public TeskUserEntry {
public:
    using TeskUserEntry::TeskUserEntry;
    float tempo() const { return tempo_; }
    void setTempo(float tempo) { tempo_ = tempo; }

    void copyAttributesToEntry(TeskUserEntry& entry) const override;
    std::string description() const override;
    std::shared_ptr<TeskUserEntry> newEntryOfSameClass(std::uint64_t eventId) const override;
    // Archive: "tempo" (float, optional).
    static const Platform::ArchiveClass& archiveClass();
    const Platform::ArchiveClass& classForCoder() const override { return archiveClass(); }
    void encodeWithCoder(Platform::KeyedArchiver& coder) const override;

private:
    float tempo_ = 0.0f;
};

// A time signature, 4/4 when made. Setting never validates; readers of the song's
// time signature guard against impossible values.
class TeskTimeSignatureEntry : public TeskUserEntry {
public:
    using TeskUserEntry::TeskUserEntry;
    std::uint8_t numerator() const { return numerator_; }
    void setNumerator(std::uint8_t numerator) { numerator_ = numerator; }
    std::uint8_t denominator() const { return denominator_; }
    void setDenominator(std::uint8_t denominator) { denominator_ = denominator; }

    void copyAttributesToEntry(TeskUserEntry& entry) const override;
    std::string description() const override;
    std::shared_ptr<TeskUserEntry> newEntryOfSameClass(std::uint64_t eventId) const override;
    // Archive: "numerator" and "denominator" (unsigned 8-bit, each 4 when missing).
    static const Platform::ArchiveClass& archiveClass();
    const Platform::ArchiveClass& classForCoder() const override { return archiveClass(); }
    void encodeWithCoder(Platform::KeyedArchiver& coder) const override;

private:
    std::uint8_t numerator_ = 4;
    std::uint8_t denominator_ = 4;
};

// A position of the song structure, without fields of its own.
class TeskBoundsEntry : public TeskUserEntry {
public:
    using TeskUserEntry::TeskUserEntry;
    std::shared_ptr<TeskUserEntry> newEntryOfSameClass(std::uint64_t eventId) const override;
    static const Platform::ArchiveClass& archiveClass();
    const Platform::ArchiveClass& classForCoder() const override { return archiveClass(); }
};

// Is `T` one of the entry classes (or the base)?
template <typename T>
concept TeskUserEntryClass = std::is_base_of_v<TeskUserEntry, T>;

// The entry as `T`, or null when it is of another class.
template <TeskUserEntryClass T, TeskUserEntryClass E>
std::shared_ptr<T> teskEntryCast(const std::shared_ptr<E>& entry) {
    return std::dynamic_pointer_cast<T>(entry);
}
