/*
 * Fails fatally, naming the caller, when code runs off the application object's thread.
 */
#include "ZOLTChordDrawing/MainThread.h"

#include <QCoreApplication>
#include <QThread>

#include <string>

#include "Platform/Assert.h"

namespace ZOLTChordDrawing {

void assertMainThread(const char* where) {
    const QCoreApplication* app = QCoreApplication::instance();
    // With no application object there is nothing to compare, so the check passes.
    if (app && QThread::currentThread() != app->thread())
        PLATFORM_FATAL(std::string(where) + " called off the main thread");
}

}  // namespace ZOLTChordDrawing
