/*
 * Looks up the texts of the notation settings in one string table of the foundation bundle, with
 * every lookup going through NoteDisplaySettingsString.
 */
#include "TeskFoundation/TeskDisplaySettings.h"

#include "TeskFoundation/internal/FoundationBundle.h"
#include "TeskFoundation/internal/Locale.h"
#include "ZOLTGuitar/ZOLTInstrumentCatalogue.h"

namespace {

constexpr std::string_view notationSettingsTable = "NotationSettings";

// Fills the first "%@" of a format with the text.
std::string filled(std::string format, const std::string& text) {
    // A format without the placeholder is returned unchanged, so the text is then dropped.
    if (const auto at = format.find("%@"); at != std::string::npos) format.replace(at, 2, text);
    return format;
}

}  // namespace

std::string NoteDisplaySettingsString(std::string_view key) {
    return TeskFoundation::detail::foundationBundle().localizedString(key, notationSettingsTable);
}

std::string NoteDisplayCapoString(std::int64_t fret, const std::optional<std::string>& localeID) {
    if (fret == 0) return NoteDisplaySettingsString("None");
    // The format is looked up before the number goes in, so a translation can place the ordinal
    // where its grammar needs it. The locale argument affects only the ordinal, not the table
    // lookup.
    return filled(NoteDisplaySettingsString("%@ Fret"), TeskFoundation::detail::ordinalNumberString(fret, localeID));
}

std::string localizedName(const StringedInstrumentDescriptor& instrument) {
    return NoteDisplaySettingsString(instrument.name);
}

std::string localizedTuningName(const StringedInstrumentTuningDescriptor& tuning) {
    return NoteDisplaySettingsString(tuning.tuningName);
}
