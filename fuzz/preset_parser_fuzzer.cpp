// Fuzzes the renderer's parameter text: preset files (JSON with comments, values and keyframes)
// and the command line's "Name=value" and "Name=frame:value,..." assignments, against the
// parameter table the plug-in registers.
//
// Every input is either refused with a RunnerError or accepted; anything else (a crash, another
// exception) is a finding. What is accepted must survive a round trip: the preset the renderer
// writes for those settings reads back to the same values and keys.
//
// The first byte picks the reader: even for a preset file, odd for an assignment (bit 1: keyed,
// bit 2: hold interpolation); the rest is the text.

#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "platform/effect_entry.h"
#include "runner/effect_session.h"
#include "runner/preset_file.h"
#include "runner/runner_error.h"

namespace curlweave::fuzz {
namespace {

using runner::ParamSettings;
using runner::ParamTable;

const ParamTable& table() {
    static const ParamTable params = [] {
        runner::EffectSession session(&EffectMain, 16, 16, PF_PixelFormat_ARGB32);
        return session.params();
    }();
    return params;
}

bool sameTrack(const runner::ParamInfo& info, const runner::ParamTrack* a, const runner::ParamTrack* b) {
    const runner::ParamTrack fallback = runner::constantTrack(runner::defaultValueOf(info));
    const runner::ParamTrack& x = a != nullptr ? *a : fallback;
    const runner::ParamTrack& y = b != nullptr ? *b : fallback;
    if (x.keys.size() != y.keys.size()) return false;
    if (x.keys.size() > 1 && x.interpolation != y.interpolation) return false;
    for (size_t k = 0; k < x.keys.size(); ++k) {
        if (x.keys.size() > 1 && x.keys[k].frame != y.keys[k].frame) return false;
        if (!(x.keys[k].value == y.keys[k].value)) return false;
    }
    return true;
}

void checkRoundTrip(const ParamSettings& settings) {
    const std::string written = runner::presetText(table(), &settings);
    ParamSettings reread;
    try {
        runner::applyPresetText(written, "written.json", table(), reread);
    } catch (const runner::RunnerError& e) {
        std::fprintf(stderr, "%s\n%s\n", e.what(), written.c_str());
        requireThat(false, "the preset written for accepted settings is refused", "round trip");
    }
    for (const runner::ParamInfo& info : table()) {
        if (!runner::isSettable(info.kind)) continue;
        if (!sameTrack(info, settings.track(info.index), reread.track(info.index))) {
            std::fprintf(stderr, "parameter '%s'\n%s\n", info.name.c_str(), written.c_str());
            requireThat(false, "a written preset reads back to other values", "round trip");
        }
    }
}

int runOne(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t mode = data[0];
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    ParamSettings settings;
    try {
        if ((mode & 1) == 0) {
            runner::applyPresetText(text, "fuzz.json", table(), settings);
        } else {
            const auto interpolation = (mode & 4) != 0 ? runner::Interpolation::Hold : runner::Interpolation::Linear;
            settings.assignFromText(table(), text, (mode & 2) != 0, interpolation);
        }
    } catch (const runner::RunnerError&) {
        return 0;  // refused, with a message: what should happen to bad text
    }
    checkRoundTrip(settings);
    return 0;
}

}  // namespace
}  // namespace curlweave::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    curlweave::fuzz::quietLogs();
    curlweave::fuzz::table();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return curlweave::fuzz::runOne(data, size); }
