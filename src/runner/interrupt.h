#pragma once
// Ctrl-C and SIGTERM: the first signal asks the render loop to stop after the frame in hand
// (waits on a helper program look at the request and give up); a second one removes every
// registered temporary file, ends every registered child process and ends the process at once.
// Either way no partial file is left under a final name (final names only ever appear by
// rename).

#include <sys/types.h>

#include <string>

#include "runner/runner_error.h"

namespace curlweave::runner {

void installInterruptHandlers();
bool stopRequested();
int stopSignal();          // the signal that asked to stop, 0 when none
void requestStop(int signalNumber);  // what the handler does on the first signal (tests)
void clearStopRequest();   // tests

// Temporary files the second signal removes; callable from any thread. A slot is -1 when the
// table is full (the file is then only removed by its owner).
int registerTemporaryFile(const std::string& path);
void unregisterTemporaryFile(int slot);

// Child processes the second signal ends and reaps; the same table, slots as above.
int registerChildProcess(pid_t pid);
void unregisterChildProcess(int slot);

// Ends children: SIGTERM, then SIGKILL for those still running after graceMs, and reaps each.
// Safe in a signal handler. Returns once every one is reaped.
void endProcesses(const pid_t* pids, int count, int graceMs);

// What a wait cut short by a stop request ends with: status 128 + the signal.
RunnerError interruptedError(const std::string& what);

}  // namespace curlweave::runner
