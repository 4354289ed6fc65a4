#version 450
// Cutout casters of point-light faces: the alpha test; depth stays the face's perspective depth.
#include "shadow_fragment_common.glsl"
layout(location = 1) in vec3 v_lightToVertex;

void main()
{
    shadowAlphaTest();
}
