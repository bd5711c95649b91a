#pragma once

namespace corvane::openSsl {

// Starts OpenSSL for the process, once, before its first use (every use in the core calls this
// first; the program calls it before anything else can).
//
// It is started without the clean-up OpenSSL would otherwise run at exit: that clean-up frees the
// per-thread state of every thread that used OpenSSL, while a worker whose pool was just joined
// can still be running its thread-exit destructors, which free the same state again. The system
// takes the process's memory back at exit anyway.
void start();

} // namespace corvane::openSsl
