#pragma once

// An error shown as a message attached to its window (window-modal): the
// description as the text, the recovery suggestion under it.

#include "Platform/Error.h"

class QWidget;

void presentErrorSheet(QWidget* window, const Platform::Error& error);
