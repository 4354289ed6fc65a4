#version 450
// Shadow casters of a directional cascade tile, skinned.
#define SHADOW_KIND 0
#define SHADOW_SKINNED 1
#define SHADOW_INSTANCED 0
#define SHADOW_CUTOUT 0
#include "shadow_vertex_common.glsl"
