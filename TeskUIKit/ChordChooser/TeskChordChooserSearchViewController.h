#pragma once

// The search page of the chord chooser popover: a search field, a results area
// that shows either a hint or the found chords as wrapping pills, and a Cancel
// button (Escape). Every edit of the field goes to the presenter; a click on a
// pill or a cancel too.
//
// Main thread.

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>

#include <memory>
#include <vector>

#include "Tavrin/ViewController.h"
#include "TeskUIKit/Core/ChordChooser/ChordChooserSearchPresenter.h"
#include "ZOLTChordDrawing/ChordEntryTitleView.h"

class TeskChordChooserSearchResultsViewControllerDelegate {
public:
    virtual ~TeskChordChooserSearchResultsViewControllerDelegate() = default;
    virtual void didSelectResultAtIndex(int index) = 0;
};

// One found chord: its name in a selected chord pill.
class ChordChooserSearchCell final : public QWidget {
public:
    explicit ChordChooserSearchCell(QWidget* parent = nullptr);
    ZOLTChordDrawing::ChordEntryTitleView* titleView() const { return titleView_; }
    QSize sizeHint() const override { return titleView_->sizeHint(); }

private:
    ZOLTChordDrawing::ChordEntryTitleView* titleView_;
};

// The pills, left to right, wrapping to the next row, 8 points apart both ways.
class TeskChordChooserSearchResultsViewController final : public Tavrin::ViewController {
public:
    static constexpr int spacing = 8;
    void setDelegate(std::weak_ptr<TeskChordChooserSearchResultsViewControllerDelegate> d) { delegate_ = std::move(d); }
    // Replaces the list at once.
    void showResults(const std::vector<ZChord>& chords);
    const std::vector<ChordChooserSearchCell*>& cells() const { return cells_; }
    // A click on a pill, as the pointer would make it.
    void clickResult(int index);
    // The height the pills take at the width; placed there when `place`.
    int layoutCells(int width, bool place);

protected:
    QWidget* loadView() override;

private:
    std::weak_ptr<TeskChordChooserSearchResultsViewControllerDelegate> delegate_;
    QWidget* content_ = nullptr;
    std::vector<ChordChooserSearchCell*> cells_;
};

class TeskChordChooserSearchViewController final : public Tavrin::ViewController,
                                                   public ChordChooserSearchPresenterOutput,
                                                   public TeskChordChooserSearchResultsViewControllerDelegate {
public:
    static constexpr int margin = 12;
    static std::shared_ptr<TeskChordChooserSearchViewController> make() {
        return std::make_shared<TeskChordChooserSearchViewController>();
    }

    void setPresenter(std::shared_ptr<ChordChooserSearchPresenterInput> presenter) {
        presenter_ = std::move(presenter);
    }
    const std::shared_ptr<ChordChooserSearchPresenterInput>& presenter() const { return presenter_; }

    QLineEdit* searchBar() const { return searchBar_; }
    QLabel* placeholderTextView() const { return placeholderTextView_; }
    QPushButton* cancelButton() const { return cancelButton_; }
    const std::shared_ptr<TeskChordChooserSearchResultsViewController>& searchResultsViewController() const {
        return searchResultsViewController_;
    }
    bool showsResults() const;

    // The search field takes the keyboard once the page is in a window.
    void viewDidAppear();
    void cancelOperation();

    void showPlaceholderText(const std::string& text) override;
    void showNoResultsText(const std::string& text) override;
    void showSearchResults(const std::vector<ZChord>& chords) override;
    void didSelectResultAtIndex(int index) override;

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;

private:
    std::shared_ptr<ChordChooserSearchPresenterInput> presenter_;
    QLineEdit* searchBar_ = nullptr;
    QLabel* placeholderTextView_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    QStackedWidget* resultsArea_ = nullptr;
    std::shared_ptr<TeskChordChooserSearchResultsViewController> searchResultsViewController_;
};
