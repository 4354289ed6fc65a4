#version 450
// Depth of field: the scene colour (texture 0) gathered on a disc whose radius follows the circle of
// confusion from the depth (texture 1) and the 32-byte block at bytes 1. Function constant 0 (the untouched
// default focus): the view focuses on what lies at its centre instead of the set distance; that variant runs
// behind "dof_focus_vertex", which hands on the depth at the centre.
#pragma sv_sampler(colorTexture, 0)
#pragma sv_sampler(depthTexture, 0)
#include "post_frame.glsl"
#ifndef SV_FC_0
#define SV_FC_0 0
#endif
layout(location = 0) in vec2 v_uv;
#if SV_FC_0
layout(location = 1) flat in float v_focusDepth;
#endif
layout(location = 0) out vec4 o_color;

layout(binding = 0) uniform sampler2D colorTexture;
layout(binding = 1) uniform sampler2D depthTexture;
layout(std140, binding = 1) uniform DepthOfFieldUniforms {
    vec4 inverseSizeFocusAperture; // 1 / width, 1 / height, focus distance, aperture
    vec4 radiusDefault;            // max radius in pixels, default focus flag
} u_dof;

float viewDistance(vec2 uv)
{
    return max(-viewPositionAt(uv, texture(depthTexture, uv).r).z, 1e-3);
}

// A thin lens: blur grows with the relative distance from the focal plane, faster at wide apertures (`lens`
// is 4 / aperture).
float confusion(float distance, float focus, float lens)
{
    return clamp(abs(distance - focus) / distance * lens, 0.0, 1.0);
}

void main()
{
#if SV_FC_0
    float focus = max(-viewPositionAt(vec2(0.5), v_focusDepth).z, 1e-3);
#else
    float focus = u_dof.inverseSizeFocusAperture.z;
#endif
    vec2 texel = u_dof.inverseSizeFocusAperture.xy;
    float lens = 4.0 / u_dof.inverseSizeFocusAperture.w;
    // Each tap turns the last one's direction by the golden angle: no sine or cosine per tap.
    const vec2 turn = vec2(cos(2.39996), sin(2.39996));
    vec2 direction = vec2(1.0, 0.0);
    float distance = 1.0, centre = 0.0, spread = 0.0;
    vec2 reach = vec2(0.0);
    int taps = 0;
    vec4 sum = vec4(0.0);
    float weight = 0.0;
    // Trip 0 reads the pixel itself (the pass covers the view at its size, so the bilinear read at its centre
    // is its own texel) and sizes the disc; trips 1 to `taps` walk a spiral over it. Pixels sharper than half
    // a pixel gather nothing. A software rasteriser runs a loop until its longest lane is done, and a loop
    // whose test comes first once more with every lane idle: here that extra trip is the pixel's own read.
    // The cap goes through the block's zero so the loop stays a loop (unrolled, every tap would run).
    int i = 0;
    do {
        vec2 uv = v_uv + direction * (sqrt(max(float(i) - 0.5, 0.0) * spread) * reach);
        float tapDistance = viewDistance(uv);
        vec4 color = texture(colorTexture, uv);
        float tapConfusion = confusion(tapDistance, focus, lens);
        if (i == 0) {
            distance = tapDistance;
            centre = tapConfusion;
            float radius = centre * u_dof.radiusDefault.x;
            taps = radius >= 0.5 ? int(min(ceil(radius) + 2.0, 12.0 + u_dof.radiusDefault.z)) : 0;
            spread = 1.0 / float(max(taps, 1));
            reach = radius * texel;
        }
        // A nearer sample counts by its own blur, so a sharp foreground does not bleed into the blurred
        // background behind it; a farther one by this pixel's.
        float w = i == 0 ? 1.0 : (tapDistance < distance ? tapConfusion : centre);
        sum += color * w;
        weight += w;
        if (i > 0)
            direction = vec2(direction.x * turn.x - direction.y * turn.y, direction.x * turn.y + direction.y * turn.x);
    } while (++i <= taps);
    o_color = sum * (1.0 / weight);
}
