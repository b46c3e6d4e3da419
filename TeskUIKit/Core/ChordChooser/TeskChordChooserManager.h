#pragma once

// Where the chord chooser meets the document. TeskChordChooserManager serves one
// chord edit (one entry): the recogniser's candidates at the entry with the
// entry's own chord added in front when it is not among the best four, the shapes
// with the entry's current one preselected, the key mask, and the commit of the
// choice to the entry alone or to every entry with the same chord. Chords leave
// it in displayed form and come back untransposed. It keeps no state: every
// answer reads the document at the time of the call.
//
// TeskChordSearchManager runs the textual chord search and hands the latest
// request's results to its callback, once; answers to older requests are dropped.
//
// Main thread.

#include <functional>
#include <memory>
#include <optional>

#include "TeskFoundation/Analysis/ZOLTTextualChordSearch.h"
#include "TeskUIKit/Core/ChordChooser/ChordChooserSearchPresenter.h"
#include "TeskUIKit/Core/ChordChooser/ChordShapeChooserPresenter.h"
#include "TeskUIKit/Core/ChordStrip/TeskChordEntryContainerDataSource.h"

class TeskChordChooserManager final : public ChordSelectionManager, public ChordFeedbackManager {
public:
    static constexpr std::size_t maximumResults = 4;

    TeskChordChooserManager(std::shared_ptr<TeskChordManager> chordManager,
                            std::shared_ptr<TeskChordEntry> selectedChordEntry,
                            std::shared_ptr<TeskNoteDisplaySettingsInfo> noteDisplaySettings);

    const std::shared_ptr<TeskChordManager>& chordManager() const { return chordManager_; }
    const std::shared_ptr<TeskChordEntry>& selectedChordEntry() const { return selectedChordEntry_; }

    void loadChordResults(const std::function<void(std::vector<ScoredChordResult>, std::optional<ZChord>,
                                                   std::int64_t)>& completion) override;
    void loadChordToReplace(const std::function<void(ZChord, std::int64_t)>& completion) override;
    void loadChordDisplay(const std::function<void(ChordShapeChooserDisplay)>& completion) override;
    void loadLeftHandedness(const std::function<void(bool)>& completion) override;
    void loadShapesForChord(const ZChord& chord,
                            const std::function<void(std::vector<ZOLTChordShape>, std::int64_t)>& completion) override;
    void loadPianoKeyMaskForChord(const ZChord& chord,
                                  const std::function<void(ZOLTChordDrawing::PianoKeyMask)>& completion) override;
    void commitSelectionOfChord(const ZChord& chord, const std::optional<ZOLTChordShape>& shape,
                                bool replacingMatchingChords) override;

    void playChord(const ZChord& chord, const ChordShapeChooserShape& shape) override;

private:
    const ZChord& storedChord() const;

    std::shared_ptr<TeskChordManager> chordManager_;
    std::shared_ptr<TeskChordEntry> selectedChordEntry_;
    std::shared_ptr<TeskNoteDisplaySettingsInfo> noteDisplaySettings_;
};

class TeskChordSearchManager final : public ChordSearchManager,
                                     public ZOLTTextualChordSearchControllerDelegate,
                                     public std::enable_shared_from_this<TeskChordSearchManager> {
public:
    static std::shared_ptr<TeskChordSearchManager> make();

    void searchForChords(const std::string& text, std::function<void(std::vector<ZChord>)> completion) override;
    void chordSearchController(ZOLTTextualChordSearchController& controller,
                               const std::vector<ZOLTMIR::ZOLTChordDetectionResult>& results) override;

    bool isPending() const { return bool(callback_); }
    const std::shared_ptr<ZOLTTextualChordSearchController>& searchController() const { return searchController_; }

private:
    TeskChordSearchManager() = default;
    std::shared_ptr<ZOLTTextualChordSearchController> searchController_;
    std::function<void(std::vector<ZChord>)> callback_;
};
