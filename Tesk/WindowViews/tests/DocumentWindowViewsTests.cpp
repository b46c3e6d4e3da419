// The view libraries inside a real document window over an analysed song.

#include <gtest/gtest.h>

#include <QApplication>
#include <QStackedWidget>

#include "../../Document/tests/DocumentTestSupport.h"
#include "Tesk/Window/TeskDocumentWindowController.h"
#include "Tesk/WindowViews/DocumentWindowViews.h"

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

}  // namespace
