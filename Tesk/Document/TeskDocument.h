#pragma once

// The song document: one per open song. It holds the audio file, the entry
// storage with its selection, the song structure, the user's chord shapes, the
// song's information and artwork, the view settings and window state, and, once
// processing has started, the playback controller and the analysis controller
// over the audio file.
//
// It opens a document package ("com.quorvane.tesk.document", extension
// "teskbundle"), a legacy single-file document ("com.quorvane.tesk", read by a
// reader of its own) or a plain audio file (which becomes an untitled song and is
// analysed), and saves only as a package:
//
//   root.dat                  keyed archive: identity, information, zoom, entries,
//                             user chord shapes, playback settings
//   <songUUID>.<extension>    the audio file, copied in at the first save and
//                             kept (hard-linked) by every later save in place
//   artwork.jpg               the artwork as JPEG, written once
//   mireth.json               isolation settings
//   documentWindowState.dat   keyed archive of the window state
//   playback.json             playback settings
//   viewport.mac.json         view settings
//   songStructure.dat         keyed archive of the song structure
//
// A package is outside input: the identifier and extension that name the audio
// member must be a canonical UUID and 1 to 10 letters or digits, the audio
// member must be a regular file of the package, archives are read with class
// allow-lists and limits, and values are kept to their ranges. A save writes a
// new package beside the old one and puts it in place in one step, so a save
// that fails leaves the previous package whole.
//
// The views attach through window-controller factories of the environment:
// the song-drop window for an untitled document waiting for a song, the
// document window as soon as its player is made (the analysis fills it in).
//
// Main thread only.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Document.h"
#include "Platform/DocumentController.h"
#include "Platform/FileWrapper.h"
#include "Platform/KeyedArchiver.h"
#include "Platform/Log.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Property.h"
#include "Platform/Subscription.h"
#include "Platform/UserDefaults.h"
#include "Tesk/Document/MetadataImporter.h"
#include "Tesk/Document/TeskDocumentMetadata.h"
#include "Tesk/Document/TeskDocumentViewSettings.h"
#include "Tesk/Document/TeskDocumentWindowControllerState.h"
#include "TeskAudio/PlaybackController/MirethSettingsController.h"
#include "TeskAudio/PlaybackController/TeskPlaybackController.h"
#include "TeskAudio/SongTags/SongTagImage.h"
#include "TeskFoundation/Analysis/ChordDetectionOperationController.h"
#include "TeskFoundation/Analysis/TeskMusicInformationRetrievalController.h"
#include "TeskFoundation/TeskNoteEntryStorage.h"
#include "TeskFoundation/TeskSelectedItemsController.h"
#include "TeskFoundation/TeskSongStructureStorage.h"
#include "TeskRemoteControl/TeskRemoteCommand.h"
#include "ZOLTGuitar/ZOLTChordShape.h"

// Document types.
inline constexpr const char* TeskDocumentPackageType = "com.quorvane.tesk.document";
inline constexpr const char* TeskDocumentPackageExtension = "teskbundle";
inline constexpr const char* TeskLegacyDocumentType = "com.quorvane.tesk";
inline constexpr const char* TeskLegacyDocumentExtension = "tesk";

// Package member names.
namespace TeskDocumentMember {
inline constexpr const char* root = "root.dat";
inline constexpr const char* artwork = "artwork.jpg";
inline constexpr const char* mireth = "mireth.json";
inline constexpr const char* documentWindowState = "documentWindowState.dat";
inline constexpr const char* playback = "playback.json";
inline constexpr const char* viewport = "viewport.mac.json";
inline constexpr const char* songStructure = "songStructure.dat";
}  // namespace TeskDocumentMember

class TeskDocument;

// Posted by the document (object: the document) when a user chord shape was set
// or removed; user info: TeskChordManagerShapeChangedInfo.
inline constexpr const char* TeskChordManagerShapeChangedForEntryNotification =
    "TeskChordManagerShapeChangedForEntryNotification";
// Posted after every change of the chord entries; user info: the storage's
// TeskEntryStorageUserInfo<TeskChordEntry>.
inline constexpr const char* TeskChordManagerEntriesUpdatedNotification = "TeskChordManagerEntriesUpdatedNotification";
struct TeskChordManagerShapeChangedInfo {
    std::shared_ptr<TeskChordEntry> entry;
};

// User defaults of the document.
inline constexpr const char* TeskSilentChordWarningSuppressionDefaultsKey = "TeskSilentChordWarningSuppression";
inline constexpr const char* TeskInferredDefaultInstrumentDescriptionDefaultsKey = "TeskInferredDefauotInstrumentDescription";

// What the window shows when a legacy document's audio file cannot be opened:
// an alert with "Locate…" and "Cancel" (texts empty: buttons only), then an
// open panel. The answer is the chosen file, none when the user cancelled.
struct TeskLocateAudioFileRequest {
    std::string messageText;
    std::string informativeText;
    std::string locateButtonTitle;
    std::string cancelButtonTitle;
    std::string panelTitle;
    // Where the panel starts: the file's last known path, when there is one.
    std::optional<std::filesystem::path> startPath;
};
using TeskAudioFileLocator = std::function<std::optional<std::filesystem::path>(const TeskLocateAudioFileRequest&)>;

// The sheet that warns when chords would play silently.
struct TeskSilentChordsWarning {
    enum class Response { increaseVolume, leaveSilent };
    std::string messageText;
    std::string informativeText;
    std::string increaseVolumeButtonTitle;
    std::string leaveSilentButtonTitle;
    std::string suppressionButtonTitle;
};
// Shows the sheet; the window calls `done` with the button and the check box state.
using TeskSilentChordsWarningPresenter = std::function<void(
    const TeskSilentChordsWarning& warning, std::function<void(TeskSilentChordsWarning::Response, bool suppress)> done)>;

// A menu item as the document validates it: enabled or not, and for some a new
// title. `decided` is false for actions the document leaves to the platform.
struct TeskMenuItemValidation {
    bool decided = false;
    bool enabled = false;
    std::optional<std::string> title;
};

// One item of the string-position menu, after its separator.
struct TeskStringPositionMenuItem {
    std::string title;
    // False for a string the note cannot be played on: the item has no action.
    bool hasAction = false;
    bool on = false;
    std::shared_ptr<TeskNoteEntry> noteEntry;
    std::int8_t positionIndex = 0;
};

// A window of the document as the document sees it; the views implement it.
class TeskWindowController {
public:
    enum class Kind { songDrop, documentWindow };
    virtual ~TeskWindowController() = default;
    virtual Kind kind() const = 0;
    virtual void showWindow() = 0;
    virtual void close() = 0;
    virtual void synchronizeWindowTitleWithDocumentName() {}
    // The document window's frame and scroll position; none without a window.
    virtual std::shared_ptr<TeskDocumentWindowState> documentWindowState() const { return nullptr; }
    // The music view's zoom level; none without a music view.
    virtual std::optional<double> musicViewZoomLevel() const { return std::nullopt; }
    // Rewind (backwards) or fast-forward, offered to the window's selection
    // (a chord, a marker, a region) before the song moves by a bar; true when taken.
    virtual bool performTransportStep(bool /*forward*/) { return false; }
    // Shows an error as a sheet of the window (an autosave that failed); logged without a window.
    virtual void presentError(const Platform::Error&) {}
};

// Told when the document's playback starts and stops (the document window).
class TeskDocumentPlaybackDelegate {
public:
    virtual ~TeskDocumentPlaybackDelegate() = default;
    virtual void documentWillBeginPlayingAudio(TeskDocument&) {}
    virtual void documentDidBeginPlayingAudio(TeskDocument&) {}
    virtual void documentDidStopPlayingAudio(TeskDocument&) {}
    virtual void documentDidUpdateCurrentFrame(TeskDocument&) {}
};

using TeskWindowControllerFactory = std::function<std::shared_ptr<TeskWindowController>(TeskDocument& document)>;

// A waiting window-restoration request: answered with the document window once it exists.
using TeskWindowRestorationCompletion =
    std::function<void(std::shared_ptr<TeskWindowController> window, std::optional<Platform::Error> error)>;

// What a document is made with. The application sets it once; tests give their own.
struct TeskDocumentEnvironment {
    // The standard user defaults when null.
    std::shared_ptr<Platform::UserDefaults> userDefaults;
    TeskAudio::TeskPlaybackController::Options playback;
    TeskMusicInformationRetrievalController::Options analysis;
    // None: no import of song information.
    MetadataImporterFactory makeMetadataImporter;
    TeskWindowControllerFactory makeSongDropWindowController;
    TeskWindowControllerFactory makeDocumentWindowController;
    // Whether an audio file can be opened; by default by its extension
    // (TeskDocument::isSupportedAudioFile).
    std::function<bool(const std::filesystem::path&)> canOpenFile;
    // The desktop's bell, sounded when a command cannot apply; logged either way.
    std::function<void()> beep;
    // Locates the audio file of a legacy document; none: the file stays missing.
    TeskAudioFileLocator locateAudioFile;
    // Whether the keys that force locating (Alt and Ctrl here) are held now.
    std::function<bool()> locateModifierKeysHeld;
    // Shows the silent-chords sheet; none: the warning is only logged.
    TeskSilentChordsWarningPresenter presentSilentChordsWarning;
};

// What the last read of a package could not use, for the user to be told.
struct TeskDocumentReadProblems {
    // Settings members read as their defaults instead ("the view settings (“viewport.mac.json”)").
    std::vector<std::string> defaultedMembers;
    // What root.dat or "songStructure.dat" held but could not be read or left out
    // ("1 chord", "the title", "1 beat before the song's start", "the song
    // structure (“songStructure.dat”)"): a save would drop it.
    std::vector<std::string> unreadableParts;
    // Values mended as they were read ("1 region cut at the song’s start"): the
    // song opens with them, and a save keeps them so.
    std::vector<std::string> mendedParts;
    // The audio member ends before the song's entries do (it was replaced or cut):
    // where it ends and where the entries reach, in frames.
    struct AudioShorterThanEntries {
        std::int64_t audioFrames = 0;
        std::int64_t lastEntryFrame = 0;
        std::int64_t sampleRate = 0;
    };
    std::optional<AudioShorterThanEntries> audioShorterThanEntries;
    // The audio member is another recording than the one the entries were saved
    // with (its fingerprint differs), though it may be as long.
    bool audioReplaced = false;
    bool empty() const {
        return defaultedMembers.empty() && unreadableParts.empty() && mendedParts.empty() && !audioShorterThanEntries &&
               !audioReplaced;
    }
};

// The root.dat record as read, before it is applied to a document.
struct TeskDocumentRootRecord {
    std::optional<std::string> songUUID;
    std::optional<std::string> songFileExtension;
    std::optional<std::string> songTitle;
    std::optional<std::string> songAlbum;
    std::optional<std::string> songArtist;
    std::optional<std::string> songAlbumArtist;
    std::shared_ptr<TeskDocumentMetadata> metadata;
    std::optional<double> zoomLevel;
    double intensity = 0.25;
    std::shared_ptr<TeskNoteEntryStorage> noteEntryStorage;
    std::optional<std::map<std::string, ZOLTChordShape>> userShapes;
    // The fingerprint of the audio member the entries were saved with; none in
    // packages saved before fingerprints were kept (unknown, not changed).
    std::optional<std::string> recordingFingerprint;
    // Whether a time signature over 8 is one of the current beat grid, every stored beat
    // an eighth counted (6/8 as the analysis reads it); packages saved before say nothing,
    // and their x/8 songs are migrated as older songs are.
    bool eighthNoteSignaturesCurrent = false;
    // The analysis assumed the meter of the saved bars and no edit settled it since;
    // packages saved before the mark was kept say nothing.
    bool meterAssumed = false;
    // What was there but could not be read, for the user ("the title", "1 chord").
    std::vector<std::string> unreadable;
};

// A legacy single-file document as read, before it is applied to a document.
struct TeskLegacyDocumentRecord {
    enum class RegionKind { marker, chorus, verse, bridge };
    struct Region {
        RegionKind kind;
        std::int64_t location;
        std::int64_t length;
    };
    // None when absent or no UUID.
    std::optional<std::string> songUUID;
    bool hasBookmark = false;
    // The paths the bookmark or the alias record give, when they can be read.
    std::optional<std::string> bookmarkPath;
    std::optional<std::string> aliasPath;
    std::optional<double> zoomLevel;
    double intensity = 0.25;
    std::shared_ptr<TeskNoteEntryStorage> noteEntryStorage;
    // The regions the marker lists give, in frame order.
    std::vector<Region> regions;
    // What was there but could not be read, for the user ("the markers", "1 chord").
    std::vector<std::string> unreadable;
};

class TeskDocument : public Platform::Document,
                     public TeskNoteDisplaySettingsControl,
                     public TeskSongViewControl,
                     public TimelineDisplayControl,
                     public TeskAudio::TeskPlaybackControllerDelegate,
                     public MetadataImporterDelegate {
public:
    using Path = std::filesystem::path;
    using UserShapes = std::map<std::string, ZOLTChordShape>;

    static constexpr double kDefaultZoomLevel = 0.4;
    static constexpr double kDefaultIntensity = 0.25;
    // Zoom levels read from a package are kept inside these: the music view's
    // range, from the whole song in the window (0) to a spectrogram column a point (1).
    static constexpr double kMinimumZoomLevel = 0.0;
    static constexpr double kMaximumZoomLevel = 1.0;
    // root.dat is refused beyond this size.
    static constexpr std::size_t kMaximumRootDataSize = std::size_t(64) << 20;

    // A new song (init).
    static std::shared_ptr<TeskDocument> make(TeskDocumentEnvironment environment);
    static std::shared_ptr<TeskDocument> make();
    ~TeskDocument() override;

    // The environment make() uses without one.
    static void setDefaultEnvironment(TeskDocumentEnvironment environment);
    static TeskDocumentEnvironment defaultEnvironment();
    // The document types the application opens: the package, the legacy file
    // and the audio files, each making a TeskDocument with the default environment.
    static std::vector<Platform::DocumentType> documentTypes();
    // The audio files' extensions of documentTypes, lower case, without the dot.
    static const std::vector<std::string>& audioFileExtensions();
    // MP3, M4A/M4R/MP4, AIFF, WAV and FLAC, by extension (any case).
    static bool isSupportedAudioFile(const Path& url);

    // ---- the song ----

    const std::optional<Path>& audioFileURL() const { return audioFileURL_; }
    void setAudioFileURL(std::optional<Path> url);
    const std::string& songUUID() const { return songUUID_; }
    const std::optional<std::string>& songFileExtension() const { return songFileExtension_; }
    const std::optional<Path>& bundleLoadURL() const { return bundleLoadURL_; }
    // The package tree last read or written; edited in place by the next save.
    const std::shared_ptr<Platform::FileWrapper>& fileWrapper() const { return fileWrapper_; }

    const std::shared_ptr<TeskNoteEntryStorage>& noteEntryStorage() const { return noteEntryStorage_; }
    const std::shared_ptr<TeskSelectedItemsController>& selectionController() const { return selectionController_; }
    const std::shared_ptr<TeskSongStructureStorage>& songStructureStorage() const { return songStructureStorage_; }
    const UserShapes& userShapes() const { return userShapes_; }
    void setUserShapes(UserShapes shapes) { userShapes_ = std::move(shapes); }

    std::shared_ptr<TeskAudio::TeskPlaybackController> playbackController() const { return playbackController_.get(); }
    // Observers hear when processing makes a new playback controller.
    const Platform::Property<std::shared_ptr<TeskAudio::TeskPlaybackController>>& playbackControllerProperty() const {
        return playbackController_;
    }
    const std::shared_ptr<TeskMusicInformationRetrievalController>& musicInformationRetrievalController() const {
        return analysisController_;
    }
    // What the last analysis heard but could not settle, read when it finished; a change
    // announced as "analysisUncertainties". The user's edit of the beats ends both, of
    // the time signature the assumed meter.
    TeskMusicInformationRetrievalController::Uncertainties analysisUncertainties() const { return analysisUncertainties_; }
    const std::shared_ptr<MetadataImporter>& metadataImporter() const { return metadataImporter_; }
    const std::shared_ptr<ZOLTMIR::ChordDetectionOperation>& chordDetector() const { return chordDetector_; }
    std::shared_ptr<ZOLTMIR::Spectrogram> spectrogram() const { return spectrogram_.get(); }
    std::shared_ptr<ZOLTMIR::Waveform> waveform() const { return waveform_.get(); }
    // The window is up before the analysis has them: views hear when they come.
    const Platform::Property<std::shared_ptr<ZOLTMIR::Spectrogram>>& spectrogramProperty() const { return spectrogram_; }
    const Platform::Property<std::shared_ptr<ZOLTMIR::Waveform>>& waveformProperty() const { return waveform_; }

    bool isSongValid() const { return audioFileURL_.has_value(); }
    bool sharingEnabled() const { return fileURL().has_value(); }
    bool isLocked() const { return !fileURL().has_value(); }
    bool isChordDetectorInitialized() const { return chordDetector_ != nullptr; }
    bool hasChords() const;
    bool hasNotes() const;
    bool canExportNoteEntries() const { return hasChords() || hasNotes(); }
    std::int64_t totalFrames() const;

    // ---- song information (song information and artwork) ----

    const std::optional<std::string>& songTitle() const { return songTitle_; }
    const std::optional<std::string>& songAlbum() const { return songAlbum_; }
    const std::optional<std::string>& songArtist() const { return songArtist_; }
    const std::optional<std::string>& songAlbumArtist() const { return songAlbumArtist_; }
    const std::optional<TeskAudio::SongTagImage>& songAlbumArt() const { return songAlbumArt_; }
    double songDuration() const { return songDuration_; }
    std::uint32_t songTrack() const { return songTrack_; }
    std::uint32_t songAlbumYear() const { return songAlbumYear_; }
    void setSongTitle(std::optional<std::string> value) { songTitle_ = std::move(value); }
    void setSongAlbum(std::optional<std::string> value) { songAlbum_ = std::move(value); }
    void setSongArtist(std::optional<std::string> value) { songArtist_ = std::move(value); }
    void setSongAlbumArtist(std::optional<std::string> value) { songAlbumArtist_ = std::move(value); }
    void setSongAlbumArt(std::optional<TeskAudio::SongTagImage> image) { songAlbumArt_ = std::move(image); }
    void setSongDuration(double seconds) { songDuration_ = seconds; }
    void setSongTrack(std::uint32_t track) { songTrack_ = track; }
    void setSongAlbumYear(std::uint32_t year) { songAlbumYear_ = year; }

    // The record, built from the song information on first use; its
    // documentFilename follows the document's file on every call.
    std::shared_ptr<TeskDocumentMetadata> metadata();
    bool hasMetadata() const { return metadata_ != nullptr; }
    void setMetadata(std::shared_ptr<TeskDocumentMetadata> record);
    // "artwork.jpg": the artwork as JPEG at quality 0.95; none without artwork.
    std::optional<std::vector<std::uint8_t>> albumArtworkData() const;
    // The artwork squeezed into 172 × 172 pixels, and that as PNG.
    std::optional<TeskAudio::SongTagImage> previewAlbumArtwork() const;
    std::optional<std::vector<std::uint8_t>> previewAlbumArtworkData() const;
    void metadataImporterDidFinishImporting(MetadataImporter& importer) override;

    // ---- view settings and window state ----

    double zoomLevel() const { return zoomLevel_; }
    void setZoomLevel(double zoom) { zoomLevel_ = zoom; }
    double intensity() const { return intensity_; }
    void setIntensity(double intensity) { intensity_ = intensity; }

    std::int64_t songViewMode() const override { return songViewMode_.get(); }
    void setSongViewMode(std::int64_t mode) { songViewMode_.set(mode); }
    // The song view mode now and after every change.
    Platform::Signal<std::int64_t> songViewModeProducer() const { return songViewMode_.producer(); }
    // Every new song view mode, whoever set it; the window shows its song view.
    Platform::Signal<std::int64_t> songViewModeChanges() const { return songViewMode_.signal(); }
    std::int64_t chordsDisplay() const override { return chordsDisplay_; }
    void setChordsDisplay(std::int64_t display) override { chordsDisplay_ = display; }
    std::int64_t notationDisplay() const override { return notationDisplay_; }
    void setNotationDisplay(std::int64_t display) override { notationDisplay_ = display; }
    bool leftHandedChords() const override { return leftHandedChords_; }
    void setLeftHandedChords(bool leftHanded) override { leftHandedChords_ = leftHanded; }
    std::int64_t timelineDisplay() const override { return timelineDisplay_.get(); }
    void setTimelineDisplay(std::int64_t display) { timelineDisplay_.set(display); }
    // The timeline display now and after every change.
    Platform::Signal<std::int64_t> timelineDisplayProducer() const { return timelineDisplay_.producer(); }
    // Held in the user defaults only: 0 or 1.
    std::int64_t chordsSize() const override;
    void setChordsSize(std::int64_t size) override;

    void setInitialViewportValues();
    void userDidChangeSongViewMode(std::int64_t mode) override;
    void userDidChangeChordsDisplay(std::int64_t display) override;
    void userDidChangeNotationDisplay(std::int64_t display) override;
    void userDidChangeLeftHandedChords(bool leftHanded) override;
    void userDidChangeChordsSize(std::int64_t size) override;
    void userDidChangeTimelineDisplay(std::int64_t display) override;
    void toggleTimelineDisplay() override;
    const std::vector<TeskSongViewDescriptor>& songViewListDataSource() const { return TeskAllSongViews(); }

    // "viewport.mac.json".
    Platform::Result<std::shared_ptr<Platform::FileWrapper>> viewportSettingsFileWrapper() const;
    Platform::Status readViewportSettingsFromFileWrapper(const Platform::FileWrapper& wrapper);

    const std::shared_ptr<TeskDocumentWindowState>& documentWindowState() const { return documentWindowState_; }
    void setDocumentWindowState(std::shared_ptr<TeskDocumentWindowState> state) { documentWindowState_ = std::move(state); }

    // ---- roles: the document or its playback controller ----

    TeskSongViewControl& songViewControl() { return *this; }
    TeskNoteDisplaySettingsControl& noteDisplaySettingsControl() { return *this; }
    TimelineDisplayControl& timelineDisplayControl() { return *this; }
    std::shared_ptr<TeskAudio::PlaybackControl> playbackControl() const { return playbackController(); }
    std::shared_ptr<TeskAudio::PlaybackInfoManager> playbackInfoManager() const { return playbackController(); }
    std::shared_ptr<TeskAudio::MetronomeInfo> metronomeInfoManager() const { return playbackController(); }
    std::shared_ptr<TeskAudio::MetronomeControl> metronomeControl() const { return playbackController(); }
    std::shared_ptr<TeskAudio::TranscriptionCursorControl> transcriptionCursorControl() const { return playbackController(); }
    std::shared_ptr<TeskAudio::TranspositionControl> transpositionControl() const { return playbackController(); }
    std::shared_ptr<TeskAudio::PitchAdjustmentControl> pitchAdjustmentControl() const { return playbackController(); }
    std::shared_ptr<TeskAudio::TeskKeyInfo> keyInfo() const { return playbackController(); }
    std::shared_ptr<TeskAudio::BeatsInfoManager> beatsInfoManager() const { return playbackController(); }
    std::shared_ptr<TeskAudio::RegionInfo> regionInfo() const { return playbackController(); }
    std::shared_ptr<TeskAudio::RegionControl> regionControl() const { return playbackController(); }
    std::shared_ptr<TeskAudio::RegionMovement> regionMovement() const { return playbackController(); }
    std::shared_ptr<TeskAudio::MarkerControl> markerControl() const { return playbackController(); }
    std::shared_ptr<TeskAudio::MarkerMovement> markerMovement() const { return playbackController(); }
    std::shared_ptr<TeskAudio::MIDIPlaybackControl> midiPlaybackControl() const { return playbackController(); }
    std::shared_ptr<TeskAudio::ChordMovement> chordMovement() const { return playbackController(); }
    std::shared_ptr<TeskAudio::TeskBeatsSettingsManager> beatsSettingsManager() const { return playbackController(); }
    std::shared_ptr<TeskAudio::TeskSpectrumManager> spectrumManager() const;
    // The isolation settings of the spectrum manager; none before processing.
    std::shared_ptr<TeskAudio::MirethSettingsController> mirethSettingsController() const;
    // The chord candidates at a frame: the chord detector once it has run.
    std::shared_ptr<ZOLTMIR::ZOLTChordDetectionResultsProvider> chordCandidateProvider() const;
    void setChordCandidateProvider(std::shared_ptr<ZOLTMIR::ZOLTChordDetectionResultsProvider> provider) {
        chordCandidateProvider_ = std::move(provider);
    }

    // ---- windows ----

    const std::vector<std::shared_ptr<TeskWindowController>>& windowControllers() const { return windowControllers_; }
    void addWindowController(std::shared_ptr<TeskWindowController> controller);
    void removeWindowController(const std::shared_ptr<TeskWindowController>& controller);
    // The first window controller when it is the document window.
    std::shared_ptr<TeskWindowController> documentWindowController() const;
    void makeWindowControllers() override;
    void showWindows() override;
    // For the document window's identifier "TeskDocumentWindow", the completion
    // waits for the document window; answers false for any other identifier.
    bool restoreDocumentWindowWithIdentifier(const std::string& identifier, TeskWindowRestorationCompletion completion);
    std::string displayName() const override;
    // A new file is a new name: the windows are retitled.
    void setFileURL(std::optional<Path> url) override;

    // ---- opening, processing, saving ----

    bool autosavesInPlace() const override { return true; }
    bool autosavesDrafts() const override { return false; }
    std::vector<std::string> writableTypes() const override { return {TeskDocumentPackageType}; }
    std::vector<std::string> writableTypesForSaveOperation(Platform::SaveOperation operation) const override;
    bool isNativeType(const std::string& typeName) const override;
    std::string autosavingFileType() const override;

    Platform::Status readFromURL(const Path& url, const std::string& typeName) override;
    Platform::Status readFromFileWrapper(const std::shared_ptr<Platform::FileWrapper>& wrapper,
                                         const std::string& typeName) override;
    Platform::Result<std::shared_ptr<Platform::FileWrapper>> fileWrapperOfType(const std::string& typeName) override;
    Platform::Status writeSafelyToURL(const Path& url, const std::string& typeName,
                                      Platform::SaveOperation operation) override;
    // Shown once in the document window until a save succeeds again; always logged.
    void autosaveDidFail(const Platform::Error& error) override;
    void didWriteSafely(const Path& url, Platform::SaveOperation operation) override;

    // What the last read could not use; empty for a whole package or a new song.
    const TeskDocumentReadProblems& readProblems() const { return readProblems_; }
    // While parts of root.dat could not be read, the package is not saved over
    // (a save in place fails, autosave included) until the user allows it;
    // a save elsewhere is allowed and ends the hold.
    bool holdsDamagedPackage() const { return holdsDamagedPackage_; }
    void allowSavingOverDamagedPackage() { holdsDamagedPackage_ = false; }
    // The message the window shows for readProblems (the document and each member named).
    std::string readProblemsDescription() const;

    // Starts (or, for the same audio file, resumes) playback and analysis of audioFileURL.
    Platform::Status beginProcessingNewAudioFile();
    void close() override;

    // The package writer and reader.
    Platform::Result<std::shared_ptr<Platform::FileWrapper>> teskFileWrapperOfType(const std::string& typeName);
    Platform::Status teskReadFromFileWrapper(const std::shared_ptr<Platform::FileWrapper>& wrapper,
                                             const std::string& typeName);
    // A legacy single-file document: entries, markers as regions, the audio file
    // found again through its bookmark or alias (or the user).
    virtual Platform::Status readFromLegacyFileWrapper(const std::shared_ptr<Platform::FileWrapper>& wrapper,
                                                       const std::string& typeName);
    // The audio file of a legacy alias record: its known path when that file can
    // be read (and the locate keys are not held), otherwise what the user locates.
    std::optional<Path> fileAliasFromRecordedPath(const std::optional<std::string>& recordedPath);
    // Reads a legacy document without touching a document: the unarchiver's
    // error for data that is no keyed archive.
    static Platform::Result<TeskLegacyDocumentRecord> decodeLegacyData(std::span<const std::uint8_t> data);
    static TeskLegacyDocumentRecord decodeLegacyRecord(Platform::KeyedUnarchiver& coder);
    static bool testOpeningFileWithAlias(const Path& path);

    // Reads root.dat without touching a document: the unarchiver's error for
    // data that is no keyed archive; a read error for an identifier or extension
    // that cannot name a package member.
    static Platform::Result<TeskDocumentRootRecord> decodeRootData(std::span<const std::uint8_t> data);
    // The keys of the user-shape dictionary: "<eventId>:<tuning>:<capo>:<transposition>".
    std::string keyForEntryEventId(std::uint64_t eventId) const;
    UserShapes updateUserShapeDictionaryToCurrentScheme(const UserShapes& shapes) const;

    // ---- analysis notifications ----

    void registerForMusicInformationRetrievalNotifications();
    void chordDetectionDidEnd(const Platform::Notification& notification);
    void spectrogramDidBeginProcessing(const Platform::Notification& notification);
    // The song-drop window gives way to the document window.
    void showDocumentWindow();
    void waveformDidBeginProcessing(const Platform::Notification& notification);
    void tuningEstimationDidFinishProcessing(const Platform::Notification& notification);
    void keyDetectionDidFinishProcessing(const Platform::Notification& notification);
    void beatDetectionDidFinishProcessing(const Platform::Notification& notification);
    void beatAlignmentDidFinishProcessing(const Platform::Notification& notification);
    void musicInformationRetrievalDidFinishProcessing(const Platform::Notification& notification);
    // After a change of the beats (or of the time signature only): what the user set
    // is no longer uncertain. The analysis delivers its own without undo. Undoing the
    // user's change brings the mark back with the analysis's bars.
    void meterDidChange(bool beats);
    void setAnalysisUncertainties(const TeskMusicInformationRetrievalController::Uncertainties& uncertain);

    // ---- entry observation and undo ----

    // Every change of the storages registers its inverse on the undo manager.
    void beginObservingNoteEntryStorage(const std::shared_ptr<TeskNoteEntryStorage>& storage);
    void stopObservingNoteEntryStorage(const std::shared_ptr<TeskNoteEntryStorage>& storage);
    void startObservingSongStructureStorage(const std::shared_ptr<TeskSongStructureStorage>& storage);
    void stopObservingSongStructureStorage(const std::shared_ptr<TeskSongStructureStorage>& storage);
    // A new song starts with the instrument last chosen in any song, without its capo.
    void setupInferredInstrumentDescriptionDefaults();
    // Names of the document's observable values ("barBeatIndex", "songKeyTonicChord",
    // "playbackTempo", "timeSignature", "analysisUncertainties"), sent after they changed.
    Platform::Signal<std::string> keyChanges() const { return keyChanges_.signal(); }
    void shiftDownbeatLeft();
    void shiftDownbeatRight();
    ZOLTTimeSignature timeSignature() const;
    void setTimeSignature(const ZOLTTimeSignature& timeSignature);

    // ---- playback controller delegate ----

    std::shared_ptr<TeskDocumentPlaybackDelegate> playbackDelegate() const { return playbackDelegate_.lock(); }
    void setPlaybackDelegate(std::weak_ptr<TeskDocumentPlaybackDelegate> delegate) { playbackDelegate_ = std::move(delegate); }
    void playbackControllerWillBeginPlayingAudio(TeskAudio::TeskPlaybackController&) override;
    void playbackControllerDidBeginPlayingAudio(TeskAudio::TeskPlaybackController&) override;
    void playbackControllerDidStopPlayingAudio(TeskAudio::TeskPlaybackController&) override;
    void playbackControllerDidUpdateCurrentFrame(TeskAudio::TeskPlaybackController&) override;
    void playbackControllerDidModifySettings(TeskAudio::TeskPlaybackController&) override;

    // ---- remote commands ----

    // Carries out one command on the song; nothing before processing has started.
    void executeRemoteCommand(const TeskRemoteControl::TeskRemoteCommand& command);
    // Sounds the bell (logged).
    void beep() const;

    // ---- transport and navigation ----

    bool canIncrementPlaybackSpeed() const;
    bool canDecrementPlaybackSpeed() const;
    bool canIncreasePitch() const;
    bool canDecreasePitch() const;
    bool canIncreasePitchAdjustment() const;
    bool canDecreasePitchAdjustment() const;
    std::int64_t frameOfNextBar() const;
    std::int64_t frameOfPreviousBar() const;
    std::int64_t frameOfNextBeat() const;
    std::int64_t frameOfPreviousBeat() const;
    // Kept for observers of the tempo entries; the tempo is the playback controller's.
    double playbackTempo() const;
    void playPause();
    void stop();
    void stopPlayback() { stop(); }
    // Does what stop() does: it never starts playback.
    void startPlayback() { stop(); }
    void jumpToBeginning();
    void jumpToEnd();
    void jumpToNextMarker();
    void jumpToPreviousMarker();
    void jumpToNextRegion();
    void jumpToPreviousRegion();
    void jumpToNextBeat();
    void jumpToPreviousBeat();
    void moveForwardFinely();
    void moveBackwardFinely();
    // The document window's selection takes these first (see TeskWindowController).
    void fastForward();
    void rewind();
    void playFromPreviousMarker();
    void loop();
    void loopSong();
    void loopFromBeginning();
    void increaseSpeed();
    void decreaseSpeed();
    void increaseSpeedFinely();
    void decreaseSpeedFinely();
    void increasePitch();
    void decreasePitch();
    void increasePitchByOneOctave();
    void decreasePitchByOneOctave();
    void increasePitchFinely();
    void decreasePitchFinely();
    void resetPitch();
    void resetPitchAdjustment();

    // ---- markers and regions ----

    // The first frame of the ascending list after the frame (a quarter second
    // ahead while playing); the last frame when there is none.
    std::int64_t nextMarkerToFrame(std::int64_t frame, const std::vector<std::int64_t>& list) const;
    // The last frame before the frame (a quarter second back while playing); 0 when none.
    std::int64_t previousMarkerToFrame(std::int64_t frame, const std::vector<std::int64_t>& list) const;
    std::int64_t nextMarkerToFrame(std::int64_t frame) const { return nextMarkerToFrame(frame, allMarkers()); }
    std::int64_t previousMarkerToFrame(std::int64_t frame) const { return previousMarkerToFrame(frame, allMarkers()); }
    std::int64_t nextHighLevelMarkerToFrame(std::int64_t frame) const { return nextMarkerToFrame(frame, highLevelMarkers()); }
    std::int64_t previousHighLevelMarkerToFrame(std::int64_t frame) const {
        return previousMarkerToFrame(frame, highLevelMarkers());
    }
    // The stretch between the markers around the frame.
    TeskFrameRange markerBoundedLoopRangeForSample(std::uint64_t sample) const;
    std::vector<std::int64_t> allMarkerLocations() const;
    std::vector<std::int64_t> allMarkers() const { return allMarkerLocations(); }
    std::vector<std::int64_t> allRegionLocations() const;
    template <typename RegionClass>
    std::vector<std::int64_t> regionLocationsOfClass() const {
        std::vector<std::int64_t> locations;
        for (const auto& region : noteEntryStorage_->regionEntries()) {
            if (std::dynamic_pointer_cast<RegionClass>(region)) locations.push_back(region->location());
        }
        return locations;
    }
    std::vector<std::int64_t> genericRegionLocations() const;
    std::vector<std::int64_t> chorusRegionLocations() const;
    std::vector<std::int64_t> verseRegionLocations() const;
    std::vector<std::int64_t> bridgeRegionLocations() const;
    std::vector<std::int64_t> highLevelMarkers() const;
    void dropMarker();
    // The marks of the older model's four kinds (region, chorus, verse, bridge),
    // as regions of that kind at the playhead; a second drop takes one out.
    void dropGenericMarker();
    void dropChorusMarker();
    void dropVerseMarker();
    void dropBridgeMarker();

    // ---- chords ----

    std::shared_ptr<TeskChordEntry> selectedChordEntry() const;
    void setSelectedChordEntry(std::shared_ptr<TeskChordEntry> entry);
    void removeSelectedChordEntry();
    std::vector<ZOLTMIR::ZOLTChordDetectionResult> candidateChordResultsAtSample(std::int64_t frame) const;
    ZChord transposedChordForDisplay(const ZChord& chord) const;
    ZChord untransposedChord(const ZChord& chord) const;
    ZChord transposedChordForPlayback(const ZChord& chord) const;
    std::shared_ptr<TeskChordEntry> chordEntryOccurringBeforeSample(std::int64_t frame) const;
    std::vector<ZOLTChordShape> shapesForChord(const ZChord& chord) const;
    std::optional<ZOLTChordShape> shapeForChord(const ZChord& chord) const;
    std::optional<ZOLTChordShape> shapeForChordEntry(const TeskChordEntry& entry) const;
    // Undoable.
    void setShape(std::optional<ZOLTChordShape> shape, const std::shared_ptr<TeskChordEntry>& entry);
    void setUserShape(const ZOLTChordShape& shape, const std::shared_ptr<TeskChordEntry>& entry);
    void removeUserShapeForEntry(const std::shared_ptr<TeskChordEntry>& entry);
    std::string keyForEntry(const TeskUserEntry& entry) const { return keyForEntryEventId(entry.eventId()); }
    std::vector<std::string> keysForEntries(const std::vector<std::shared_ptr<TeskChordEntry>>& entries) const;
    std::size_t countOccurrencesOfChord(const ZChord& chord) const;
    std::size_t countOccurencesOfChord(const ZChord& chord) const { return countOccurrencesOfChord(chord); }
    std::vector<std::shared_ptr<TeskChordEntry>> replaceOccurencesOfChord(const ZChord& oldChord, const ZChord& newChord,
                                                                           const ZOLTChordShape& shape);
    std::shared_ptr<TeskChordEntry> changeChordEntry(const std::shared_ptr<TeskChordEntry>& entry, const ZChord& chord);
    void addDetectedChordAtFrame(std::int64_t frame);
    void addDetectedChordAtCurrentFrame();
    void dropChordMarker() { addDetectedChordAtCurrentFrame(); }
    // Re-runs chord detection over the song and replaces every chord entry;
    // `completion` runs on the main queue once the result is in. A detection that
    // fails keeps the song's chords and completes with its error; a successful
    // one without chords (a silent song) leaves none.
    void detectAndReplaceChordsWithUndoDisabled(bool undoDisabled, std::function<void(Platform::Status)> completion);
    // Replaces the notes by the strummed notes of every chord.
    void createChordNoteEntries();
    // Makes `key` the song's one key and spells the chords in it: one step, named
    // for the key although the chords change with it.
    void overrideSongKey(const ZKey& key);
    // Strums the shape on the interactive note output.
    void playShape(const std::optional<ZOLTChordShape>& shape);
    void checkChordPlaybackVolume();

    // ---- notes, view steps and menus ----

    std::vector<std::shared_ptr<TeskNoteEntry>> selectedNoteEntries() const;
    void setSelectedNoteEntries(const std::vector<std::shared_ptr<TeskNoteEntry>>& entries);
    void deleteSelectedNoteEntries();
    void selectAllNoteEntries();
    void clearNoteEntrySelection();
    void modifySelectedNotes(const std::function<void(TeskNoteEntry&)>& modify);
    void decreaseSelectedNotesFretSelection();
    void increaseSelectedNotesFretSelection();
    // One fret per string (-1: not playable there) for a single selected note.
    std::optional<std::vector<std::int8_t>> selectedNoteEntryFretSelections() const;
    static std::string menuItemTitleForStringIndex(std::uint8_t stringIndex, std::int8_t fretPosition);
    // The items after the string-position menu's separator; empty (no separator
    // either) unless exactly one note is selected.
    std::vector<TeskStringPositionMenuItem> stringPositionMenuItems() const;
    void setNoteEntryFretSelection(const TeskStringPositionMenuItem& item);
    void increaseSpectrogramIntensity();
    void decreaseSpectrogramIntensity();
    void zoomIn();
    void zoomOut();
    // For an action name such as "playPause:".
    TeskMenuItemValidation validateMenuItem(std::string_view action, bool isNotesMenuItem = false) const;
    // The actions the menus send to the front song, by name without the colon
    // ("playPause"), each with the member that carries it out.
    struct MenuAction {
        std::string_view name;
        void (TeskDocument::*perform)();
    };
    static const std::vector<MenuAction>& menuActions();

    static const Platform::Logger& log();

protected:
    explicit TeskDocument(TeskDocumentEnvironment environment);

private:
    Platform::UserDefaults& userDefaults() const { return *userDefaults_; }
    std::shared_ptr<TeskDocument> sharedDocument();
    Platform::Result<std::shared_ptr<Platform::FileWrapper>> rootDataFileWrapper();
    void updatedFileWrapperWithNewRootWrapper(std::shared_ptr<Platform::FileWrapper> root);
    Platform::Result<std::shared_ptr<Platform::FileWrapper>> documentWindowStateFileWrapper() const;
    Platform::Result<std::shared_ptr<Platform::FileWrapper>> songStructureStorageFileWrapper() const;
    // `migrate`: a song over 8 is an older one, moved onto the quarter-note grid.
    void applyNoteEntryStorage(const TeskNoteEntryStorage& decoded, bool migrate);
    // Takes a decoded storage's entries, after what reading leaves out of them or
    // mends is named in the read problems.
    void takeDecodedNoteEntryStorage(TeskNoteEntryStorage& decoded, bool migrate);
    void readSongStructureStorageFromFileWrapper(const Platform::FileWrapper& wrapper);
    void readDocumentWindowStateFromFileWrapper(const Platform::FileWrapper& wrapper);
    // The notification's entries into the song (no undo step); reload: the playback
    // follows the new beats.
    void takeAnalysisResults(const Platform::Notification& notification, bool reload);
    // Reads the shapes of the song's tuning off the main thread, so that the window,
    // drawing the first detected chords, does not read them while the analysis waits
    // for it.
    void prepareShapesOfTuning() const;

    TeskDocumentEnvironment environment_;
    std::shared_ptr<Platform::UserDefaults> userDefaults_;

    std::optional<Path> audioFileURL_;
    // The fingerprint of audioFileURL_, read when first needed.
    std::optional<std::string> recordingFingerprint_;
    std::string songUUID_;
    std::optional<std::string> songFileExtension_;
    std::optional<Path> bundleLoadURL_;
    std::shared_ptr<Platform::FileWrapper> fileWrapper_;
    TeskDocumentReadProblems readProblems_;
    bool holdsDamagedPackage_ = false;
    bool autosaveFailureShown_ = false;

    std::shared_ptr<TeskNoteEntryStorage> noteEntryStorage_;
    std::shared_ptr<TeskSelectedItemsController> selectionController_;
    std::shared_ptr<TeskSongStructureStorage> songStructureStorage_;
    UserShapes userShapes_;

    Platform::Property<std::shared_ptr<TeskAudio::TeskPlaybackController>> playbackController_;
    std::shared_ptr<TeskMusicInformationRetrievalController> analysisController_;
    TeskMusicInformationRetrievalController::Uncertainties analysisUncertainties_;
    // Whether the running analysis delivered bars: one that kept the song's own has
    // nothing to say of their meter.
    bool analysisDeliveredBars_ = false;
    std::shared_ptr<MetadataImporter> metadataImporter_;
    std::shared_ptr<ZOLTMIR::ChordDetectionOperation> chordDetector_;
    Platform::Property<std::shared_ptr<ZOLTMIR::Spectrogram>> spectrogram_;
    Platform::Property<std::shared_ptr<ZOLTMIR::Waveform>> waveform_;
    std::vector<Platform::Subscription> analysisSubscriptions_;

    std::shared_ptr<TeskDocumentMetadata> metadata_;
    std::optional<std::string> songTitle_;
    std::optional<std::string> songAlbum_;
    std::optional<std::string> songArtist_;
    std::optional<std::string> songAlbumArtist_;
    std::optional<TeskAudio::SongTagImage> songAlbumArt_;
    double songDuration_ = 0;
    std::uint32_t songTrack_ = 0;
    std::uint32_t songAlbumYear_ = 0;

    double zoomLevel_ = kDefaultZoomLevel;
    double intensity_ = kDefaultIntensity;
    Platform::Property<std::int64_t> songViewMode_{0};
    std::int64_t chordsDisplay_ = 2;
    std::int64_t notationDisplay_ = 1;
    Platform::Property<std::int64_t> timelineDisplay_{1};
    bool leftHandedChords_ = false;
    std::shared_ptr<TeskDocumentWindowState> documentWindowState_;

    std::vector<std::shared_ptr<TeskWindowController>> windowControllers_;
    TeskWindowRestorationCompletion stateRestorationCompletion_;

    std::vector<Platform::Subscription> noteEntryStorageSubscriptions_;
    std::vector<Platform::Subscription> songStructureSubscriptions_;
    Platform::SignalSource<std::string> keyChanges_;
    std::weak_ptr<TeskDocumentPlaybackDelegate> playbackDelegate_;
    std::shared_ptr<ChordDetectionOperationController> chordDetectionOperationManager_;
    std::shared_ptr<ZOLTMIR::ZOLTChordDetectionResultsProvider> chordCandidateProvider_;
    // The legacy document being read: its audio file may lie beside it.
    std::optional<Path> legacyDocumentURL_;
};
