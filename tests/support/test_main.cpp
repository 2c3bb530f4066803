// Test entry: the process-wide logger is moved into a private temporary directory before any
// test runs, so tests never append to a user's real log files.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "log/curlweave_logger.h"
#include "support/log_capture.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const std::string dir = curlweave::test::makeTempDir("curlweave-test-log");
    curlweave::CurlweaveLogger::overrideInstancePaths(dir + "/dev", dir + "/fallback.log");
    // A plug-in library loaded by a test carries its own logger; this moves that one too.
    ::setenv("CURLWEAVE_LOG_DIR", (dir + "/plugin").c_str(), 1);
    return RUN_ALL_TESTS();
}
