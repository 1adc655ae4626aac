#pragma once

namespace kivo {

// Lowers the calling thread's CPU priority (nice 10 on Linux, or the thread's own if already
// lower). For work that may run a few milliseconds late unnoticed (picture rendering, audio
// analysis): on a small or busy machine it then never holds up the device worker, whose
// reports keep the keyboard's frames on their beat. True when the priority is now that low.
// Any thread; affects only the caller.
bool LowerThreadPriority();

// Names the calling thread (at most 15 characters are kept on Linux), so `top -H` and the
// idle benchmark show who wakes: "worker", "audio", "visualizer". Any thread; the caller only.
void NameCurrentThread(const char* name);

} // namespace kivo
