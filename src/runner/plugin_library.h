#pragma once
// The plug-in shared library, loaded at run time the way a compositing host loads effects:
// dlopen, then the one entry point EffectMain by name.

#include <string>

#include "platform/effect_entry.h"

namespace curlweave::runner {

class PluginLibrary {
public:
    // Throws RunnerError (PluginLoad) naming the file: missing, not loadable, or no EffectMain.
    explicit PluginLibrary(const std::string& path);
    ~PluginLibrary();
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    PF_EffectMainFunc entry() const { return entry_; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    void* handle_ = nullptr;
    PF_EffectMainFunc entry_ = nullptr;
};

// The plug-in to load when --plugin is not given: Curlweave.so beside the executable, else in
// the lib/curlweave folder cmake --install puts it in, else the one this build tree made.
std::string defaultPluginPath();

}  // namespace curlweave::runner
