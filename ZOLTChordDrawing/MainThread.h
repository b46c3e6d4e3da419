#pragma once

// The views of this library belong to the GUI thread; their entry points check it.
namespace ZOLTChordDrawing {
void assertMainThread(const char* where);
}
