#version 450
// Depth of field: the scene colour (texture 0) gathered on a disc whose radius follows the circle of
// confusion from the depth (texture 1) and the 32-byte block at bytes 1. With the untouched default focus the
// view focuses on what lies at its centre.
#pragma sv_sampler(colorTexture, 0)
#pragma sv_sampler(depthTexture, 0)
#include "post_frame.glsl"
layout(location = 0) in vec2 v_uv;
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

float confusion(float distance, float focus)
{
    // A thin lens: blur grows with the relative distance from the focal plane, faster at wide apertures.
    return clamp(abs(distance - focus) / distance * (4.0 / u_dof.inverseSizeFocusAperture.w), 0.0, 1.0);
}

void main()
{
    float focus = u_dof.radiusDefault.y > 0.5 ? viewDistance(vec2(0.5)) : u_dof.inverseSizeFocusAperture.z;
    // The pass covers the view at its size: the pixel's own colour and depth texels, unfiltered.
    ivec2 size = textureSize(colorTexture, 0);
    ivec2 pixel = clamp(ivec2(v_uv * vec2(size)), ivec2(0), size - 1);
    float distance = max(-viewPositionAt(v_uv, texelFetch(depthTexture, pixel, 0).r).z, 1e-3);
    float centre = confusion(distance, focus);
    vec2 texel = u_dof.inverseSizeFocusAperture.xy;
    vec4 sum = texelFetch(colorTexture, pixel, 0);
    float weight = 1.0;
    // Up to twelve taps on a spiral over the disc; pixels sharper than half a pixel gather nothing. The count
    // goes through the block's zero so the loop stays a loop: unrolled, a software rasteriser would run
    // every tap.
    float radius = centre * u_dof.radiusDefault.x;
    int taps = radius >= 0.5 ? int(min(ceil(radius) + 2.0, 12.0 + u_dof.radiusDefault.z)) : 0;
    // Each tap turns the last one's direction by the golden angle: no sine or cosine per tap.
    const vec2 turn = vec2(cos(2.39996), sin(2.39996));
    vec2 direction = vec2(1.0, 0.0);
    float spread = 1.0 / float(max(taps, 1));
    vec2 reach = radius * texel;
    for (int i = 0; i < taps; ++i) {
        vec2 uv = v_uv + direction * (sqrt((float(i) + 0.5) * spread) * reach);
        direction = vec2(direction.x * turn.x - direction.y * turn.y, direction.x * turn.y + direction.y * turn.x);
        // A nearer sample counts by its own blur, so a sharp foreground does not bleed into the blurred
        // background behind it; a farther one by this pixel's.
        float tapDistance = viewDistance(uv);
        float w = tapDistance < distance ? confusion(tapDistance, focus) : centre;
        sum += texture(colorTexture, uv) * w;
        weight += w;
    }
    o_color = sum / weight;
}
