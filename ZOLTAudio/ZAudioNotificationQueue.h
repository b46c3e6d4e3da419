#pragma once

#include <functional>

namespace ZOLTAudio {

// Runs blocks off the render thread: the device callback hands a notification,
// made beforehand, to a worker, and the worker's own thread runs its block.
//
// Threads: ZAudioNotificationQueueWorkerAddNotification may run in the device
// callback (no allocation, lock or wait), from one thread at a time per worker.
// Everything else runs on ordinary threads. A notification must outlive every
// hand-over of it that has not run yet.

struct ZQueueableAudioNotification;
struct ZAudioNotificationQueue;

ZQueueableAudioNotification* ZQueueableAudioNotificationCreate(std::function<void()> block);
void ZQueueableAudioNotificationDestroy(ZQueueableAudioNotification* notification);

// A worker with room for `capacity` notifications waiting at once; not started.
ZAudioNotificationQueue* ZAudioNotificationQueueWorkerCreate(unsigned capacity = 64);
// Starts the worker thread; notifications handed over while it was stopped run now.
void ZAudioNotificationQueueWorkerStart(ZAudioNotificationQueue* worker);
// Runs what was handed over before the call, then ends the thread (at once when
// called from one of the worker's own blocks). Later hand-overs wait for a start.
void ZAudioNotificationQueueWorkerStop(ZAudioNotificationQueue* worker);
// Stops the worker and drops what still waits; called before it is destroyed.
void ZAudioNotificationQueueWorkerTeardown(ZAudioNotificationQueue* worker);
// Tears down when that was not done, and frees the worker.
void ZAudioNotificationQueueWorkerDestroy(ZAudioNotificationQueue* worker);
// Render thread: queues the notification's block to run on the worker's thread.
// False, and nothing queued, when the worker already holds `capacity` of them.
bool ZAudioNotificationQueueWorkerAddNotification(ZAudioNotificationQueue* worker, ZQueueableAudioNotification* notification);

}  // namespace ZOLTAudio
