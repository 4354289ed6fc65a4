#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Solvarin::Baker {

/// What steers the lightmap denoiser, per texel of a `width` x `height` atlas (row-major).
struct DenoiseGuides {
    int32_t width = 0;
    int32_t height = 0;
    /// 1 where a triangle owns the texel; only these give or take light, so charts never bleed.
    const uint8_t* covered = nullptr;
    /// Unit surface normal, 3 floats.
    const float* normal = nullptr;
    /// World position, 3 floats.
    const float* position = nullptr;
    /// World size of one texel's edge.
    const float* texelWorldSize = nullptr;
    /// Standard deviation of the texel's mean luminance, as the integrator measured it.
    const float* deviation = nullptr;
};

/// Edge-avoiding a-trous filter: five passes of the B3-spline 5 x 5 kernel with steps 1, 2, 4, 8 and 16,
/// each tap weighted by the normals (dot product to the 64th power), the world distance over twice the
/// texel's world size and the luminance difference over the texel's deviation. `irradiance` holds 3 floats
/// per texel and is filtered in place; uncovered texels are left as they are. Throws "OpenImageDenoise
/// failed: " + reason when its buffers cannot be allocated, leaving `irradiance` unchanged.
void denoise_lightmap(std::vector<float>& irradiance, const DenoiseGuides& guides);

/// Caps the bytes any one of the denoiser's allocations (its guides, its filter buffers) may ask for, for the
/// whole process; 0, the default, is no cap. A test seam: a cap below an atlas's needs takes the path of a
/// failed allocation.
void set_denoise_allocation_limit(size_t bytes);

/// Throws std::bad_alloc when `bytes` exceed the cap; the denoiser's allocations ask before they allocate.
void check_denoise_allocation(size_t bytes);

} // namespace Solvarin::Baker
