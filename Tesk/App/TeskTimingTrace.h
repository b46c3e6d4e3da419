#pragma once

// With TESK_TRACE_TIMING set, tesk prints one line to standard error at each
// moment a user waits for, with the monotonic clock (CLOCK_MONOTONIC) in
// milliseconds, for the start-up benchmark:
//
//   tesk-timing: first window shown <ms>     the first window has painted
//   tesk-timing: document playable <ms>      a document window has painted with its song ready to play
//   tesk-timing: analysis finished <ms>      a song's analysis has ended (once per song)

class QApplication;
class TeskApplication;

// Starts watching when TESK_TRACE_TIMING is set; call before the first window shows.
void installTimingTrace(QApplication& app, TeskApplication& application);
