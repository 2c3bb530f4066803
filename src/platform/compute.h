#pragma once
// The GPU compute operations the engine's accelerator uses, and nothing more: a device, its
// queue, a library of kernels compiled at run time from source text, one pipeline per kernel,
// buffers the CPU reads and writes through a contents pointer, and command buffers that carry
// one dispatch each. The shape follows the platform APIs it stands in for, so that another
// back end can sit beside the OpenCL one without the callers changing.
//
// Objects are owned by whoever asked for them; none may outlive the device that made it. No
// operation throws for a platform failure: creation returns null (with the platform's text
// where there is one) and a failed dispatch is reported by waitUntilCompleted.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace curlweave::compute {

// Which devices the default device may be: the first GPU device of the first platform that
// has one, the first CPU device of the first platform that has one, or none at all.
enum class DeviceKind { gpu, cpu, none };

// CURLWEAVE_COMPUTE_DEVICE: "gpu" (also when unset or empty), "cpu" or "none". Any other value
// counts as gpu and is flagged, so that the caller can say so.
struct DeviceKindSetting {
    DeviceKind kind = DeviceKind::gpu;
    bool unknown = false;  // the variable held something else; kind is then gpu
    std::string text;      // what it held
};
DeviceKindSetting deviceKindFromEnvironment();

struct GridSize {
    size_t width = 1;
    size_t height = 1;
    size_t depth = 1;
};

class Buffer {
public:
    virtual ~Buffer() = default;
    // The CPU's view of the bytes, valid for the buffer's whole life. Write through it only
    // while no command buffer that binds the buffer is between commit and wait.
    virtual void* contents() = 0;
    virtual size_t length() const = 0;
    // The CPU wrote bytes [offset, offset + length) through contents(); they reach the device
    // before the next dispatch that binds the buffer runs.
    virtual void didModifyRange(size_t offset, size_t length) = 0;
};

// A kernel found in a library by name.
class Function {
public:
    virtual ~Function() = default;
};

class Library {
public:
    virtual ~Library() = default;
    // Null when the library has no kernel of that name.
    virtual std::unique_ptr<Function> newFunction(const std::string& name) = 0;
};

class Pipeline {
public:
    virtual ~Pipeline() = default;
    // The most threads one group of this kernel may have on its device.
    virtual size_t maxTotalThreadsPerThreadgroup() const = 0;
};

// Records one dispatch: a pipeline, its bindings by index, the grid.
class Encoder {
public:
    virtual ~Encoder() = default;
    virtual void setPipeline(Pipeline& pipeline) = 0;
    // Binds buffer from offset on at index. writtenBytes: how many bytes from offset the kernel
    // may write (0 for a buffer it only reads); after waitUntilCompleted returns true they are
    // visible through contents().
    virtual void setBuffer(Buffer& buffer, size_t offset, uint32_t index, size_t writtenBytes = 0) = 0;
    // The bytes are copied at the call (a uniform record passed by value).
    virtual void setBytes(const void* bytes, size_t length, uint32_t index) = 0;
    // Each grid extent must be a multiple of the group's (kernels check their own bounds).
    virtual void dispatchThreads(GridSize grid, GridSize group) = 0;
    virtual void endEncoding() = 0;
};

class CommandBuffer {
public:
    virtual ~CommandBuffer() = default;
    virtual Encoder& computeCommandEncoder() = 0;
    virtual void commit() = 0;
    // Blocks until the work is done. False when it could not run (error() says why); the
    // written bytes are then not to be trusted.
    virtual bool waitUntilCompleted() = 0;
    virtual const std::string& error() const = 0;
};

class CommandQueue {
public:
    virtual ~CommandQueue() = default;
    // The queue's command buffer, emptied for a new dispatch. One at a time: the previous one
    // must have been waited for. Owned by the queue, so a dispatch allocates nothing of ours.
    virtual CommandBuffer& commandBuffer() = 0;
};

class Device {
public:
    virtual ~Device() = default;
    virtual std::string name() const = 0;
    virtual std::unique_ptr<CommandQueue> newCommandQueue() = 0;
    // Compiled with the platform's default options. Null on failure, with the compiler's text
    // (or the platform's error) in error.
    virtual std::unique_ptr<Library> newLibraryWithSource(std::string_view source, std::string& error) = 0;
    virtual std::unique_ptr<Pipeline> newComputePipeline(Function& function, std::string& error) = 0;
    // Contents uninitialised. Null when the device cannot provide the memory.
    virtual std::unique_ptr<Buffer> newBuffer(size_t length) = 0;
    // Holding a copy of bytes.
    virtual std::unique_ptr<Buffer> newBufferWithBytes(const void* bytes, size_t length) = 0;
};

// The OpenCL run-time library the back end loads; it is never linked, so everything works (with
// no device) on a machine that lacks it.
inline constexpr const char* kOpenCLLibrary = "libOpenCL.so.1";

// The default device of the given kind through the OpenCL library of that name, or null when
// the kind is none, the library or its functions are missing, or no platform has such a device.
std::unique_ptr<Device> createDefaultDevice(DeviceKind kind, const char* openCLLibrary = kOpenCLLibrary);

}  // namespace curlweave::compute
