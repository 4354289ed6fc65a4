#version 450
// Temporal upscale: the render-size colour (texture 0) reconstructed at the output size with the history of
// earlier frames (texture 3), reprojected along the motion (texture 2, uv units, current minus previous) of
// the nearest depth (texture 1) and clamped to the current colour's neighbourhood. Writes the new history
// (image 4, RGBA16F) and the output (image 5; 8-bit when function constant 0 is set).
// The 3 x 3 taps are a fixed list with selects rather than nested loops with branches: software rasterisers
// run that shape several times faster.
layout(local_size_x = 8, local_size_y = 8) in;
uniform uvec3 sv_ThreadsPerGrid;

#ifndef SV_FC_0
#define SV_FC_0 0
#endif

#pragma sv_sampler(colorTexture, 0)
#pragma sv_sampler(depthTexture, 1)
#pragma sv_sampler(motionTexture, 1)
#pragma sv_sampler(historyTexture, 0)
layout(binding = 0) uniform sampler2D colorTexture;
layout(binding = 1) uniform sampler2D depthTexture;
layout(binding = 2) uniform sampler2D motionTexture;
layout(binding = 3) uniform sampler2D historyTexture;
layout(binding = 4, rgba16f) uniform writeonly image2D historyOut;
#if SV_FC_0
layout(binding = 5, rgba8) uniform writeonly image2D outputImage;
#else
layout(binding = 5, rgba16f) uniform writeonly image2D outputImage;
#endif

layout(std140, binding = 0) uniform TemporalUpscaleParams {
    vec4 inputContent;     // content width, height in texels; input texture width, height
    vec4 outputSize;       // width, height, 1 / width, 1 / height
    vec4 jitterMotion;     // jitter x, y in input pixels; motion scale x, y
    vec4 flags;            // reset, pre-exposure, depth reversed, history blend
} u_params;

vec3 toYCoCg(vec3 c)
{
    return vec3(dot(c, vec3(0.25, 0.5, 0.25)), dot(c, vec3(0.5, 0.0, -0.5)), dot(c, vec3(-0.25, 0.5, -0.25)));
}

vec3 fromYCoCg(vec3 c)
{
    return vec3(c.x + c.y - c.z, c.x + c.z, c.x - c.y - c.z);
}

void main()
{
    uvec2 id = gl_GlobalInvocationID.xy;
    if (any(greaterThanEqual(id, sv_ThreadsPerGrid.xy)))
        return;
    vec2 uv = (vec2(id) + 0.5) * u_params.outputSize.zw;
    vec2 content = u_params.inputContent.xy;
    vec2 inputTexels = u_params.inputContent.zw;
    float exposure = max(u_params.flags.y, 1e-6);

    // The scene point of this pixel was drawn `jitter` pixels away from where it lies without jitter.
    vec2 inputPosition = uv * content + u_params.jitterMotion.xy;
    vec3 current = max(texture(colorTexture, inputPosition / inputTexels).rgb, vec3(0.0)) / exposure;

    ivec2 last = ivec2(content) - 1;
    ivec2 centre = clamp(ivec2(floor(uv * content)), ivec2(0), last);
    bool reversed = u_params.flags.z > 0.5;
    float nearest = reversed ? -1.0 : 2.0;
    ivec2 nearestTexel = centre;
    vec3 low = vec3(1e9), high = vec3(-1e9);
    vec2 centreUv = (vec2(centre) + 0.5) / inputTexels;
    // Texel centres with offsets: the clamping samplers repeat edge texels, as the clamped neighbourhood asks,
    // and the linear one returns the texel itself there.
#define SV_TAP(ox, oy)                                                                                         \
    {                                                                                                          \
        float depth = textureLodOffset(depthTexture, centreUv, 0.0, ivec2(ox, oy)).r;                          \
        bool closer = reversed ? depth > nearest : depth < nearest;                                            \
        nearest = closer ? depth : nearest;                                                                    \
        nearestTexel = closer ? clamp(centre + ivec2(ox, oy), ivec2(0), last) : nearestTexel;                  \
        vec3 neighbour = toYCoCg(textureLodOffset(colorTexture, centreUv, 0.0, ivec2(ox, oy)).rgb);             \
        low = min(low, neighbour);                                                                             \
        high = max(high, neighbour);                                                                           \
    }
    SV_TAP(-1, -1) SV_TAP(0, -1) SV_TAP(1, -1)
    SV_TAP(-1, 0) SV_TAP(0, 0) SV_TAP(1, 0)
    SV_TAP(-1, 1) SV_TAP(0, 1) SV_TAP(1, 1)
#undef SV_TAP
    low /= exposure;
    high /= exposure;

    // Motion in input pixels, back to uv units of the view.
    vec2 motion = texelFetch(motionTexture, nearestTexel, 0).rg * u_params.jitterMotion.zw / content;
    vec2 previousUv = uv - motion;
    bool offScreen = any(lessThan(previousUv, vec2(0.0))) || any(greaterThan(previousUv, vec2(1.0)));
    float blend = (u_params.flags.x > 0.5 || offScreen) ? 1.0 : u_params.flags.w;

    vec3 history = max(texture(historyTexture, previousUv).rgb, vec3(0.0));
    history = fromYCoCg(clamp(toYCoCg(history), low, high));
    vec3 result = max(mix(history, current, blend), vec3(0.0));
    imageStore(historyOut, ivec2(id), vec4(result, 1.0));
    imageStore(outputImage, ivec2(id), vec4(result * exposure, 1.0));
}
