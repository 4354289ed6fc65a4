#version 450
// Blends this frame's reflections (texture 0) with last frame's stabilised result (texture 1) found through
// the velocity (texture 2, uv units, current minus previous). The history is held inside the range of the
// current neighbourhood so a moved reflection does not trail.
#pragma sv_sampler(currentTexture, 0)
#pragma sv_sampler(historyTexture, 0)
#pragma sv_sampler(velocityTexture, 0)
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 o_reflection;

layout(binding = 0) uniform sampler2D currentTexture;
layout(binding = 1) uniform sampler2D historyTexture;
layout(binding = 2) uniform sampler2D velocityTexture;
layout(std140, binding = 0) uniform SSRTemporalParams {
    vec4 inverseSizeWeightValid; // 1 / width, 1 / height, history weight, 1 when the history is valid
} u_temporal;

void main()
{
    // The pass runs at the size of the current reflections: its pixels sit on their texel centres, so plain
    // fetches give what filtered samples there would.
    ivec2 size = textureSize(currentTexture, 0);
    ivec2 pixel = clamp(ivec2(v_uv * vec2(size)), ivec2(0), size - 1);
    vec4 current = texelFetch(currentTexture, pixel, 0);
    vec4 lo = current, hi = current;
    // The eight neighbours; the centre is `current`.
    const ivec2 kNeighbours[8] = ivec2[8](ivec2(-1, -1), ivec2(0, -1), ivec2(1, -1), ivec2(-1, 0), ivec2(1, 0),
        ivec2(-1, 1), ivec2(0, 1), ivec2(1, 1));
    for (int i = 0; i < 8; ++i) {
        vec4 s = texelFetch(currentTexture, clamp(pixel + kNeighbours[i], ivec2(0), size - 1), 0);
        lo = min(lo, s);
        hi = max(hi, s);
    }
    vec2 previousUv = v_uv - textureLod(velocityTexture, v_uv, 0.0).xy;
    bool inside = all(greaterThanEqual(previousUv, vec2(0.0))) && all(lessThanEqual(previousUv, vec2(1.0)));
    float weight = u_temporal.inverseSizeWeightValid.w > 0.5 && inside ? u_temporal.inverseSizeWeightValid.z : 0.0;
    vec4 history = clamp(textureLod(historyTexture, previousUv, 0.0), lo, hi);
    o_reflection = mix(current, history, weight);
}
