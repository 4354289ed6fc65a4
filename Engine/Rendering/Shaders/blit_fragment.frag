#version 450
// The final composite: texture 0 (the scene colour) through tone mapping, colour grading with the lookup strip
// at texture 1 and the screen effects, driven by the 128-byte composite block at buffer 0. An all-zero block
// copies.
#pragma sv_sampler(sourceTexture, 0)
#pragma sv_sampler(lutTexture, 0)
#define SV_COMPOSITE_BINDING 0
#define SV_LUT_INDEX 1
#include "composite_common.glsl"
