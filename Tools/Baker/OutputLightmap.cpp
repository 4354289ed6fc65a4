/*
 * Gathers baked texels tile by tile under one lock and, when the last missing texel arrives, turns
 * them into a finished EXR within that same call. Finishing clears texels outside the charts,
 * denoises if the job asks for it, pads the charts outward, gathers statistics and publishes; each
 * step reads what the one before left in the shared irradiance buffer, so their order matters. The
 * buffers and the raster share one row-major texel index, with three floats per texel for colour.
 * Publishing writes a temporary file, syncs it and renames it, and a separate reader computes
 * statistics back from an EXR.
 */
#include "Baker/OutputLightmap.h"

#include "Baker/BakeCommon.h"
#include "Baker/Denoise.h"
#include "Baker/Events.h"
#include "Baker/ExrFiles.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <deque>
#include <fcntl.h>
#include <limits>
#include <new>
#include <random>
#include <stdexcept>
#include <unistd.h>

namespace Solvarin::Baker {

namespace fs = std::filesystem;

namespace {

// Removes the temporary file on every way out unless it was renamed into place.
struct TemporaryFile {
    fs::path path;
    bool kept = false;
    ~TemporaryFile()
    {
        if (!kept) {
            // The error code overload keeps this destructor from throwing, which during the
            // unwinding of a failed publish would end the process.
            std::error_code ec;
            fs::remove(path, ec);
        }
    }
};

// Unique per host, process and call: a task on a lost node may still be writing the same job as its requeued
// copy on another node, and a shared temporary would let one publish the other's half-written file.
fs::path temporary_exr_path(const fs::path& path)
{
    // The counter tells calls in one process apart, the process id tells processes on one host
    // apart, and the salt helps separate hosts whose names are equal or could not be read.
    static std::atomic<unsigned> calls {0};
    static const unsigned salt = std::random_device {}();
    char host[256] = {};
    if (gethostname(host, sizeof(host) - 1) != 0)
        host[0] = '\0';
    char unique[32];
    std::snprintf(unique, sizeof(unique), "%ld-%08x-%u", long(getpid()), salt, calls.fetch_add(1));
    // The temporary sits in the target's own directory so that the later rename stays within one
    // file system. A target a.exr becomes, for example, a.exr.node1-4242-0000beef-0.tmp.exr.
    return fs::path(path.string() + "." + host + "-" + unique + ".tmp.exr");
}

// The bytes are on disk before the rename publishes them, so a node that dies right after leaves either the
// old file or the whole new one.
bool sync_file(const fs::path& path)
{
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    const bool synced = ::fsync(descriptor) == 0;
    // Close comes first in the expression so the descriptor is released even when the sync failed;
    // an error from either gives false.
    return ::close(descriptor) == 0 && synced;
}

} // namespace

LightmapOutputDriver::LightmapOutputDriver(const BakeConfig& config)
    : m_config(config)
{
    const size_t texels = size_t(std::max(0, config.width)) * size_t(std::max(0, config.height));
    m_validMask.assign(texels, 0);
    m_irradiance.assign(texels * 3, 0.0f);
    m_receivedMask.assign(texels, 0);
    // Without denoising this buffer stays empty, and write_render_tile takes that as the sign to
    // drop the deviations it is given.
    if (config.denoise)
        m_deviation.assign(texels, 0.0f);
    m_raster = rasterize_atlas(m_config.atlasUVs, m_config.width, m_config.height);
}

bool LightmapOutputDriver::published() const
{
    std::lock_guard lock(m_lock);
    return m_published;
}

void LightmapOutputDriver::write_render_tile(int32_t x0, int32_t y0, int32_t w, int32_t h, const float* irradiance,
    const float* deviation)
{
    // The lock is held through finish, so other tiles wait until publication ends. Code reached
    // from finish must not call published(), which takes the same non-recursive mutex.
    std::lock_guard lock(m_lock);
    if (m_published)
        return;
    const uint64_t total = m_receivedMask.size();
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            const int64_t tx = int64_t(x0) + x, ty = int64_t(y0) + y;
            const int64_t index = ty * m_config.width + tx;
            // The column needs its own test because an overrun would land in the next row: in a
            // 4-wide atlas, tx = 4 and ty = 0 give index 4, a valid slot of row 1. A row past the
            // bottom is caught by the index reaching the total.
            if (tx < 0 || ty < 0 || tx >= m_config.width || uint64_t(index) >= total)
                fail("Cycles returned an out-of-range lightmap tile");
            const float* in = irradiance + (size_t(y) * size_t(w) + size_t(x)) * 3;
            std::copy(in, in + 3, m_irradiance.begin() + index * 3);
            if (deviation && !m_deviation.empty())
                m_deviation[size_t(index)] = deviation[size_t(y) * size_t(w) + size_t(x)];
            // Only the first arrival of a texel counts. A tile sent twice overwrites its colours
            // but cannot bring the count to the total while other texels are still missing.
            if (!m_receivedMask[size_t(index)]) {
                m_receivedMask[size_t(index)] = 1;
                ++m_receivedCount;
            }
        }
    }
    if (m_receivedCount == total)
        finish();
}

// Breadth-first search from all covered texels at once, in horizontal and vertical steps, giving
// each empty texel within `distance` the colour of a nearest covered one. In a 4 x 1 atlas with
// only texel 0 covered and a distance of 2, texels 1 and 2 copy texel 0 and texel 3 keeps its
// value.
void LightmapOutputDriver::dilate(std::vector<float>& values, int32_t distance, bool mark)
{
    const int32_t W = m_config.width, H = m_config.height;
    const size_t N = m_raster.texels.size();
    constexpr int32_t kFar = std::numeric_limits<int32_t>::max();
    std::vector<int32_t> dist(N, kFar);
    std::vector<int32_t> source(N, -1);
    std::deque<int32_t> queue;
    for (size_t i = 0; i < N; ++i) {
        if (m_raster.texels[i].primitive >= 0) {
            dist[i] = 0;
            source[i] = int32_t(i);
            queue.push_back(int32_t(i));
        }
    }
    while (!queue.empty()) {
        const int32_t i = queue.front();
        queue.pop_front();
        const int32_t c = dist[size_t(i)];
        if (c >= distance)
            continue;
        const int32_t x = i % W, y = i / W;
        const int32_t neighbours[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
        for (const auto& n : neighbours) {
            if (n[0] < 0 || n[0] >= W || n[1] < 0 || n[1] >= H)
                continue;
            const size_t j = size_t(n[1]) * size_t(W) + size_t(n[0]);
            // The queue hands texels out in order of distance, so the first visit already sets the
            // shortest one; on a tie the source that got there first stays.
            if (dist[j] > c + 1) {
                dist[j] = c + 1;
                source[j] = source[size_t(i)];
                queue.push_back(int32_t(j));
            }
        }
    }
    for (size_t i = 0; i < N; ++i) {
        if (source[i] < 0 || dist[i] > distance)
            continue;
        if (mark)
            m_validMask[i] = 1;
        // Sources are covered texels and targets are uncovered ones, so copying in place never
        // reads a value this loop has changed.
        if (m_raster.texels[i].primitive < 0)
            std::copy_n(values.begin() + size_t(source[i]) * 3, 3, values.begin() + i * 3);
    }
}

void LightmapOutputDriver::denoise()
{
    const size_t N = m_raster.texels.size();
    // Two texels of the atlas are at most width + height - 2 steps apart, so this distance fills
    // every gap if anything is covered, and the denoiser does not blend black into chart edges.
    // Nothing is marked valid here; the final padding pass decides that.
    dilate(m_irradiance, m_config.width + m_config.height, false);
    emit_event("warning", {{"message", "OIDN RTLightmap model unavailable; using chart-padded HDR RT denoise"}});

    // Guides from the target mesh at each covered texel's sample point.
    std::vector<uint8_t> covered;
    std::vector<float> normal, position, texelSize;
    try {
        check_denoise_allocation(N * (sizeof(uint8_t) + 7 * sizeof(float)));
        covered.assign(N, 0);
        normal.assign(N * 3, 0.0f);
        position.assign(N * 3, 0.0f);
        texelSize.assign(N, 0.0f);
    } catch (const std::bad_alloc&) {
        fail("OpenImageDenoise failed: cannot allocate the denoiser's buffers");
    }
    const auto& P = m_config.targetPositions;
    const auto& Nn = m_config.targetNormals;
    const auto& I = m_config.targetIndices;
    const auto& uv = m_config.atlasUVs;
    for (size_t i = 0; i < N; ++i) {
        const TexelSample& t = m_raster.texels[i];
        if (t.primitive < 0)
            continue;
        const size_t tri = size_t(t.primitive);
        // Indices come three to a triangle and atlas UVs six floats to a triangle, unindexed:
        // triangle 2 uses indices 6 to 8 and UV floats 12 to 17. A texel whose triangle lies
        // outside either array stays uncovered for the denoiser, with zero guides.
        if (tri * 3 + 2 >= I.size() || tri * 6 + 5 >= uv.size())
            continue;
        covered[i] = 1;
        // Barycentric weights of corners 0, 1 and 2: u = 0.2 and v = 0.3 leave 0.5 for the last
        // corner.
        const float w[3] = {t.u, t.v, 1.0f - t.u - t.v};
        float corner[3][3];
        float n[3] = {};
        for (size_t k = 0; k < 3; ++k) {
            const size_t vtx = I[tri * 3 + k];
            for (size_t c = 0; c < 3; ++c) {
                corner[k][c] = P[vtx * 3 + c];
                position[i * 3 + c] += w[k] * P[vtx * 3 + c];
                n[c] += w[k] * (vtx * 3 + c < Nn.size() ? Nn[vtx * 3 + c] : 0.0f);
            }
        }
        const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        for (size_t c = 0; c < 3; ++c)
            normal[i * 3 + c] = len > 0.0f ? n[c] / len : 0.0f;
        const float e1[3] = {corner[1][0] - corner[0][0], corner[1][1] - corner[0][1], corner[1][2] - corner[0][2]};
        const float e2[3] = {corner[2][0] - corner[0][0], corner[2][1] - corner[0][1], corner[2][2] - corner[0][2]};
        const float cx = e1[1] * e2[2] - e1[2] * e2[1], cy = e1[2] * e2[0] - e1[0] * e2[2],
                    cz = e1[0] * e2[1] - e1[1] * e2[0];
        const float worldArea = 0.5f * std::sqrt(cx * cx + cy * cy + cz * cz);
        const float* c = &uv[tri * 6];
        // The UV area times the atlas size is the triangle's area in texels, and the root of world
        // area over that is the world length of one texel's side. A world area of 0.5 spread over
        // 200 texels gives 0.05; a triangle with no UV area gives 0.
        const float texelArea = 0.5f * std::abs((c[2] - c[0]) * (c[5] - c[1]) - (c[4] - c[0]) * (c[3] - c[1]))
            * float(m_config.width) * float(m_config.height);
        texelSize[i] = texelArea > 0.0f ? std::sqrt(worldArea / texelArea) : 0.0f;
    }
    DenoiseGuides guides;
    guides.width = m_config.width;
    guides.height = m_config.height;
    guides.covered = covered.data();
    guides.normal = normal.data();
    guides.position = position.data();
    guides.texelWorldSize = texelSize.data();
    guides.deviation = m_deviation.data();
    denoise_lightmap(m_irradiance, guides);
    // Removes the wide fill made for the denoiser. Otherwise texels beyond the configured padding
    // would keep its colours in the published image, though with alpha 0.
    for (size_t i = 0; i < N; ++i)
        if (m_raster.texels[i].primitive < 0)
            std::fill_n(m_irradiance.begin() + i * 3, 3, 0.0f);
}

void LightmapOutputDriver::finish()
{
    const size_t N = m_raster.texels.size();
    for (size_t i = 0; i < N; ++i)
        if (m_raster.texels[i].primitive < 0)
            std::fill_n(m_irradiance.begin() + i * 3, 3, 0.0f);
    if (m_config.denoise)
        denoise();
    dilate(m_irradiance, m_config.padding, true);

    const fs::path parent = m_config.outputExr.parent_path();
    if (!parent.empty())
        fs::create_directories(parent);

    std::vector<float> rgba(N * 4);
    uint64_t nonFinite = 0, negatives = 0, covered = 0;
    float maximum = 0.0f;
    double luminance = 0.0;
    for (size_t i = 0; i < N; ++i) {
        float rgb[3];
        for (int c = 0; c < 3; ++c) {
            float v = m_irradiance[i * 3 + c];
            // Counts are per channel and include padded copies, so one bad channel can count
            // several times. Zero stands in for a non-finite value so the loop can finish counting
            // before the job fails, ahead of any file being written.
            if (!std::isfinite(v)) {
                ++nonFinite;
                v = 0.0f;
            } else if (v < 0.0f) {
                ++negatives;
                v = 0.0f;
            }
            rgb[c] = v;
            rgba[i * 4 + c] = v;
        }
        rgba[i * 4 + 3] = m_validMask[i] ? 1.0f : 0.0f;
        // Padding is left out of the maximum and the mean, so its width does not change the
        // reported brightness.
        if (m_raster.texels[i].primitive >= 0) {
            ++covered;
            maximum = std::max({maximum, rgb[0], rgb[1], rgb[2]});
            luminance += 0.2126 * double(rgb[0]) + 0.7152 * double(rgb[1]) + 0.0722 * double(rgb[2]);
        }
    }
    m_negativeValuesClamped = negatives;
    m_maximumCoveredRadiance = maximum;
    if (nonFinite > 0)
        fail("Cycles produced " + std::to_string(nonFinite) + " non-finite lightmap values");
    m_averageCoveredLuminance = covered ? luminance / double(covered) : 0.0;
    publish_exr(m_config.outputExr, m_config.width, m_config.height, rgba);
    // Set only once publish_exr has returned, so an exception on the way leaves the driver
    // unpublished.
    m_published = true;
}

void publish_exr(const fs::path& path, int32_t width, int32_t height, const std::vector<float>& rgba,
    const ExrPublication& kind)
{
    const std::string name = kind.name;
    TemporaryFile temporary {temporary_exr_path(path)};
    const std::string tmp = temporary.path.string();
    const std::string problem = write_baker_exr(tmp, width, height, rgba, kind.rowsFromBottom, kind.artifact);
    // An empty text means success, and one that starts with "create" selects the message for a
    // file that could not be opened for writing.
    if (problem.rfind("create", 0) == 0)
        fail("Cannot create " + name + " output: " + tmp);
    if (!problem.empty() || !sync_file(temporary.path))
        fail("Failed to write " + name + " output: " + tmp);
    // Renamed over the old file: removing it first would lose the last good one when the rename fails.
    std::error_code ec;
    fs::rename(temporary.path, path, ec);
    if (ec)
        fail("Failed to publish " + name + " output: " + ec.message());
    temporary.kept = true;
}

std::optional<ExrStats> read_exr_stats(const fs::path& path, std::string& error)
{
    std::string reason;
    std::optional<ExrChannels> image = read_exr_channels(path, reason);
    if (!image) {
        error = "Not a readable EXR file: " + path.string();
        return std::nullopt;
    }
    ExrStats stats;
    stats.width = image->width;
    stats.height = image->height;
    stats.baker = image->baker;
    const int channels = image->channels;
    const std::vector<float>& pixels = image->pixels;
    // Without a named alpha channel, the last of exactly four channels is taken as alpha. With
    // neither, every pixel counts as covered.
    const int alpha = image->alpha >= 0 ? image->alpha : (channels == 4 ? 3 : -1);
    double sum = 0.0;
    for (size_t i = 0; i + size_t(channels) <= pixels.size(); i += size_t(channels)) {
        if (alpha >= 0 && pixels[i + size_t(alpha)] != 1.0f)
            continue;
        // A single-channel image is read as grey, with the one value standing for all three
        // colours.
        const float r = pixels[i], g = channels > 1 ? pixels[i + 1] : r, b = channels > 2 ? pixels[i + 2] : r;
        ++stats.covered;
        stats.maximum = std::max({stats.maximum, r, g, b});
        sum += 0.2126 * double(r) + 0.7152 * double(g) + 0.0722 * double(b);
    }
    stats.meanLuminance = stats.covered ? sum / double(stats.covered) : 0.0;
    return stats;
}

} // namespace Solvarin::Baker
