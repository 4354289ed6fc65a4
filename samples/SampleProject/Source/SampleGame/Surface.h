#pragma once
// The surface values the render components start their materials from.

#include "SolvarinModule.h"

namespace SampleGame {

/// An opaque, two-sided material of the given albedo, no emission, unit tiling.
inline SVMaterialProperties plainSurface(float r, float g, float b)
{
    SVMaterialProperties p {};
    p.size = sizeof p;
    p.albedo[0] = r;
    p.albedo[1] = g;
    p.albedo[2] = b;
    p.albedo[3] = 1.0f;
    p.roughness = 0.8f;
    p.ao = 1.0f;
    p.clearcoatRoughness = 0.1f;
    p.ior = 1.5f;
    p.uvTiling[0] = p.uvTiling[1] = 1.0f;
    p.normalScale = 1.0f;
    p.alphaCutoff = 0.5f;
    p.cullMode = 0;
    p.twoSided = 1;
    return p;
}

} // namespace SampleGame
