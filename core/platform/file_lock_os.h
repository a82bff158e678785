#pragma once
// The system's lock calls, made once per system (the _posix.cpp and _win.cpp
// files); file_lock.cpp waits and polls over them.

#include "core/platform/file.h"
#include "core/platform/file_lock.h"

namespace kd::platform::os {

// Takes the lock: 0, or the system's error number. `block`: waits for it
// as long as it takes; otherwise says at once.
int lockFile(const File& file, LockMode mode, bool block);
// The error lockFile gives, not blocking, for a lock another holds.
bool lockBusy(int error);
void unlockFile(const File& file);

} // namespace kd::platform::os
