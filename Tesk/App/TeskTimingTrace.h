#pragma once

// With TESK_TRACE_TIMING set, tesk prints one line to standard error at each
// moment a user waits for, with the monotonic clock (CLOCK_MONOTONIC) in
// milliseconds, for the start-up benchmark:
//
//   tesk-timing: first window shown <ms>     the first window has painted
//   tesk-timing: document playable <ms>      a document window has painted with its song ready to play
//   tesk-timing: analysis began <ms>         a song's analysis has started (once per song)
//   tesk-timing: analysis finished <ms>      a song's analysis has ended (once per song)
//   tesk-timing: longest stretch <ms>        a second after that: not a moment but a length, the
//                                            longest the main thread went without returning to its
//                                            event loop from the analysis's start on, once a
//                                            document window has painted (what the window
//                                            froze for), with the moment it began and
//                                            the CPU time the main thread spent in it:
//   tesk-timing: longest stretch began <ms>
//   tesk-timing: longest stretch cpu <ms>

class QApplication;
class TeskApplication;

// Starts watching when TESK_TRACE_TIMING is set; call before the first window shows.
void installTimingTrace(QApplication& app, TeskApplication& application);
