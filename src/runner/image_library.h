#pragma once
// The image library's process-wide settings and error text, shared by the image reader and
// writer (OpenImageIO's headers stay inside those two files and this one).

#include <string>

namespace curlweave::runner {

// Once per process: files are read and written on the host's worker threads, several at a
// time, so the library does its work on the calling thread (no pools of its own next to the
// host's) and reads a file only with the reader its extension names.
void prepareImageLibrary();

// The library's error message as one line, without its trailing newline.
std::string imageLibraryError(std::string message);

// "PNG", "EXR", ... for messages.
std::string formatNameOf(const std::string& path);

}  // namespace curlweave::runner
