#pragma once
// Work posted from any thread to the main thread, run by the main loop.
#include <functional>

namespace port::objc {

// Runs fn on the main thread. With wait set the caller blocks until fn has returned; a waiting call
// made on the main thread itself runs fn at once. Without wait fn runs at the next runMainThreadQueue,
// also when posted from the main thread.
void onMainThread(std::function<void()> fn, bool wait);

// Whether the calling thread is the one that ran static initialisation (the main thread).
bool isMainThread();

// The main loop installs a function that interrupts its event wait; it is called after every post.
void setMainThreadWaker(void (*wake)());

// Runs every item queued before the call, in posting order; returns whether any ran.
bool runMainThreadQueue();

}  // namespace port::objc
