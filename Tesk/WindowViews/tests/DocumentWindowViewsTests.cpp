// The view libraries inside a real document window over an analysed song.

#include <gtest/gtest.h>

#include <QApplication>
#include <QStackedWidget>
#include <QToolBar>

#include "../../Document/tests/DocumentTestSupport.h"
#include "Tesk/Window/TeskDocumentWindowController.h"
#include "Tesk/WindowViews/DocumentWindowViews.h"
#include "TeskSongStructure/ChordSheetViews.h"
#include "TeskSongStructure/SongStructureViews.h"

namespace {

using namespace TeskWindow;
using namespace DocumentTests;

class DocumentWindowViewsTest : public DocumentTest {
protected:
    TeskDocumentWindowController* openSong(bool headsUp) {
        (void)defaults()->setBool(headsUp, std::string(TeskUserDefaultsKeyAlwaysUseHeadsUpDisplay.rawValue));
        auto env = environment();
        TeskDocumentWindowController::Environment windows;
        windows.userDefaults = defaults();
        windows.songViews = TeskWindowViews::documentWindowSongViews(defaults());
        env.makeDocumentWindowController = makeDocumentWindowFactory(windows);
        document_ = TeskDocument::make(env);
        auto status = document_->readFromURL(song(6), "com.microsoft.waveform-audio");
        EXPECT_TRUE(status.ok());
        EXPECT_TRUE(Platform::mainQueue().drainUntil(
            [&] { return document_->documentWindowController() != nullptr; }, std::chrono::seconds(60)));
        waitForAnalysis(document_);
        QApplication::processEvents();
        auto controller = std::dynamic_pointer_cast<TeskDocumentWindow>(document_->documentWindowController());
        return controller ? controller->window() : nullptr;
    }

    void TearDown() override {
        if (document_) finish(document_);
        document_.reset();
        Platform::drainMainQueue();
        QApplication::processEvents();
        DocumentTest::TearDown();
    }

    static std::vector<QString> toolbarsOn(QMainWindow& window) {
        std::vector<QString> names;
        for (auto* toolbar : window.findChildren<QToolBar*>(Qt::FindDirectChildrenOnly))
            if (toolbar->parentWidget() == &window) names.push_back(toolbar->objectName());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::shared_ptr<TeskDocument> document_;
};

TEST_F(DocumentWindowViewsTest, TheMusicViewIsTheFirstTabAndFollowsTheSong) {
    auto* window = openSong(false);
    ASSERT_NE(window, nullptr);
    QWidget* first = window->songViewTabs()->widget(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->objectName(), "ZOLTSpectrogramViewController");
    ASSERT_NE(window->spectrogramViewController(), nullptr);
    EXPECT_EQ(window->spectrogramViewController()->view(), first);
    ASSERT_TRUE(window->spectrogramViewController()->zoomLevel().has_value());
    EXPECT_GT(*window->spectrogramViewController()->zoomLevel(), 0);

    document_->userDidChangeSongViewMode(1);
    QApplication::processEvents();
    EXPECT_EQ(window->currentSongViewTab(), 0);
    document_->userDidChangeSongViewMode(2);
    QApplication::processEvents();
    EXPECT_EQ(window->currentSongViewTab(), 1);
}

TEST_F(DocumentWindowViewsTest, TheToolbarOfTheSongViewFollowsTheMode) {
    auto* window = openSong(false);
    ASSERT_NE(window, nullptr);
    ASSERT_NE(window->windowToolbars(), nullptr);
    const std::vector<std::pair<std::int64_t, QString>> cases = {
        {1, "TabbingToolbar"}, {2, "StructureToolbar"}, {3, "ChordsToolbar"}, {0, "PracticeToolbar"}};
    EXPECT_EQ(toolbarsOn(*window), (std::vector<QString>{"PracticeToolbar", "songInformationToolbar"}));
    for (const auto& [mode, name] : cases) {
        document_->userDidChangeSongViewMode(mode);
        QApplication::processEvents();
        std::vector<QString> expected{name, "songInformationToolbar"};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(toolbarsOn(*window), expected) << "mode " << mode;
    }
}

TEST_F(DocumentWindowViewsTest, TheStructureTabHostsTheSongStructureEditorWithTheSongsSections) {
    auto* window = openSong(false);
    ASSERT_NE(window, nullptr);
    document_->userDidChangeSongViewMode(2);
    QApplication::processEvents();
    QWidget* tab = window->songViewTabs()->currentWidget();
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(tab->objectName(), "songStructureEditor");
    auto* editor = tab->findChild<TeskSongStructure::SongStructureView*>();
    ASSERT_NE(editor, nullptr);
    // The analysed song has bars, so the editor shows them rather than its placeholder.
    ASSERT_TRUE(Platform::mainQueue().drainUntil(
        [&] {
            QApplication::processEvents();
            return !editor->showsPlaceholder();
        },
        std::chrono::seconds(30)));
    EXPECT_FALSE(editor->sectionViews().empty());
}

TEST_F(DocumentWindowViewsTest, TheChordsTabHostsTheChordSheetWithTheSongsBars) {
    auto* window = openSong(false);
    ASSERT_NE(window, nullptr);
    document_->userDidChangeSongViewMode(3);
    QApplication::processEvents();
    QWidget* tab = window->songViewTabs()->currentWidget();
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(tab->objectName(), "chordSheet");
    auto* sheet = tab->findChild<TeskSongStructure::ChordsView*>();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(Platform::mainQueue().drainUntil(
        [&] {
            QApplication::processEvents();
            return !sheet->showsPlaceholder();
        },
        std::chrono::seconds(30)));
    EXPECT_FALSE(sheet->sectionViews().empty());
}

TEST_F(DocumentWindowViewsTest, TheHeadsUpDisplayTakesTheHeadsUpAreaInsteadOfTheToolbars) {
    auto* window = openSong(true);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(window->usesHeadsUpDisplay());
    QWidget* hud = window->headsUpDisplayView();
    ASSERT_NE(hud, nullptr);
    // The library's panel, not the window's empty stand-in.
    EXPECT_FALSE(hud->findChildren<QWidget*>().isEmpty());
    EXPECT_EQ(window->windowToolbars(), nullptr);
    EXPECT_TRUE(toolbarsOn(*window).empty());
}

}  // namespace
