#pragma once
// Reads what the process-wide logger appended since a capture began (tests only).

#include <string>

namespace curlweave::test {

// A fresh directory under the system temporary folder.
std::string makeTempDir(const std::string& prefix);

class LogCapture {
public:
    LogCapture();  // remembers the current end of the singleton's fallback file
    std::string text() const;  // everything appended since
    bool contains(const std::string& needle) const { return text().find(needle) != std::string::npos; }
    int count(const std::string& needle) const;

private:
    long start_ = 0;
};

std::string readFile(const std::string& path);

}  // namespace curlweave::test
