#version 450
// Shadow casters of a area light tile, skinned and alpha-tested.
#define SHADOW_KIND 3
#define SHADOW_SKINNED 1
#define SHADOW_INSTANCED 0
#define SHADOW_CUTOUT 1
#include "shadow_vertex_common.glsl"
