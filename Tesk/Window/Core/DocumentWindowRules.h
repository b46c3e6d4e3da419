#pragma once

// What the document window decides without drawing anything: which tab a song
// view mode shows, how volume commands step, how its menu items read and
// whether they are enabled, what an audio export is called, how the go-to time
// sheet's seconds meet the playback controller's milliseconds, and where
// automatic placement puts the window.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace TeskWindow {

// ---- song views ----

enum class MusicViewLayout { unchanged, listen, transcribe };

struct SongViewTransition {
    // The tab to show (0 music view, 1 song structure, 2 chord sheet); none: keep.
    std::optional<int> tab;
    MusicViewLayout layout = MusicViewLayout::unchanged;
    // The active region is dropped before the structure or chord sheet shows.
    bool clearsActiveRegion = false;
};

SongViewTransition songViewTransitionForMode(std::int64_t mode);

// ---- volumes (sixteenths of full level) ----

double nextVolumeLevel(double volume);
double previousVolumeLevel(double volume);

// ---- exports ----

// "+0", "+1.5", "-2.5", "+0.33": at most two fraction digits, a sign always.
std::string formatPitchAdjustment(double semitones);
// A title or region name (outside input: audio tags, the user) as one file
// name: no "/" or leading dots, no control characters, none of the characters
// a shell treats specially (| < > * ? " $ ` \\ ; &), runs of spaces made one,
// at most 200 bytes (whole UTF-8 characters). "Untitled" when nothing is left.
std::string exportFileName(const std::string& name);
// "<title> (<speed>%, <pitch> Semitones)", then " - <region>" for a region;
// the title and region name through exportFileName (a missing title reads "Untitled").
std::string suggestedAudioExportName(const std::optional<std::string>& title, double playbackSpeed,
                                     double combinedPitchAdjustment, const std::optional<std::string>& regionName);

// ---- menu validation ----

enum class DocumentCommand {
    playFromPreviousMarker,
    gotoTime,
    gotoBeat,
    clearNoteEntrySelection,
    zoomToFitLoop,
    exportSong,
    switchToPracticeSongView,
    switchToTabbingSongView,
    switchToStructureSongView,
    switchToChordsSongView,
    exportNoteEntries,
    saveDocument,
    saveDocumentAs,
    timelineShowTimePosition,
    timelineShowBarBeatPosition,
    printDocument,
    share,
    toggleMetronome,
    toggleMuteNotes,
    increaseNoteVolume,
    decreaseNoteVolume,
    toggleMuteMusic,
    increaseMusicVolume,
    decreaseMusicVolume,
    exportRegion,
    performChordDetection,
    toggleLeftHandedChordDisplay,
    changeSongKey,
    toggleAutomaticWindowFrame,
    showChangelog,
    toggleTranscriptionCursor,
    toggleAudioFreezer,
    setTranscriptionCursorToCurrentFrame,
};

// What the window knows when it validates its items.
struct DocumentCommandState {
    bool songValid = false;
    bool hasFileURL = false;
    std::int64_t selectedNoteCount = 0;
    bool hasActiveRegion = false;
    bool hasChords = false;
    bool hasNotes = false;
    std::int64_t timelineDisplay = 1;
    bool hasPlaybackController = false;
    bool metronomeEnabled = false;
    bool notesMuted = false;
    bool musicMuted = false;
    double noteVolume = 1;
    double musicVolume = 1;
    bool chordDetectorInitialized = false;
    bool leftHandedChords = false;
    bool hasKeyEntry = false;
    bool automaticallyPlaceWindows = false;
    bool transcriptionCursorEnabled = false;
    bool audioFreezerEnabled = false;
};

struct CommandValidation {
    CommandValidation(bool enabled = true, std::optional<std::string> title = std::nullopt,
                      std::optional<bool> checked = std::nullopt)
        : enabled(enabled), title(std::move(title)), checked(checked) {}
    bool enabled = true;
    std::optional<std::string> title;  // a new title, else the item keeps its own
    std::optional<bool> checked;       // a check mark, for items that carry one
};

CommandValidation validateCommand(DocumentCommand command, const DocumentCommandState& state);

// ---- go to ----

// The go-to time sheet speaks seconds both ways; the playback controller milliseconds.
inline double goToSheetSecondsFromPlaybackTime(double milliseconds) { return milliseconds / 1000.0; }
inline double playbackTimeFromGoToSheetSeconds(double seconds) { return seconds * 1000.0; }

// ---- window placement ----

struct WindowFrame {
    double x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const WindowFrame&, const WindowFrame&) = default;
};

inline constexpr double kDefaultAutomaticWidthShare = 0.9;
inline constexpr double kDefaultAutomaticHeightShare = 0.74;

// The share-sized frame centred on the screen; a zero frame without a screen.
WindowFrame automaticWindowFrame(const std::optional<WindowFrame>& screen, std::optional<double> widthShare,
                                 std::optional<double> heightShare);
// A stored frame is used only when it has an area.
bool isUsableWindowFrame(double width, double height);

// ---- sharing ----

std::string sharingMessage(const std::optional<std::string>& songTitle);

}  // namespace TeskWindow
