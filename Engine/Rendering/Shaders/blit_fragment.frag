#version 450
// The final composite: texture 0 (the scene colour) through tone mapping, colour grading with the lookup strip
// at texture 1, and vignette, driven by the 128-byte composite block at buffer 0. An all-zero block copies.
#pragma sv_sampler(lutTexture, 0)
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 o_color;
layout(binding = 0) uniform sampler2D sourceTexture;
layout(binding = 1) uniform sampler2D lutTexture;

layout(std140, binding = 0) uniform CompositeUniforms {
    float vignette;
    float filmGrain;
    float grainScale;
    float time;
    float colorGrading;
    float toneMapping;
    float hdr;
    float fxaa;
    float impactStrength;
    float impactVariation;
    float chromaticAberration;
    float viewFilter;
    vec4 viewFilterParameters[5];
} u_composite;

vec3 acesFilmic(vec3 x)
{
    return clamp((x * (2.51 * x + 0.03)) / (x * (2.43 * x + 0.59) + 0.14), 0.0, 1.0);
}

vec3 reinhard(vec3 x)
{
    return x / (1.0 + x);
}

// 32 tiles of 32 x 32 side by side: blue picks the tile, red runs across it, green down it.
vec3 gradeColor(vec3 color)
{
    vec3 c = clamp(color, 0.0, 1.0) * 31.0;
    float blueLow = floor(c.b);
    float blueHigh = min(blueLow + 1.0, 31.0);
    vec2 inTile = vec2(c.r + 0.5, c.g + 0.5);
    vec3 low = texture(lutTexture, vec2((blueLow * 32.0 + inTile.x) / 1024.0, inTile.y / 32.0)).rgb;
    vec3 high = texture(lutTexture, vec2((blueHigh * 32.0 + inTile.x) / 1024.0, inTile.y / 32.0)).rgb;
    return mix(low, high, c.b - blueLow);
}

void main()
{
    vec3 color = max(texture(sourceTexture, v_uv).rgb, vec3(0.0));
    if (u_composite.toneMapping > 1.5)
        color = reinhard(color);
    else if (u_composite.toneMapping > 0.5)
        color = acesFilmic(color);
    if (u_composite.colorGrading > 0.0)
        color = mix(color, gradeColor(color), u_composite.colorGrading);
    if (u_composite.vignette > 0.0) {
        vec2 centered = v_uv - 0.5;
        float falloff = smoothstep(0.8, 0.2, length(centered) * 1.4142);
        color *= mix(1.0, falloff, u_composite.vignette);
    }
    o_color = vec4(color, 1.0);
}
