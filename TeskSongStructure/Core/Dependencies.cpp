/*
 * Supplies the fallback behaviour of the editor's clients, and the lookup that picks a supplied
 * client over its fallback. The reporting fallbacks go through reportIssue, which logs and appends
 * to one process-wide list, and then complete the caller's continuation, with an unimplemented
 * error where its type can carry one, so a caller waiting for an answer still gets it. The
 * DependencyValues getters hand out copies, so a client already fetched does not follow later
 * changes to the scope.
 */
#include "TeskSongStructure/Core/Dependencies.h"

#include <mutex>

#include "Platform/Dispatch.h"
#include "Platform/Log.h"

namespace TeskSongStructure {

namespace {
const Platform::Logger& issueLogger() {
    static const Platform::Logger logger("com.quorvane.tesk.TeskSongStructure", "Issues");
    return logger;
}
// Guards the list returned by issues(), which does no locking itself; hold it around each use of
// that list.
std::mutex issuesMutex;
std::vector<std::string>& issues() {
    static std::vector<std::string> list;
    return list;
}
}  // namespace

void reportIssue(const std::string& description) {
    // Logging stays outside the lock, so a slow logger does not hold up other threads that use the
    // list.
    issueLogger().warning(std::string_view(description));
    std::lock_guard lock(issuesMutex);
    issues().push_back(description);
}

std::vector<std::string> reportedIssues() {
    std::lock_guard lock(issuesMutex);
    // The copy is made before the lock is released, so the caller gets a snapshot that later
    // reports and clears do not touch.
    return issues();
}

void clearReportedIssues() {
    std::lock_guard lock(issuesMutex);
    issues().clear();
}

Platform::Error unimplementedError(const std::string& member) {
    return Platform::Error(TeskSongStructureErrorDomain, unimplementedErrorCode, "Unimplemented: '" + member + "'");
}

BarEditing BarEditing::liveValue() {
    // Static, so the lambdas can name it without a capture and it is still there when they run,
    // after this call has returned.
    static const std::string description = "BarEditing handlers not initialized";
    BarEditing client;
    client.getBeatCount = [](Bar::ID, Completion<std::int64_t> done) {
        reportIssue(description);
        // Completes on the caller's thread before the member returns. done is not tested first, so
        // it must hold a function; calling an empty one throws std::bad_function_call.
        done(unimplementedError("BarEditing.getBeatCount"));
    };
    client.setBeatCount = [](Bar::ID, std::int64_t, Completion<Bar::ID> done) {
        reportIssue(description);
        done(unimplementedError("BarEditing.setBeatCount"));
    };
    client.applyBarAdjustment = [](Bar::ID, double, Completion<Bar::ID> done) {
        reportIssue(description);
        done(unimplementedError("BarEditing.applyBarAdjustment"));
    };
    client.loadBarAdjustmentWaveform = [](Bar::ID, Completion<std::vector<double>> done) {
        reportIssue(description);
        done(unimplementedError("BarEditing.loadBarAdjustmentWaveform"));
    };
    return client;
}

// Answers at once and reports no issue. setBeatCount drops the count it is given, so a following
// getBeatCount still answers 4.
BarEditing BarEditing::testValue() {
    BarEditing client;
    client.getBeatCount = [](Bar::ID, Completion<std::int64_t> done) { done(std::int64_t(4)); };
    client.setBeatCount = [](Bar::ID id, std::int64_t, Completion<Bar::ID> done) { done(id); };
    client.applyBarAdjustment = [](Bar::ID id, double, Completion<Bar::ID> done) { done(id); };
    client.loadBarAdjustmentWaveform = [](Bar::ID, Completion<std::vector<double>> done) {
        done(placeholderWaveform(128));
    };
    return client;
}

BarAdjustmentAuditioning BarAdjustmentAuditioning::liveValue() {
    BarAdjustmentAuditioning client;
    client.auditionAdjustment = [](double, Bar::ID, Done done) {
        reportIssue("BarEditing handlers not initialized");
        // done may be empty: BeatEditorModel passes {} for it.
        if (done) done();
    };
    client.endAdjustmentAuditions = [](Bar::ID, Done done) {
        reportIssue("BarEditing handlers not initialized");
        if (done) done();
    };
    return client;
}

ScrollControl ScrollControl::liveValue() {
    ScrollControl client;
    client.scrollToBar = [](Bar::ID) { reportIssue("ScrollControl.scrollToBar not supplied"); };
    client.scrollToTop = [] { reportIssue("ScrollControl.scrollToTop not supplied"); };
    return client;
}

// Installs the reporting defaults at construction, so an owner may assign just the members it
// implements and the rest stay callable. deleteSection takes a plain Done and cannot pass on a
// failure: the recorded issue is the sole sign that nothing was deleted.
SectionEditing::SectionEditing() {
    deleteSection = [](Section::ID, Done done) {
        reportIssue("Unimplemented: 'SectionEditing.deleteSection'");
        if (done) done();
    };
    createSectionAtBar = [](Bar::ID, Completion<Section::ID> done) {
        reportIssue("Unimplemented: 'SectionEditing.createSectionAtBar'");
        done(unimplementedError("createSectionAtBar"));
    };
    setTitleAndColorForSection = [](Section::ID, std::string, std::string, Completion<Section::ID> done) {
        reportIssue("Unimplemented: 'SectionEditing.setTitleAndColorForSection'");
        done(unimplementedError("setTitleAndColorForSection"));
    };
    setTitleForSection = [](Section::ID, std::string, Completion<Section::ID> done) {
        reportIssue("Unimplemented: 'SectionEditing.setTitleForSection'");
        done(unimplementedError("setTitleForSection"));
    };
    setColorForSection = [](Section::ID, std::string, Completion<Section::ID> done) {
        reportIssue("Unimplemented: 'SectionEditing.setColorForSection'");
        done(unimplementedError("setColorForSection"));
    };
}

const SeekToBar& seekToBarPlaceholder() {
    static const SeekToBar placeholder = [](Bar::ID, Done done) {
        reportIssue("seekToBar implementation not supplied");
        if (done) done();
    };
    return placeholder;
}

ChordsClient::ChordsClient() {
    // Reported from the main queue, as the members run there.
    auto report = [](const char* member, Done done) {
        // The block runs later, so it holds its own copy of done. member is kept as a bare pointer
        // and must therefore be a string literal or otherwise outlive the block.
        Platform::mainQueue().async([member, done] {
            reportIssue(std::string("Unimplemented: 'ChordsClient.") + member + "'");
            if (done) done();
        });
    };
    auditionChord = [report](std::uint64_t, Done done) { report("auditionChord", std::move(done)); };
    seekToChord = [report](std::uint64_t, Done done) { report("seekToChord", std::move(done)); };
    seekToBar = [report](std::uint64_t, Done done) { report("seekToBar", std::move(done)); };
    scrollToBar = [report](std::uint64_t, Done done) { report("scrollToBar", std::move(done)); };
    scrollToTop = [report](Done done) { report("scrollToTop", std::move(done)); };
    // Does not use report, whose Done has no way to carry the error.
    presentChordEditor = [](std::uint64_t, Completion<std::uint64_t> done) {
        Platform::mainQueue().async([done] {
            reportIssue("Unimplemented: 'ChordsClient.presentChordEditor'");
            if (done) done(unimplementedError("presentChordEditor"));
        });
    };
}

// Unlike the ChordsClient defaults, these report and complete on the calling thread, before
// returning.
TapBeatsClient::TapBeatsClient() {
    startRecording = [](std::int64_t, Done done) {
        reportIssue("Unimplemented: 'TapBeatsClient.startRecording'");
        if (done) done();
    };
    stopRecording = [](Done done) {
        reportIssue("Unimplemented: 'TapBeatsClient.stopRecording'");
        if (done) done();
    };
    commitTappedBeats = [](std::int64_t, std::int64_t, std::vector<std::int64_t>, std::int64_t,
                           Completion<void> done) {
        reportIssue("Unimplemented: 'TapBeatsClient.commitTappedBeats'");
        if (done) done(unimplementedError("TapBeatsClient.commitTappedBeats"));
    };
}

// The one getter whose default depends on the context: a live scope gets members that fail, a test
// scope gets canned answers. A supplied value wins in both.
BarEditing DependencyValues::barEditingValue() const {
    if (barEditing) return *barEditing;
    return context == Context::live ? BarEditing::liveValue() : BarEditing::testValue();
}
BarAdjustmentAuditioning DependencyValues::barAdjustmentAuditioningValue() const {
    return barAdjustmentAuditioning ? *barAdjustmentAuditioning : BarAdjustmentAuditioning::liveValue();
}
ScrollControl DependencyValues::scrollControlValue() const {
    return scrollControl ? *scrollControl : ScrollControl::liveValue();
}
SectionEditing DependencyValues::sectionEditingValue() const {
    return sectionEditing ? *sectionEditing : SectionEditing::testValue();
}
// The fallback's members are empty functions, so without a supplied client clicks are dropped and
// no issue is recorded.
SongStructureClient DependencyValues::songStructureClientValue() const {
    return songStructureClient ? *songStructureClient : SongStructureClient::testValue();
}
SeekToBar DependencyValues::seekToBarValue() const { return seekToBar ? *seekToBar : seekToBarPlaceholder(); }

}  // namespace TeskSongStructure
