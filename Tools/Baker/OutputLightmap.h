#pragma once

#include "Baker/JobReader.h"
#include "Baker/RasterAtlas.h"

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Solvarin::Baker {

/// Collects one lightmap job's baked texels and publishes the padded atlas as the job's EXR. Created from
/// the job, it rasterises the atlas at once; tiles may then arrive from any thread, and the call that
/// delivers the last texel finishes and publishes the image under the driver's lock.
class LightmapOutputDriver {
public:
    explicit LightmapOutputDriver(const BakeConfig& config);

    /// Which triangle and point every texel samples; fixed after creation.
    const AtlasRaster& raster() const { return m_raster; }
    const BakeConfig& config() const { return m_config; }

    /// Takes the baked colour of a w x h tile at (x0, y0): three floats per texel, row-major. Throws on a
    /// tile outside the atlas and on any failure while finishing; tiles after publication are ignored.
    /// `deviation`, one float per texel when given, is the standard deviation of the texel's mean luminance:
    /// the denoiser's guide.
    void write_render_tile(int32_t x0, int32_t y0, int32_t w, int32_t h, const float* irradiance,
        const float* deviation = nullptr);

    bool published() const;
    uint64_t negativeValuesClamped() const { return m_negativeValuesClamped; }
    float maximumCoveredRadiance() const { return m_maximumCoveredRadiance; }
    double averageCoveredLuminance() const { return m_averageCoveredLuminance; }
    /// 1 for texels written with alpha 1 (covered or padded); filled when the image is finished.
    const std::vector<uint8_t>& validMask() const { return m_validMask; }

private:
    void finish();
    void dilate(std::vector<float>& values, int32_t distance, bool mark);
    void denoise();

    BakeConfig m_config;
    AtlasRaster m_raster;
    std::vector<uint8_t> m_validMask;
    std::vector<float> m_irradiance;
    std::vector<float> m_deviation;
    std::vector<uint8_t> m_receivedMask;
    uint64_t m_receivedCount = 0;
    mutable std::mutex m_lock;
    uint64_t m_negativeValuesClamped = 0;
    float m_maximumCoveredRadiance = 0.0f;
    double m_averageCoveredLuminance = 0.0;
    bool m_published = false;
};

/// How an EXR is published: the word its failure texts name it by ("EXR" or "reflection EXR"), the
/// "Solvarin:Artifact" attribute (none when null), and whether the rows are given from the bottom up (a
/// lightmap's v = 0 first) or from the top (a panorama's zenith first).
struct ExrPublication {
    const char* name = "EXR";
    const char* artifact = nullptr;
    bool rowsFromBottom = true;
};

/// Writes `rgba` (four floats per pixel) as an RGBA float EXR with the baker's attributes: to `path` +
/// ".<host>-<pid>-<salt>-<call>.tmp.exr" (unique per process and call), flushed to disk, then renamed over
/// `path`, so a failure leaves the previous file in place. The temporary file never outlives a failure.
/// Throws with the publication texts.
void publish_exr(const std::filesystem::path& path, int32_t width, int32_t height, const std::vector<float>& rgba,
    const ExrPublication& kind = {});

/// What `SolvarinDemo exr-stats` prints of a baked EXR.
struct ExrStats {
    int32_t width = 0;
    int32_t height = 0;
    /// Texels with alpha 1.
    uint64_t covered = 0;
    /// Largest colour channel of those texels.
    float maximum = 0.0f;
    /// Their mean Rec. 709 luminance.
    double meanLuminance = 0.0;
    /// The "Solvarin:Baker" attribute, empty when absent.
    std::string baker;
};

/// Reads `path` as an EXR; none with `error` set when it is not a readable EXR.
std::optional<ExrStats> read_exr_stats(const std::filesystem::path& path, std::string& error);

} // namespace Solvarin::Baker
