#version 450
// Composites the reflections (texture 1, confidence in alpha) over the scene colour (texture 0) at render
// size, weighted by Fresnel and smoothness from the normals (texture 3); the higher qualities soften the
// half-size result with a small confidence-weighted filter. Sky pixels (depth 1, texture 2) pass through.
#pragma sv_sampler(colorTexture, 0)
#pragma sv_sampler(reflectionTexture, 0)
#pragma sv_sampler(depthTexture, 0)
#pragma sv_sampler(normalTexture, 0)
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 o_color;

layout(binding = 0) uniform sampler2D colorTexture;
layout(binding = 1) uniform sampler2D reflectionTexture;
layout(binding = 2) uniform sampler2D depthTexture;
layout(binding = 3) uniform sampler2D normalTexture;
layout(std140, binding = 0) uniform SSRCompositeParams {
    vec4 inverseSizeQualityFilter; // 1 / reflection width, 1 / reflection height, quality, filter strength
} u_composite;
layout(std140, binding = 1) uniform CompositeFrameUniforms {
    mat4 view;
    mat4 projection;
    mat4 projectionNoJitter;
    mat4 inverseProjectionNoJitter;
    mat4 viewProjection;
    mat4 inverseView;
    mat4 inverseProjection;
    vec4 cameraPositionTime;
    vec4 previousCameraPositionTime;
} u_frame;

void main()
{
    // The composite covers the scene colour's size: its pixels sit on the texel centres of the colour, depth
    // and normals, where plain fetches equal filtered samples.
    ivec2 size = textureSize(colorTexture, 0);
    ivec2 pixel = clamp(ivec2(v_uv * vec2(size)), ivec2(0), size - 1);
    vec4 color = texelFetch(colorTexture, pixel, 0);
    o_color = color;
    float depth = texelFetch(depthTexture, pixel, 0).r;
    if (depth >= 1.0)
        return;
    vec4 packedNormal = texelFetch(normalTexture, pixel, 0);
    vec3 normal = packedNormal.xyz * 2.0 - 1.0;
    // The view point in homogeneous form: towards the eye is -xyz when w is positive. Both vectors are
    // normalised by one inverse square root below.
    vec4 p = u_frame.inverseProjection * vec4(v_uv.x * 2.0 - 1.0, 1.0 - v_uv.y * 2.0, depth, 1.0);
    vec3 toEye = p.w > 0.0 ? -p.xyz : p.xyz;

    float filterStrength = u_composite.inverseSizeQualityFilter.w;
    vec2 texel = u_composite.inverseSizeQualityFilter.xy;
    // The reflection under the pixel, then four bilinear taps a texel out on the diagonals that cover the
    // 4 x 4 neighbourhood, colours weighted by their confidence so misses do not darken the hits. One fetch
    // per iteration; only pixels with a reflection stay for the taps. A software rasteriser runs a loop's
    // body at least once for the whole block and leaves the loop once no pixel is in it: the first
    // iteration is the fetch every pixel needs, so a block without reflections pays for no tap.
    vec4 reflection = vec4(0.0);
    vec3 weighted = vec3(0.0);
    float weight = 0.0;
    int taps = 0;
    for (int i = -1; i < taps; ++i) {
        vec2 offset = i < 0 ? vec2(0.0) : vec2((i & 1) == 0 ? texel.x : -texel.x, (i & 2) == 0 ? texel.y : -texel.y);
        vec4 tap = textureLod(reflectionTexture, v_uv + offset, 0.0);
        if (i < 0) {
            reflection = tap;
            taps = filterStrength > 0.0 && tap.a > 0.0 ? 4 : 0;
        } else {
            weighted += tap.rgb * tap.a;
            weight += tap.a;
        }
    }
    if (taps > 0) {
        weight += reflection.a;
        // One division for the three channels: a branch's body is paid by blocks that do not take it.
        vec3 colour = (weighted + reflection.rgb * reflection.a) * (1.0 / weight);
        reflection = mix(reflection, vec4(colour, weight * 0.2), filterStrength);
    }

    float smoothness = packedNormal.a;
    float cosine = clamp(dot(normal, toEye) * inversesqrt(dot(normal, normal) * dot(toEye, toEye)), 0.0, 1.0);
    // (1 - cosine)^5 by products: a general power is a costly exp2(log2) on software rasterisers.
    float grazing = 1.0 - cosine;
    float grazing2 = grazing * grazing;
    float fresnel = 0.04 + 0.96 * (grazing2 * grazing2 * grazing);
    float blend = clamp(reflection.a, 0.0, 1.0) * fresnel * smoothness * smoothness;
    o_color = vec4(mix(color.rgb, reflection.rgb, blend), color.a);
}
