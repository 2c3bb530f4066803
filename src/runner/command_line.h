#pragma once
// The command line of `curlweave`: subcommands render, params, looks and preset. Returns the exit
// status; every failure prints one line "curlweave: error: ..." on stderr.

namespace curlweave::runner {

int runCommandLine(int argc, char** argv);

// The exit statuses, as --help and the README list them.
const char* exitStatusHelp();

}  // namespace curlweave::runner
