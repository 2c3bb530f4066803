/*
 * Writes each progress event as one JSON object on its own line, to standard output or to a file
 * it opens. The event methods build the object, lineOf turns it into text, and write() sends and
 * flushes it. The ordered JSON type keeps the fields in the order they are listed.
 */
#include "runner/progress_json.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>

#include "runner/runner_error.h"

namespace curlweave::runner {
namespace {

using Json = nlohmann::ordered_json;

// A path that is not UTF-8 is still reported (with replacement characters) rather than throwing.
std::string lineOf(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

double milliseconds(double seconds) {
    // NaN and infinity have no JSON number, so they become 0, as negative times do. The result
    // stays in seconds: 1.23456 gives 1.235.
    if (!std::isfinite(seconds) || seconds < 0.0) return 0.0;
    return std::round(seconds * 1000.0) / 1000.0;
}

}  // namespace

JsonProgress::JsonProgress(const std::string& path) {
    if (path.empty() || path == "-") {
        // owned_ stays false here, so the destructor leaves stdout open for the rest of the
        // program.
        stream_ = stdout;
        return;
    }
    stream_ = std::fopen(path.c_str(), "w");
    if (stream_ == nullptr)
        throw RunnerError(ExitStatus::OutputWrite, "progress file '" + path + "': cannot create it: " + std::strerror(errno));
    owned_ = true;
}

JsonProgress::~JsonProgress() {
    if (owned_) std::fclose(stream_);
}

void JsonProgress::write(const std::string& line) {
    // JSON text escapes line breaks inside strings, so the newline added below is the only one in
    // the record.
    std::fputs(line.c_str(), stream_);
    std::fputc('\n', stream_);
    std::fflush(stream_);  // a reader follows the lines as they come
}

void JsonProgress::start(int frames, int total, int width, int height, int threads) {
    write(lineOf(Json{{"event", "start"}, {"frames", frames}, {"total", total}, {"width", width}, {"height", height},
                      {"threads", threads}}));
}

void JsonProgress::frame(const FrameProgress& f, int index, int total, double fps, double eta) {
    write(lineOf(Json{{"event", "frame"},
                      {"frame", f.frame},
                      {"index", index},
                      {"total", total},
                      {"written", f.written},
                      {"seconds", milliseconds(f.seconds)},
                      {"fps", std::round(fps * 1000.0) / 1000.0},
                      {"eta", milliseconds(eta)},
                      {"files", f.files},
                      {"warnings", f.warnings}}));
}

void JsonProgress::done(int frames, double seconds, const std::vector<std::string>& outputs) {
    write(lineOf(Json{{"event", "done"}, {"frames", frames}, {"seconds", milliseconds(seconds)}, {"outputs", outputs}}));
}

void JsonProgress::interrupted(int frames, int total, int status) {
    // RenderJob passes 128 plus the signal number as status, so signal 2 gives 130.
    write(lineOf(Json{{"event", "interrupted"}, {"frames", frames}, {"total", total}, {"status", status}}));
}

void JsonProgress::error(int status, const std::string& message) {
    // RenderJob::run calls this and then rethrows, so the record does not replace the exception.
    write(lineOf(Json{{"event", "error"}, {"status", status}, {"message", message}}));
}

}  // namespace curlweave::runner
