/*
 * Runs a chain of compute passes that turns one panorama into lighting cubes. The panorama is
 * first projected onto an environment cube with mips, and both the prefiltered specular cube and
 * the irradiance cube are then computed from that cube. The BRDF table needs no input image, so it
 * is made once during initialisation and kept. Each pass is submitted and waited for before the
 * next begins, which is how a later pass can read an earlier one's texture without further
 * synchronisation. Initialisation must succeed before a panorama is processed.
 */
#include "Rendering/Environment/IBLGenerator.h"

#include "Core/Log.h"
#include "Rendering/GPU/BlitCommandEncoder.h"
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/GPU/CommandQueue.h"
#include "Rendering/GPU/ComputeCommandEncoder.h"
#include "Rendering/GPU/ComputePipelineState.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/Library.h"
#include "Rendering/GPU/SamplerState.h"
#include "Rendering/GPU/Texture.h"
#include "Rendering/RendererLog.h"

#include <algorithm>
#include <string>

namespace Solvarin {
namespace {

// Kernels write these textures and later passes or shaders read them, so both usages are declared.
constexpr uint32_t kTextureUsage = GPU::TextureUsage::ShaderRead | GPU::TextureUsage::ShaderWrite;

/// The 20-byte record the prefilter kernel reads at buffer 0.
struct PrefilterParams {
    float roughness;
    uint32_t mipSize;
    uint32_t sampleCount;
    uint32_t face;
    uint32_t mipLevel;
};
// Five 4-byte fields without padding make 20 bytes; an added or widened field stops the build
// here.
static_assert(sizeof(PrefilterParams) == 20);

/// Commits and waits; false when the buffer did not complete.
bool commitAndWait(const std::shared_ptr<GPU::CommandBuffer>& commands)
{
    commands->commit();
    commands->waitUntilCompleted();
    // The status is final only after the wait, so the order of these three calls matters.
    return commands->status() == GPU::CommandBufferStatus::Completed;
}

} // namespace

IBLGenerator::~IBLGenerator()
{
    shutdown();
}

uint32_t IBLGenerator::fullMipCount(uint32_t edge)
{
    uint32_t levels = 1;
    // Each halving adds a level: an edge of 1024 takes ten halvings to reach 1 and gives 11
    // levels. An edge that is no power of two rounds down, so 700 gives 10.
    while (edge > 1) {
        edge >>= 1;
        ++levels;
    }
    return levels;
}

uint32_t IBLGenerator::clampSpecularResolution(uint32_t resolution)
{
    // The result is not rounded to a power of two: 0 becomes 64, 2000 becomes 1024 and 700 stays
    // 700.
    return std::clamp(resolution, 64u, 1024u);
}

uint32_t IBLGenerator::prefilterSampleCount(uint32_t level)
{
    // Each level has a quarter of the texels of the one above. At edge 512, level 0 asks for 512 x
    // 512 x 2048, about 537 million samples per face, and level 5 for only 16 x 16 x 512, about
    // 131 thousand.
    return level == 0 ? 2048u : level == 1 ? 1024u : 512u;
}

bool IBLGenerator::initialize(
    GPU::Device* device, GPU::CommandQueue* queue, const std::shared_ptr<GPU::Library>& library)
{
    // Arguments of a repeated call are ignored; switching to another device or queue takes a
    // `shutdown` first.
    if (m_initialized)
        return true;
    m_device = device;
    m_commandQueue = queue;
    if (!device || !queue) {
        logErr("IBLGenerator: Invalid device or command queue!");
        return false;
    }
    logOut("Initializing IBL Generator...");
    m_library = library ? library : device->newDefaultLibrary();
    // Must follow the device and library assignments, which it reads from the members, and precede
    // the table, which needs the BRDF pipeline.
    if (!loadComputeShaders()) {
        logErr("IBLGenerator: Failed to load compute shaders!");
        return false;
    }

    GPU::SamplerDescriptor sampler;
    sampler.minFilter = GPU::SamplerMinMagFilter::Linear;
    sampler.magFilter = GPU::SamplerMinMagFilter::Linear;
    sampler.mipFilter = GPU::SamplerMipFilter::Linear;
    // Clamping on all three axes keeps a lookup at the border from blending in texels of the
    // opposite edge.
    sampler.sAddressMode = GPU::SamplerAddressMode::ClampToEdge;
    sampler.tAddressMode = GPU::SamplerAddressMode::ClampToEdge;
    sampler.rAddressMode = GPU::SamplerAddressMode::ClampToEdge;
    sampler.label = "IBL Sampler";
    m_sampler = device->newSamplerState(sampler);

    logOut("Generating BRDF LUT...");
    auto lut = generateBRDFLUT();
    if (!lut) {
        logErr("IBLGenerator: Failed to generate BRDF LUT!");
        return false;
    }
    m_brdfLUT = std::move(lut);
    // Set last, so a failure at any earlier step leaves the generator uninitialised and the next
    // call runs the whole sequence again.
    m_initialized = true;
    logOut("IBL Generator initialized successfully!");
    return true;
}

bool IBLGenerator::loadComputeShaders()
{
    if (!m_library) {
        logErr("IBLGenerator: Failed to load shader library!");
        return false;
    }
    struct Kernel {
        const char* name;
        const char* errorPrefix;
        std::shared_ptr<GPU::ComputePipelineState>* pipeline;
    };
    const Kernel kernels[] = {
        {"brdfLUTKernel", "IBLGenerator: BRDF pipeline error: ", &m_brdfPipeline},
        {"equirectToCubeKernel", "IBLGenerator: Equirect pipeline error: ", &m_equirectPipeline},
        {"prefilteredEnvKernel", "IBLGenerator: Prefiltered pipeline error: ", &m_prefilteredPipeline},
        {"irradianceKernel", "IBLGenerator: Irradiance pipeline error: ", &m_irradiancePipeline},
    };
    for (const Kernel& kernel : kernels) {
        auto function = m_library->newFunction(kernel.name);
        if (!function) {
            // The loop goes on after a missing kernel, so one run logs every problem; the return
            // value below then demands all four.
            logErr(std::string("IBLGenerator: ") + kernel.name + " not found!");
            continue;
        }
        std::string error;
        *kernel.pipeline = m_device ? m_device->newComputePipelineState(function, &error) : nullptr;
        if (!*kernel.pipeline)
            logErr(kernel.errorPrefix + error);
    }
    return m_brdfPipeline && m_equirectPipeline && m_prefilteredPipeline && m_irradiancePipeline;
}

// Returns the table without storing it; `initialize` keeps it as the shared one.
std::shared_ptr<GPU::Texture> IBLGenerator::generateBRDFLUT()
{
    if (!m_brdfPipeline || !m_device || !m_commandQueue)
        return nullptr;
    auto desc = GPU::TextureDescriptor::texture2D(GPU::PixelFormat::RG16Float, kBRDFLUTSize, kBRDFLUTSize, false);
    desc.usage = kTextureUsage;
    desc.storageMode = GPU::StorageMode::Shared;
    auto lut = m_device->newTexture(desc);
    if (!lut)
        return nullptr;
    lut->setLabel("BRDF LUT");

    auto commands = m_commandQueue->commandBuffer();
    GPU::ComputeCommandEncoder* encoder = commands ? commands->computeCommandEncoder() : nullptr;
    if (!encoder)
        return nullptr;
    encoder->setComputePipelineState(m_brdfPipeline);
    encoder->setTexture(lut, 0);
    // One thread per texel: 512 x 512 threads in groups of 16 x 16 make 32 x 32 groups.
    encoder->dispatchThreads({kBRDFLUTSize, kBRDFLUTSize, 1}, {16, 16, 1});
    encoder->endEncoding();
    if (!commitAndWait(commands))
        return nullptr;
    logOut("BRDF LUT generated (" + std::to_string(kBRDFLUTSize) + "x" + std::to_string(kBRDFLUTSize) + ")");
    return lut;
}

std::shared_ptr<GPU::Texture> IBLGenerator::newCube(uint32_t edge, uint32_t mipCount)
{
    if (!m_device || edge == 0)
        return nullptr;
    // The descriptor is made without mips and the level count set by hand, because callers need
    // different chains: full for the environment cube, 6 for the specular one and 1 for
    // irradiance.
    auto desc = GPU::TextureDescriptor::textureCube(GPU::PixelFormat::RGBA16Float, edge, false);
    desc.mipmapLevelCount = mipCount;
    desc.usage = kTextureUsage;
    desc.storageMode = GPU::StorageMode::Shared;
    return m_device->newTexture(desc);
}

std::shared_ptr<GPU::Texture> IBLGenerator::equirectToCubemap(
    const std::shared_ptr<GPU::Texture>& panorama, uint32_t edge)
{
    if (!panorama || !m_equirectPipeline || !m_commandQueue)
        return nullptr;
    auto cube = newCube(edge, fullMipCount(edge));
    if (!cube)
        return nullptr;
    cube->setLabel("IBL Environment Cube");

    auto commands = m_commandQueue->commandBuffer();
    GPU::ComputeCommandEncoder* encoder = commands ? commands->computeCommandEncoder() : nullptr;
    if (!encoder)
        return nullptr;
    encoder->setComputePipelineState(m_equirectPipeline);
    encoder->setTexture(panorama, 0);
    encoder->setTexture(cube, 1);
    encoder->setSamplerState(m_sampler, 0);
    // The third grid dimension is the face, so a single dispatch fills all six.
    encoder->dispatchThreads({edge, edge, 6}, {16, 16, 1});
    encoder->endEncoding();
    if (!commitAndWait(commands))
        return nullptr;

    // The kernel writes level 0 only. The blit derives the smaller levels from it, so it runs in a
    // second command buffer after the first has completed.
    auto mips = m_commandQueue->commandBuffer();
    if (GPU::BlitCommandEncoder* blit = mips ? mips->blitCommandEncoder() : nullptr) {
        blit->generateMipmaps(cube);
        blit->endEncoding();
        commitAndWait(mips);
    }
    logOut("Cubemap generated (" + std::to_string(edge) + "x" + std::to_string(edge) + " x 6 faces)");
    return cube;
}

std::shared_ptr<GPU::Texture> IBLGenerator::generatePrefilteredEnvMap(
    const std::shared_ptr<GPU::Texture>& cube, uint32_t size)
{
    if (!cube || !m_prefilteredPipeline || !m_commandQueue)
        return nullptr;
    auto prefiltered = newCube(size, kPrefilteredMipCount);
    if (!prefiltered)
        return nullptr;
    prefiltered->setLabel("IBL Prefiltered Cube");

    for (uint32_t level = 0; level < kPrefilteredMipCount; ++level) {
        // Image stores write level 0 of what is bound: bind a view that starts at this level.
        auto levelView = prefiltered->newTextureView(
            GPU::PixelFormat::RGBA16Float, GPU::TextureType::TypeCube, {level, 1}, {0, 6});
        // For a 512 cube the levels are 512, 256, 128, 64, 32 and 16 wide; for the smallest
        // allowed cube, 64, the last is 2.
        const uint32_t mipSize = mipEdge(size, level);
        for (uint32_t face = 0; face < 6; ++face) {
            // One command buffer per face, so no single submission carries more than one face's
            // sampling.
            auto commands = m_commandQueue->commandBuffer();
            GPU::ComputeCommandEncoder* encoder = commands ? commands->computeCommandEncoder() : nullptr;
            if (!encoder || !levelView) {
                logErr("IBLGenerator: Failed to create command encoder for prefilter mip " + std::to_string(level));
                continue;
            }
            // Both operands are cast because integer division would give 0 for every level but the
            // last. With 6 levels the divisor is 5, so level 2 gets roughness 0.4 and level 5 gets
            // 1.
            const PrefilterParams params {
                static_cast<float>(level) / static_cast<float>(kPrefilteredMipCount - 1), mipSize,
                prefilterSampleCount(level), face, level};
            encoder->setComputePipelineState(m_prefilteredPipeline);
            encoder->setBytes(&params, sizeof(params), 0);
            // The source is the whole environment cube and the target only the view of one level,
            // so the reads and writes touch different textures.
            encoder->setTexture(cube, 0);
            encoder->setTexture(levelView, 1);
            encoder->setSamplerState(m_sampler, 0);
            encoder->dispatchThreads({mipSize, mipSize, 1}, {16, 16, 1});
            encoder->endEncoding();
            commitAndWait(commands);
        }
    }
    logOut("Prefiltered environment map generated (" + std::to_string(size) + "x" + std::to_string(size) + " x "
        + std::to_string(kPrefilteredMipCount) + " mips)");
    return prefiltered;
}

std::shared_ptr<GPU::Texture> IBLGenerator::generateIrradianceMap(
    const std::shared_ptr<GPU::Texture>& cube, uint32_t size)
{
    if (!cube || !m_irradiancePipeline || !m_commandQueue)
        return nullptr;
    auto irradiance = newCube(size, 1);
    if (!irradiance)
        return nullptr;
    irradiance->setLabel("IBL Irradiance Cube");

    for (uint32_t face = 0; face < 6; ++face) {
        auto commands = m_commandQueue->commandBuffer();
        GPU::ComputeCommandEncoder* encoder = commands ? commands->computeCommandEncoder() : nullptr;
        if (!encoder)
            continue;
        encoder->setComputePipelineState(m_irradiancePipeline);
        encoder->setTexture(cube, 0);
        // With a single level the cube can be bound directly, without the per-level views the
        // prefilter needs.
        encoder->setTexture(irradiance, 1);
        encoder->setSamplerState(m_sampler, 0);
        // The kernel learns its face from this index, since the grid below covers one face only.
        encoder->setBytes(&face, sizeof(face), 0);
        encoder->dispatchThreads({size, size, 1}, {8, 8, 1});
        encoder->endEncoding();
        commitAndWait(commands);
    }
    logOut("Irradiance map generated (" + std::to_string(size) + "x" + std::to_string(size) + " x 6 faces)");
    return irradiance;
}

IBLMaps IBLGenerator::processEnvironmentMap(
    const std::shared_ptr<GPU::Texture>& panorama, uint32_t specularResolution)
{
    // Starts with three null pointers, so each early return hands back a result the caller can
    // test field by field.
    IBLMaps maps;
    if (!panorama || !m_initialized) {
        logErr("IBLGenerator: Cannot process - not initialized or no input!");
        return maps;
    }
    logOut("Processing environment map for IBL...");
    const uint32_t resolution = clampSpecularResolution(specularResolution);
    // Twice the specular edge: a request for 512 gives an environment cube of 1024 with 11 levels,
    // and a request for 16 is raised to 64 and gives 128. Both later steps read this cube, so its
    // failure ends the processing.
    maps.environmentCube = equirectToCubemap(panorama, 2 * resolution);
    if (!maps.environmentCube) {
        logErr("IBLGenerator: Failed to create cubemap!");
        return maps;
    }
    maps.prefilteredCube = generatePrefilteredEnvMap(maps.environmentCube, resolution);
    if (!maps.prefilteredCube)
        logErr("IBLGenerator: Failed to create prefiltered map!");
    // Does not depend on the prefiltered cube, so it runs even when that step failed.
    maps.irradianceCube = generateIrradianceMap(maps.environmentCube, kIrradianceSize);
    if (!maps.irradianceCube)
        logErr("IBLGenerator: Failed to create irradiance map!");
    logOut("Environment map IBL processing complete!");
    return maps;
}

void IBLGenerator::shutdown()
{
    // Drops only the generator's own references; a texture that another holder still shares stays
    // alive.
    m_brdfLUT.reset();
    m_brdfPipeline.reset();
    m_equirectPipeline.reset();
    m_prefilteredPipeline.reset();
    m_irradiancePipeline.reset();
    m_sampler.reset();
    m_library.reset();
    // Lets a later `initialize` build everything anew instead of returning early.
    m_initialized = false;
}

} // namespace Solvarin
