#include "runner/missing_frames.h"

#include <algorithm>
#include <map>
#include <utility>

#include "runner/runner_error.h"

namespace curlweave::runner {
namespace {

constexpr size_t kListedRuns = 8;  // enough to see the pattern; the rest is counted

// The inner source's frames, with the missing ones each served by another frame it has or by
// a transparent frame.
class FilledSource : public LayerSource {
public:
    // Takes over the inner source. One of held and black is expected to be empty, as a single
    // policy fills them; black must already be sorted.
    FilledSource(std::unique_ptr<LayerSource> inner, std::map<int, int> held, std::vector<int> black, FileImage transparent)
        : inner_(std::move(inner)), held_(std::move(held)), black_(std::move(black)), transparent_(std::move(transparent)) {}

    // Substituted frames are answered from the two tables, without asking the inner source.
    bool hasFrame(int frame) override { return held_.count(frame) || isBlack(frame) || inner_->hasFrame(frame); }
    // The reference is to this object's own transparent image or to whatever the inner source
    // returns, so it lasts no longer than either allows. Frames 5, 6 and 7 held by 4 all ask the
    // inner source for frame 4.
    const FileImage& frame(int frame) override {
        if (isBlack(frame)) return transparent_;
        const auto it = held_.find(frame);
        return inner_->frame(it == held_.end() ? frame : it->second);
    }
    // Reports what really exists; substituted frames are not added.
    std::vector<int> availableFrames() override { return inner_->availableFrames(); }
    std::string describe() const override { return inner_->describe(); }
    // A held frame names the file its pixels come from, not the file that was lacking; a
    // transparent one has no file.
    std::string fileOf(int frame) const override {
        if (isBlack(frame)) return {};
        const auto it = held_.find(frame);
        return inner_->fileOf(it == held_.end() ? frame : it->second);
    }

private:
    bool isBlack(int frame) const { return std::binary_search(black_.begin(), black_.end(), frame); }

    std::unique_ptr<LayerSource> inner_;
    std::map<int, int> held_;  // missing frame → the frame served for it
    std::vector<int> black_;   // ascending
    FileImage transparent_;
};

std::string frameWord(const std::vector<int>& frames) { return frames.size() == 1 ? "frame " : "frames "; }

}  // namespace

// Keeps the order of needed, so an ascending input gives the ascending list the functions below
// rely on.
std::vector<int> missingFramesOf(LayerSource& source, const std::vector<int>& needed) {
    std::vector<int> missing;
    if (source.isStill()) return missing;
    for (int f : needed)
        if (!source.hasFrame(f)) missing.push_back(f);
    return missing;
}

// Each pass takes one run of consecutive numbers, from i to j. For 1, 4, 5, 6, 9 the runs are 1,
// then 4 to 6, then 9, giving "1, 4-6, 9". An empty list gives an empty string.
std::string describeFrames(const std::vector<int>& frames) {
    std::string text;
    size_t runs = 0;
    for (size_t i = 0; i < frames.size();) {
        size_t j = i;
        while (j + 1 < frames.size() && frames[j + 1] == frames[j] + 1) ++j;
        // A ninth run ends the text. The remainder counts frames, not runs: if only 20, 21 and 22
        // are left, it adds " and 3 more".
        if (runs == kListedRuns) {
            text += " and " + std::to_string(frames.size() - i) + " more";
            break;
        }
        // Appended piece by piece: GCC 12 warns falsely on "literal" + std::string&&.
        if (runs++) text += ", ";
        text += std::to_string(frames[i]);
        if (j > i) text += '-';
        if (j > i) text += std::to_string(frames[j]);
        i = j + 1;
    }
    return text;
}

// Takes ownership of the source and, when nothing is lacking, hands the same object back
// unwrapped.
std::unique_ptr<LayerSource> fillMissingFrames(std::unique_ptr<LayerSource> source, const std::vector<int>& missing,
                                               MissingFrames policy, const std::string& role) {
    if (missing.empty()) return source;
    // Asked for only once something is known to be lacking, because for a video this decodes the
    // whole file.
    const std::vector<int> onDisk = source->availableFrames();
    const std::string layer = role + " '" + source->describe() + "'";
    if (policy == MissingFrames::Error) {
        // Beyond either end of what exists, the sequence is short; between, it has gaps.
        const bool gaps = !onDisk.empty() && std::any_of(missing.begin(), missing.end(), [&](int f) {
            // One lacking frame strictly inside the range is enough to call it gaps. With 3 to 10
            // on disk, lacking 7 is a gap, while lacking only 12 means the layer is too short.
            return f > onDisk.front() && f < onDisk.back();
        });
        // For a video this equals describe(), so the "no such file" remark is left out; for a
        // sequence it is the first lacking frame's own file name.
        const std::string file = source->fileOf(missing.front());
        throw RunnerError(ExitStatus::InputFile,
                          layer + (gaps ? " has gaps in the frame range" : " is shorter than the frame range") + ": no " +
                              frameWord(missing) + describeFrames(missing) +
                              (file != source->describe() ? " ('" + file + "': no such file)" : std::string()) +
                              "; --missing hold renders the nearest earlier frame in their place, --missing black a "
                              "transparent one");
    }
    std::map<int, int> held;
    std::vector<int> black;
    FileImage transparent;
    if (policy == MissingFrames::Hold) {
        std::vector<int> orphans;
        for (int f : missing) {
            // lower_bound finds the first existing frame not below f, so the one before it is the
            // nearest earlier. With 1, 2 and 5 on disk, frame 4 is held by 2, and frame 0 has
            // nothing to hold. With nothing on disk, every frame ends up an orphan.
            const auto after = std::lower_bound(onDisk.begin(), onDisk.end(), f);
            if (after == onDisk.begin()) orphans.push_back(f);
            else held[f] = *(after - 1);
        }
        // Raised after the loop so that the message names all the frames without an earlier one,
        // not just the first.
        if (!orphans.empty())
            throw RunnerError(ExitStatus::InputFile,
                              layer + " has no frame before " + frameWord(orphans) + describeFrames(orphans) +
                                  " to hold" + (onDisk.empty() ? std::string() : " (its first is " + std::to_string(onDisk.front()) + ")") +
                                  "; --missing black renders a transparent frame there");
    } else {
        // Without one existing frame there is no size to give the transparent image.
        if (onDisk.empty()) throw RunnerError(ExitStatus::InputFile, layer + " has no frames at all");
        const FileImage& sample = source->frame(onDisk.front());  // the transparent frame takes its size
        transparent.width = sample.width;
        transparent.height = sample.height;
        transparent.u8.assign(transparent.sampleCount(), 0);
        black = missing;
    }
    return std::make_unique<FilledSource>(std::move(source), std::move(held), std::move(black), std::move(transparent));
}

}  // namespace curlweave::runner
