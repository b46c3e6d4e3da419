// View settings: the user's last choices, "viewport.mac.json" and the user's changes.

#include <cmath>

#include "Platform/JSON.h"
#include "Tesk/Document/TeskDocument.h"
#include "TeskFoundation/TeskDisplaySettings.h"

namespace {

// Has to match the number of TeskSongViewMode values, which run from 0 to 3; a mode added there
// needs a higher count here.
constexpr std::int64_t kSongViewModeCount = 4;

// Anything outside 0 to 3 falls back to 0, the practice view: both -1 and 4 give 0.
std::int64_t validSongViewMode(std::int64_t mode) { return mode >= 0 && mode < kSongViewModeCount ? mode : 0; }
std::int64_t validChordsDisplay(std::int64_t value) {
    return TeskChordsDisplay::fromRawValue(value) ? value : std::int64_t(TeskChordsDisplay::chordBoxes);
}
std::int64_t validNotationDisplay(std::int64_t value) {
    return TeskNotationDisplay::fromRawValue(value) ? value : std::int64_t(TeskNotationDisplay::visible);
}
// Any value other than 0 counts as 1, so no input is refused.
std::int64_t validTimelineDisplay(std::int64_t value) { return value == 0 ? 0 : 1; }

// Returns none for a missing key and for anything that is not a number, a boolean included, so
// each caller can choose its own default.
std::optional<std::int64_t> storedInteger(const Platform::UserDefaults& defaults, TeskUserDefaultsKey key) {
    auto value = defaults.objectForKey(std::string(key.rawValue));
    if (!value || !value->is_number()) return std::nullopt;
    if (value->is_number_integer()) return value->get<std::int64_t>();
    // A whole number stored as floating point still counts: 3.0 reads as 3. The bounds lie inside
    // the 64-bit range, which keeps the conversion defined, and the negated test also turns NaN
    // away.
    const double number = value->get<double>();
    // Only a number that is an integer counts (1.5 is not a setting's value).
    if (!(number >= -9.0e18 && number <= 9.0e18) || number != std::floor(number)) return std::nullopt;
    return std::int64_t(number);
}

// A JSON number (or boolean) as an integer; none for anything else.
std::optional<std::int64_t> jsonInteger(const nlohmann::json& value) {
    if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
    if (value.is_number_integer()) return value.get<std::int64_t>();
    if (value.is_number_float()) {
        const double number = value.get<double>();
        if (!(number >= -9.0e18 && number <= 9.0e18)) return std::nullopt;
        // The fraction is cut off, so 1.9 reads as 1, whereas storedInteger refuses such a number.
        return std::int64_t(number);
    }
    return std::nullopt;
}

}  // namespace

const std::vector<TeskSongViewDescriptor>& TeskAllSongViews() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const std::vector<TeskSongViewDescriptor> views = {
        {TeskSongViewMode::practice, "Practice"},
        {TeskSongViewMode::tabbing, "Tabbing"},
        {TeskSongViewMode::structure, "Song Structure"},
        {TeskSongViewMode::chords, "Chords"},
    };
    return views;
}

std::int64_t songViewModeForKey(const Platform::UserDefaults& defaults, TeskUserDefaultsKey key) {
    const std::int64_t mode = storedInteger(defaults, key).value_or(0);
    // Only the upper end is checked: a stored -1 comes back as -1. setInitialViewportValues
    // therefore passes the result through validSongViewMode as well.
    return mode >= kSongViewModeCount ? 0 : mode;
}

void setSongViewMode(Platform::UserDefaults& defaults, std::int64_t mode, TeskUserDefaultsKey key) {
    setIntegerForKey(defaults, mode, key);
}

std::int64_t chordsDisplayForKey(const Platform::UserDefaults& defaults, TeskUserDefaultsKey key) {
    // A missing value goes in as -1, so that absent and unknown settings take the same way to the
    // chord boxes default.
    return validChordsDisplay(storedInteger(defaults, key).value_or(-1));
}

std::int64_t notationDisplayForKey(const Platform::UserDefaults& defaults, TeskUserDefaultsKey key) {
    return validNotationDisplay(storedInteger(defaults, key).value_or(-1));
}

std::int64_t timelineDisplayForKey(const Platform::UserDefaults& defaults, TeskUserDefaultsKey key) {
    // A missing value reads as 1, unlike a stored 0, which stays 0.
    return validTimelineDisplay(storedInteger(defaults, key).value_or(1));
}

// A failed write is only logged. Callers get no result, and a change already made in the document
// stands.
void setIntegerForKey(Platform::UserDefaults& defaults, std::int64_t value, TeskUserDefaultsKey key) {
    if (auto status = defaults.setInteger(value, std::string(key.rawValue)); !status) {
        TeskDocument::log().error("The setting {} could not be stored: {}", key.rawValue, status.error().debugDescription());
    }
}

// Sets the fields directly, without a change count or notification, so taking over the defaults
// does not mark the document as edited.
void TeskDocument::setInitialViewportValues() {
    songViewMode_.set(validSongViewMode(songViewModeForKey(userDefaults(), TeskUserDefaultsKeySongViewMode)));
    notationDisplay_ = notationDisplayForKey(userDefaults(), TeskUserDefaultsKeyNotationDisplay);
    leftHandedChords_ = boolForKey(userDefaults(), TeskUserDefaultsKeyLeftHandedChords);
    chordsDisplay_ = chordsDisplayForKey(userDefaults(), TeskUserDefaultsKeyChordsDisplay);
    timelineDisplay_.set(timelineDisplayForKey(userDefaults(), TeskUserDefaultsKeyTimelinePositionDisplay));
}

// The size is no field of the document but is read from the user defaults on each call, so all
// documents share it. Anything other than 0 or 1 reads as 0.
std::int64_t TeskDocument::chordsSize() const {
    const std::int64_t size = storedInteger(userDefaults(), TeskUserDefaultsKeyChordsSize).value_or(0);
    return size == 0 || size == 1 ? size : 0;
}

void TeskDocument::setChordsSize(std::int64_t size) {
    if (size == 0 || size == 1) setIntegerForKey(userDefaults(), size, TeskUserDefaultsKeyChordsSize);
}

// The user's changes are kept to the ranges the package's reader keeps to.
void TeskDocument::userDidChangeSongViewMode(std::int64_t mode) {
    // Corrected first, so that document and defaults receive the same valid mode. There is no test
    // for an equal value: choosing the current mode again still counts as a change.
    mode = validSongViewMode(mode);
    songViewMode_.set(mode);
    updateChangeCount(Platform::DocumentChangeType::done);
    ::setSongViewMode(userDefaults(), mode, TeskUserDefaultsKeySongViewMode);
}

void TeskDocument::userDidChangeChordsDisplay(std::int64_t display) {
    // Has to come before the comparison: an invalid value turns into the default, and if that is
    // already shown nothing is marked, stored or posted.
    display = validChordsDisplay(display);
    if (display == chordsDisplay_) return;
    chordsDisplay_ = display;
    updateChangeCount(Platform::DocumentChangeType::done);
    setIntegerForKey(userDefaults(), display, TeskUserDefaultsKeyChordsDisplay);
    // Posted last, so observers that read the setting back find the new value in the document.
    Platform::NotificationCenter::defaultCenter().post(TeskNoteDisplaySettingsInfoDidChangeChordsDisplay, this);
}

void TeskDocument::userDidChangeNotationDisplay(std::int64_t display) {
    display = validNotationDisplay(display);
    if (display == notationDisplay_) return;
    notationDisplay_ = display;
    updateChangeCount(Platform::DocumentChangeType::done);
    setIntegerForKey(userDefaults(), display, TeskUserDefaultsKeyNotationDisplay);
    Platform::NotificationCenter::defaultCenter().post(TeskNoteDisplaySettingsInfoDidChangeNotationDisplay, this);
}

void TeskDocument::userDidChangeLeftHandedChords(bool leftHanded) {
    if (leftHanded == leftHandedChords_) return;
    leftHandedChords_ = leftHanded;
    updateChangeCount(Platform::DocumentChangeType::done);
    (void)setBool(userDefaults(), leftHanded, TeskUserDefaultsKeyLeftHandedChords);
    Platform::NotificationCenter::defaultCenter().post(TeskNoteDisplaySettingsInfoDidChangeLeftHandedChords, this);
}

// Compares with the stored size, since the document holds none. The change count stays untouched
// for the same reason: the size is not written to the package.
void TeskDocument::userDidChangeChordsSize(std::int64_t size) {
    if (size == chordsSize() || (size != 0 && size != 1)) return;
    setChordsSize(size);
    Platform::NotificationCenter::defaultCenter().post(TeskNoteDisplaySettingsInfoDidChangeChordsSize, this);
}

// Posts nothing to the notification center, and like the song view mode it counts as a change even
// when the value stays the same.
void TeskDocument::userDidChangeTimelineDisplay(std::int64_t display) {
    display = validTimelineDisplay(display);
    timelineDisplay_.set(display);
    updateChangeCount(Platform::DocumentChangeType::done);
    setIntegerForKey(userDefaults(), display, TeskUserDefaultsKeyTimelinePositionDisplay);
}

void TeskDocument::toggleTimelineDisplay() { userDidChangeTimelineDisplay(timelineDisplay_.get() == 0 ? 1 : 0); }

// Writes the five settings the document itself holds, with the left-handed flag as 1 or 0; the
// chords size stays in the user defaults. A failure to make the JSON is handed to the caller.
Platform::Result<std::shared_ptr<Platform::FileWrapper>> TeskDocument::viewportSettingsFileWrapper() const {
    nlohmann::json settings = {
        {"chordsDisplay", chordsDisplay_},   {"notationDisplay", notationDisplay_},
        {"leftHandedChords", leftHandedChords_ ? 1 : 0}, {"songViewMode", songViewMode_.get()},
        {"timelineDisplay", timelineDisplay_.get()},
    };
    auto text = Platform::checkedDataWithJSONObject(settings);
    if (!text) return text.error();
    return Platform::FileWrapper::regularFile(std::string_view(*text));
}

// Fills the fields without touching the user defaults, the change count or the notification
// center, so opening a document does not alter the user's last choices. The fields are first
// assigned once the data has parsed as a JSON object, so an error leaves them all as they were.
Platform::Status TeskDocument::readViewportSettingsFromFileWrapper(const Platform::FileWrapper& wrapper) {
    auto notReadable = [] {
        return Platform::Error(Platform::CocoaErrorDomain, -1,
                               "Could not load viewport settings data. Please contact support to notify us of this issue.");
    };
    if (!wrapper.isRegularFile()) return notReadable();
    // The size limit keeps an oversized file from being read into memory whole.
    auto bytes = wrapper.regularFileContents(Platform::JSONMaxDataSize);
    if (!bytes) return bytes.error();
    auto json = Platform::JSONObjectWithData(*bytes);
    if (!json) return json.error();
    if (!json->is_object()) return notReadable();
    // Every value is kept to its range: views draw from them without further checks.
    auto apply = [&](const char* key, auto&& set) {
        // A key that is absent or holds no usable number leaves its setting at the present value,
        // so an incomplete file still loads.
        if (auto it = json->find(key); it != json->end()) {
            if (auto value = jsonInteger(*it)) set(*value);
        }
    };
    apply("chordsDisplay", [&](std::int64_t value) { chordsDisplay_ = validChordsDisplay(value); });
    apply("leftHandedChords", [&](std::int64_t value) { leftHandedChords_ = value != 0; });
    apply("notationDisplay", [&](std::int64_t value) { notationDisplay_ = validNotationDisplay(value); });
    // A mode of 7 in the file becomes 0, for example; the file as a whole is not rejected for it.
    apply("songViewMode", [&](std::int64_t value) { songViewMode_.set(validSongViewMode(value)); });
    apply("timelineDisplay", [&](std::int64_t value) { timelineDisplay_.set(validTimelineDisplay(value)); });
    return {};
}
