/*
 * Adds two rules to the platform's document handling: a document being added first closes the
 * other song documents that have no audio file yet, and the open panel can be held back during
 * launch. The hooks carry the effects that lie outside the documents, and each may be left unset.
 */
#include "TeskDocumentController.h"

#include "Platform/UserDefaults.h"
#include "Tesk/Document/TeskDocument.h"

std::shared_ptr<TeskDocumentController> TeskDocumentController::make(Configuration configuration, Hooks hooks) {
    return std::shared_ptr<TeskDocumentController>(new TeskDocumentController(std::move(configuration), std::move(hooks)));
}

TeskDocumentController::TeskDocumentController(Configuration configuration, Hooks hooks)
    : Platform::DocumentController(std::move(configuration)), hooks_(std::move(hooks)) {}

std::vector<std::shared_ptr<TeskDocument>> TeskDocumentController::documentsAwaitingAudioFiles() const {
    std::vector<std::shared_ptr<TeskDocument>> waiting;
    for (const auto& document : documents()) {
        auto song = std::dynamic_pointer_cast<TeskDocument>(document);
        if (song && !song->audioFileURL()) waiting.push_back(song);
    }
    return waiting;
}

void TeskDocumentController::addDocument(const std::shared_ptr<Platform::Document>& document) {
    // The list is a snapshot of shared pointers, so closing a document can't upset this loop. The
    // new document is skipped in case it is listed already.
    for (const auto& waiting : documentsAwaitingAudioFiles())
        if (waiting != document) waiting->close();
    if (hooks_.documentWasAdded) hooks_.documentWasAdded(document);
    Platform::DocumentController::addDocument(document);
    if (hooks_.closeAnyVisibleIntroWindows) hooks_.closeAnyVisibleIntroWindows();
}

void TeskDocumentController::openDocument() {
    const auto& defaults = configuration().userDefaults;
    // A setting that was never stored counts as yes, and so does having no defaults at all. A
    // stored false lets the panel open before the launch has finished.
    bool introMayShow = !defaults || !defaults->objectForKey("TeskShowIntroWindow") || defaults->boolForKey("TeskShowIntroWindow");
    if (introMayShow && hooks_.didFinishLaunchInitialization && !hooks_.didFinishLaunchInitialization()) return;
    if (hooks_.runOpenPanel) hooks_.runOpenPanel();
}
