/*
 * Formats each log call into one bounded line of text and appends it to two files, so that either
 * can fail without silencing the other. The paths are settled first, from build-time defaults, the
 * environment or an override, and are copied into the singleton when it is constructed. The files
 * are opened by the first log call, not by the constructor. One mutex per logger covers opening,
 * formatting and writing, which keeps lines from different threads whole and in the same order in
 * both files.
 */
#include "log/curlweave_logger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <sstream>
#include <thread>

#include "platform/effect_commands.h"

#ifndef CURLWEAVE_DEV_LOG_DIR
// Used only when the build does not define its own directory.
#define CURLWEAVE_DEV_LOG_DIR "/tmp/curlweave-logs"
#endif

namespace curlweave {
namespace {

constexpr size_t kMessageBytes = 2048;
// Larger than the message buffer by 512 bytes, which leaves room for the time stamp, level,
// thread, function name and line number.
constexpr size_t kLineBytes = 2560;
constexpr const char* kBanner = "\n=== Curlweave Logger Initialized ===\n";

struct InstancePaths {
    std::string directory = CURLWEAVE_DEV_LOG_DIR;
    std::string fallback = "/tmp/Curlweave.log";
};

// CURLWEAVE_LOG_DIR (an absolute directory) moves both files of the singleton into it, so that
// test runs and scripted renders can keep their logs apart from a user's real ones. The same
// link and ownership checks apply there.
InstancePaths initialInstancePaths() {
    InstancePaths paths;
    const char* dir = std::getenv("CURLWEAVE_LOG_DIR");
    // An unset or relative value leaves both defaults in place. With /tmp/run1 the files become
    // /tmp/run1/Curlweave.log and /tmp/run1/Curlweave-fallback.log.
    if (dir != nullptr && dir[0] == '/') {
        paths.directory = dir;
        paths.fallback = std::string(dir) + "/Curlweave-fallback.log";
    }
    return paths;
}

InstancePaths& instancePaths() {
    // Initialised on first use, so the environment is read once and later changes to it have no
    // effect. An override is written over this result and therefore wins over the environment.
    static InstancePaths paths = initialInstancePaths();
    return paths;
}

// Like mkdir -p: the default directory is nested in the home folder. Errors are ignored; a
// directory we cannot make simply leaves the primary file unopened.
void makeDirectories(const std::string& dir) {
    if (dir.empty()) return;
    std::string partial;
    partial.reserve(dir.size());
    for (size_t i = 0; i < dir.size(); ++i) {
        partial.push_back(dir[i]);
        // Makes a directory at each slash after the first character and at the end: /a/b calls
        // mkdir for /a/ and then /a/b. Parents that already exist just fail with an ignored error.
        if ((dir[i] == '/' && i > 0) || i + 1 == dir.size()) ::mkdir(partial.c_str(), 0755);
    }
}

std::string threadText() {
    std::ostringstream out;
    out << std::this_thread::get_id();
    std::string text = out.str();
    // Keeps the last six characters to hold the column short, so two threads whose ids end alike
    // show the same text.
    if (text.size() > 6) text = text.substr(text.size() - 6);
    return text;
}

}  // namespace

std::FILE* openLogFileForAppend(const std::string& path) {
    // O_NONBLOCK: a FIFO planted under the log's name must not hang the host in open().
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0) return nullptr;
    struct stat st {};
    // Checks the opened descriptor and not the path, so the file examined is the very one written
    // to, even if the name is pointed elsewhere meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        ::close(fd);
        return nullptr;
    }
    // Non-blocking mode was wanted only for the open; the other status flags, append among them,
    // are kept.
    const int statusFlags = ::fcntl(fd, F_GETFL);
    if (statusFlags < 0 || ::fcntl(fd, F_SETFL, statusFlags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return nullptr;
    }
    std::FILE* file = ::fdopen(fd, "a");
    // On success the stream owns the descriptor and fclose closes it; on failure it is still ours
    // to close.
    if (file == nullptr) ::close(fd);
    return file;
}

CurlweaveLogger::CurlweaveLogger(std::string developerLogDirectory, std::string fallbackPath)
    : developerLogDirectory_(std::move(developerLogDirectory)), fallbackPath_(std::move(fallbackPath)) {
    primaryPath_ = developerLogDirectory_;
    // Adds the separator only where it is missing, so /x and /x/ both give /x/Curlweave.log.
    if (!primaryPath_.empty() && primaryPath_.back() != '/') primaryPath_ += '/';
    primaryPath_ += "Curlweave.log";
}

CurlweaveLogger::~CurlweaveLogger() {
    if (primaryFile_ != nullptr) std::fclose(primaryFile_);
    if (fallbackFile_ != nullptr) std::fclose(fallbackFile_);
}

CurlweaveLogger& CurlweaveLogger::instance() {
    static CurlweaveLogger logger(instancePaths().directory, instancePaths().fallback);
    return logger;
}

// Takes no lock and changes only the stored paths. Once the singleton exists it holds its own
// copies, so a later call does not move its files.
void CurlweaveLogger::overrideInstancePaths(std::string developerLogDirectory, std::string fallbackPath) {
    instancePaths().directory = std::move(developerLogDirectory);
    instancePaths().fallback = std::move(fallbackPath);
}

// Expects the caller to hold the mutex, as log does, since the flag and both file pointers are
// plain members.
void CurlweaveLogger::ensureOpen() {
    if (opened_) return;
    opened_ = true;  // a failure is never retried
    makeDirectories(developerLogDirectory_);
    primaryFile_ = openLogFileForAppend(primaryPath_);
    fallbackFile_ = openLogFileForAppend(fallbackPath_);
    for (std::FILE* file : {primaryFile_, fallbackFile_}) {
        if (file == nullptr) continue;
        std::fputs(kBanner, file);
        std::fflush(file);
    }
}

// Names are padded to five characters so that the columns line up. A value outside the enum is
// shown as INFO.
const char* CurlweaveLogger::levelName(LogLevel level) {
    switch (level) {
        case LogLevel::DEBUG: return "DEBUG";
        case LogLevel::INFO: return "INFO ";
        case LogLevel::WARN: return "WARN ";
        case LogLevel::ERROR: return "ERROR";
    }
    return "INFO ";
}

void CurlweaveLogger::log(LogLevel level, const char* functionName, int line, const char* format, ...) {
    std::lock_guard<std::mutex> lock(mutex_);
    ensureOpen();

    struct timeval tv {};
    ::gettimeofday(&tv, nullptr);
    const time_t seconds = tv.tv_sec;
    struct tm local {};
    ::localtime_r(&seconds, &local);
    char timestamp[64];
    // When strftime returns 0 the buffer's contents are unspecified, so it is emptied before being
    // printed.
    if (std::strftime(timestamp, sizeof timestamp, "%Y-%m-%d %H:%M:%S", &local) == 0) timestamp[0] = '\0';
    // Microseconds run from 0 to 999999, so this gives 0 to 999; 45678 becomes 45 and prints as
    // 045.
    const int milliseconds = static_cast<int>(tv.tv_usec / 1000);

    char message[kMessageBytes];
    message[0] = '\0';
    if (format != nullptr) {
        va_list args;
        va_start(args, format);
        // Longer messages are cut to 2047 characters plus the terminator. A null format skips this
        // and logs an empty message.
        std::vsnprintf(message, sizeof message, format, args);
        va_end(args);
    }

    const std::string thread = threadText();
    char text[kLineBytes];
    const int rendered = std::snprintf(text, sizeof text, "[%s.%03d] [%s] [T:%s] [%s:%d] %s\n", timestamp,
                                       milliseconds, levelName(level), thread.c_str(),
                                       functionName != nullptr ? functionName : "", line, message);
    if (rendered <= 0) return;
    // snprintf returns the length the full line would have had, not what it stored. A result of
    // 3000 is reduced to 2559, so that fwrite does not read past the buffer.
    const size_t length = rendered < static_cast<int>(kLineBytes) ? static_cast<size_t>(rendered) : kLineBytes - 1;
    for (std::FILE* file : {primaryFile_, fallbackFile_}) {
        if (file == nullptr) continue;
        std::fwrite(text, 1, length, file);
        // Hands the line to the system at once, so it survives a crash of the host process.
        std::fflush(file);
    }
}

// Returns string literals, so the result needs no freeing and no lock. Commands not listed share
// one name, so a caller that must tell them apart has to log the number too.
const char* CurlweaveLogger::cmdSelectorName(int command) {
    switch (command) {
        case PF_Cmd_ABOUT: return "PF_Cmd_ABOUT";
        case PF_Cmd_GLOBAL_SETUP: return "PF_Cmd_GLOBAL_SETUP";
        case PF_Cmd_UNUSED_0: return "PF_Cmd_UNUSED_0";
        case PF_Cmd_GLOBAL_SETDOWN: return "PF_Cmd_GLOBAL_SETDOWN";
        case PF_Cmd_PARAMS_SETUP: return "PF_Cmd_PARAMS_SETUP";
        case PF_Cmd_SEQUENCE_SETUP: return "PF_Cmd_SEQUENCE_SETUP";
        case PF_Cmd_SEQUENCE_RESETUP: return "PF_Cmd_SEQUENCE_RESETUP";
        case PF_Cmd_SEQUENCE_FLATTEN: return "PF_Cmd_SEQUENCE_FLATTEN";
        case PF_Cmd_SEQUENCE_SETDOWN: return "PF_Cmd_SEQUENCE_SETDOWN";
        case PF_Cmd_DO_DIALOG: return "PF_Cmd_DO_DIALOG";
        case PF_Cmd_FRAME_SETUP: return "PF_Cmd_FRAME_SETUP";
        case PF_Cmd_RENDER: return "PF_Cmd_RENDER";
        case PF_Cmd_FRAME_SETDOWN: return "PF_Cmd_FRAME_SETDOWN";
        case PF_Cmd_USER_CHANGED_PARAM: return "PF_Cmd_USER_CHANGED_PARAM";
        case PF_Cmd_UPDATE_PARAMS_UI: return "PF_Cmd_UPDATE_PARAMS_UI";
        case PF_Cmd_EVENT: return "PF_Cmd_EVENT";
        case PF_Cmd_SMART_PRE_RENDER: return "PF_Cmd_SMART_PRE_RENDER";
        case PF_Cmd_SMART_RENDER: return "PF_Cmd_SMART_RENDER";
        case PF_Cmd_GPU_DEVICE_SETUP: return "PF_Cmd_GPU_DEVICE_SETUP";
        case PF_Cmd_GPU_DEVICE_SETDOWN: return "PF_Cmd_GPU_DEVICE_SETDOWN";
        case PF_Cmd_SMART_RENDER_GPU: return "PF_Cmd_SMART_RENDER_GPU";
        default: return "PF_Cmd_OTHER";
    }
}

}  // namespace curlweave
