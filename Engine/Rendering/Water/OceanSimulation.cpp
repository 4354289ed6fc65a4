/*
 * Builds a random wave spectrum on the CPU and turns it into displacement and surface textures on
 * the GPU. When time moves, `update` encodes evolution from the spectrum into work buffer A, two
 * inverse-FFT passes (A to B, B to A), assembly into one texture of each pair, and mip generation.
 * The index members then swap the pairs, so the preceding result stays readable.
 * `querySurfacePoints` must follow a successful evolution: it samples both displacement textures
 * for points copied from the query states, and a completion handler copies the answers back.
 * `m_evolved` links these steps, and a spectrum rebuild clears it to restart the sequence.
 */
#include "Rendering/Water/OceanSimulation.h"

#include "Rendering/GPU/BlitCommandEncoder.h"
#include "Rendering/GPU/Buffer.h"
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/GPU/ComputeCommandEncoder.h"
#include "Rendering/GPU/ComputePipelineState.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/Library.h"
#include "Rendering/GPU/Texture.h"
#include "Rendering/RendererLog.h"
#include "Rendering/Water/WaveQueryState.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>

namespace Solvarin {

namespace {

constexpr double kOceanPi = 3.14159265358979323846;

/// The pipeline of a library function; a build error is written as an "[Ocean] " line.
GPU::Ref<GPU::ComputePipelineState> oceanPipeline(GPU::Device& device, const GPU::Library& library, const char* name)
{
    const GPU::Ref<GPU::Function> function = library.newFunction(name);
    // A function missing from the library gives null without a log line; only the text of a build
    // error is logged.
    if (!function)
        return nullptr;
    std::string error;
    GPU::Ref<GPU::ComputePipelineState> pipeline = device.newComputePipelineState(function, &error);
    if (!pipeline && !error.empty())
        logErr("[Ocean] " + error);
    return pipeline;
}

GPU::Ref<GPU::Texture> oceanArrayTexture(GPU::Device& device)
{
    GPU::TextureDescriptor desc;
    desc.textureType = GPU::TextureType::Type2DArray;
    desc.pixelFormat = GPU::PixelFormat::RGBA16Float;
    desc.width = desc.height = OceanSimulation::kGrid;
    desc.arrayLength = OceanSimulation::kCascades;
    // Eight levels are the full chain for a side of 128: 128, 64, 32, 16, 8, 4, 2, 1.
    desc.mipmapLevelCount = 8;
    desc.usage = GPU::TextureUsage::ShaderRead | GPU::TextureUsage::ShaderWrite;
    desc.storageMode = GPU::StorageMode::Private;
    return device.newTexture(desc);
}

// Mixes an integer into 24 bits. The mask keeps the low 24 bits and the shift leaves only 16, so
// the result stays below 16,777,216.
uint32_t oceanFoamHash(uint32_t m)
{
    const uint32_t t1 = m * 2146121005u;
    const uint32_t t2 = (t1 ^ (t1 >> 15)) * 2221713035u;
    return (t2 & 16777215u) ^ (t2 >> 16);
}

// Maps the hash to [0, 1). A float holds any 24-bit integer exactly, so the division cannot round
// up to 1.
float oceanFoamUnit(uint32_t m)
{
    return float(oceanFoamHash(m)) / 16777216.0f;
}

} // namespace

OceanSimulation::~OceanSimulation()
{
    // Slots still in flight stay alive through their completion handlers.
    m_queryPipeline.reset();
    m_evolvePipeline.reset();
    m_ifftPipeline.reset();
    m_assemblePipeline.reset();
    m_workA.reset();
    m_workB.reset();
    m_foamPattern.reset();
    m_spectrum.reset();
    for (auto& texture : m_displacement)
        texture.reset();
    for (auto& texture : m_surface)
        texture.reset();
    m_querySlots.clear();
}

// Fills each cascade with Gaussian noise weighted by a Phillips-type wave spectrum, then scales
// the cascade as a whole to a fixed energy. The result depends only on the two arguments, because
// the generator starts from `kSeed`.
std::vector<float> OceanSimulation::makeSpectrum(float waveScale, float waveHeight)
{
    std::vector<float> values(size_t(kCascades) * kGrid * kGrid * 2, 0.0f);
    std::mt19937 random(kSeed);
    constexpr double kWind = 14.678899;
    constexpr double kDamping = 0.035;
    constexpr std::array<double, 3> kAmplitude {0.35, 0.16, 0.025};
    for (uint32_t c = 0; c < kCascades; ++c) {
        const double patch = double(kPatchBase[c] * waveScale);
        const double windX = c == 1 ? 0.78 : 0.94;
        const double windY = c == 1 ? -0.626 : 0.341;
        double sum = 0.0;
        float* cascade = values.data() + size_t(c) * kGrid * kGrid * 2;
        for (uint32_t j = 0; j < kGrid; ++j) {
            for (uint32_t k = 0; k < kGrid; ++k) {
                // Puts the frequencies in FFT order: 0 to 64 stay as they are and the upper half
                // is negative, so 65 becomes -63 and 127 becomes -1.
                const auto signedIndex = [](uint32_t n) { return n <= 64 ? double(n) : double(n) - 128.0; };
                const double kx = 2.0 * kOceanPi * signedIndex(k) / patch;
                const double ky = 2.0 * kOceanPi * signedIndex(j) / patch;
                const double k2 = kx * kx + ky * ky;
                const double length = std::sqrt(k2);
                double p = 0.0;
                // The Nyquist row and column (64) have no partner of opposite sign and stay zero.
                // The length test leaves out the zero frequency, which would divide by zero below.
                if (j != 64 && k != 64 && length > 0.0001) {
                    const double lambda = 2.0 * kOceanPi / length;
                    // The wavelength bands do not overlap, so no wave is counted in two cascades.
                    // At a wave scale of 1, cascade 0 has a side of 51.2: its first column has
                    // wavelength 51.2 and passes, while the first diagonal has 51.2 / 1.414 = 36.2
                    // and is left out.
                    const bool inBand = c == 0 ? lambda >= 45.0 : c == 1 ? lambda >= 7.0 && lambda < 45.0 : lambda < 7.0;
                    if (inBand) {
                        const double d = (kx * windX + ky * windY) / length;
                        // The first exponential suppresses waves much longer than `kWind`, the
                        // last one very short waves. `d` is the cosine between wave and wind
                        // direction, so its square removes waves running across the wind.
                        p = 0.5 * std::exp(-1.0 / (k2 * kWind * kWind)) / (k2 * k2) * d * d
                            * std::exp(-k2 * kDamping * kDamping);
                        // Squaring `d` loses its sign, so waves running against the wind are cut
                        // to 7 percent here.
                        if (d < 0.0)
                            p *= 0.07;
                    }
                }
                double u1 = 0.0, u2 = 0.0, s = 0.0;
                // Polar method for a pair of normal values: points outside the unit circle are
                // rejected, and s = 0 would break the logarithm and the division. The draw runs
                // for cells with p = 0 too, so a given cell gets the same random pair at any wave
                // scale.
                do {
                    u1 = 2.0 * double(random()) / 4294967296.0 - 1.0;
                    u2 = 2.0 * double(random()) / 4294967296.0 - 1.0;
                    s = u1 * u1 + u2 * u2;
                } while (s > 1.0 || s == 0.0);
                const double f = std::sqrt(-2.0 * std::log(s) / s);
                const double amplitude = std::sqrt(p);
                const double re = amplitude * u1 * f;
                const double im = amplitude * u2 * f;
                float* cell = cascade + (size_t(j) * kGrid + k) * 2;
                cell[0] = float(re);
                cell[1] = float(im);
                sum += double(cell[0]) * cell[0] + double(cell[1]) * cell[1];
            }
        }
        // Brings the square root of twice the energy to height * amplitude * 0.1 * 16,384, where
        // 16,384 is the 128 x 128 cell count. For height 1 in cascade 0 that is 573.44. The floor
        // covers an empty band: at a wave scale of 0.5, cascade 0 reaches only wavelength 25.6,
        // its sum is 0 and its cells stay 0.
        const double scale
            = double(waveHeight) * kAmplitude[c] * 0.1 * 16384.0 / std::sqrt(std::max(2.0 * sum, 1e-20));
        for (size_t i = 0; i < size_t(kGrid) * kGrid * 2; ++i)
            cascade[i] = float(double(cascade[i]) * scale);
    }
    return values;
}

// Draws cellular noise on a 48 x 48 grid of jittered points, with coordinates bent by sines. The
// sine frequencies are whole numbers per tile and the cell indices wrap, so the pattern repeats
// without a seam.
std::vector<uint8_t> OceanSimulation::makeFoamPattern()
{
    std::vector<uint8_t> texels(size_t(kFoamSize) * kFoamSize * 2);
    const float twoPi = float(2.0 * kOceanPi);
    for (uint32_t y = 0; y < kFoamSize; ++y) {
        for (uint32_t x = 0; x < kFoamSize; ++x) {
            const float u = float(x) / float(kFoamSize);
            const float v = float(y) / float(kFoamSize);
            const float U = twoPi * u;
            const float V = twoPi * v;
            const float px = 48.0f * u + 0.6f * std::sin(9.0f * U + 0.8f * std::sin(11.0f * V))
                + 0.26f * std::sin(27.0f * V + 0.5f * std::sin(17.0f * U));
            const float py = 48.0f * v + 0.6f * std::sin(8.0f * V + 0.8f * std::sin(13.0f * U))
                + 0.23f * std::sin(23.0f * U + 0.5f * std::sin(19.0f * V));
            const auto baseX = int32_t(std::trunc(px));
            const auto baseY = int32_t(std::trunc(py));
            // Distances to the nearest and second nearest point, starting above any distance the
            // search can meet.
            float f1 = 100.0f, f2 = 100.0f;
            for (int32_t dy = -1; dy <= 1; ++dy) {
                for (int32_t dx = -1; dx <= 1; ++dx) {
                    const int32_t cellX = baseX + dx;
                    const int32_t cellY = baseY + dy;
                    // Only the hash input wraps, so cell -1 gets the jitter of cell 47. The point
                    // itself is placed with the unwrapped index, which keeps distances correct
                    // across the tile edge.
                    const auto cx = uint32_t(((cellX % 48) + 48) % 48);
                    const auto cy = uint32_t(((cellY % 48) + 48) % 48);
                    uint32_t h = (cx * 1597334677u) ^ (cy * 3812015801u);
                    h ^= h >> 16;
                    // Points stay between 0.15 and 0.85 of their cell, which keeps neighbours from
                    // touching. The two xor constants give x and y separate hash values.
                    const float fx = float(cellX) + 0.15f + 0.7f * oceanFoamUnit(h ^ 17u);
                    const float fy = float(cellY) + 0.15f + 0.7f * oceanFoamUnit(h ^ 79u);
                    const float distance = std::hypot(px - fx, py - fy);
                    if (distance < f1) {
                        f2 = f1;
                        f1 = distance;
                    } else if (distance < f2) {
                        f2 = distance;
                    }
                }
            }
            // The two distances are nearly equal on the border between cells, so the value peaks
            // there. With the sine at 0, a gap of 0.02 or less gives 1 and a gap of 0.085 or more
            // gives 0; the sine varies the line width.
            const float ridge = (0.035f * std::sin(31.0f * U + 19.0f * V) + 0.085f - (f2 - f1)) / 0.065f;
            uint8_t* texel = texels.data() + (size_t(y) * kFoamSize + x) * 2;
            texel[0] = uint8_t(255.0f * std::clamp(ridge, 0.0f, 1.0f));
            // The second channel grows with the distance to the nearest point and saturates at
            // half a cell; a distance of 0.25 gives 127.
            texel[1] = uint8_t(255.0f * std::clamp(2.0f * f1, 0.0f, 1.0f));
        }
    }
    return texels;
}

bool OceanSimulation::rebuildSpectrum(GPU::Device* device, float waveScale, float waveHeight)
{
    for (uint32_t c = 0; c < kCascades; ++c)
        m_patchSizes[c] = kPatchBase[c] * waveScale;
    if (!device)
        return false;
    const std::vector<float> values = makeSpectrum(waveScale, waveHeight);
    // The data goes into a new buffer, not over the old one, so a failed allocation leaves the
    // current spectrum and its stored parameters as they were.
    GPU::Ref<GPU::Buffer> buffer
        = device->newBuffer(values.data(), values.size() * sizeof(float), GPU::ResourceOptions::StorageModeShared);
    if (!buffer)
        return false;
    m_spectrum = std::move(buffer);
    m_waveScale = waveScale;
    m_waveHeight = waveHeight;
    // Makes the next `update` a first evolution: it ignores an unchanged time, uses the default
    // step and has no previous displacement. Queries also wait until then.
    m_evolved = false;
    return true;
}

bool OceanSimulation::setUp(GPU::Device& device, const GPU::Library& library, float waveScale, float waveHeight)
{
    // Each pipeline is built only if the one before it succeeded, so testing the last one covers
    // all three.
    m_evolvePipeline = oceanPipeline(device, library, "ocean_evolve");
    if (m_evolvePipeline)
        m_ifftPipeline = oceanPipeline(device, library, "ocean_ifft_axis");
    if (m_ifftPipeline)
        m_assemblePipeline = oceanPipeline(device, library, "ocean_assemble");
    if (!m_assemblePipeline)
        return false;
    // The result is not tested here; a failure shows as a null `m_spectrum` in the final check.
    rebuildSpectrum(&device, waveScale, waveHeight);
    m_workA = device.newBuffer(kWorkBytes, GPU::ResourceOptions::StorageModePrivate);
    m_workB = device.newBuffer(kWorkBytes, GPU::ResourceOptions::StorageModePrivate);
    for (uint32_t i = 0; i < 2; ++i) {
        m_displacement[i] = oceanArrayTexture(device);
        m_surface[i] = oceanArrayTexture(device);
    }
    GPU::TextureDescriptor foam = GPU::TextureDescriptor::texture2D(GPU::PixelFormat::RG8Unorm, kFoamSize, kFoamSize, true);
    foam.usage = GPU::TextureUsage::ShaderRead;
    foam.storageMode = GPU::StorageMode::Managed;
    m_foamPattern = device.newTexture(foam);
    if (m_foamPattern) {
        const std::vector<uint8_t> texels = makeFoamPattern();
        // Fills only level 0, in rows of 1,024 bytes. The smaller levels are generated by the
        // first evolution in `update`, which has a blit encoder.
        m_foamPattern->replaceRegion(GPU::Region::make2D(0, 0, kFoamSize, kFoamSize), 0, texels.data(), kFoamSize * 2);
    }
    return m_spectrum && m_workA && m_workB && m_displacement[0] && m_displacement[1] && m_surface[0] && m_surface[1]
        && m_foamPattern;
}

bool OceanSimulation::update(GPU::Device* device, const GPU::Library* library, GPU::CommandBuffer* commandBuffer,
    float time, float waveScale, float waveHeight)
{
    // Comes before the set-up, so a call with bad arguments does not use up the single attempt.
    // The negated comparison also rejects NaN.
    if (!device || !library || !commandBuffer || !std::isfinite(waveScale) || !(waveScale > 0.0f)
        || !std::isfinite(waveHeight) || waveHeight < 0.0f)
        return false;
    if (!m_initialised) {
        // Set first: a failed set-up is never retried.
        m_initialised = true;
        m_ready = setUp(*device, *library, waveScale, waveHeight);
        if (!m_ready)
            logErr("[Ocean] FFT initialization failed; using geometric fallback");
    }
    if (!m_ready)
        return false;
    // The stored parameters change only when a rebuild succeeds, so after a failure the comparison
    // still differs and the next call tries again.
    if ((waveScale != m_waveScale || waveHeight != m_waveHeight) && !rebuildSpectrum(device, waveScale, waveHeight))
        return false;
    if (!std::isfinite(time))
        return false;

    // Cleared before the unchanged-time return, so that `previousDisplacement` then gives the
    // latest texture and shows no motion.
    m_advanced = false;
    float step = 1.0f / 60.0f;
    if (m_evolved) {
        if (time == m_lastTime)
            return true;
        // A time that runs backwards gives step 0 and a long pause gives at most 0.05: going from
        // 10.0 to 10.2 counts as 0.05. The absolute time is still passed on unclamped.
        step = std::clamp(time - m_lastTime, 0.0f, kMaxStep);
    }

    OceanEvolveParameters parameters;
    parameters.evolved = m_evolved ? 1u : 0u;
    parameters.patchSize0 = m_patchSizes[0];
    parameters.patchSize1 = m_patchSizes[1];
    parameters.time = time;
    parameters.step = step;

    GPU::ComputeCommandEncoder* compute = commandBuffer->computeCommandEncoder();
    if (!compute)
        return false;
    compute->setLabel("Ocean spectrum / IFFT / foam");
    compute->setComputePipelineState(m_evolvePipeline);
    compute->setBuffer(m_spectrum, 0, 0);
    compute->setBuffer(m_workA, 0, 1);
    compute->setBytes(&parameters, sizeof(parameters), 2);
    compute->dispatchThreads({kGrid, kGrid, kCascades}, {8, 8, 1});
    compute->setComputePipelineState(m_ifftPipeline);
    // Axis 0 reads A and writes B, axis 1 reads B and writes A, so the result ends in A, where
    // assembly reads it. Each of the 128 x 3 groups has 128 threads, one group per grid line and
    // cascade.
    for (uint32_t axis = 0; axis < 2; ++axis) {
        parameters.axis = axis;
        compute->setBuffer(axis == 0 ? m_workA : m_workB, 0, 0);
        compute->setBuffer(axis == 0 ? m_workB : m_workA, 0, 1);
        compute->setBytes(&parameters, sizeof(parameters), 2);
        compute->dispatchThreadgroups({kGrid, kCascades, 1}, {kGrid, 1, 1});
    }
    parameters.axis = 0;
    compute->setComputePipelineState(m_assemblePipeline);
    compute->setBuffer(m_workA, 0, 0);
    compute->setBytes(&parameters, sizeof(parameters), 1);
    compute->setTexture(m_displacement[m_writeIndex], 0);
    compute->setTexture(m_surface[m_writeIndex], 1);
    // The other surface texture holds the preceding evolution's result, given as an input next to
    // the one being written. On a first evolution `evolved` is 0 in the record.
    compute->setTexture(m_surface[1 - m_writeIndex], 2);
    compute->dispatchThreads({kGrid, kGrid, kCascades}, {8, 8, 1});
    compute->endEncoding();

    GPU::BlitCommandEncoder* blit = commandBuffer->blitCommandEncoder();
    if (!blit)
        return false;
    if (!m_evolved)
        blit->generateMipmaps(m_foamPattern);
    blit->generateMipmaps(m_displacement[m_writeIndex]);
    blit->generateMipmaps(m_surface[m_writeIndex]);
    blit->endEncoding();

    // Must run in this order, since `m_previousIndex` takes the old latest index. From the start,
    // (previous, latest, write) goes to (0, 0, 1), then (0, 1, 0), then (1, 0, 1): the next write
    // lands on the older texture.
    m_previousIndex = m_evolved ? m_latestIndex : m_writeIndex;
    m_latestIndex = m_writeIndex;
    m_writeIndex = 1 - m_writeIndex;
    m_step = step;
    m_lastTime = time;
    m_evolved = true;
    m_advanced = true;
    return true;
}

void OceanSimulation::querySurfacePoints(GPU::Device* device, const GPU::Library* library,
    GPU::CommandBuffer* commandBuffer, const std::vector<std::shared_ptr<WaveQueryState>>& states, float waterHeight)
{
    if (!m_ready || !m_evolved || !device || !commandBuffer || states.empty())
        return;
    // After a batch at 2.000, time 2.016 is skipped and 2.040 passes. A time before the last batch
    // also passes, so moving the clock back does not block queries.
    if (m_lastTime >= m_lastQueryTime && m_lastTime < m_lastQueryTime + kQueryInterval)
        return;
    // Built on first use, so `library` may be null once the pipeline exists. A failed build is
    // tried again on a later call.
    if (!m_queryPipeline) {
        if (!library)
            return;
        const GPU::Ref<GPU::Function> function = library->newFunction("ocean_surface_query");
        std::string error;
        m_queryPipeline = function ? device->newComputePipelineState(function, &error) : nullptr;
        if (!m_queryPipeline)
            return;
    }
    std::shared_ptr<QuerySlot> slot;
    for (size_t i = 0; i < kQuerySlots && !slot; ++i) {
        if (i == m_querySlots.size())
            m_querySlots.push_back(std::make_shared<QuerySlot>());
        // The acquire load pairs with the handler's release store: once a slot reads as free, the
        // handler has finished with its buffers.
        if (!m_querySlots[i]->busy.load(std::memory_order_acquire))
            slot = m_querySlots[i];
    }
    if (!slot)
        return;
    constexpr size_t kSlotBytes = size_t(kMaxQueryPoints) * 16;
    if (!slot->input)
        slot->input = device->newBuffer(kSlotBytes, GPU::ResourceOptions::StorageModeShared);
    if (!slot->output)
        slot->output = device->newBuffer(kSlotBytes, GPU::ResourceOptions::StorageModeShared);
    if (!slot->input || !slot->output)
        return;

    // Ties a state to its range of the batch, in points. The serial is the one seen when the
    // points were copied, so the handler can tell whether the request has changed since.
    struct Submission {
        std::shared_ptr<WaveQueryState> state;
        uint64_t serial = 0;
        uint64_t first = 0;
        uint64_t count = 0;
    };
    auto submissions = std::make_shared<std::vector<Submission>>();
    auto* input = static_cast<uint8_t*>(slot->input->contents());
    uint32_t gathered = 0;
    // Only the first four entries are looked at, and a null or empty one uses up a place. Four
    // states of 128 points just fill the 512-point buffer.
    for (size_t i = 0; i < states.size() && i < kMaxQueryStates; ++i) {
        const std::shared_ptr<WaveQueryState>& state = states[i];
        if (!state)
            continue;
        // Points, count and serial are read under one lock, so they belong to the same request.
        std::lock_guard lock(state->mutex);
        const size_t count = state->points.size();
        if (count == 0 || count > kMaxStatePoints || gathered + count > kMaxQueryPoints)
            continue;
        std::memcpy(input + size_t(gathered) * 16, state->points.data(), count * 16);
        submissions->push_back({state, state->serial, gathered, count});
        gathered += uint32_t(count);
    }
    if (gathered == 0)
        return;

    GPU::ComputeCommandEncoder* compute = commandBuffer->computeCommandEncoder();
    if (!compute)
        return;
    compute->setLabel("Ocean / asynchronous surface queries");
    // Set only once an encoder exists, because the handler added below is what clears it; an
    // earlier return would leave the slot busy for good.
    slot->busy.store(true, std::memory_order_release);
    OceanQueryParameters parameters;
    parameters.waveScale = m_waveScale;
    parameters.waterHeight = waterHeight;
    // The floor avoids dividing by a zero step after time ran backwards: step 0 gives 1,000, step
    // 0.05 gives 20.
    parameters.inverseStep = 1.0f / std::max(m_step, 0.001f);
    parameters.pointCount = gathered;
    compute->setComputePipelineState(m_queryPipeline);
    compute->setBuffer(slot->input, 0, 0);
    compute->setBuffer(slot->output, 0, 1);
    compute->setBytes(&parameters, sizeof(parameters), 2);
    compute->setTexture(displacement(), 0);
    compute->setTexture(previousDisplacement(), 1);
    compute->dispatchThreads({gathered, 1, 1}, {32, 1, 1});
    compute->endEncoding();

    m_lastQueryTime = m_lastTime;
    // Copied because later updates can move `m_lastTime` before the handler runs.
    const float batchTime = m_lastTime;
    // Captures shared pointers and a value but not `this`, so it can run after the simulation is
    // gone.
    commandBuffer->addCompletedHandler([slot, submissions, batchTime](GPU::CommandBuffer& finished) {
        if (finished.status() == GPU::CommandBufferStatus::Completed) {
            const auto* output = static_cast<const uint8_t*>(slot->output->contents());
            for (const Submission& submission : *submissions) {
                WaveQueryState& state = *submission.state;
                std::lock_guard lock(state.mutex);
                // Drops answers to a request that has changed and answers older than those already
                // stored. The size test keeps the copy within `results`.
                if (state.serial != submission.serial || batchTime < state.resultTime
                    || state.results.size() != submission.count)
                    continue;
                std::memcpy(state.results.data(), output + submission.first * 16, submission.count * 16);
                state.resultTime = batchTime;
                state.ready = true;
            }
        }
        // Runs for a failed command buffer too, so the slot returns to use, and comes last because
        // the loop above still reads the output buffer.
        slot->busy.store(false, std::memory_order_release);
    });
}

std::vector<std::pair<std::string, GPU::Ref<GPU::Texture>>> OceanSimulation::textures() const
{
    std::vector<std::pair<std::string, GPU::Ref<GPU::Texture>>> list;
    for (uint32_t i = 0; i < 2; ++i) {
        list.emplace_back("Ocean displacement " + std::to_string(i), m_displacement[i]);
        list.emplace_back("Ocean surface " + std::to_string(i), m_surface[i]);
    }
    list.emplace_back("Ocean foam pattern", m_foamPattern);
    std::erase_if(list, [](const auto& entry) { return !entry.second; });
    return list;
}

std::vector<std::pair<std::string, GPU::Ref<GPU::Buffer>>> OceanSimulation::buffers() const
{
    std::vector<std::pair<std::string, GPU::Ref<GPU::Buffer>>> list {
        {"Ocean work A", m_workA}, {"Ocean work B", m_workB}, {"Ocean spectrum", m_spectrum}};
    for (size_t i = 0; i < m_querySlots.size(); ++i) {
        list.emplace_back("Ocean query input " + std::to_string(i), m_querySlots[i]->input);
        list.emplace_back("Ocean query output " + std::to_string(i), m_querySlots[i]->output);
    }
    // A slot is added before its buffers are allocated, so its entries can be null here.
    std::erase_if(list, [](const auto& entry) { return !entry.second; });
    return list;
}

} // namespace Solvarin
