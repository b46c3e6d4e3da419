#pragma once

// A song analysed in its document window, with the views the window views
// library puts in it.

#include <QApplication>
#include <QMenuBar>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "../../Document/tests/DocumentTestSupport.h"
#include "Tesk/Window/TeskDocumentWindowController.h"
#include "Tesk/WindowViews/DocumentWindowViews.h"
#include "TeskFoundation/TeskUserDefaults.h"

class SongWindowTest : public DocumentTests::DocumentTest {
protected:
    // A song of `seconds` in its window, with the toolbars or the heads-up display.
    TeskWindow::TeskDocumentWindowController* openSong(bool headsUp, int seconds = 6) {
        (void)defaults()->setBool(headsUp, std::string(TeskUserDefaultsKeyAlwaysUseHeadsUpDisplay.rawValue));
        auto env = environment();
        output_ = env.playback.output;
        TeskWindow::TeskDocumentWindowController::Environment windows;
        windows.userDefaults = defaults();
        windows.songViews = TeskWindowViews::documentWindowSongViews(defaults());
        windows.populateMenuBar = populateMenuBar;
        env.makeDocumentWindowController = TeskWindow::makeDocumentWindowFactory(windows);
        document_ = TeskDocument::make(env);
        EXPECT_TRUE(document_->readFromURL(song(seconds), "com.microsoft.waveform-audio").ok());
        EXPECT_TRUE(Platform::mainQueue().drainUntil([&] { return document_->documentWindowController() != nullptr; },
                                                     std::chrono::seconds(60)));
        waitForAnalysis(document_);
        QApplication::processEvents();
        auto controller = std::dynamic_pointer_cast<TeskWindow::TeskDocumentWindow>(document_->documentWindowController());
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
    // The song's sound device, a null one pulled by hand.
    std::shared_ptr<ZOLTAudio::AudioOutput> output_;
    // Fills each window's menu bar, as the application does.
    std::function<void(QMenuBar*)> populateMenuBar;
};

// A song's window in either mode: the parameter says whether the heads-up
// display stands in for the toolbars.
class BothWindowModesTest : public SongWindowTest, public ::testing::WithParamInterface<bool> {
protected:
    bool headsUp() const { return GetParam(); }

    static void settle() {
        Platform::drainMainQueue();
        QApplication::processEvents();
    }

    // The song's window, shown at a size that fits every toolbar item.
    TeskWindow::TeskDocumentWindowController* showSong(int seconds = 6) {
        window_ = openSong(headsUp(), seconds);
        if (!window_) return nullptr;
        window_->resize(1400, 900);
        window_->show();
        settle();
        return window_;
    }

    TeskWindow::TeskDocumentWindowController* window_ = nullptr;
};
