/*
 * Loads the plug-in, looks up its entry point and keeps the library open for as long as the
 * PluginLibrary lives, because the function pointer from entry() points into it. defaultPluginPath
 * supplies a path to construct one with.
 */
#include "runner/plugin_library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>

#include "runner/pending_file.h"
#include "runner/runner_error.h"

namespace curlweave::runner {

PluginLibrary::PluginLibrary(const std::string& path) : path_(path) {
    if (!fileExists(path_)) throw RunnerError(ExitStatus::PluginLoad, "plug-in '" + path_ + "': no such file");
    // RTLD_LOCAL keeps the plug-in's symbols to itself, as a host keeps one effect from another.
    handle_ = ::dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char* why = ::dlerror();
        throw RunnerError(ExitStatus::PluginLoad, "plug-in '" + path_ + "': cannot load it: " + (why ? why : "unknown error"));
    }
    entry_ = reinterpret_cast<PF_EffectMainFunc>(::dlsym(handle_, PF_EFFECT_MAIN_SYMBOL));
    // A constructor that throws gets no destructor call, so the library is closed by hand here.
    if (entry_ == nullptr) {
        ::dlclose(handle_);
        handle_ = nullptr;
        throw RunnerError(ExitStatus::PluginLoad, "plug-in '" + path_ + "' has no " PF_EFFECT_MAIN_SYMBOL " entry point");
    }
}

PluginLibrary::~PluginLibrary() {
    if (handle_ != nullptr) ::dlclose(handle_);
}

// /proc/self/exe links to the running program, so the search does not depend on the current folder
// while that link can be read. The last fallback is returned without a check that it exists; the
// PluginLibrary constructor reports a missing file.
std::string defaultPluginPath() {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        const std::filesystem::path beside = self.parent_path() / "Curlweave.so";
        if (fileExists(beside.string())) return beside.string();
#ifdef CURLWEAVE_INSTALLED_PLUGIN_DIR
        // Where cmake --install puts it, relative to the installed program.
        const std::filesystem::path installed =
            (self.parent_path() / CURLWEAVE_INSTALLED_PLUGIN_DIR / "Curlweave.so").lexically_normal();
        if (fileExists(installed.string())) return installed.string();
#endif
    }
#ifdef CURLWEAVE_BUILD_PLUGIN_PATH
    return CURLWEAVE_BUILD_PLUGIN_PATH;
#else
    return ec ? std::string("Curlweave.so") : (self.parent_path() / "Curlweave.so").string();
#endif
}

}  // namespace curlweave::runner
