#pragma once
// Ctrl-C and SIGTERM: the first signal asks the render loop to stop after the frame in hand;
// a second one removes every registered temporary file and ends the process at once. Either
// way no partial file is left under a final name (final names only ever appear by rename).

#include <string>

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

}  // namespace curlweave::runner
