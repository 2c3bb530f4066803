#include "platform/opencl_api.h"

#include <dlfcn.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace curlweave::compute {

std::shared_ptr<const OpenCLApi> loadOpenCL(const char* library) {
    static std::mutex mutex;
    static std::vector<std::pair<std::string, std::shared_ptr<const OpenCLApi>>> loaded;
    if (library == nullptr) return nullptr;
    std::lock_guard<std::mutex> lock(mutex);
    for (const auto& [name, api] : loaded) {
        if (name == library) return api;
    }
    // The handle is never closed: the loader and the drivers it brings in start threads and
    // register exit handlers, which must not lose their code while the process runs.
    void* handle = ::dlopen(library, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return nullptr;
    auto api = std::make_shared<OpenCLApi>();
    bool complete = true;
#define CURLWEAVE_OPENCL_RESOLVE(name)                                                 \
    api->name = reinterpret_cast<decltype(api->name)>(::dlsym(handle, #name));         \
    complete = complete && api->name != nullptr;
    CURLWEAVE_OPENCL_FUNCTIONS(CURLWEAVE_OPENCL_RESOLVE)
#undef CURLWEAVE_OPENCL_RESOLVE
    if (!complete) return nullptr;
    loaded.emplace_back(library, api);
    return api;
}

}  // namespace curlweave::compute
