/*
 * Starts the curlweave executable with its output sent to two files in the scratch folder, then
 * waits for it and returns the exit status with the text of both files. Starting and waiting are
 * separate steps, so a test can act on the running process in between; the blocking run simply
 * chains them. The file names are fixed, so two children that overlap need different scratch
 * folders, and the wait must be given the folder used at the start.
 */
#include "cli_harness.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

#include "support/log_capture.h"

extern char** environ;

namespace curlweave::runner::test {
namespace {

// Later entries win over the inherited environment, and a key such as "-OCIO" removes OCIO
// whatever its value. Inherited entries without '=' are dropped.
std::vector<std::string> environmentWith(const std::map<std::string, std::string>& changes) {
    std::map<std::string, std::string> vars;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const size_t eq = entry.find('=');
        if (eq != std::string::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& [key, value] : changes) {
        if (!key.empty() && key[0] == '-') vars.erase(key.substr(1));
        else vars[key] = value;
    }
    std::vector<std::string> out;
    for (const auto& [key, value] : vars) out.push_back(key + "=" + value);
    return out;
}

int spawn(const std::vector<std::string>& args, const std::string& scratch, const std::map<std::string, std::string>& env) {
    std::vector<std::string> argv = {CURLWEAVE_RUNNER_EXE};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargs;
    // These pointers refer to the strings inside argv, so argv must not change or go away before
    // the spawn. The null pointer added next ends the list, as exec requires.
    for (std::string& a : argv) cargs.push_back(a.data());
    cargs.push_back(nullptr);
    // The child loads the real plug-in, whose logger would otherwise append to the user's logs.
    std::map<std::string, std::string> withLogs = env;
    // emplace leaves an existing key alone, so a log folder passed by the caller wins over this
    // default.
    withLogs.emplace("CURLWEAVE_LOG_DIR", scratch + "/logs");
    std::vector<std::string> vars = environmentWith(withLogs);
    std::vector<char*> cenv;
    for (std::string& v : vars) cenv.push_back(v.data());
    cenv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string outPath = scratch + "/.stdout", errPath = scratch + "/.stderr";
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    // posix_spawn returns the error number instead of setting errno, which is why err goes to
    // strerror below. It takes a path and does not search PATH.
    const int err = ::posix_spawn(&pid, cargs[0], &actions, nullptr, cargs.data(), cenv.data());
    posix_spawn_file_actions_destroy(&actions);
    if (err != 0) throw std::runtime_error(std::string("cannot start curlweave: ") + std::strerror(err));
    return pid;
}

}  // namespace

int startCurlweave(const std::vector<std::string>& args, const std::string& scratch,
                   const std::map<std::string, std::string>& env) {
    return spawn(args, scratch, env);
}

CliResult waitCurlweave(int pid, const std::string& scratch) {
    int status = 0;
    // A signal handled by this process can interrupt the wait; that is no failure, so the call is
    // repeated.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) throw std::runtime_error("waitpid failed");
    }
    CliResult result;
    // Follows the shell's convention: a child ended by signal 9 gives 137.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // Read only after the child has ended, when its output is complete.
    result.out = curlweave::test::readFile(scratch + "/.stdout");
    result.err = curlweave::test::readFile(scratch + "/.stderr");
    ::unlink((scratch + "/.stdout").c_str());
    ::unlink((scratch + "/.stderr").c_str());
    return result;
}

CliResult runCurlweave(const std::vector<std::string>& args, const std::string& scratch,
                       const std::map<std::string, std::string>& env) {
    return waitCurlweave(spawn(args, scratch, env), scratch);
}

}  // namespace curlweave::runner::test
