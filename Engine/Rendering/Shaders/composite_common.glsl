// The final composite shared by the plain and the bloom composite: define SV_COMPOSITE_BINDING (buffer of the
// 128-byte composite block) and SV_LUT_INDEX (texture of the grading strip), and SV_BLOOM for the bloom one.
// The optional effects are function constants: 0 FXAA, 1 chromatic aberration, 2 colour grading, 3 film
// grain, 4 view filter, 5 impact. GL software rasterisers run both sides of a branch, so a uniform switch
// would not spare them. Function constant 6: the source has the viewport's size, so the pixel's own colour
// is its own texel, read without filtering.
#ifndef SV_FC_0
#define SV_FC_0 0
#endif
#ifndef SV_FC_1
#define SV_FC_1 0
#endif
#ifndef SV_FC_2
#define SV_FC_2 0
#endif
#ifndef SV_FC_3
#define SV_FC_3 0
#endif
#ifndef SV_FC_4
#define SV_FC_4 0
#endif
#ifndef SV_FC_5
#define SV_FC_5 0
#endif
#ifndef SV_FC_6
#define SV_FC_6 0
#endif
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 o_color;
layout(binding = 0) uniform sampler2D sourceTexture;
layout(binding = SV_LUT_INDEX) uniform sampler2D lutTexture;
#ifdef SV_BLOOM
layout(binding = 1) uniform sampler2D bloomTexture;
layout(std140, binding = 0) uniform BloomCompositeUniforms {
    vec4 intensity;
} u_bloom;
#endif

layout(std140, binding = SV_COMPOSITE_BINDING) uniform CompositeUniforms {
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

// Filmic (mode 1), x / (1 + x) (mode 2) or none (0) as one rational curve, x (a x + b) / (x (c x + d) + e),
// whose coefficients the mode picks: a software rasteriser would run every curve behind a branch, and each
// costs a division per channel. Input at least 0; the caller clamps to 0..1.
vec3 toneMap(vec3 x, float mode)
{
    // The largest half float: an infinite input stays bright instead of meeting 0 x infinity.
    x = min(x, vec3(65504.0));
    vec4 numeratorDenominator = mode > 1.5 ? vec4(0.0, 1.0, 0.0, 1.0)
        : mode > 0.5                       ? vec4(2.51, 0.03, 2.43, 0.59)
                                           : vec4(0.0, 1.0, 0.0, 0.0);
    float offset = mode > 0.5 && mode <= 1.5 ? 0.14 : 1.0;
    return (x * (numeratorDenominator.x * x + numeratorDenominator.y))
        / (x * (numeratorDenominator.z * x + numeratorDenominator.w) + offset);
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

// The source colour at uv with the bloom at uv added.
vec3 withBloom(vec3 color, vec2 uv)
{
#ifdef SV_BLOOM
    color += texture(bloomTexture, uv).rgb * u_bloom.intensity.x;
#endif
    return color;
}

vec3 sceneColor(vec2 uv)
{
    return withBloom(texture(sourceTexture, uv).rgb, uv);
}

// Tone mapping and grading of a scene colour.
vec3 graded(vec3 color)
{
    color = max(color, vec3(0.0));
    color = clamp(toneMap(color, u_composite.toneMapping), 0.0, 1.0);
#if SV_FC_2
    color = mix(color, gradeColor(color), u_composite.colorGrading);
#endif
    return color;
}

// The scene at uv with aberration, tone mapping and grading: what FXAA looks at.
vec3 gradedAt(vec2 uv)
{
#if SV_FC_1
    vec2 offset = (uv - 0.5) * u_composite.chromaticAberration * 0.02;
    return graded(vec3(sceneColor(uv + offset).r, sceneColor(uv).g, sceneColor(uv - offset).b));
#else
    return graded(sceneColor(uv));
#endif
}

// The pixel's own graded colour. At the viewport's size a bilinear read at the pixel centre weighs only
// the pixel's texel: fetching it gives the same colour for less.
vec3 gradedHere()
{
#if SV_FC_6 && !SV_FC_1
    return graded(withBloom(texelFetch(sourceTexture, ivec2(gl_FragCoord.xy), 0).rgb, v_uv));
#else
    return gradedAt(v_uv);
#endif
}

float luma(vec3 c)
{
    return dot(c, vec3(0.299, 0.587, 0.114));
}

// Edge smoothing along the local luminance gradient.
vec3 fxaa(vec2 uv, vec3 centre)
{
    vec2 texel = 1.0 / vec2(textureSize(sourceTexture, 0));
    float nw = luma(gradedAt(uv + vec2(-1.0, -1.0) * texel));
    float ne = luma(gradedAt(uv + vec2(1.0, -1.0) * texel));
    float sw = luma(gradedAt(uv + vec2(-1.0, 1.0) * texel));
    float se = luma(gradedAt(uv + vec2(1.0, 1.0) * texel));
    float m = luma(centre);
    float lumaMin = min(m, min(min(nw, ne), min(sw, se)));
    float lumaMax = max(m, max(max(nw, ne), max(sw, se)));
    if (lumaMax - lumaMin < max(0.0312, lumaMax * 0.125))
        return centre;
    vec2 dir = vec2(-((nw + ne) - (sw + se)), (nw + sw) - (ne + se));
    float reduce = max((nw + ne + sw + se) * 0.03125, 1.0 / 128.0);
    float scale = 1.0 / (min(abs(dir.x), abs(dir.y)) + reduce);
    dir = clamp(dir * scale, vec2(-8.0), vec2(8.0)) * texel;
    vec3 a = 0.5 * (gradedAt(uv + dir * (1.0 / 3.0 - 0.5)) + gradedAt(uv + dir * (2.0 / 3.0 - 0.5)));
    vec3 b = a * 0.5 + 0.25 * (gradedAt(uv - dir * 0.5) + gradedAt(uv + dir * 0.5));
    float lb = luma(b);
    return (lb < lumaMin || lb > lumaMax) ? a : b;
}

float hash(vec2 p)
{
    return fract(sin(dot(p, vec2(12.9898, 78.233))) * 43758.5453);
}

vec3 applyViewFilter(vec3 color)
{
    vec4 p0 = u_composite.viewFilterParameters[0];
    vec4 p1 = u_composite.viewFilterParameters[1];
    vec4 p2 = u_composite.viewFilterParameters[2];
    vec4 p3 = u_composite.viewFilterParameters[3];
    float lum = pow(max(dot(color, p0.xyz), 0.0), max(p0.w, 1e-3));
    float low = p2.w, high = max(p3.x, p2.w + 1e-4);
    float t = smoothstep(low, high, lum);
    vec3 filtered = p1.xyz + vec3(p1.w, p2.x, p2.y) * t;
    return mix(color, clamp(filtered, 0.0, 1.0), clamp(p2.z, 0.0, 1.0));
}

void main()
{
    vec3 color = gradedHere();
#if SV_FC_0
    color = fxaa(v_uv, color);
#endif
    float edge = length(v_uv - 0.5) * 1.4142;
    // A zero vignette multiplies by exactly 1: no branch to pay for on both sides.
    // smoothstep(0.8, 0.2, edge), with the division by the edge width folded into a constant.
    float fade = clamp((edge - 0.8) * (-1.0 / 0.6), 0.0, 1.0);
    color *= mix(1.0, fade * fade * (3.0 - 2.0 * fade), u_composite.vignette);
#if SV_FC_5
    if (u_composite.impactStrength > 0.0) {
        float pulse = smoothstep(0.25, 0.95, edge) * (0.85 + 0.15 * u_composite.impactVariation);
        color = mix(color, color * vec3(1.0, 0.3, 0.25) + vec3(0.25, 0.0, 0.0),
            clamp(u_composite.impactStrength * pulse, 0.0, 1.0));
    }
#endif
#if SV_FC_4
    if (u_composite.viewFilter > 0.5)
        color = applyViewFilter(color);
#endif
#if SV_FC_3
    if (u_composite.filmGrain > 0.0) {
        float noise = hash(floor(v_uv * vec2(textureSize(sourceTexture, 0)) * u_composite.grainScale / 160.0)
            + fract(u_composite.time) * 61.0) - 0.5;
        color += noise * u_composite.filmGrain * 0.12;
    }
#endif
    o_color = vec4(clamp(color, 0.0, 1.0), 1.0);
}
