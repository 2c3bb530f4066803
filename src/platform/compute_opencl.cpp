// The compute operations on OpenCL 1.2, loaded at run time (opencl_api.h).
//
// Buffers keep a CPU copy, which is what contents() shows, beside the device's memory. Ranges
// the CPU marks as modified are written to the device when a command buffer that binds the
// buffer is committed; the bytes a binding declares the kernel writes are read back in the same
// in-order queue, so they are in the CPU copy when the wait returns. Nothing else travels, so
// a buffer uploaded once stays on the device for as long as the CPU leaves it alone.

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "platform/compute.h"
#include "platform/opencl_api.h"

namespace curlweave::compute {
namespace {

using ApiPtr = std::shared_ptr<const OpenCLApi>;

// The number is the raw OpenCL status, so a build that ends with -11 reads "clBuildProgram failed
// (OpenCL error -11)".
std::string codeText(const char* what, cl_int code) {
    return std::string(what) + " failed (OpenCL error " + std::to_string(code) + ")";
}

// Owns one device memory object and a separate CPU block of the same size, plus one range of CPU
// bytes the device has not been sent yet. Transfers are queued without blocking and use the CPU
// block directly, so a buffer must outlive the wait for the last dispatch that binds it.
class ClBuffer final : public Buffer {
public:
    ClBuffer(ApiPtr api, cl_mem mem, std::byte* host, size_t length)
        : api_(std::move(api)), mem_(mem), host_(host), length_(length) {}
    ~ClBuffer() override {
        api_->clReleaseMemObject(mem_);
        ::operator delete[](host_, std::align_val_t(kAlignment));
    }
    ClBuffer(const ClBuffer&) = delete;
    ClBuffer& operator=(const ClBuffer&) = delete;

    // Allocation and release must both pass this alignment; an aligned operator new[] has to be
    // paired with the delete[] of the same alignment.
    static constexpr size_t kAlignment = 64;

    void* contents() override { return host_; }
    size_t length() const override { return length_; }
    // Clips the range to the buffer and merges it into the single pending range. With a length of
    // 100, offset 90 and length 50 give end 90 + min(50, 10) = 100; taking the minimum against the
    // space left also avoids overflow in offset + length. Marking [0, 4) and then [60, 64) leaves
    // [0, 64), so the gap is sent too and the CPU copy must be current there.
    void didModifyRange(size_t offset, size_t length) override {
        if (offset >= length_ || length == 0) return;
        const size_t end = offset + std::min(length, length_ - offset);
        dirtyBegin_ = std::min(dirtyBegin_, offset);
        dirtyEnd_ = std::max(dirtyEnd_, end);
    }

    cl_mem mem() const { return mem_; }
    std::byte* host() const { return host_; }
    // Enqueues the write of the modified range; the range is clean once that is queued.
    cl_int upload(cl_command_queue queue) {
        // An untouched buffer holds SIZE_MAX and 0 here, which reads as an empty range, so binding
        // it again costs no transfer.
        if (dirtyBegin_ >= dirtyEnd_) return CL_SUCCESS;
        // CL_FALSE returns before the bytes are copied, so the CPU must leave this range alone
        // until waitUntilCompleted() has returned.
        const cl_int err = api_->clEnqueueWriteBuffer(queue, mem_, CL_FALSE, dirtyBegin_, dirtyEnd_ - dirtyBegin_,
                                                      host_ + dirtyBegin_, 0, nullptr, nullptr);
        // A failed enqueue keeps the range pending, so the next commit that binds the buffer tries
        // it again.
        if (err == CL_SUCCESS) {
            dirtyBegin_ = SIZE_MAX;
            dirtyEnd_ = 0;
        }
        return err;
    }

private:
    ApiPtr api_;
    cl_mem mem_;
    std::byte* host_;
    size_t length_;
    // These start values are the neutral elements of min and max, so the first marked range is
    // taken over as it is.
    size_t dirtyBegin_ = SIZE_MAX;
    size_t dirtyEnd_ = 0;
};

// Holds a kernel only until a pipeline is made from it. After release() the kernel is null, which
// the destructor checks, so the handle is released once by whichever object owns it last.
class ClFunction final : public Function {
public:
    ClFunction(ApiPtr api, cl_kernel kernel) : api_(std::move(api)), kernel_(kernel) {}
    ~ClFunction() override {
        if (kernel_ != nullptr) api_->clReleaseKernel(kernel_);
    }
    ClFunction(const ClFunction&) = delete;
    ClFunction& operator=(const ClFunction&) = delete;
    // The pipeline takes the kernel over.
    cl_kernel release() { return std::exchange(kernel_, nullptr); }
    cl_kernel kernel() const { return kernel_; }

private:
    ApiPtr api_;
    cl_kernel kernel_;
};

// Owns the kernel together with the largest group the device allows for it. Kernel arguments are
// state of the kernel object, so command buffers that share a pipeline also share the arguments
// set on it.
class ClPipeline final : public Pipeline {
public:
    ClPipeline(ApiPtr api, cl_kernel kernel, size_t maxThreads)
        : api_(std::move(api)), kernel_(kernel), maxThreads_(maxThreads) {}
    ~ClPipeline() override { api_->clReleaseKernel(kernel_); }
    ClPipeline(const ClPipeline&) = delete;
    ClPipeline& operator=(const ClPipeline&) = delete;
    size_t maxTotalThreadsPerThreadgroup() const override { return maxThreads_; }
    cl_kernel kernel() const { return kernel_; }

private:
    ApiPtr api_;
    cl_kernel kernel_;
    size_t maxThreads_;
};

// Owns a built program. OpenCL keeps a program alive while kernels made from it exist, so a
// library may be destroyed before its functions and pipelines.
class ClLibrary final : public Library {
public:
    ClLibrary(ApiPtr api, cl_program program) : api_(std::move(api)), program_(program) {}
    ~ClLibrary() override { api_->clReleaseProgram(program_); }
    ClLibrary(const ClLibrary&) = delete;
    ClLibrary& operator=(const ClLibrary&) = delete;
    std::unique_ptr<Function> newFunction(const std::string& name) override {
        cl_int err = CL_SUCCESS;
        cl_kernel kernel = api_->clCreateKernel(program_, name.c_str(), &err);
        // A name the program does not define ends here, and the caller sees a null function with
        // no error text.
        if (err != CL_SUCCESS || kernel == nullptr) return nullptr;
        return std::make_unique<ClFunction>(api_, kernel);
    }

private:
    ApiPtr api_;
    cl_program program_;
};

// One dispatch: what the encoder recorded, enqueued at commit.
class ClCommandBuffer final : public CommandBuffer, public Encoder {
public:
    ClCommandBuffer(ApiPtr api, cl_command_queue queue) : api_(std::move(api)), queue_(queue) {}

    // Clears what the last use recorded. The grid sizes may stay, because commit() refuses to run
    // until dispatchThreads() has set dispatched_ again.
    void reset() {
        pipeline_ = nullptr;
        for (Binding& b : bindings_) b = Binding{};
        dispatched_ = false;
        committed_ = false;
        error_.clear();
    }

    Encoder& computeCommandEncoder() override { return *this; }

    // The pipeline is borrowed, not owned, and must have been made by this backend because the
    // cast is unchecked. The same holds for the buffers given to setBuffer().
    void setPipeline(Pipeline& pipeline) override { pipeline_ = static_cast<ClPipeline*>(&pipeline); }
    void setBuffer(Buffer& buffer, size_t offset, uint32_t index, size_t writtenBytes) override {
        if (index >= kMaxBindings) return fail("binding index " + std::to_string(index) + " out of range");
        // Kernel arguments are whole memory objects; offsets would need sub-buffers.
        if (offset != 0) return fail("buffer offsets other than 0 are not supported");
        Binding& b = bindings_[index];
        // Starting from an empty binding drops inline bytes set earlier at this index, so a slot
        // is either a buffer or inline data.
        b = Binding{};
        b.buffer = static_cast<ClBuffer*>(&buffer);
        // The count is a prefix of the buffer, read back from byte 0. Clipping it to length()
        // keeps the read inside the CPU block, and 0 means nothing is read back.
        b.writtenBytes = std::min(writtenBytes, buffer.length());
    }
    void setBytes(const void* bytes, size_t length, uint32_t index) override {
        if (index >= kMaxBindings) return fail("binding index " + std::to_string(index) + " out of range");
        // Zero must be refused because an inlineLength of 0 is how commit() recognises an unused
        // slot.
        if (length > kMaxInlineBytes || length == 0) return fail("inline bytes of unsupported length");
        Binding& b = bindings_[index];
        b = Binding{};
        b.inlineLength = length;
        // The copy lets the caller reuse its storage as soon as this returns, well before
        // commit().
        std::memcpy(b.bytes.data(), bytes, length);
    }
    // Records the size of the one dispatch; a second call replaces the first. The grid counts
    // threads, not groups: 640 x 480 x 1 in groups of 8 x 8 x 1 passes, since both remainders are
    // 0, and runs as 80 x 60 groups.
    void dispatchThreads(GridSize grid, GridSize group) override {
        const size_t g[3] = {grid.width, grid.height, grid.depth};
        const size_t l[3] = {group.width, group.height, group.depth};
        for (int i = 0; i < 3; ++i) {
            // OpenCL 1.2 requires each global size to be a multiple of the local size. The zero
            // test comes first because the remainder would otherwise divide by zero.
            if (l[i] == 0 || g[i] % l[i] != 0) return fail("grid is not a whole number of groups");
            global_[i] = g[i];
            local_[i] = l[i];
        }
        // Trailing axes of size 1 are left out, so 640 x 480 x 1 gives 2. The check above lets an
        // axis of 1 have only a group size of 1, so no group shape is lost.
        dims_ = grid.depth > 1 ? 3 : (grid.height > 1 ? 2 : 1);
        dispatched_ = true;
    }
    void endEncoding() override {}

    // Queues uploads, then the kernel, then the read-backs, and returns without waiting. The queue
    // is in order, so the kernel sees the uploaded bytes and the reads see its results. The first
    // failure stops the sequence, and the caller learns of it from waitUntilCompleted() and
    // error().
    void commit() override {
        committed_ = true;
        if (!error_.empty()) return;
        if (pipeline_ == nullptr || !dispatched_) return fail("nothing to dispatch");
        const cl_kernel kernel = pipeline_->kernel();
        for (uint32_t i = 0; i < kMaxBindings; ++i) {
            Binding& b = bindings_[i];
            cl_int err = CL_SUCCESS;
            if (b.buffer != nullptr) {
                err = b.buffer->upload(queue_);
                if (err != CL_SUCCESS) return fail(codeText("clEnqueueWriteBuffer", err));
                const cl_mem mem = b.buffer->mem();
                // OpenCL copies the argument value during the call, so the address of a local
                // handle is enough. The binding index is the kernel's argument index.
                err = api_->clSetKernelArg(kernel, i, sizeof(cl_mem), &mem);
            } else if (b.inlineLength > 0) {
                err = api_->clSetKernelArg(kernel, i, b.inlineLength, b.bytes.data());
            } else {
                // An empty slot leaves the kernel's argument as it was. OpenCL rejects the
                // dispatch if an argument the kernel declares has never been set.
                continue;
            }
            if (err != CL_SUCCESS) return fail(codeText("clSetKernelArg", err));
        }
        cl_int err = api_->clEnqueueNDRangeKernel(queue_, kernel, dims_, nullptr, global_, local_, 0, nullptr, nullptr);
        if (err != CL_SUCCESS) return fail(codeText("clEnqueueNDRangeKernel", err));
        for (const Binding& b : bindings_) {
            if (b.buffer == nullptr || b.writtenBytes == 0) continue;
            // This read does not block either, so contents() shows the kernel's output only after
            // the wait. Bytes written past writtenBytes stay on the device alone.
            err = api_->clEnqueueReadBuffer(queue_, b.buffer->mem(), CL_FALSE, 0, b.writtenBytes, b.buffer->host(), 0,
                                            nullptr, nullptr);
            if (err != CL_SUCCESS) return fail(codeText("clEnqueueReadBuffer", err));
        }
        // Hands the queued commands to the device now, so it can work while the CPU does something
        // else before waiting.
        api_->clFlush(queue_);
    }

    // Returns true only if encoding, commit and the finish all passed. It drains the queue even
    // after an earlier error, since uploads may have been queued before the step that failed.
    bool waitUntilCompleted() override {
        if (!committed_) fail("waited for a command buffer that was not committed");
        // Whatever was queued must finish before the CPU copies may be touched again.
        const cl_int err = api_->clFinish(queue_);
        if (err != CL_SUCCESS && error_.empty()) fail(codeText("clFinish", err));
        return error_.empty();
    }
    const std::string& error() const override { return error_; }

private:
    static constexpr uint32_t kMaxBindings = 8;
    static constexpr size_t kMaxInlineBytes = 128;
    struct Binding {
        ClBuffer* buffer = nullptr;
        size_t writtenBytes = 0;
        size_t inlineLength = 0;
        std::array<std::byte, kMaxInlineBytes> bytes{};
    };
    // Keeps the first message, because later failures are often only consequences of it.
    void fail(std::string message) {
        if (error_.empty()) error_ = std::move(message);
    }

    ApiPtr api_;
    cl_command_queue queue_;
    ClPipeline* pipeline_ = nullptr;
    std::array<Binding, kMaxBindings> bindings_{};
    size_t global_[3] = {1, 1, 1};
    size_t local_[3] = {1, 1, 1};
    cl_uint dims_ = 1;
    bool dispatched_ = false;
    bool committed_ = false;
    std::string error_;
};

// Owns the OpenCL queue and one command buffer that borrows the same handle.
class ClCommandQueue final : public CommandQueue {
public:
    ClCommandQueue(ApiPtr api, cl_command_queue queue) : api_(api), queue_(queue), commandBuffer_(api, queue) {}
    ~ClCommandQueue() override {
        // Finishing first ensures that no queued transfer still uses a buffer's CPU block once the
        // queue is gone.
        api_->clFinish(queue_);
        api_->clReleaseCommandQueue(queue_);
    }
    ClCommandQueue(const ClCommandQueue&) = delete;
    ClCommandQueue& operator=(const ClCommandQueue&) = delete;
    // Returns the same object each time, wiped. Wait for the earlier use and read its error()
    // before asking again, or that state is lost.
    CommandBuffer& commandBuffer() override {
        commandBuffer_.reset();
        return commandBuffer_;
    }

private:
    ApiPtr api_;
    cl_command_queue queue_;
    ClCommandBuffer commandBuffer_;
};

// Owns the context and creates the other objects. Each of them holds a share of the API table, so
// the table lasts as long as the last object that calls through it.
class ClDevice final : public Device {
public:
    ClDevice(ApiPtr api, cl_device_id device, cl_context context)
        : api_(std::move(api)), device_(device), context_(context) {}
    ~ClDevice() override { api_->clReleaseContext(context_); }
    ClDevice(const ClDevice&) = delete;
    ClDevice& operator=(const ClDevice&) = delete;

    std::string name() const override {
        size_t size = 0;
        if (api_->clGetDeviceInfo(device_, CL_DEVICE_NAME, 0, nullptr, &size) != CL_SUCCESS || size == 0) {
            return "unknown";
        }
        std::string text(size, '\0');
        if (api_->clGetDeviceInfo(device_, CL_DEVICE_NAME, size, text.data(), nullptr) != CL_SUCCESS) return "unknown";
        // The reported size counts the closing zero, which is cut here. A name stored as "Abc"
        // with two spaces and a zero has size 6, becomes 5 characters, and ends as "Abc" once the
        // spaces are dropped.
        text.resize(std::strlen(text.c_str()));
        while (!text.empty() && text.back() == ' ') text.pop_back();
        return text;
    }

    std::unique_ptr<CommandQueue> newCommandQueue() override {
        cl_int err = CL_SUCCESS;
        // Properties of 0 ask for an in-order queue, which the upload, kernel and read-back
        // sequence in commit() depends on.
        cl_command_queue queue = api_->clCreateCommandQueue(context_, device_, 0, &err);
        if (err != CL_SUCCESS || queue == nullptr) return nullptr;
        return std::make_unique<ClCommandQueue>(api_, queue);
    }

    std::unique_ptr<Library> newLibraryWithSource(std::string_view source, std::string& error) override {
        const char* text = source.data();
        const size_t length = source.size();
        cl_int err = CL_SUCCESS;
        // The length is passed explicitly because a string_view need not end in a zero.
        cl_program program = api_->clCreateProgramWithSource(context_, 1, &text, &length, &err);
        if (err != CL_SUCCESS || program == nullptr) {
            error = codeText("clCreateProgramWithSource", err);
            return nullptr;
        }
        // With no callback given, the call returns only when the build has ended, so the status
        // and log can be read right away.
        err = api_->clBuildProgram(program, 1, &device_, nullptr, nullptr, nullptr);
        if (err != CL_SUCCESS) {
            // The log must be fetched before the program is released. The plain error code is used
            // only when the log is empty.
            error = buildLog(program);
            if (error.empty()) error = codeText("clBuildProgram", err);
            api_->clReleaseProgram(program);
            return nullptr;
        }
        return std::make_unique<ClLibrary>(api_, program);
    }

    // Takes the kernel out of the function on success, so a function yields one pipeline. On
    // failure the function keeps its kernel and still releases it.
    std::unique_ptr<Pipeline> newComputePipeline(Function& function, std::string& error) override {
        auto& f = static_cast<ClFunction&>(function);
        size_t maxThreads = 0;
        const cl_int err = api_->clGetKernelWorkGroupInfo(f.kernel(), device_, CL_KERNEL_WORK_GROUP_SIZE,
                                                          sizeof maxThreads, &maxThreads, nullptr);
        if (err != CL_SUCCESS || maxThreads == 0) {
            error = codeText("clGetKernelWorkGroupInfo", err);
            return nullptr;
        }
        return std::make_unique<ClPipeline>(api_, f.release(), maxThreads);
    }

    // Allocates both copies, returning null and keeping neither if one fails. Neither is
    // initialised and nothing is marked as modified, so CPU writes reach the device only after
    // didModifyRange().
    std::unique_ptr<Buffer> newBuffer(size_t length) override {
        // OpenCL has no empty buffers; one byte stands in, and length() still says 0.
        const size_t bytes = std::max<size_t>(length, 1);
        auto* host = static_cast<std::byte*>(::operator new[](bytes, std::align_val_t(ClBuffer::kAlignment), std::nothrow));
        if (host == nullptr) return nullptr;
        cl_int err = CL_SUCCESS;
        cl_mem mem = api_->clCreateBuffer(context_, CL_MEM_READ_WRITE, bytes, nullptr, &err);
        if (err != CL_SUCCESS || mem == nullptr) {
            ::operator delete[](host, std::align_val_t(ClBuffer::kAlignment));
            return nullptr;
        }
        return std::make_unique<ClBuffer>(api_, mem, host, length);
    }

    std::unique_ptr<Buffer> newBufferWithBytes(const void* bytes, size_t length) override {
        std::unique_ptr<Buffer> buffer = newBuffer(length);
        // The early return for length 0 also means bytes is not read then.
        if (buffer == nullptr || length == 0) return buffer;
        std::memcpy(buffer->contents(), bytes, length);
        // Only marks the bytes; they travel with the first commit that binds the buffer. The
        // source can go away at once because the CPU block already has a copy.
        buffer->didModifyRange(0, length);
        return buffer;
    }

private:
    // Asks for the size, then the text. An empty result stands for a failed query as well as an
    // empty log, and the caller handles both alike.
    std::string buildLog(cl_program program) const {
        size_t size = 0;
        if (api_->clGetProgramBuildInfo(program, device_, CL_PROGRAM_BUILD_LOG, 0, nullptr, &size) != CL_SUCCESS ||
            size == 0) {
            return {};
        }
        std::string log(size, '\0');
        if (api_->clGetProgramBuildInfo(program, device_, CL_PROGRAM_BUILD_LOG, size, log.data(), nullptr) !=
            CL_SUCCESS) {
            return {};
        }
        log.resize(std::strlen(log.c_str()));
        return log;
    }

    ApiPtr api_;
    cl_device_id device_;
    cl_context context_;
};

}  // namespace

// Takes the first platform that has a device of the wanted type and accepts a context for it. Null
// means that no such device could be opened or that none was asked for.
std::unique_ptr<Device> createDefaultDevice(DeviceKind kind, const char* openCLLibrary) {
    if (kind == DeviceKind::none) return nullptr;
    const ApiPtr api = loadOpenCL(openCLLibrary);
    if (api == nullptr) return nullptr;
    cl_uint platformCount = 0;
    if (api->clGetPlatformIDs(0, nullptr, &platformCount) != CL_SUCCESS || platformCount == 0) return nullptr;
    std::vector<cl_platform_id> platforms(platformCount);
    if (api->clGetPlatformIDs(platformCount, platforms.data(), nullptr) != CL_SUCCESS) return nullptr;
    // Every kind other than cpu that gets this far asks for a GPU; there is no fallback from one
    // type to the other.
    const cl_device_type type = kind == DeviceKind::cpu ? CL_DEVICE_TYPE_CPU : CL_DEVICE_TYPE_GPU;
    for (cl_platform_id platform : platforms) {
        cl_device_id device = nullptr;
        cl_uint count = 0;
        // Asks for a single device, so the platform's first match is used. A platform without one
        // reports an error or a count of 0, and the search goes on.
        if (api->clGetDeviceIDs(platform, type, 1, &device, &count) != CL_SUCCESS || count == 0) continue;
        // The list is made of name and value pairs and must end with 0.
        const cl_context_properties properties[] = {CL_CONTEXT_PLATFORM,
                                                    reinterpret_cast<cl_context_properties>(platform), 0};
        cl_int err = CL_SUCCESS;
        cl_context context = api->clCreateContext(properties, 1, &device, nullptr, nullptr, &err);
        if (err != CL_SUCCESS || context == nullptr) continue;
        return std::make_unique<ClDevice>(api, device, context);
    }
    return nullptr;
}

}  // namespace curlweave::compute
