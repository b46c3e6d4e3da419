#pragma once

// The view settings a song document answers for (which song view is shown, how
// chords and notation are drawn, left-handed chords, time or bars on the
// timeline), the protocols the views read them through and the typed
// user-defaults accessors that new documents start from.

#include <cstdint>
#include <string>
#include <vector>

#include "Platform/UserDefaults.h"
#include "TeskFoundation/TeskUserDefaults.h"

// Posted (object: the document) when the user changed a note display setting.
inline constexpr const char* TeskNoteDisplaySettingsInfoDidChangeChordsDisplay =
    "TeskNoteDisplaySettingsInfoDidChangeChordsDisplay";
inline constexpr const char* TeskNoteDisplaySettingsInfoDidChangeNotationDisplay =
    "TeskNoteDisplaySettingsInfoDidChangeNotationDisplay";
inline constexpr const char* TeskNoteDisplaySettingsInfoDidChangeLeftHandedChords =
    "TeskNoteDisplaySettingsInfoDidChangeLeftHandedChords";
inline constexpr const char* TeskNoteDisplaySettingsInfoDidChangeChordsSize =
    "TeskNoteDisplaySettingsInfoDidChangeChordsSize";

// The song views: 0 practice, 1 tabbing, 2 structure, 3 chords.
enum class TeskSongViewMode : std::int64_t { practice = 0, tabbing = 1, structure = 2, chords = 3 };

struct TeskSongViewDescriptor {
    TeskSongViewMode mode;
    std::string title;
};

// The song views in the chooser's order.
const std::vector<TeskSongViewDescriptor>& TeskAllSongViews();

// The user-defaults accessors: what is stored, read as a valid value.
// A stored song view mode of 4 or more reads as 0.
std::int64_t songViewModeForKey(const Platform::UserDefaults& defaults, TeskUserDefaultsKey key);
void setSongViewMode(Platform::UserDefaults& defaults, std::int64_t mode, TeskUserDefaultsKey key);
// 2 (chord boxes) when missing or not a chords display.
std::int64_t chordsDisplayForKey(const Platform::UserDefaults& defaults, TeskUserDefaultsKey key);
// 1 when missing or not a notation display.
std::int64_t notationDisplayForKey(const Platform::UserDefaults& defaults, TeskUserDefaultsKey key);
// 0 when the stored integer is 0, 1 for any other integer and when missing.
std::int64_t timelineDisplayForKey(const Platform::UserDefaults& defaults, TeskUserDefaultsKey key);
void setIntegerForKey(Platform::UserDefaults& defaults, std::int64_t value, TeskUserDefaultsKey key);

class TeskSongViewControl {
public:
    virtual ~TeskSongViewControl() = default;
    virtual std::int64_t songViewMode() const = 0;
    virtual void userDidChangeSongViewMode(std::int64_t mode) = 0;
};

class TeskNoteDisplaySettingsControl {
public:
    virtual ~TeskNoteDisplaySettingsControl() = default;
    virtual std::int64_t chordsSize() const = 0;
    virtual std::int64_t chordsDisplay() const = 0;
    virtual bool leftHandedChords() const = 0;
    virtual std::int64_t notationDisplay() const = 0;
    virtual void setChordsSize(std::int64_t size) = 0;
    virtual void setChordsDisplay(std::int64_t display) = 0;
    virtual void setLeftHandedChords(bool leftHanded) = 0;
    virtual void setNotationDisplay(std::int64_t display) = 0;
    virtual void userDidChangeChordsDisplay(std::int64_t display) = 0;
    virtual void userDidChangeNotationDisplay(std::int64_t display) = 0;
    virtual void userDidChangeLeftHandedChords(bool leftHanded) = 0;
    virtual void userDidChangeChordsSize(std::int64_t size) = 0;
};

class TimelineDisplayControl {
public:
    virtual ~TimelineDisplayControl() = default;
    virtual std::int64_t timelineDisplay() const = 0;
    virtual void userDidChangeTimelineDisplay(std::int64_t display) = 0;
    virtual void toggleTimelineDisplay() = 0;
};
