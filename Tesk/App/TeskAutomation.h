#pragma once

// A small automation entry for driving the real application from outside
// (the end-to-end tests under a virtual X server): TESK_AUTOMATION holds steps
// separated by ";", run in order from the event loop (modal windows and
// dialogs included). A step that waits for something gives up after the
// step timeout (ten seconds unless set):
//
//   click:NAME          clicks the button (or widget) with that object name
//   check:NAME          ticks the check box; uncheck:NAME clears it
//   clickat:NAME:X,Y    clicks the point X,Y of the widget (a painted view)
//   drag:NAME:X1,Y1:X2,Y2  drags with the left button from one point of the view to
//                       the other
//   context:NAME:X,Y    asks the view for its context menu at X,Y
//   popup:TEXT          clicks the item of the open pop-up menu, as a user picks it
//   select:NAME:TEXT    picks the item of that text in the combo box
//   set:NAME:VALUE      drags the slider to VALUE, or types it into the spin box
//   expect:NAME         waits for a visible widget of that name
//   absent:NAME         waits until no visible widget has that name
//   menu:A/B/C          triggers the enabled item C of menu B of menu A in the
//                       front window's menu bar ("&" and trailing dots ignored)
//   key:SEQUENCE        types the key sequence ("Ctrl+S", "Space") to the
//                       focused widget of the front window, shortcuts included
//   type:NAME:TEXT      replaces the text of the line edit (or spin box)
//   file:PATH           chooses PATH in the open file dialog and accepts it
//   drop:NAME:PATH      drops the file PATH onto the middle of the widget, as
//                       from a file manager (a drag that enters, then drops)
//   text:NAME:REGEX     waits until the widget's text matches
//   prop:NAME:P:REGEX   waits until the widget's property P matches
//   doc:FIELD:REGEX     waits until a field of the front song matches; fields:
//                       title, edited (yes/no), file, chords, markers, regions,
//                       bars, beats (counts), key, chordList ("0.000 G, ..."),
//                       region (the first, "start-end" seconds), regionName
//                       (the first's), undo
//                       (can/cannot), speed, countIn, countInBars, isolating,
//                       activeRegion, looping, notation (shown/hidden),
//                       playing (yes/no), frame
//   print:NAME          prints "NAME = text" (print:doc.FIELD for a song field)
//   tree:FILE           lists the visible widgets with their names and texts
//   appearance:dark     switches the application's palette (or light)
//   timeout:MS          the timeout of the steps that follow
//   wait:MS             waits
//   shot:FILE           writes a picture of the front window
//   quit                quits the application
//
// Steps that write a file (tree, shot) write it only in a folder of the user's
// own (owned by them, writable by no one else) and never through a link.
// Clicks, drags and keys are sent to the widgets as events (keys meet the
// shortcuts first), with no test library.
//
// A failing step prints why and ends the process with exit code 3.

class QApplication;

// Starts the steps of TESK_AUTOMATION, when it is set.
void installAutomation(QApplication& app);
