#pragma once

// A small automation entry for driving the real application from outside
// (the end-to-end tests under a virtual X server): TESK_AUTOMATION holds steps
// separated by ";", run in order from the event loop (modal windows
// included), each waiting up to ten seconds for the widget it names:
//
//   click:NAME        clicks the button (or widget) with that object name
//   check:NAME        ticks the check box
//   expect:NAME       fails unless a visible widget has that name
//   absent:NAME       fails while a visible widget has that name
//   wait:MS           waits
//   shot:FILE         writes a picture of the active window (or the first one)
//   quit              quits the application
//
// A failing step prints why and ends the process with exit code 3.

class QApplication;

// Starts the steps of TESK_AUTOMATION, when it is set.
void installAutomation(QApplication& app);
