#pragma once

class QApplication;

namespace Tavrin {

// With TESK_SCREENSHOT=<file.png> in the environment, the application writes a
// screenshot of its windows (popups and popovers included) to the file once its
// first window has been shown and settled (TESK_SCREENSHOT_DELAY milliseconds,
// 1500 unless set), then quits: exit code 0 when the file was written.
// scripts/screenshot runs a program so under a virtual X server.
void installScreenshotHook(QApplication& app);

}  // namespace Tavrin
