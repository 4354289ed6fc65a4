#version 450
// The final composite with bloom: the scene colour (texture 0) plus bloom level 0 (texture 1) times the
// intensity at bytes 0, then the composite of the block at bytes 1 with the grading strip at texture 2.
#pragma sv_sampler(sourceTexture, 0)
#pragma sv_sampler(bloomTexture, 0)
#pragma sv_sampler(lutTexture, 0)
#define SV_COMPOSITE_BINDING 1
#define SV_LUT_INDEX 2
#define SV_BLOOM 1
#include "composite_common.glsl"
