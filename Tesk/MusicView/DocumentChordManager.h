#pragma once

// The song document in the roles the chord strip, the chord chooser and the
// chord sheet ask of it: its chords (selection, display form, shapes, edits)
// and its chord display settings. The document window's views share these, so
// every view reads the document the same way.
//
// Both hold the document weakly: a view that outlives its document reads
// defaults and changes nothing.
//
// Main thread only.

#include <memory>

#include "Platform/Subscription.h"
#include "TeskUIKit/Core/ChordStrip/TeskChordEntryContainerDataSource.h"
#include "TeskUIKit/Core/ChordStrip/TeskChordManager.h"
#include "TeskUIKit/Core/Timeline/TimelineDisplay.h"

class TeskDocument;

namespace TeskMusicView {

class DocumentChordManager final : public TeskChordManager {
public:
    explicit DocumentChordManager(const std::shared_ptr<TeskDocument>& document);
    ~DocumentChordManager() override;

    std::shared_ptr<TeskChordEntry> selectedChordEntry() const override;
    void setSelectedChordEntry(std::shared_ptr<TeskChordEntry> entry) override;
    Platform::Signal<std::shared_ptr<TeskChordEntry>> selectedChordEntryProducer() const override;
    ZChord transposedChordForDisplay(const ZChord& chord) const override;
    std::optional<ZOLTChordShape> shapeForChordEntry(const TeskChordEntry& entry) const override;
    void setShapeForChordEntry(const std::optional<ZOLTChordShape>& shape,
                               const std::shared_ptr<TeskChordEntry>& entry) override;
    // This manager: it passes on the document's shape changes under the strip's name.
    const void* notificationSender() const override { return this; }
    std::vector<ZOLTMIR::ZOLTChordDetectionResult> candidateChordResultsAtSample(std::uint64_t sample) const override;
    ZChord untransposedChord(const ZChord& chord) const override;
    std::vector<ZOLTChordShape> shapesForChord(const ZChord& chord) const override;
    std::optional<ZOLTChordShape> shapeForChord(const ZChord& chord) const override;
    std::int64_t countOccurencesOfChord(const ZChord& chord) const override;
    std::vector<std::shared_ptr<TeskChordEntry>> replaceOccurencesOfChord(
        const ZChord& oldChord, const ZChord& newChord, const std::optional<ZOLTChordShape>& shape) override;
    std::shared_ptr<TeskChordEntry> changeChordEntry(const std::shared_ptr<TeskChordEntry>& entry,
                                                     const ZChord& chord) override;
    void playShape(const ZOLTChordShape& shape) override;

private:
    std::weak_ptr<TeskDocument> document_;
    Platform::Subscription shapeChanges_;
};

// The document's chord display settings, observable by key ("chordsDisplay",
// "chordsSize", "leftHandedChords", "notationDisplay"): the value now, then
// after every change the user makes.
class DocumentNoteDisplaySettings final : public TeskNoteDisplaySettingsInfo, public KeyValueObservable {
public:
    explicit DocumentNoteDisplaySettings(const std::shared_ptr<TeskDocument>& document) : document_(document) {}

    std::int64_t chordsSize() const override;
    std::int64_t chordsDisplay() const override;
    bool leftHandedChords() const override;
    std::int64_t notationDisplay() const override;
    std::optional<Platform::Signal<std::any>> valueProducer(std::string_view keyPath) const override;

private:
    std::weak_ptr<TeskDocument> document_;
};

// The document's time-or-bars choice as the timeline lane reads and writes it,
// observable by key ("timelineDisplay").
class DocumentTimelineDisplayControl final : public TimelineLaneDisplayControl, public KeyValueObservable {
public:
    explicit DocumentTimelineDisplayControl(const std::shared_ptr<TeskDocument>& document) : document_(document) {}

    std::int64_t timelineDisplay() const override;
    void setTimelineDisplay(std::int64_t rawValue) override;
    void toggleTimelineDisplay() override;
    void userDidChangeTimelineDisplay(std::int64_t rawValue) override;
    std::optional<Platform::Signal<std::any>> valueProducer(std::string_view keyPath) const override;

private:
    std::weak_ptr<TeskDocument> document_;
};

}  // namespace TeskMusicView
