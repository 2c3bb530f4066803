/*
 * Measures log output by file size. Constructing a LogCapture logs a banner and then stores the
 * byte length of the fallback file; text() rereads that file and drops as many leading bytes.
 * count() searches the remainder, so each call sees the file as it stands at that moment.
 */
#include "support/log_capture.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "log/curlweave_logger.h"

namespace curlweave::test {

std::string makeTempDir(const std::string& prefix) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/" + prefix + "-XXXXXX";
    // mkdtemp rewrites the X's in place, so it gets a writable, null-terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + pattern);
    return std::string(buffer.data());
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

LogCapture::LogCapture() {
    // Make sure the file exists and holds the banner before measuring it.
    CurlweaveLogger::instance().log(LogLevel::DEBUG, "LogCapture", 0, "capture begins");
    start_ = static_cast<long>(readFile(CurlweaveLogger::instance().fallbackPath()).size());
}

std::string LogCapture::text() const {
    const std::string all = readFile(CurlweaveLogger::instance().fallbackPath());
    return static_cast<long>(all.size()) > start_ ? all.substr(static_cast<size_t>(start_)) : std::string();
}

// Matches do not overlap: "aa" in "aaaa" is found at 0 and 2 and gives 2. The needle must not be
// empty, since the search advances by its length.
int LogCapture::count(const std::string& needle) const {
    const std::string all = text();
    int n = 0;
    for (size_t pos = all.find(needle); pos != std::string::npos; pos = all.find(needle, pos + needle.size())) ++n;
    return n;
}

}  // namespace curlweave::test
