#pragma once

#include "Baker/BakeDriver.h"
#include "Baker/Integrator.h"
#include "Baker/IntegratorMath.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace Solvarin::Baker {

/// The equirectangular layout the engine's cube-map kernel reads: u = atan2(d.x, -d.z) / 2 pi + 0.5 and
/// v = acos(d.y) / pi, so row 0 is the zenith and the centre column looks down -Z. Both map unit vectors
/// to [0, 1] and back.
Vec3 equirect_direction(float u, float v);
void equirect_uv(const Vec3& direction, float& u, float& v);

/// The direction a `width` x `height` panorama shows at the centre of pixel (x, y), row 0 at the top.
Vec3 panorama_pixel_direction(int32_t x, int32_t y, int32_t width, int32_t height);

/// Takes a finished full-frame "Combined" panorama and publishes it as the job's EXR, tagged as a
/// reflection panorama. Frames of another size are ignored; non-finite radiance fails the job.
class ReflectionPanoramaOutputDriver {
public:
    explicit ReflectionPanoramaOutputDriver(const BakeConfig& config) : m_config(config) {}

    /// `rgba`: width x height x 4 floats, first row first (the zenith); null when the pass is missing.
    void write_render_tile(int32_t width, int32_t height, const float* rgba);

    bool published() const { return m_published; }
    float maximumRadiance() const { return m_maximumRadiance; }

private:
    const BakeConfig& m_config;
    float m_maximumRadiance = 0.0f;
    bool m_published = false;
};

struct PanoramaOptions {
    /// Worker threads; 0 takes the machine's.
    int threads = 0;
    /// When set, every ray is appended here (the render then runs on one thread).
    std::vector<RecordedRay>* record = nullptr;
};

/// Path-traces the job's panorama from `cameraPosition`: emission and the ambient background are seen,
/// lights only through bounces. Returns width x height x 4 floats (alpha 1), first row the zenith. A
/// pixel's value is the mean of `samples` paths, each from its own stream, so threads do not change it.
std::vector<float> render_panorama(const BakeScene& scene, ProgressReporter& progress,
    const PanoramaOptions& options = {});

/// The panorama half of a bake: "started", the render, publication and "completed". Throws the bake's
/// failure texts.
void bake_reflection_panorama(const BakeScene& scene, const std::string& device,
    const PanoramaOptions& options = {});

} // namespace Solvarin::Baker
