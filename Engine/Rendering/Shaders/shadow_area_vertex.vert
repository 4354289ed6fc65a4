#version 450
// Shadow casters of a area light tile.
#define SHADOW_KIND 3
#define SHADOW_SKINNED 0
#define SHADOW_INSTANCED 0
#define SHADOW_CUTOUT 0
#include "shadow_vertex_common.glsl"
