// curlweave: the headless renderer. Everything lives in curlweave_runner_lib; this only hands
// over the command line.

#include "runner/command_line.h"

int main(int argc, char** argv) { return curlweave::runner::runCommandLine(argc, argv); }
