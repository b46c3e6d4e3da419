/*
 * Answers the chord views' questions and edits by forwarding them to one TeskDocument held weakly.
 * Each call locks the document for its own duration, so it cannot go away midway, and a failed
 * lock gives a neutral result: null, empty, zero, false, the argument itself, or no action.
 * Changes travel the other way, as notifications reposted under the strip's name or as signals.
 * The settings classes pick those signals by key, and an unknown key gives no signal at all.
 */
#include "Tesk/MusicView/DocumentChordManager.h"

#include <functional>
#include <string>

#include "Platform/NotificationCenter.h"
#include "Tesk/Document/TeskDocument.h"

namespace TeskMusicView {

// ---- chords ----

DocumentChordManager::DocumentChordManager(const std::shared_ptr<TeskDocument>& document) : document_(document) {
    // The document and the strip name the shape change apart; the strip and the
    // chord sheet listen for theirs from this manager.
    shapeChanges_ = Platform::NotificationCenter::defaultCenter().addObserver(
        TeskChordManagerShapeChangedForEntryNotification, document.get(), [this](const Platform::Notification& n) {
            // A notification without the expected payload, or with a null entry, stops here, so
            // listeners of the reposted one always get an entry.
            const auto* info = n.userInfoAs<TeskChordManagerShapeChangedInfo>();
            if (!info || !info->entry) return;
            // The sender is this manager, the same pointer notificationSender() returns; listeners
            // that filter by sender rely on the two agreeing.
            Platform::NotificationCenter::defaultCenter().post(TeskChordStripShapeChangedForEntryNotification, this,
                                                               TeskChordManagerShapeChange{info->entry});
        });
}

// The shape observer captures a bare this, so it must not run once the manager is gone. Its
// subscription, shapeChanges_, is declared after document_ and is therefore destroyed before it.
DocumentChordManager::~DocumentChordManager() = default;

std::shared_ptr<TeskChordEntry> DocumentChordManager::selectedChordEntry() const {
    auto document = document_.lock();
    return document ? document->selectedChordEntry() : nullptr;
}

void DocumentChordManager::setSelectedChordEntry(std::shared_ptr<TeskChordEntry> entry) {
    if (auto document = document_.lock()) document->setSelectedChordEntry(std::move(entry));
}

Platform::Signal<std::shared_ptr<TeskChordEntry>> DocumentChordManager::selectedChordEntryProducer() const {
    auto document = document_.lock();
    // Document and selection controller are looked up when this is called, not when someone
    // subscribes. A signal taken while either is absent is a default one and does not pick up a
    // controller that appears later.
    if (!document || !document->selectionController()) return {};
    return document->selectionController()->selectedChordEntryProperty().producer();
}

ZChord DocumentChordManager::transposedChordForDisplay(const ZChord& chord) const {
    auto document = document_.lock();
    // Without a document there is no transposition to apply, so the chord comes back unchanged and
    // can still be shown.
    return document ? document->transposedChordForDisplay(chord) : chord;
}

std::optional<ZOLTChordShape> DocumentChordManager::shapeForChordEntry(const TeskChordEntry& entry) const {
    auto document = document_.lock();
    return document ? document->shapeForChordEntry(entry) : std::nullopt;
}

void DocumentChordManager::setShapeForChordEntry(const std::optional<ZOLTChordShape>& shape,
                                                 const std::shared_ptr<TeskChordEntry>& entry) {
    // An empty shape is passed on too, not filtered out; what it means for the entry is the
    // document's decision.
    if (auto document = document_.lock()) document->setShape(shape, entry);
}

std::vector<ZOLTMIR::ZOLTChordDetectionResult> DocumentChordManager::candidateChordResultsAtSample(
    std::uint64_t sample) const {
    auto document = document_.lock();
    // The document counts samples in signed 64 bits: 44100 stays 44100, but a sample must be below
    // 2^63 to keep its value.
    return document ? document->candidateChordResultsAtSample(std::int64_t(sample))
                    : std::vector<ZOLTMIR::ZOLTChordDetectionResult>{};
}

ZChord DocumentChordManager::untransposedChord(const ZChord& chord) const {
    auto document = document_.lock();
    return document ? document->untransposedChord(chord) : chord;
}

std::vector<ZOLTChordShape> DocumentChordManager::shapesForChord(const ZChord& chord) const {
    auto document = document_.lock();
    return document ? document->shapesForChord(chord) : std::vector<ZOLTChordShape>{};
}

std::optional<ZOLTChordShape> DocumentChordManager::shapeForChord(const ZChord& chord) const {
    auto document = document_.lock();
    return document ? document->shapeForChord(chord) : std::nullopt;
}

std::int64_t DocumentChordManager::countOccurencesOfChord(const ZChord& chord) const {
    auto document = document_.lock();
    return document ? std::int64_t(document->countOccurrencesOfChord(chord)) : 0;
}

std::vector<std::shared_ptr<TeskChordEntry>> DocumentChordManager::replaceOccurencesOfChord(
    const ZChord& oldChord, const ZChord& newChord, const std::optional<ZOLTChordShape>& shape) {
    auto document = document_.lock();
    if (!document) return {};
    // Without a shape the new chord keeps its default one.
    auto chosen = shape ? shape : document->shapeForChord(newChord);
    // With neither a given shape nor a default one, the replacement is dropped before the document
    // is touched, since chosen must hold a value to be dereferenced below. An empty result
    // therefore also covers this case.
    if (!chosen) return {};
    return document->replaceOccurencesOfChord(oldChord, newChord, *chosen);
}

std::shared_ptr<TeskChordEntry> DocumentChordManager::changeChordEntry(const std::shared_ptr<TeskChordEntry>& entry,
                                                                       const ZChord& chord) {
    auto document = document_.lock();
    // With the document gone the caller gets its own entry back, not null, and the chord is not
    // changed.
    return document ? document->changeChordEntry(entry, chord) : entry;
}

void DocumentChordManager::playShape(const ZOLTChordShape& shape) {
    if (auto document = document_.lock()) document->playShape(shape);
}

// ---- observing the document's settings by key ----

namespace {

// The value now, then again after every notification of that name from the document.
Platform::Signal<std::any> documentValue(std::weak_ptr<TeskDocument> weak, const char* notification,
                                         std::function<std::any(const TeskDocument&)> read) {
    // Captures the weak pointer, so a signal kept by a view does not keep the document alive.
    return Platform::Signal<std::any>([weak, notification, read](Platform::Signal<std::any>::Observer observer) {
        auto document = weak.lock();
        if (!document) return Platform::Subscription();
        // The current value is delivered before the observer is registered, so it comes ahead of
        // any change.
        observer(read(*document));
        return Platform::NotificationCenter::defaultCenter().addObserver(
            notification, document.get(), [weak, read, observer](const Platform::Notification&) {
                // Reads the setting afresh instead of trusting the notification's payload. Nothing
                // is compared with the last value, so a notification that changed nothing still
                // emits.
                if (auto owner = weak.lock()) observer(read(*owner));
            });
    });
}

}  // namespace

std::int64_t DocumentNoteDisplaySettings::chordsSize() const {
    auto document = document_.lock();
    return document ? document->chordsSize() : 0;
}

std::int64_t DocumentNoteDisplaySettings::chordsDisplay() const {
    auto document = document_.lock();
    return document ? document->chordsDisplay() : 0;
}

bool DocumentNoteDisplaySettings::leftHandedChords() const {
    auto document = document_.lock();
    return document && document->leftHandedChords();
}

std::int64_t DocumentNoteDisplaySettings::notationDisplay() const {
    auto document = document_.lock();
    return document ? document->notationDisplay() : 0;
}

std::optional<Platform::Signal<std::any>> DocumentNoteDisplaySettings::valueProducer(std::string_view keyPath) const {
    // The std::any holds exactly the type the document's getter returns. std::any_cast does not
    // convert, so a reader must ask for that same type.
    if (keyPath == "chordsDisplay")
        return documentValue(document_, TeskNoteDisplaySettingsInfoDidChangeChordsDisplay,
                             [](const TeskDocument& d) { return std::any(d.chordsDisplay()); });
    if (keyPath == "chordsSize")
        return documentValue(document_, TeskNoteDisplaySettingsInfoDidChangeChordsSize,
                             [](const TeskDocument& d) { return std::any(d.chordsSize()); });
    if (keyPath == "leftHandedChords")
        return documentValue(document_, TeskNoteDisplaySettingsInfoDidChangeLeftHandedChords,
                             [](const TeskDocument& d) { return std::any(d.leftHandedChords()); });
    if (keyPath == "notationDisplay")
        return documentValue(document_, TeskNoteDisplaySettingsInfoDidChangeNotationDisplay,
                             [](const TeskDocument& d) { return std::any(d.notationDisplay()); });
    // No value means the key is not known here; a known key gives a signal even when the document
    // has gone.
    return std::nullopt;
}

// ---- time or bars ----

std::int64_t DocumentTimelineDisplayControl::timelineDisplay() const {
    auto document = document_.lock();
    return document ? document->timelineDisplay() : 0;
}

// The raw value goes on without a range check, here and in userDidChangeTimelineDisplay, which
// stays a separate call so that the document can tell a user's choice from a plain set.
void DocumentTimelineDisplayControl::setTimelineDisplay(std::int64_t rawValue) {
    if (auto document = document_.lock()) document->setTimelineDisplay(rawValue);
}

void DocumentTimelineDisplayControl::toggleTimelineDisplay() {
    if (auto document = document_.lock()) document->toggleTimelineDisplay();
}

void DocumentTimelineDisplayControl::userDidChangeTimelineDisplay(std::int64_t rawValue) {
    if (auto document = document_.lock()) document->userDidChangeTimelineDisplay(rawValue);
}

std::optional<Platform::Signal<std::any>> DocumentTimelineDisplayControl::valueProducer(std::string_view keyPath) const {
    if (keyPath != TimelineDisplayKey) return std::nullopt;
    auto document = document_.lock();
    // The key is valid, so the answer is a default signal; std::nullopt would say that the key is
    // unknown.
    if (!document) return Platform::Signal<std::any>();
    // Wraps each value as std::int64_t: a raw value of 1 is read with std::any_cast<std::int64_t>,
    // while asking for int would throw.
    return document->timelineDisplayProducer().map([](const std::int64_t& value) { return std::any(value); });
}

}  // namespace TeskMusicView
