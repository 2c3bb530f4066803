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
    return RUN_ALL_TESTS();
}
