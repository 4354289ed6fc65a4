#version 450
// Shadow casters of a area light tile, alpha-tested.
#define SHADOW_KIND 3
#define SHADOW_SKINNED 0
#define SHADOW_INSTANCED 0
#define SHADOW_CUTOUT 1
#include "shadow_vertex_common.glsl"
