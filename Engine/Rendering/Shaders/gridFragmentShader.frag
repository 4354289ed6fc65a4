#version 450
// Anti-aliased cell lines on the grid quad, every tenth line stronger, faded out between the fade start
// and end distances from the camera.
#include "debug_common.glsl"

layout(location = 0) in vec3 v_world;
layout(location = 1) in vec4 v_color;
layout(location = 0) out vec4 o_color;

float lineCoverage(vec2 coordinate)
{
    vec2 width = max(fwidth(coordinate), vec2(1e-5));
    vec2 distanceToLine = abs(fract(coordinate - 0.5) - 0.5) / width;
    return 1.0 - min(min(distanceToLine.x, distanceToLine.y), 1.0);
}

void main()
{
    float cell = max(u_debug.gridCellSize, 1e-4);
    vec2 coordinate = v_world.xz / cell;
    float minor = lineCoverage(coordinate);
    float major = lineCoverage(coordinate / 10.0);
    float coverage = max(minor * 0.5, major);
    float fadeStart = u_debug.gridDistanceNear;
    float fadeEnd = max(u_debug.gridDistanceFar, fadeStart + 1e-3);
    float distanceToCamera = length(v_world.xz - u_debug.cameraPosition.xz);
    float fade = 1.0 - smoothstep(fadeStart, fadeEnd, distanceToCamera);
    vec4 color = u_debug.gridColor * v_color;
    color.a *= coverage * fade;
    if (color.a <= 0.001)
        discard;
    o_color = color;
}
