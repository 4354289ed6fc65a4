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
    vec3 normal = normalize(packedNormal.xyz * 2.0 - 1.0);
    vec4 p = u_frame.inverseProjection * vec4(v_uv.x * 2.0 - 1.0, 1.0 - v_uv.y * 2.0, depth, 1.0);
    vec3 toEye = -normalize(p.xyz / p.w);

    vec4 reflection = textureLod(reflectionTexture, v_uv, 0.0);
    float filterStrength = u_composite.inverseSizeQualityFilter.w;
    if (filterStrength > 0.0 && reflection.a > 0.0) {
        // Four bilinear taps a texel out on the diagonals cover the 4 x 4 neighbourhood; colours weighted by
        // their confidence so misses do not darken the hits.
        vec2 texel = u_composite.inverseSizeQualityFilter.xy;
        vec4 a = textureLod(reflectionTexture, v_uv + vec2(texel.x, texel.y), 0.0);
        vec4 b = textureLod(reflectionTexture, v_uv + vec2(-texel.x, texel.y), 0.0);
        vec4 c = textureLod(reflectionTexture, v_uv + vec2(texel.x, -texel.y), 0.0);
        vec4 d = textureLod(reflectionTexture, v_uv + vec2(-texel.x, -texel.y), 0.0);
        float weight = a.a + b.a + c.a + d.a + reflection.a;
        vec3 colour = (a.rgb * a.a + b.rgb * b.a + c.rgb * c.a + d.rgb * d.a + reflection.rgb * reflection.a) / weight;
        reflection = mix(reflection, vec4(colour, weight * 0.2), filterStrength);
    }

    float smoothness = packedNormal.a;
    float cosine = clamp(dot(normal, toEye), 0.0, 1.0);
    // (1 - cosine)^5 by products: a general power is a costly exp2(log2) on software rasterisers.
    float grazing = 1.0 - cosine;
    float grazing2 = grazing * grazing;
    float fresnel = 0.04 + 0.96 * (grazing2 * grazing2 * grazing);
    float weight = clamp(reflection.a, 0.0, 1.0) * fresnel * smoothness * smoothness;
    o_color = vec4(mix(color.rgb, reflection.rgb, weight), color.a);
}
