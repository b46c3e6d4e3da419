/*
 * Works out the document window's decisions from plain values and keeps no state between calls.
 * Menu validation reads a snapshot of the window's state and answers with enabled, title and check
 * mark. The audio export name is put together from the file name cleaner and the pitch formatter,
 * so a change to either shows up there as well. The volume steps and the volume menu items share
 * the limits 0 and 1, and must go on agreeing about them.
 */
#include "Tesk/Window/Core/DocumentWindowRules.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>

namespace TeskWindow {

// Modes 0 and 1 share the music tab and differ in layout alone. Modes 2 and 3 leave the layout as
// it is, and an unknown mode names no tab, so nothing changes.
SongViewTransition songViewTransitionForMode(std::int64_t mode) {
    switch (mode) {
        case 0: return {0, MusicViewLayout::listen, false};
        case 1: return {0, MusicViewLayout::transcribe, false};
        case 2: return {1, MusicViewLayout::unchanged, true};
        case 3: return {2, MusicViewLayout::unchanged, true};
        default: return {};
    }
}

double nextVolumeLevel(double volume) {
    // Adding the step before rounding puts a level from between two steps back on the sixteenths:
    // 0.52 gives 9.32, then 9, so 0.5625. From 0.97 the result would be 17 sixteenths, which the
    // cap brings to 1.
    const float step = std::nearbyint(float(volume * 16.0 + 1.0));
    return std::min(1.0, double(step) / 16.0);
}

double previousVolumeLevel(double volume) {
    const float step = std::nearbyint(float(volume * 16.0 - 1.0));
    // From 0 the step is -1, which the lower limit turns back into 0.
    return std::max(0.0, double(step) / 16.0);
}

std::string formatPitchAdjustment(double semitones) {
    if (!std::isfinite(semitones)) return "+0";
    const double rounded = std::round(semitones * 100.0) / 100.0;
    // Tested after rounding, so -0.004 becomes "+0" and never "-0".
    if (rounded == 0) return "+0";
    char buffer[64];
    // The sign is left out here and put in front at the end, so trimming works on the digits
    // alone.
    std::snprintf(buffer, sizeof buffer, "%.2f", std::fabs(rounded));
    std::string digits = buffer;
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
    // The point stops the trimming of zeros, which protects the whole part: 10 goes from "10.00"
    // to "10." and then to "10".
    if (!digits.empty() && digits.back() == '.') digits.pop_back();
    return (rounded < 0 ? "-" : "+") + digits;
}

// The order matters: characters are replaced first, then spaces are joined, the front is stripped,
// and the length is cut last, since each step can leave something for the next.
std::string exportFileName(const std::string& name) {
    constexpr std::size_t kMaximumBytes = 200;
    std::string text;
    text.reserve(name.size());
    for (const char c : name) {
        // Where char is signed, the bytes of a UTF-8 character beyond ASCII are negative and would
        // pass for control characters without this cast.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\') {
            text += '-';  // "Love/Hate" reads "Love-Hate"
        } else if (byte < 0x20 || byte == 0x7f || std::string_view("|<>*?\"$`;&").find(c) != std::string_view::npos) {
            // A space rather than nothing keeps words apart: "Intro|Verse" becomes "Intro Verse".
            text += ' ';
        } else {
            text += c;
        }
    }
    // One space between words, none at the ends; no leading dot or dash
    // (no hidden file, no "..", nothing read as a command option).
    std::string collapsed;
    for (const char c : text) {
        if (c == ' ' && (collapsed.empty() || collapsed.back() == ' ')) continue;
        collapsed += c;
    }
    while (!collapsed.empty() && collapsed.back() == ' ') collapsed.pop_back();
    // Dashes made from slashes are stripped here too: "../x" has become "..-x" and ends as "x".
    const std::size_t start = collapsed.find_first_not_of(".- ");
    collapsed = start == std::string::npos ? std::string() : collapsed.substr(start);
    if (collapsed.size() > kMaximumBytes) {
        // If the first byte to be dropped continues a character, the cut moves back to where that
        // character starts. A three-byte character at bytes 199 to 201 is left out whole, and 199
        // bytes remain.
        std::size_t cut = kMaximumBytes;
        while (cut > 0 && (static_cast<unsigned char>(collapsed[cut]) & 0xC0) == 0x80) --cut;
        // The cut can fall just after a space, so the end is trimmed a second time.
        collapsed.resize(cut);
        while (!collapsed.empty() && collapsed.back() == ' ') collapsed.pop_back();
    }
    return collapsed.empty() ? "Untitled" : collapsed;
}

std::string suggestedAudioExportName(const std::optional<std::string>& title, double playbackSpeed,
                                     double combinedPitchAdjustment, const std::optional<std::string>& regionName) {
    // A speed of 0.29 is 28.999… percent in binary; it must still read 29.
    const double percent = std::isfinite(playbackSpeed) ? playbackSpeed * 100.0 + 1e-9 : 100.0;
    // The cast drops the fraction, so 0.755 reads 75; the tiny amount added above only makes up
    // for binary error.
    const long long speed = static_cast<long long>(percent);
    // A title "Song" at speed 0.75 and pitch -1.5 with the region "Solo" gives "Song (75%, -1.5
    // Semitones) - Solo".
    std::string name = exportFileName(title.value_or("")) + " (" + std::to_string(speed) + "%, " +
                       formatPitchAdjustment(combinedPitchAdjustment) + " Semitones)";
    if (regionName) name += " - " + exportFileName(*regionName);
    return name;
}

CommandValidation validateCommand(DocumentCommand command, const DocumentCommandState& s) {
    using C = DocumentCommand;
    // With no default case, a compiler can warn when a new command is not handled here.
    switch (command) {
        case C::playFromPreviousMarker:
        case C::gotoTime:
        case C::gotoBeat: return {s.songValid};
        case C::clearNoteEntrySelection: return {s.songValid && s.selectedNoteCount > 0};
        case C::zoomToFitLoop: return {s.songValid && s.hasActiveRegion};
        case C::exportSong:
        case C::switchToPracticeSongView:
        case C::switchToTabbingSongView:
        case C::switchToStructureSongView:
        case C::switchToChordsSongView: return {s.songValid};
        case C::exportNoteEntries: {
            const bool enabled = s.songValid && (s.hasChords || s.hasNotes);
            std::string title = "Export MIDI...";
            // The title tells what would be exported only while there is something to export; a
            // disabled item keeps the general wording.
            if (enabled) {
                title = s.hasChords && s.hasNotes ? "Export Notes and Chords..."
                        : s.hasChords            ? "Export Chords..."
                                                 : "Export Notes...";
            }
            return {enabled, title};
        }
        case C::saveDocument:
        case C::saveDocumentAs: return {s.songValid};
        // The check mark follows the display setting even while the item is disabled, and a value
        // other than 0 or 1 checks neither timeline item.
        case C::timelineShowTimePosition: return {s.songValid, std::nullopt, s.timelineDisplay == 0};
        case C::timelineShowBarBeatPosition: return {s.songValid, std::nullopt, s.timelineDisplay == 1};
        case C::printDocument: return {true};
        case C::share: return {s.hasFileURL};
        case C::toggleMetronome:
            // The title names what choosing the item will do, so it is the opposite of the present
            // state.
            return {s.hasPlaybackController, s.metronomeEnabled ? "Disable Metronome" : "Enable Metronome"};
        case C::toggleMuteNotes: return {s.hasPlaybackController, s.notesMuted ? "Unmute Notes" : "Mute Notes"};
        // Disabled at exactly the level where nextVolumeLevel could go no higher; muting plays no
        // part.
        case C::increaseNoteVolume: return {s.hasPlaybackController && s.noteVolume < 1};
        case C::decreaseNoteVolume: return {s.hasPlaybackController && s.noteVolume > 0};
        case C::toggleMuteMusic: return {s.hasPlaybackController, s.musicMuted ? "Unmute Music" : "Mute Music"};
        case C::increaseMusicVolume: return {s.hasPlaybackController && s.musicVolume < 1};
        case C::decreaseMusicVolume: return {s.hasPlaybackController && s.musicVolume > 0};
        case C::exportRegion: return {true};
        case C::performChordDetection: return {s.songValid && s.chordDetectorInitialized};
        case C::toggleLeftHandedChordDisplay: return {true, std::nullopt, s.leftHandedChords};
        case C::changeSongKey: return {s.hasKeyEntry};
        case C::toggleAutomaticWindowFrame: return {true, std::nullopt, s.automaticallyPlaceWindows};
        case C::toggleTranscriptionCursor:
            // Without a playback controller the mark is cleared, even if the stored flag is still
            // on.
            return {s.hasPlaybackController, std::nullopt, s.hasPlaybackController && s.transcriptionCursorEnabled};
        case C::toggleAudioFreezer:
            return {s.hasPlaybackController, std::nullopt, s.hasPlaybackController && s.audioFreezerEnabled};
        // It moves the transcription playhead, which is there only while it is on.
        case C::setTranscriptionCursorToCurrentFrame: return {s.hasPlaybackController && s.transcriptionCursorEnabled};
        case C::showChangelog: return {true};
    }
    return {true};
}

WindowFrame automaticWindowFrame(const std::optional<WindowFrame>& screen, std::optional<double> widthShare,
                                 std::optional<double> heightShare) {
    if (!screen) return {};
    const double width = screen->width * widthShare.value_or(kDefaultAutomaticWidthShare);
    const double height = screen->height * heightShare.value_or(kDefaultAutomaticHeightShare);
    // The screen's own origin is added because a screen need not start at 0. A 1920 by 1080 screen
    // at the origin gives, with the default shares, 1728 by 799.2 at 96, 140.4.
    return {screen->x + (screen->width - width) / 2, screen->y + (screen->height - height) / 2, width, height};
}

bool isUsableWindowFrame(double width, double height) {
    // Infinity would pass the test for more than zero, so finiteness is checked as well; the zero
    // frame returned for a missing screen fails here.
    return std::isfinite(width) && std::isfinite(height) && width > 0 && height > 0;
}

std::string sharingMessage(const std::optional<std::string>& songTitle) {
    // An empty title counts as missing, or the sentence would have a gap before its comma.
    if (songTitle && !songTitle->empty()) return "Here is my transcription of " + *songTitle + ", created using Tesk!";
    return "Here is my transcription created using Tesk!";
}

}  // namespace TeskWindow
