#pragma once

// The chord chooser's text search: every edit of the search field becomes a
// request to a ChordSearchManager; the answer comes back later on the main
// thread as a list of chords, or, when it is empty, as a hint (for an empty
// text) or a no-results text. A picked chord or a cancel goes to the router.
//
// The page owns its presenter, the presenter its interactor; the presenter
// reaches its page and router, and the interactor its presenter, by weak
// references.
//
// Main thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ZOLTMusic/ZChord.h"

class ChordChooserSearchPresenterInput {
public:
    virtual ~ChordChooserSearchPresenterInput() = default;
    virtual void viewDidLoad() = 0;
    virtual void setSearchString(const std::string& text) = 0;
    virtual void selectResultAtIndex(std::int64_t index) = 0;
    virtual void abortSelection() = 0;
};

class ChordChooserSearchPresenterOutput {
public:
    virtual ~ChordChooserSearchPresenterOutput() = default;
    virtual void showPlaceholderText(const std::string& text) = 0;
    virtual void showNoResultsText(const std::string& text) = 0;
    virtual void showSearchResults(const std::vector<ZChord>& chords) = 0;
};

class ChordChooserSearchRouter {
public:
    virtual ~ChordChooserSearchRouter() = default;
    virtual void didSelectChord(const ZChord& chord) = 0;
    virtual void didAbortSelection() = 0;
};

class ChordChooserSearchInteractorInput {
public:
    virtual ~ChordChooserSearchInteractorInput() = default;
    virtual void searchForChords(const std::string& text) = 0;
};

class ChordChooserSearchInteractorOutput {
public:
    virtual ~ChordChooserSearchInteractorOutput() = default;
    virtual void didReceiveChordSearchResults(const std::vector<ZChord>& chords, const std::string& text) = 0;
};

// The callback runs later, on the main thread, at most once; a newer request may
// take the place of an older one's callback.
class ChordSearchManager {
public:
    virtual ~ChordSearchManager() = default;
    virtual void searchForChords(const std::string& text, std::function<void(std::vector<ZChord>)> completion) = 0;
};

class ChordChooserSearchInteractor final : public ChordChooserSearchInteractorInput,
                                           public std::enable_shared_from_this<ChordChooserSearchInteractor> {
public:
    explicit ChordChooserSearchInteractor(std::shared_ptr<ChordSearchManager> manager) : manager_(std::move(manager)) {}
    void setOutput(const std::shared_ptr<ChordChooserSearchInteractorOutput>& output) { output_ = output; }
    std::shared_ptr<ChordChooserSearchInteractorOutput> output() const { return output_.lock(); }

    void searchForChords(const std::string& text) override;

private:
    std::shared_ptr<ChordSearchManager> manager_;
    std::weak_ptr<ChordChooserSearchInteractorOutput> output_;
};

class ChordChooserSearchPresenter final : public ChordChooserSearchPresenterInput,
                                          public ChordChooserSearchInteractorOutput {
public:
    // The two texts, looked up once in the library's string table.
    struct PlaceholderText {
        static const std::string& hint();
        static const std::string& noResults();
    };

    explicit ChordChooserSearchPresenter(std::shared_ptr<ChordChooserSearchInteractorInput> interactor)
        : interactor_(std::move(interactor)) {}

    void setOutput(const std::shared_ptr<ChordChooserSearchPresenterOutput>& output) { output_ = output; }
    void setRouter(const std::shared_ptr<ChordChooserSearchRouter>& router) { router_ = router; }
    const std::vector<ZChord>& searchResults() const { return searchResults_; }

    void viewDidLoad() override;
    void setSearchString(const std::string& text) override;
    void selectResultAtIndex(std::int64_t index) override;
    void abortSelection() override;
    void didReceiveChordSearchResults(const std::vector<ZChord>& chords, const std::string& text) override;

private:
    std::vector<ZChord> searchResults_;
    std::shared_ptr<ChordChooserSearchInteractorInput> interactor_;
    std::weak_ptr<ChordChooserSearchPresenterOutput> output_;
    std::weak_ptr<ChordChooserSearchRouter> router_;
};
