#pragma once

// The editor's ways out: records of functions that its models call, each
// registered under a key with a live value and a test value, and the scope
// (DependencyValues) in which a model is made, from which it reads them.
//
// Asynchronous members take a continuation: the caller is not blocked, and the
// continuation runs once with the result (or the failure) when the member is
// done. Members bound by the controller run their environment message on the
// main queue and continue there.
//
// A member left unset reports an issue (a logged warning; recorded for tests,
// see reportedIssues()) with the description of its key, and then returns or
// fails as the record says.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Error.h"
#include "TeskSongStructure/Core/Values.h"

namespace TeskSongStructure {

inline constexpr const char* TeskSongStructureErrorDomain = "com.quorvane.tesk.TeskSongStructure";
enum TeskSongStructureErrorCode : std::int64_t { unimplementedErrorCode = 1 };

// ---- issue reporting -------------------------------------------------------------

// Logs a developer-facing warning and records the description.
void reportIssue(const std::string& description);
// Every description reported since the start or the last clear (main thread).
std::vector<std::string> reportedIssues();
void clearReportedIssues();

// The error an unimplemented member fails with; its description names the member.
Platform::Error unimplementedError(const std::string& member);

template <class T>
using Completion = std::function<void(Platform::Result<T>)>;
using Done = std::function<void()>;

// ---- the four editing clients ------------------------------------------------------

// Key "barEditing".
struct BarEditing {
    std::function<void(Bar::ID, Completion<std::int64_t>)> getBeatCount;
    std::function<void(Bar::ID, std::int64_t beatCount, Completion<Bar::ID>)> setBeatCount;
    std::function<void(Bar::ID, double adjustment, Completion<Bar::ID>)> applyBarAdjustment;
    std::function<void(Bar::ID, Completion<std::vector<double>>)> loadBarAdjustmentWaveform;

    // Every member reports "BarEditing handlers not initialized" and fails.
    static BarEditing liveValue();
    // 4 beats; the identifier given back; 128 placeholder values.
    static BarEditing testValue();
};

// Key "barAdjustmentAuditioning". Both members run on the main thread.
struct BarAdjustmentAuditioning {
    std::function<void(double adjustment, Bar::ID, Done)> auditionAdjustment;
    std::function<void(Bar::ID, Done)> endAdjustmentAuditions;

    // Both report "BarEditing handlers not initialized" and do nothing.
    static BarAdjustmentAuditioning liveValue();
    static BarAdjustmentAuditioning testValue() { return liveValue(); }
};

// Key "scrollControl". Synchronous: the scrolling happens later, on the main thread.
struct ScrollControl {
    std::function<void(Bar::ID)> scrollToBar;
    std::function<void()> scrollToTop;

    // "ScrollControl.scrollToBar not supplied", "ScrollControl.scrollToTop not supplied".
    static ScrollControl liveValue();
    static ScrollControl testValue() { return liveValue(); }
};

// Key "sectionEditing". Made without a member, that member reports
// "Unimplemented: 'SectionEditing.<member>'" and then returns or fails.
struct SectionEditing {
    std::function<void(Section::ID, Done)> deleteSection;
    std::function<void(Bar::ID, Completion<Section::ID>)> createSectionAtBar;
    std::function<void(Section::ID, std::string title, std::string colorName, Completion<Section::ID>)>
        setTitleAndColorForSection;
    std::function<void(Section::ID, std::string title, Completion<Section::ID>)> setTitleForSection;
    std::function<void(Section::ID, std::string colorName, Completion<Section::ID>)> setColorForSection;

    SectionEditing();
    // No live value: a live scope must supply one.
    static SectionEditing testValue() { return {}; }
};

// Key "songStructureClient": how the section and bar grids report clicks to the
// song structure model, which installs the working client. Main thread.
struct SongStructureClient {
    std::function<void(Bar::ID)> toggleBarSelection = [](Bar::ID) {};
    std::function<void(Section::ID)> toggleSectionSelection = [](Section::ID) {};
    static SongStructureClient testValue() { return {}; }
};

// Key "seekToBar".
using SeekToBar = std::function<void(Bar::ID, Done)>;
// The shared placeholder: reports "seekToBar implementation not supplied".
const SeekToBar& seekToBarPlaceholder();

// Key "chordsClient": the chord sheet's ways out. Every member runs on the main
// thread. No live value: the controller supplies one; made without one, a member
// reports "Unimplemented: 'ChordsClient.<member>'" on the main queue and returns,
// presentChordEditor then failing with the unimplemented error.
struct ChordsClient {
    std::function<void(std::uint64_t chordID, Done)> auditionChord;
    std::function<void(std::uint64_t chordID, Done)> seekToChord;
    std::function<void(std::uint64_t barID, Done)> seekToBar;
    std::function<void(std::uint64_t barID, Done)> scrollToBar;
    std::function<void(Done)> scrollToTop;
    std::function<void(std::uint64_t chordID, Completion<std::uint64_t>)> presentChordEditor;

    ChordsClient();
    static ChordsClient testValue() { return {}; }
};

// Key "tapBeatsClient": the tap sheet's ways out, callable from any thread. No
// live value; made without one, a member reports
// "Unimplemented: 'TapBeatsClient.<member>'" and returns.
struct TapBeatsClient {
    std::function<void(std::int64_t startFrame, Done)> startRecording;
    std::function<void(Done)> stopRecording;
    // Answers why the taps could not become the song's bars, if they could not.
    std::function<void(std::int64_t startFrame, std::int64_t endFrame, std::vector<std::int64_t> taps,
                       std::int64_t beatsPerBar, Completion<void>)>
        commitTappedBeats;

    TapBeatsClient();
    static TapBeatsClient testValue() { return {}; }
};

// ---- scopes ------------------------------------------------------------------------------

// The values a model reads its clients from. A model keeps the scope it was made
// in, and makes the models it creates in a copy, with any values it replaces.
struct DependencyValues {
    enum class Context { live, test };
    Context context = Context::live;

    std::optional<BarEditing> barEditing;
    std::optional<BarAdjustmentAuditioning> barAdjustmentAuditioning;
    std::optional<ScrollControl> scrollControl;
    std::optional<SectionEditing> sectionEditing;
    std::optional<SongStructureClient> songStructureClient;
    std::optional<SeekToBar> seekToBar;
    std::optional<ChordsClient> chordsClient;
    std::optional<TapBeatsClient> tapBeatsClient;

    // The supplied value, else the key's default for the context.
    BarEditing barEditingValue() const;
    BarAdjustmentAuditioning barAdjustmentAuditioningValue() const;
    ScrollControl scrollControlValue() const;
    SectionEditing sectionEditingValue() const;
    SongStructureClient songStructureClientValue() const;
    SeekToBar seekToBarValue() const;
    ChordsClient chordsClientValue() const { return chordsClient ? *chordsClient : ChordsClient::testValue(); }
    TapBeatsClient tapBeatsClientValue() const {
        return tapBeatsClient ? *tapBeatsClient : TapBeatsClient::testValue();
    }

    static DependencyValues live() { return {}; }
    static DependencyValues test() {
        DependencyValues values;
        values.context = Context::test;
        return values;
    }
};

}  // namespace TeskSongStructure
