#pragma once
// Runs the real `curlweave` executable as a child process and collects what it printed.

#include <map>
#include <string>
#include <vector>

namespace curlweave::runner::test {

struct CliResult {
    int status = -1;        // exit status, or 128 + signal
    std::string out;        // standard output
    std::string err;        // standard error
};

// args: the arguments after the program name. env: variables set (or, with an empty value
// under the key's name prefixed by '-', removed) on top of this process's environment.
// scratch: a folder for the captured streams.
CliResult runCurlweave(const std::vector<std::string>& args, const std::string& scratch,
                       const std::map<std::string, std::string>& env = {});

// Starts it without waiting (for signal tests); returns the process id.
int startCurlweave(const std::vector<std::string>& args, const std::string& scratch,
                   const std::map<std::string, std::string>& env = {});
CliResult waitCurlweave(int pid, const std::string& scratch);

}  // namespace curlweave::runner::test
