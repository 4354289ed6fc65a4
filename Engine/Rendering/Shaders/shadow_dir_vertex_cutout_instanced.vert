#version 450
// Shadow casters of a directional cascade tile, instanced and alpha-tested.
#define SHADOW_KIND 0
#define SHADOW_SKINNED 0
#define SHADOW_INSTANCED 1
#define SHADOW_CUTOUT 1
#include "shadow_vertex_common.glsl"
