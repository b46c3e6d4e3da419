#pragma once

// The sections of a song's structure: named, coloured entries that start at a
// frame (in practice a bar's downbeat). Kept by TeskSongStructureStorage.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "TeskFoundation/TeskUserEntry.h"

// A section's colour: a colour name, or red, green, blue and alpha from 0 to 1.
// Stored in a section as text: "named:" followed by the name, or "rgba:" followed
// by eight hexadecimal digits RRGGBBAA.
class TeskSectionColor {
public:
    struct RGBA {
        float red = 0, green = 0, blue = 0, alpha = 1;
        friend bool operator==(const RGBA&, const RGBA&) = default;
    };

    // The colour names of the standard sections.
    static constexpr std::string_view other = "other";
    static constexpr std::string_view verse = "verse";
    static constexpr std::string_view chorus = "chorus";
    static constexpr std::string_view bridge = "bridge";

    static TeskSectionColor named(std::string name) { return TeskSectionColor(std::move(name)); }
    static TeskSectionColor rgba(float red, float green, float blue, float alpha) {
        return TeskSectionColor(RGBA{red, green, blue, alpha});
    }

    // Parses the stored text; none for anything but the two forms (an empty
    // name, or "rgba:" with other than eight characters, is no colour).
    static std::optional<TeskSectionColor> initWithRawValue(std::string_view text);

    // The stored text: "named:<name>", or "rgba:" with each component × 255
    // rounded half away from zero, as two upper-case hexadecimal digits.
    std::string rawValue() const;

    bool isNamed() const { return std::holds_alternative<std::string>(value_); }
    // The name, or none for an RGBA colour.
    std::optional<std::string> name() const;
    std::optional<RGBA> components() const;

    friend bool operator==(const TeskSectionColor&, const TeskSectionColor&) = default;

private:
    explicit TeskSectionColor(std::variant<std::string, RGBA> value) : value_(std::move(value)) {}
    std::variant<std::string, RGBA> value_;
};

class TeskMutableSectionEntry;

class TeskSectionEntry : public TeskUserEntry {
public:
    using TeskUserEntry::TeskUserEntry;
    const std::optional<std::string>& name() const { return name_; }
    void setName(std::optional<std::string> name) { name_ = std::move(name); }
    const std::optional<std::string>& colorString() const { return colorString_; }
    void setColorString(std::optional<std::string> colorString) { colorString_ = std::move(colorString); }

    // The parsed colour string; the colour named "other" when it does not parse
    // or there is none.
    TeskSectionColor sectionColor() const;
    // A mutable twin with the same identifier and attributes.
    std::shared_ptr<TeskMutableSectionEntry> mutableCopy() const;

    void copyAttributesToEntry(TeskUserEntry& entry) const override;
    std::string description() const override;
    std::shared_ptr<TeskUserEntry> newEntryOfSameClass(std::uint64_t eventId) const override;
    // Archive: "name" and "colorString" (strings; missing reads as none).
    static const Platform::ArchiveClass& archiveClass();
    const Platform::ArchiveClass& classForCoder() const override { return archiveClass(); }
    void encodeWithCoder(Platform::KeyedArchiver& coder) const override;

private:
    std::optional<std::string> name_;
    std::optional<std::string> colorString_;
};

// The class of the sections that the editing operations store.
class TeskMutableSectionEntry : public TeskSectionEntry {
public:
    using TeskSectionEntry::TeskSectionEntry;
    void setSectionColor(const TeskSectionColor& color) { setColorString(color.rawValue()); }

    std::shared_ptr<TeskUserEntry> newEntryOfSameClass(std::uint64_t eventId) const override;
    static const Platform::ArchiveClass& archiveClass();
    const Platform::ArchiveClass& classForCoder() const override { return archiveClass(); }
};
