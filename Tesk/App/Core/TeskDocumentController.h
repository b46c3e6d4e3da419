#pragma once

// The application's document controller: opening any document closes every
// untitled document still waiting for a song (and the welcome window), and
// the Open command waits for the launch to finish while the welcome window
// may show.
//
// Main thread only.

#include <functional>
#include <memory>
#include <vector>

#include "Platform/DocumentController.h"

class TeskDocument;

class TeskDocumentController : public Platform::DocumentController {
public:
    struct Hooks {
        // The welcome window closes when a document is added.
        std::function<void()> closeAnyVisibleIntroWindows;
        // Whether the launch sequence has finished.
        std::function<bool()> didFinishLaunchInitialization;
        // The platform's Open command (the open panel).
        std::function<void()> runOpenPanel;
        // Told of every document added, however it was opened.
        std::function<void(const std::shared_ptr<Platform::Document>&)> documentWasAdded;
    };

    static std::shared_ptr<TeskDocumentController> make(Configuration configuration, Hooks hooks);

    void addDocument(const std::shared_ptr<Platform::Document>& document) override;
    void openDocument();

    // Untitled documents without a song: the song-drop windows.
    std::vector<std::shared_ptr<TeskDocument>> documentsAwaitingAudioFiles() const;
    bool hasUnpopulatedDocuments() const { return !documentsAwaitingAudioFiles().empty(); }

    void setHooks(Hooks hooks) { hooks_ = std::move(hooks); }

protected:
    TeskDocumentController(Configuration configuration, Hooks hooks);

private:
    Hooks hooks_;
};
