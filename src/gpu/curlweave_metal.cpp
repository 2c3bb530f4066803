/*
 * Runs the optical flow and the relaxation force pass on the GPU, and declines with false when it
 * can't, so that the caller can use its CPU path. Construction picks a device, then makes the
 * queue, the library and both pipelines; one missing link leaves the context invalid. A dispatch
 * checks its arguments, makes sure of its buffers, copies the input in, encodes one kernel, waits
 * for it and copies the result out last. Buffers outlive a dispatch, and so does the uploaded
 * field, which is tracked by generation and frame size.
 */
#include "gpu/curlweave_metal.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "gpu/kernel_source.h"
#include "gpu/kernel_uniforms.h"
#include "log/curlweave_logger.h"
#include "platform/compute.h"

namespace curlweave {

namespace {
// Below these sizes the transfer costs more than the GPU saves.
constexpr size_t kMinRelaxNodes = 512;
// Equal to a 64 × 64 frame: 63 × 64 = 4032 pixels is declined, 64 × 64 = 4096 is accepted.
constexpr size_t kMinFlowPixels = 4096;
// The three capacity floors count elements, not bytes: node records, grid cells and pixels.
constexpr uint64_t kMinNodeCapacity = 16384;
constexpr uint64_t kMinCellCapacity = 16384;
constexpr uint64_t kMinPixelCapacity = 65536;
// Upper limit on threads per group in the relaxation; a pipeline that allows fewer lowers it
// further.
constexpr size_t kRelaxGroupCap = 256;
// Both the largest flow group edge and the multiple the flow grid is rounded up to. Halving 16
// gives 8, 4, 2 or 1, which all divide it, so the grid always splits into whole groups.
constexpr size_t kFlowTile = 16;
// Byte offset at which the relaxation result is read back. Two floats are copied from here, so dy
// has to follow dx directly in NodeRecord.
constexpr size_t kDxOffset = offsetof(NodeRecord, dx);
// The set-up's lines name the constructor, which does the work through Impl.
constexpr const char* kSetUp = "CurlweaveMetal";

// An unrecognised setting is only warned about; the kind that came with it is still used. The
// result may be null, which setUp turns into an invalid context.
std::unique_ptr<compute::Device> environmentDevice() {
    const compute::DeviceKindSetting setting = compute::deviceKindFromEnvironment();
    if (setting.unknown) {
        CURLWEAVE_LOG(WARN, "MetalContext: CURLWEAVE_COMPUTE_DEVICE='%s' is not cpu, gpu or none; using gpu",
                      setting.text.c_str());
    }
    return compute::createDefaultDevice(setting.kind);
}

// A compiler's message on one log line: its lines joined by " | ", blank ones dropped.
std::string oneLine(const std::string& text) {
    // Example: "x: error \n\n  y\n" splits into "x: error ", "", "  y" and ""; trimming and
    // dropping blanks gives "x: error | y".
    std::string out;
    size_t start = 0;
    // The test is <= so that text ending in a newline yields one last empty piece, which is
    // dropped. The end is then text.size(), start becomes size + 1 and the loop stops.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
        const size_t first = line.find_first_not_of(" \t");
        if (first != std::string::npos) {
            if (!out.empty()) out += " | ";
            out += line.substr(first);
        }
        start = end + 1;
    }
    return out;
}

// Rounds up by integer division, so multiple must not be 0. Example: 250 to a multiple of 16 is
// (250 + 15) / 16 = 16, times 16 = 256.
size_t roundUp(size_t value, size_t multiple) { return (value + multiple - 1) / multiple * multiple; }

}  // namespace

// State behind the public class. While valid is true, the device, queue, library and both
// pipelines are non-null, which the dispatches rely on when they dereference them. The device is
// declared first and so is destroyed last, after everything made from it.
struct CurlweaveMetal::Impl {
    std::unique_ptr<compute::Device> device;
    std::unique_ptr<compute::CommandQueue> commandQueue;
    std::unique_ptr<compute::Library> library;
    std::unique_ptr<compute::Pipeline> flowPipeline;
    std::unique_ptr<compute::Pipeline> relaxPipeline;
    std::unique_ptr<compute::Buffer> nodeBuffer;
    std::unique_ptr<compute::Buffer> cellHeadsBuffer;
    std::unique_ptr<compute::Buffer> nodeNextBuffer;
    std::unique_ptr<compute::Buffer> sdfBuffer;
    // Counted in elements. A non-zero capacity means that its buffers exist, so comparing it with
    // the needed count also serves as the null check.
    uint64_t nodeCapacity = 0;
    uint64_t cellCapacity = 0;
    uint64_t pixelCapacity = 0;
    // Set only at the end of setUp; every earlier return leaves it false.
    bool valid = false;

    // What sdfBuffer holds: the field of this generation at this size (generation 0: unknown).
    uint64_t fieldGeneration = 0;
    // Reset to 0 when the buffer is replaced or a relaxation dispatch fails, which forces an
    // upload the next time the field is read.
    uint64_t uploadedGeneration = 0;
    int uploadedWidth = 0;
    int uploadedHeight = 0;

    // The flow's buffers, kept while the frame size stays the same.
    std::unique_ptr<compute::Buffer> flowPrevBuffer;
    std::unique_ptr<compute::Buffer> flowCurrBuffer;
    std::unique_ptr<compute::Buffer> flowOutBuffer;
    // Pixel count that all three flow buffers were made for; 0 means that they have to be made
    // again.
    size_t flowPixels = 0;

    // A dispatch that fails to run is reported once per kernel; it then declines each time.
    bool relaxFailureLogged = false;
    bool flowFailureLogged = false;

    void setUp(std::string_view source);
    std::unique_ptr<compute::Pipeline> buildPipeline(const char* name);
    void ensureBuffers(uint64_t n, uint64_t c, uint64_t p);
    bool ensureFlowBuffers(size_t pixels);
    bool run(compute::CommandBuffer& commands, const char* caller, const char* kernel, bool& failureLogged);
};

// Each step needs the object from the step before, so the first failure logs and returns with
// valid still false. Nothing is thrown or returned from here; callers learn the outcome from
// isValid().
void CurlweaveMetal::Impl::setUp(std::string_view source) {
    if (device == nullptr) {
        CURLWEAVE_LOG_AS(WARN, kSetUp, "MetalContext: MTLCreateSystemDefaultDevice returned nil, using CPU fallback");
        return;
    }
    commandQueue = device->newCommandQueue();
    if (commandQueue == nullptr) {
        CURLWEAVE_LOG_AS(ERROR, kSetUp, "MetalContext: command queue creation failed on device '%s'",
                         device->name().c_str());
        return;
    }
    std::string error;
    library = device->newLibraryWithSource(source, error);
    if (library == nullptr) {
        CURLWEAVE_LOG_AS(ERROR, kSetUp, "MetalContext: shader compilation failed: %s",
                      error.empty() ? "unknown" : oneLine(error).c_str());
        return;
    }
    // Both pipelines are attempted even if the first fails, so one run logs the problems of both
    // kernels. The names must match the __kernel functions in the source.
    flowPipeline = buildPipeline("kernel_lucas_kanade_flow");
    relaxPipeline = buildPipeline("kernel_relax_forces");
    // One usable kernel is not enough: without both, the flow and the relaxation alike decline.
    // The line below is logged either way, with valid=0 in that case.
    valid = flowPipeline != nullptr && relaxPipeline != nullptr;
    CURLWEAVE_LOG_AS(INFO, kSetUp, "MetalContext initialized on device '%s' (valid=%d)", device->name().c_str(),
                     valid ? 1 : 0);
}

// Needs a non-null library, which setUp has checked. Null means failure, already logged here with
// the kernel's name.
std::unique_ptr<compute::Pipeline> CurlweaveMetal::Impl::buildPipeline(const char* name) {
    const std::unique_ptr<compute::Function> function = library->newFunction(name);
    if (function == nullptr) {
        CURLWEAVE_LOG_AS(ERROR, kSetUp, "MetalContext: missing kernel function %s", name);
        return nullptr;
    }
    std::string error;
    std::unique_ptr<compute::Pipeline> pipeline = device->newComputePipeline(*function, error);
    if (pipeline == nullptr) {
        CURLWEAVE_LOG_AS(ERROR, kSetUp, "MetalContext: failed PSO for %s: %s", name,
                      error.empty() ? "unknown" : oneLine(error).c_str());
    }
    return pipeline;
}

// Capacities only grow, and a request that fits leaves the buffers alone. There is no return
// value: the caller compares the capacities with its counts afterwards to see whether allocation
// worked.
void CurlweaveMetal::Impl::ensureBuffers(uint64_t n, uint64_t c, uint64_t p) {
    if (!valid) return;
    // The old buffer goes before the new one is made; contents are not carried over. A
    // capacity whose buffer could not be made drops to 0, so the next call tries again.
    if (nodeCapacity < n) {
        // Doubling leaves room for a growing node count: 8000 nodes give the floor of 16384, 10000
        // give 20000, and the next allocation comes only at 20001.
        nodeCapacity = std::max(2 * n, kMinNodeCapacity);
        nodeBuffer.reset();
        nodeNextBuffer.reset();
        nodeBuffer = device->newBuffer(nodeCapacity * sizeof(NodeRecord));
        nodeNextBuffer = device->newBuffer(nodeCapacity * sizeof(int32_t));
        // The two buffers share one capacity, so losing either makes the pair unusable, even if
        // the other was made.
        if (nodeBuffer == nullptr || nodeNextBuffer == nullptr) nodeCapacity = 0;
    }
    if (cellCapacity < c) {
        cellCapacity = std::max(2 * c, kMinCellCapacity);
        cellHeadsBuffer.reset();
        cellHeadsBuffer = device->newBuffer(cellCapacity * sizeof(int32_t));
        if (cellHeadsBuffer == nullptr) cellCapacity = 0;
    }
    if (pixelCapacity < p) {
        // Not doubled, unlike the other two: 1920 × 1080 gives exactly 2073600 pixels.
        pixelCapacity = std::max(p, kMinPixelCapacity);
        sdfBuffer.reset();
        // The new buffer doesn't hold the field yet. Without this reset, an unchanged generation
        // and frame size would skip the upload and the kernel would read undefined data.
        uploadedGeneration = 0;
        sdfBuffer = device->newBuffer(pixelCapacity * 4 * sizeof(float));
        if (sdfBuffer == nullptr) pixelCapacity = 0;
    }
}

// Compares the pixel count, not the shape, so 640 × 480 and 480 × 640 share buffers. That works
// because each dispatch refills both inputs and the kernel writes every pixel inside the frame.
bool CurlweaveMetal::Impl::ensureFlowBuffers(size_t pixels) {
    if (flowPixels == pixels) return true;
    flowPrevBuffer.reset();
    flowCurrBuffer.reset();
    flowOutBuffer.reset();
    // Cleared before allocating, so that after a failure the next call doesn't take the early
    // return with a null buffer.
    flowPixels = 0;
    flowPrevBuffer = device->newBuffer(pixels * 4 * sizeof(float));
    flowCurrBuffer = device->newBuffer(pixels * 4 * sizeof(float));
    flowOutBuffer = device->newBuffer(pixels * 2 * sizeof(float));
    if (flowPrevBuffer == nullptr || flowCurrBuffer == nullptr || flowOutBuffer == nullptr) return false;
    flowPixels = pixels;
    return true;
}

// Submits the commands and blocks until they finish, so on true the results can be read at once.
// On false the caller must not use the buffer contents. The flag is passed by reference to give
// each kernel its own single report.
bool CurlweaveMetal::Impl::run(compute::CommandBuffer& commands, const char* caller, const char* kernel,
                               bool& failureLogged) {
    commands.commit();
    if (commands.waitUntilCompleted()) return true;
    if (!failureLogged) {
        CURLWEAVE_LOG_AS(ERROR, caller, "MetalContext: dispatch of %s failed: %s; using the CPU path", kernel,
                         commands.error().c_str());
        failureLogged = true;
    }
    return false;
}

CurlweaveMetal::CurlweaveMetal() : CurlweaveMetal(environmentDevice(), curlweaveKernelSource()) {}

CurlweaveMetal::CurlweaveMetal(std::unique_ptr<compute::Device> device, std::string_view kernelSource)
    : impl(std::make_unique<Impl>()) {
    impl->device = std::move(device);
    // Runs after impl and its device are in place, since setUp reads the device from there; a null
    // device is allowed.
    impl->setUp(kernelSource);
}

// Defaulted here and not in the header, because deleting Impl through unique_ptr needs its
// complete type.
CurlweaveMetal::~CurlweaveMetal() = default;

bool CurlweaveMetal::isValid() const { return impl != nullptr && impl->valid; }

// Only stores the number; the next relaxation dispatch compares it with the uploaded one. It must
// therefore be set before the dispatch whose field it describes.
void CurlweaveMetal::setFieldGeneration(uint64_t generation) {
    if (impl != nullptr) impl->fieldGeneration = generation;
}

// Lets a caller allocate ahead of time; the dispatch repeats the request, which then finds enough
// room.
void CurlweaveMetal::ensureBuffers(uint64_t nodeCount, uint64_t cellCount, uint64_t pixelCount) {
    if (impl != nullptr) impl->ensureBuffers(nodeCount, cellCount, pixelCount);
}

// Byte sizes come from the buffers themselves, not from the capacities. After a failed node
// allocation the capacity is 0, while one of the two buffers may still report its length.
CurlweaveMetal::BufferSizes CurlweaveMetal::relaxBufferSizes() const {
    BufferSizes sizes;
    if (impl == nullptr) return sizes;
    const auto bytes = [](const std::unique_ptr<compute::Buffer>& b) { return b ? b->length() : size_t{0}; };
    sizes.nodeCapacity = impl->nodeCapacity;
    sizes.cellCapacity = impl->cellCapacity;
    sizes.pixelCapacity = impl->pixelCapacity;
    sizes.nodeBytes = bytes(impl->nodeBuffer);
    sizes.cellHeadsBytes = bytes(impl->cellHeadsBuffer);
    sizes.nodeNextBytes = bytes(impl->nodeNextBuffer);
    sizes.sdfBytes = bytes(impl->sdfBuffer);
    return sizes;
}

// The output vector is written only by the last copy, after the kernel has finished, so every
// false return leaves it as it was.
bool CurlweaveMetal::dispatchOpticalFlow(const std::vector<float>& previous, const std::vector<float>& current,
                                         int width, int height, std::vector<float>& flow) {
    if (!isValid() || width < 1 || height < 1) return false;
    // Widened before multiplying, since the product of two int sizes could overflow int.
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    if (count < kMinFlowPixels) return false;
    // The kernel reads whole frames and writes one; shorter arrays are left to the CPU path.
    if (previous.size() < count * 4 || current.size() < count * 4 || flow.size() < count * 2) return false;
    Impl& m = *impl;
    if (!m.ensureFlowBuffers(count)) return false;

    std::memcpy(m.flowPrevBuffer->contents(), previous.data(), count * 4 * sizeof(float));
    // Reports the bytes the CPU has just written, so it has to follow the copy, not precede it.
    m.flowPrevBuffer->didModifyRange(0, count * 4 * sizeof(float));
    std::memcpy(m.flowCurrBuffer->contents(), current.data(), count * 4 * sizeof(float));
    m.flowCurrBuffer->didModifyRange(0, count * 4 * sizeof(float));

    compute::CommandBuffer& commands = m.commandQueue->commandBuffer();
    compute::Encoder& encoder = commands.computeCommandEncoder();
    encoder.setPipeline(*m.flowPipeline);
    // Indices 0 to 3 follow the kernel's parameter order: previous frame, current frame, output,
    // uniforms.
    encoder.setBuffer(*m.flowPrevBuffer, 0, 0);
    encoder.setBuffer(*m.flowCurrBuffer, 0, 1);
    // Bound with a byte length, like the node buffer of the relaxation: these two are the buffers
    // the kernels write.
    encoder.setBuffer(*m.flowOutBuffer, 0, 2, count * 2 * sizeof(float));
    const OpticalFlowUniforms uniforms{width, height};
    encoder.setBytes(&uniforms, sizeof uniforms, 3);
    // 16 × 16 groups, halved (rows first) where the kernel allows fewer threads per group; the
    // grid stays rounded up to 16, a multiple of every such group.
    size_t groupX = kFlowTile;
    size_t groupY = kFlowTile;
    // Example with a limit of 100: 16 × 16 = 256 and 16 × 8 = 128 are too many, 16 × 4 = 64 fits.
    // With a limit of 8, rows fall to 1 first and then columns to 8.
    const size_t maxThreads = m.flowPipeline->maxTotalThreadsPerThreadgroup();
    while (groupX * groupY > maxThreads && groupY > 1) groupY /= 2;
    while (groupX * groupY > maxThreads && groupX > 1) groupX /= 2;
    // A width of 1000 becomes 1008. The surplus threads fall outside the frame and return in the
    // kernel before writing.
    const size_t gridX = roundUp(static_cast<size_t>(width), kFlowTile);
    const size_t gridY = roundUp(static_cast<size_t>(height), kFlowTile);
    encoder.dispatchThreads({gridX, gridY, 1}, {groupX, groupY, 1});
    encoder.endEncoding();
    if (!m.run(commands, __func__, "kernel_lucas_kanade_flow", m.flowFailureLogged)) return false;

    std::memcpy(flow.data(), m.flowOutBuffer->contents(), count * 2 * sizeof(float));
    return true;
}

// Refuses input the kernel couldn't index within bounds, uploads nodes, grid and if needed the
// field, runs one thread per node and takes back the displacements. The nodes are changed only
// after a successful run.
bool CurlweaveMetal::dispatchRelaxForces(std::vector<NodeRecord>& nodes, const std::vector<int32_t>& cellHeads,
                                         const std::vector<int32_t>& nodeNextInCell, const std::vector<float>& sdf,
                                         int gridCols, int gridRows, int width, int height, float nearl, float farl,
                                         float stepSize, float wallMargin, float wallRepulsion, bool hasSDF,
                                         bool hasInterference, float boilAmount, float boilPhase) {
    if (!isValid() || nodes.size() < kMinRelaxNodes) return false;
    const size_t count = nodes.size();
    // The kernel indexes the grid, the links and the field without checks of its own, so
    // arrays that do not cover what the uniforms describe stay on the CPU path.
    if (count > static_cast<size_t>(INT32_MAX) || gridCols < 1 || gridRows < 1 || width < 1 || height < 1) return false;
    // The cell array may be longer than the grid; it is copied whole, so the buffer is sized by
    // its length and not by cols × rows.
    const size_t cells = cellHeads.size();
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    if (cells < static_cast<size_t>(gridCols) * static_cast<size_t>(gridRows) || nodeNextInCell.size() < count) {
        return false;
    }
    // With both flags off the kernel never reads the field, so sdf may then have any size, even
    // empty.
    const bool fieldRead = hasSDF || hasInterference;
    if (fieldRead && sdf.size() != pixels * 4) return false;

    Impl& m = *impl;
    m.ensureBuffers(count, cells, pixels);
    // Detects a failed allocation, which shows as capacity 0, before any buffer is dereferenced.
    if (m.nodeCapacity < count || m.cellCapacity < cells || m.pixelCapacity < pixels) return false;

    // Whole records are sent, because a thread also reads the positions of linked and neighbouring
    // nodes.
    std::memcpy(m.nodeBuffer->contents(), nodes.data(), count * sizeof(NodeRecord));
    m.nodeBuffer->didModifyRange(0, count * sizeof(NodeRecord));
    std::memcpy(m.cellHeadsBuffer->contents(), cellHeads.data(), cells * sizeof(int32_t));
    m.cellHeadsBuffer->didModifyRange(0, cells * sizeof(int32_t));
    std::memcpy(m.nodeNextBuffer->contents(), nodeNextInCell.data(), count * sizeof(int32_t));
    m.nodeNextBuffer->didModifyRange(0, count * sizeof(int32_t));
    // The field is constant while the frame driver's generation holds; a fresh generation,
    // none at all, another frame size or a new buffer sends it again.
    if (fieldRead) {
        // Example: generation 7 uploaded at one size is reused while 7 and the size hold; 8
        // uploads again. Generation 0 never matches, even when the stored value is 0 too.
        const bool onDevice = m.fieldGeneration != 0 && m.uploadedGeneration == m.fieldGeneration &&
                              m.uploadedWidth == width && m.uploadedHeight == height;
        if (!onDevice) {
            std::memcpy(m.sdfBuffer->contents(), sdf.data(), pixels * 4 * sizeof(float));
            m.sdfBuffer->didModifyRange(0, pixels * 4 * sizeof(float));
            m.uploadedGeneration = m.fieldGeneration;
            m.uploadedWidth = width;
            m.uploadedHeight = height;
        }
    }

    // Passed to the kernel as raw bytes, so the layout must equal the struct of the same name in
    // the kernel source, where the two flags are ints.
    RelaxUniforms uniforms;
    uniforms.nodeCount = static_cast<int32_t>(count);
    uniforms.gridCols = gridCols;
    uniforms.gridRows = gridRows;
    uniforms.width = width;
    uniforms.height = height;
    uniforms.nearl = nearl;
    uniforms.farl = farl;
    uniforms.stepSize = stepSize;
    uniforms.wallMargin = wallMargin;
    uniforms.wallRepulsion = wallRepulsion;
    uniforms.hasSDF = hasSDF ? 1 : 0;
    uniforms.hasInterference = hasInterference ? 1 : 0;
    uniforms.boilAmount = boilAmount;
    uniforms.boilPhase = boilPhase;

    compute::CommandBuffer& commands = m.commandQueue->commandBuffer();
    compute::Encoder& encoder = commands.computeCommandEncoder();
    encoder.setPipeline(*m.relaxPipeline);
    encoder.setBuffer(*m.nodeBuffer, 0, 0, count * sizeof(NodeRecord));
    encoder.setBuffer(*m.cellHeadsBuffer, 0, 1);
    encoder.setBuffer(*m.nodeNextBuffer, 0, 2);
    // Bound even when the field isn't read; the capacity check above guarantees that the buffer
    // exists.
    encoder.setBuffer(*m.sdfBuffer, 0, 3);
    encoder.setBytes(&uniforms, sizeof uniforms, 4);
    // At least 1, so that roundUp never divides by 0. Example: 600 nodes and a limit of 1024 give
    // groups of 256 and a grid of 768; the 168 surplus threads return at once.
    const size_t group = std::max<size_t>(std::min(m.relaxPipeline->maxTotalThreadsPerThreadgroup(), kRelaxGroupCap), 1);
    encoder.dispatchThreads({roundUp(count, group), 1, 1}, {group, 1, 1});
    encoder.endEncoding();
    if (!m.run(commands, __func__, "kernel_relax_forces", m.relaxFailureLogged)) {
        m.uploadedGeneration = 0;  // the field may not have arrived
        return false;
    }

    // Only dx, dy come back; positions, links and flags on the CPU stay as they are.
    const auto* records = static_cast<const unsigned char*>(m.nodeBuffer->contents());
    // Inactive and pinned nodes are copied back too, with the zeros the kernel wrote for them, so
    // no displacement from an earlier pass survives.
    for (size_t i = 0; i < count; ++i) {
        float d[2];
        std::memcpy(d, records + i * sizeof(NodeRecord) + kDxOffset, sizeof d);
        nodes[i].dx = d[0];
        nodes[i].dy = d[1];
    }
    return true;
}

}  // namespace curlweave
