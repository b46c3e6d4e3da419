#pragma once

// The questions asked before a song with unsaved changes goes: when its window
// closes, and when quitting finds that its changes cannot be autosaved. Each is
// a message attached to the song's window (or to the application without
// one), answered later through the callback; closing the message without a
// button answers cancel.
//
// Main thread only.

#include <QString>

#include <functional>

#include "Platform/Error.h"

class QWidget;

enum class UnsavedSongChoice {
    save,     // save it in a place the user chooses
    discard,  // let the changes go
    cancel,   // keep the song open as it is
};

// "Save…", "Close Without Saving", "Cancel". Asks nothing while the window
// already shows the question (answers nothing then).
void askBeforeClosingSong(QWidget* window, const QString& songName, std::function<void(UnsavedSongChoice)> answer);

// "Save As…", "Quit Anyway", "Cancel", with what kept the autosave from being
// written at `place` (the folder the song is autosaved in) and what to do, once.
void askWhenSongCannotBeAutosaved(QWidget* window, const QString& songName, const QString& place,
                                  const Platform::Error& error, std::function<void(UnsavedSongChoice)> answer);
