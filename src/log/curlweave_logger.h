#pragma once
// The process-wide diagnostics log: time-stamped lines appended to a primary file in the
// developer log directory and to a fallback file under /tmp. No levels are filtered, nothing is
// rotated, every line is flushed at once.

#include <cstdio>
#include <mutex>
#include <string>

namespace curlweave {

enum class LogLevel : int { DEBUG = 0, INFO = 1, WARN = 2, ERROR = 3 };

class CurlweaveLogger {
public:
    // A logger writing "Curlweave.log" inside developerLogDirectory and to fallbackPath. Tests
    // use this so that they never write into a user's real log files.
    CurlweaveLogger(std::string developerLogDirectory, std::string fallbackPath);
    ~CurlweaveLogger();
    CurlweaveLogger(const CurlweaveLogger&) = delete;
    CurlweaveLogger& operator=(const CurlweaveLogger&) = delete;

    // The one logger of the process, on the build-time paths (or those given to
    // overrideInstancePaths before the first call).
    static CurlweaveLogger& instance();
    // Only before the first instance() call: moves the singleton's files (test executables).
    static void overrideInstancePaths(std::string developerLogDirectory, std::string fallbackPath);

    void log(LogLevel level, const char* functionName, int line, const char* format, ...)
        __attribute__((format(printf, 5, 6)));

    static const char* cmdSelectorName(int command);
    static const char* levelName(LogLevel level);

    const std::string& primaryPath() const { return primaryPath_; }
    const std::string& fallbackPath() const { return fallbackPath_; }

private:
    void ensureOpen();  // under mutex_

    std::mutex mutex_;
    std::FILE* primaryFile_ = nullptr;
    std::FILE* fallbackFile_ = nullptr;
    bool opened_ = false;
    std::string developerLogDirectory_;
    std::string primaryPath_;
    std::string fallbackPath_;
};

// Opens path for appending without following a symbolic link at its last component, creating
// it owner-only; refuses anything but a regular file owned by the current user. Null on refusal.
std::FILE* openLogFileForAppend(const std::string& path);

}  // namespace curlweave

#define CURLWEAVE_LOG(level, ...) \
    ::curlweave::CurlweaveLogger::instance().log(::curlweave::LogLevel::level, __func__, __LINE__, __VA_ARGS__)
// For callers that must name the function themselves (the host adapter's handler names).
#define CURLWEAVE_LOG_AS(level, functionName, ...) \
    ::curlweave::CurlweaveLogger::instance().log(::curlweave::LogLevel::level, functionName, __LINE__, __VA_ARGS__)
