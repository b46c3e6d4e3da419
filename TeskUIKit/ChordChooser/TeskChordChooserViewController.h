#pragma once

// The chooser page of the chord chooser popover, top to bottom: the scored
// alternatives as a segmented control with score dots and, at its right, the
// search button; the shape area (a row of chord boxes, a small keyboard, or a
// 10-point gap when chords are shown by name); the "Replace all chords" row. It
// owns no chord logic: every action goes to its presenter, which drives it
// through ChordShapeChooserPresenterOutput.
//
// Main thread.

#include <QToolButton>

#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "Tavrin/ViewController.h"
#include "TeskUIKit/ChordChooser/ActionViewController.h"
#include "TeskUIKit/ChordChooser/ChordResultSegmentedControl.h"
#include "TeskUIKit/ChordChooser/ChordShapeChooserViewController.h"
#include "TeskUIKit/Core/ChordChooser/ChordShapeChooserPresenter.h"
#include "ZOLTChordDrawing/PianoChordView.h"

class TeskChordChooserViewController final : public Tavrin::ViewController,
                                             public ChordShapeChooserPresenterOutput,
                                             public RoundedSegmentedControlDelegate,
                                             public ChordShapeChooserViewControllerDelegate,
                                             public ReplaceAllChordsViewDelegate {
public:
    static constexpr double minimumWidth = 320;

    // The result row's chords: the added chord (when there is one) first, then the results.
    class SegmentedControlDataSource final : public ChordResultSegmentedControlDataSource {
    public:
        std::vector<ScoredChordResult> scoredResults;
        std::optional<ZChord> addedChord;
        ZChord chord(int index) const;
        int numberOfSegments(RoundedSegmentedControl& control) override;
        QString titleForSegment(int index, RoundedSegmentedControl& control) override;
        Tavrin::AttributedString attributedTitleForSegment(int index, RoundedSegmentedControl& control) override;
        // The score × 5, truncated; 0 for the added chord and for a score that is not a finite number.
        std::int64_t scoreForSegment(int index, ChordResultSegmentedControl& control) override;
    };

    // What the shape area holds.
    struct GridChooser {
        std::shared_ptr<ChordShapeChooserViewController> grid;
    };
    struct PianoChooser {
        ZOLTChordDrawing::PianoChordView* piano;
    };
    struct LabelChooser {};
    using Chooser = std::variant<LabelChooser, GridChooser, PianoChooser>;

    static std::shared_ptr<TeskChordChooserViewController> make() {
        return std::make_shared<TeskChordChooserViewController>();
    }

    // Set by the router before the view loads.
    void setPresenter(std::shared_ptr<ChordShapeChooserPresenterInput> presenter) { presenter_ = std::move(presenter); }
    const std::shared_ptr<ChordShapeChooserPresenterInput>& presenter() const { return presenter_; }
    void setChordFeedbackManager(std::shared_ptr<ChordFeedbackManager> manager) {
        chordFeedbackManager_ = std::move(manager);
    }
    void setActions(std::vector<std::shared_ptr<ActionViewControllerAction>> actions) { actions_ = std::move(actions); }
    const std::vector<std::shared_ptr<ActionViewControllerAction>>& actions() const { return actions_; }

    ChordResultSegmentedControl* chordResultSelector() const { return chordResultSelector_; }
    QToolButton* searchButton() const { return searchButton_; }
    QWidget* shapePlaceholderView() const { return shapePlaceholderView_; }
    ReplaceAllChordsView* replaceChordsView() const { return replaceChordsView_; }
    const Chooser& chooser() const { return chooser_; }
    const std::shared_ptr<SegmentedControlDataSource>& dataSource() const { return dataSource_; }

    // The magnifying-glass button.
    void performSearch();
    // Preferred content size: at least 320 points wide when about to be shown.
    void viewWillAppear();

    void configureChooserDisplay(ChordShapeChooserDisplay display) override;
    void showExistingChord(const ZChord& chord, std::int64_t count) override;
    void showChordResults(const std::vector<ScoredChordResult>& results,
                          const std::optional<ZChord>& addedChord) override;
    void reflectSelectedResultAtIndex(std::int64_t index) override;
    void showChordShapes(const std::vector<ChordShapeChooserShape>& shapes) override;
    void reflectSelectedShapeAtIndex(std::int64_t index) override;
    void playFeedbackForChord(const ZChord& chord, const ChordShapeChooserShape& shape) override;

    void didSelectSegmentAtIndex(int index, RoundedSegmentedControl& control) override;
    void didSelectShapeAtIndex(int index, ChordShapeChooserViewController& grid) override;
    void didToggleReplaceAllChords(bool on, ReplaceAllChordsView& view) override;

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;

private:
    template <class I>
    std::weak_ptr<I> weakAs() {
        return std::static_pointer_cast<I>(
            std::static_pointer_cast<TeskChordChooserViewController>(shared_from_this()));
    }

    std::shared_ptr<ChordShapeChooserPresenterInput> presenter_;
    ChordResultSegmentedControl* chordResultSelector_ = nullptr;
    QWidget* shapePlaceholderView_ = nullptr;
    QWidget* searchContainerView_ = nullptr;
    QToolButton* searchButton_ = nullptr;
    ReplaceAllChordsView* replaceChordsView_ = nullptr;
    std::shared_ptr<SegmentedControlDataSource> dataSource_ = std::make_shared<SegmentedControlDataSource>();
    std::shared_ptr<ChordFeedbackManager> chordFeedbackManager_;
    std::vector<std::shared_ptr<ActionViewControllerAction>> actions_;
    Chooser chooser_ = LabelChooser{};
};
