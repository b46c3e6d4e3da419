/*
 * Each type pairs an encodeWithCoder that writes named keys with a static initWithCoder that reads
 * them back, and names itself to the archiver through archiveClass. Decoding gives an empty result
 * when a required key is missing or out of range, while optional keys fall back to a default. Note
 * and Chord are values that register themselves on first use. The Entry classes are handled
 * through shared pointers and registered together, and their subclasses build on the encoding and
 * decoding steps of their base.
 */
#pragma once

// Small archivable classes shaped like the application's: a value type with
// narrow numbers, a value type holding another, and a reference family with
// subclasses. Used by the archive tests and the unarchiver fuzzer.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Platform/KeyedArchiver.h"

namespace ArchiveTest {

struct Note {
    std::uint8_t value = 0;
    bool flat = false;

    // The local static makes registration happen once, on the first call; later calls return the
    // same reference.
    static const Platform::ArchiveClass& archiveClass() {
        static const auto& cls = Platform::ArchiveClass::registerClass<Note>("TestNote");
        return cls;
    }
    void encodeWithCoder(Platform::KeyedArchiver& coder) const {
        coder.encodeInteger(value, "noteValue");
        coder.encodeBool(flat, "flatNote");
    }
    static std::optional<Note> initWithCoder(Platform::KeyedUnarchiver& coder) {
        auto value = coder.decodeIntegerForKey<std::uint8_t>("noteValue");
        // Only 0 to 11 is accepted, so an archive with 12 gives no Note. The range is checked on
        // decoding alone: encodeWithCoder writes whatever value holds.
        if (!value || *value > 11) return std::nullopt;
        return Note{*value, coder.decodeBoolForKey("flatNote").value_or(false)};
    }
    friend bool operator==(const Note&, const Note&) = default;
};

struct Chord {
    Note root;
    std::optional<Note> addedBase;
    std::uint32_t intervalID = 0;

    static const Platform::ArchiveClass& archiveClass() {
        static const auto& cls = Platform::ArchiveClass::registerClass<Chord>("TestChord");
        return cls;
    }
    void encodeWithCoder(Platform::KeyedArchiver& coder) const {
        coder.encodeObject(root, "root");
        // An absent note writes no key at all, which decoding turns back into an empty optional.
        if (addedBase) coder.encodeObject(*addedBase, "addedBase");
        coder.encodeInteger(intervalID, "intervalID");
    }
    static std::optional<Chord> initWithCoder(Platform::KeyedUnarchiver& coder) {
        auto root = coder.decodeObjectOfClass<Note>("root");
        auto intervalID = coder.decodeIntegerForKey<std::uint32_t>("intervalID");
        // Root and intervalID are required. addedBase is not tested, so a chord without one is
        // still valid.
        if (!root || !intervalID) return std::nullopt;
        return Chord{*root, coder.decodeObjectOfClass<Note>("addedBase"), *intervalID};
    }
    friend bool operator==(const Chord&, const Chord&) = default;
};

class Entry : public Platform::ArchivableObject {
public:
    explicit Entry(std::uint64_t eventId) : eventId(eventId) {}
    std::uint64_t eventId;
    std::int64_t location = 0;

    // Registers the whole family, so that decoding by the base finds every member.
    static const Platform::ArchiveClass& archiveClass();
    // Each subclass overrides this so that an object held by a base pointer reports its own class.
    // Without the override it would be archived under its parent's.
    const Platform::ArchiveClass& classForCoder() const override { return archiveClass(); }
    void encodeWithCoder(Platform::KeyedArchiver& coder) const override {
        coder.encodeUInt64(eventId, "eventId");
        coder.encodeInt64(location, "location");
    }
    static std::shared_ptr<Entry> initWithCoder(Platform::KeyedUnarchiver& coder) {
        auto entry = std::make_shared<Entry>(0);
        return decodeBase(coder, *entry) ? entry : nullptr;
    }

protected:
    // Fills an object the caller has already made, which lets every subclass reuse it on its own
    // type. A missing eventId fails the decode; a missing location becomes 0.
    static bool decodeBase(Platform::KeyedUnarchiver& coder, Entry& entry) {
        auto eventId = coder.decodeUInt64ForKey("eventId");
        if (!eventId) return false;
        entry.eventId = *eventId;
        entry.location = coder.decodeInt64ForKey("location").value_or(0);
        return true;
    }
};

class ChordEntry : public Entry {
public:
    using Entry::Entry;
    std::optional<Chord> chord;

    // Registration runs from Entry::archiveClass, and the lookup by name is dereferenced
    // unchecked, so that call has to come first and the name must match the registered one
    // exactly.
    static const Platform::ArchiveClass& archiveClass() {
        (void)Entry::archiveClass();
        return *Platform::ArchiveClass::classNamed("TestChordEntry");
    }
    const Platform::ArchiveClass& classForCoder() const override { return archiveClass(); }
    void encodeWithCoder(Platform::KeyedArchiver& coder) const override {
        Entry::encodeWithCoder(coder);
        if (chord) coder.encodeObject(*chord, "chord");
    }
    static std::shared_ptr<ChordEntry> initWithCoder(Platform::KeyedUnarchiver& coder) {
        auto entry = std::make_shared<ChordEntry>(0);
        if (!decodeBase(coder, *entry)) return nullptr;
        // The result is stored as it comes: an entry without a chord is still returned, with the
        // field empty.
        entry->chord = coder.decodeObjectOfClass<Chord>("chord");
        return entry;
    }
};

class RegionEntry : public Entry {
public:
    using Entry::Entry;
    std::string name;
    std::int64_t length = 0;

    static const Platform::ArchiveClass& archiveClass() {
        (void)Entry::archiveClass();
        return *Platform::ArchiveClass::classNamed("TestRegionEntry");
    }
    const Platform::ArchiveClass& classForCoder() const override { return archiveClass(); }
    void encodeWithCoder(Platform::KeyedArchiver& coder) const override {
        Entry::encodeWithCoder(coder);
        coder.encodeString(name, "name");
        coder.encodeInt64(length, "length");
    }
    static std::shared_ptr<RegionEntry> initWithCoder(Platform::KeyedUnarchiver& coder) {
        auto entry = std::make_shared<RegionEntry>(0);
        return decodeRegion(coder, *entry) ? entry : nullptr;
    }

protected:
    // Extends the chain begun by decodeBase, so RegionEntry and VerseRegionEntry read the same
    // keys. Only the base part can fail; name and length default to empty and 0.
    static bool decodeRegion(Platform::KeyedUnarchiver& coder, RegionEntry& entry) {
        if (!decodeBase(coder, entry)) return false;
        entry.name = coder.decodeStringForKey("name").value_or("");
        entry.length = coder.decodeInt64ForKey("length").value_or(0);
        return true;
    }
};

// Adds no fields and inherits the encoding of RegionEntry, so the class reported by classForCoder
// is all that tells the two apart in an archive.
class VerseRegionEntry : public RegionEntry {
public:
    using RegionEntry::RegionEntry;
    static const Platform::ArchiveClass& archiveClass() {
        (void)Entry::archiveClass();
        return *Platform::ArchiveClass::classNamed("TestVerseRegionEntry");
    }
    const Platform::ArchiveClass& classForCoder() const override { return archiveClass(); }
    static std::shared_ptr<VerseRegionEntry> initWithCoder(Platform::KeyedUnarchiver& coder) {
        auto entry = std::make_shared<VerseRegionEntry>(0);
        return decodeRegion(coder, *entry) ? entry : nullptr;
    }
};

// Defined down here because registering the subclasses needs their complete types, and inline
// because several sources may include the header.
inline const Platform::ArchiveClass& Entry::archiveClass() {
    // The lambda runs once, when the static is initialised. Nothing inside it may call
    // archiveClass on this family, since entering the same initialisation again is undefined
    // behaviour.
    static const Platform::ArchiveClass& cls = []() -> const Platform::ArchiveClass& {
        const auto& base = Platform::ArchiveClass::registerClass<Entry>("TestEntry");
        // Parents are given by name and registered before their children. A new subclass that
        // follows the same lookup pattern needs a line here, or its archiveClass finds no entry.
        Platform::ArchiveClass::registerClass<ChordEntry>("TestChordEntry", "TestEntry");
        Platform::ArchiveClass::registerClass<RegionEntry>("TestRegionEntry", "TestEntry");
        Platform::ArchiveClass::registerClass<VerseRegionEntry>("TestVerseRegionEntry", "TestRegionEntry");
        return base;
    }();
    return cls;
}

}  // namespace ArchiveTest
