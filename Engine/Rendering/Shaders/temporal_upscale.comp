#version 450
// Temporal upscale: the render-size colour (texture 0) reconstructed at the output size with the history of
// earlier frames (texture 3), reprojected along the motion (texture 2, uv units, current minus previous) of
// the nearest depth (texture 1) and clamped to the current colour's neighbourhood. Writes the new history
// (image 4, RGBA16F) and the output (image 5; 8-bit when function constant 0 is set).
// Each thread reconstructs a 2 x 2 block of output pixels (the grid is half the output size, rounded up).
// Upscaled, the block's pixels lie over at most 2 x 2 input texels, so their 3 x 3 neighbourhoods all fall
// in one 4 x 4 window that is fetched once. Software rasterisers run every branch, so the taps are straight
// code with selects.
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

// The window: YCoCg colour and depth of input texels (first - 1) .. (first + 2) in both axes, clamped to the
// texture as the clamping samplers repeat edge texels.
vec4 g_window[16];

// The neighbourhood box and nearest depth of the centre at window offset (a, b), a and b 0 or 1.
struct Box {
    vec3 low, high;
    float nearest;
    ivec2 nearestOffset;
};

Box boxAt(int a, int b, bool reversed)
{
    Box box;
    box.low = vec3(1e9);
    box.high = vec3(-1e9);
    box.nearest = reversed ? -1.0 : 2.0;
    box.nearestOffset = ivec2(0);
    // Row by row from the top-left tap; only a strictly nearer depth replaces the one found first.
    for (int oy = -1; oy <= 1; ++oy) {
        for (int ox = -1; ox <= 1; ++ox) {
            vec4 s = g_window[(b + oy + 1) * 4 + (a + ox + 1)];
            bool closer = reversed ? s.w > box.nearest : s.w < box.nearest;
            box.nearest = closer ? s.w : box.nearest;
            box.nearestOffset = closer ? ivec2(ox, oy) : box.nearestOffset;
            box.low = min(box.low, s.rgb);
            box.high = max(box.high, s.rgb);
        }
    }
    return box;
}

void main()
{
    uvec2 id = gl_GlobalInvocationID.xy;
    if (any(greaterThanEqual(id, sv_ThreadsPerGrid.xy)))
        return;
    vec2 content = u_params.inputContent.xy;
    vec2 inputTexels = u_params.inputContent.zw;
    float exposure = max(u_params.flags.y, 1e-6);
    bool reversed = u_params.flags.z > 0.5;
    ivec2 last = ivec2(content) - 1;
    ivec2 textureLast = ivec2(inputTexels) - 1;

    ivec2 firstPixel = ivec2(id) * 2;
    vec2 firstUv = (vec2(firstPixel) + 0.5) * u_params.outputSize.zw;
    ivec2 first = clamp(ivec2(floor(firstUv * content)), ivec2(0), last);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            ivec2 texel = clamp(first + ivec2(x - 1, y - 1), ivec2(0), textureLast);
            g_window[y * 4 + x]
                = vec4(toYCoCg(texelFetch(colorTexture, texel, 0).rgb), texelFetch(depthTexture, texel, 0).r);
        }
    Box box00 = boxAt(0, 0, reversed), box10 = boxAt(1, 0, reversed);
    Box box01 = boxAt(0, 1, reversed), box11 = boxAt(1, 1, reversed);

    for (int j = 0; j < 2; ++j) {
        for (int i = 0; i < 2; ++i) {
            ivec2 pixel = firstPixel + ivec2(i, j);
            vec2 uv = (vec2(pixel) + 0.5) * u_params.outputSize.zw;
            ivec2 centre = clamp(ivec2(floor(uv * content)), ivec2(0), last);
            // Upscaled the step from the block's first centre is 0 or 1; an input larger than the output takes
            // the box of the window's second centre for the farther pixels.
            ivec2 step = min(centre - first, ivec2(1));
            Box top = step.x > 0 ? box10 : box00, bottom = step.x > 0 ? box11 : box01;
            Box box = step.y > 0 ? bottom : top;

            // The scene point of this pixel was drawn `jitter` pixels away from where it lies without jitter.
            vec2 inputPosition = uv * content + u_params.jitterMotion.xy;
            vec3 current = max(textureLod(colorTexture, inputPosition / inputTexels, 0.0).rgb, vec3(0.0)) / exposure;
            vec3 low = box.low / exposure, high = box.high / exposure;

            // Motion in input pixels, back to uv units of the view.
            ivec2 nearestTexel = clamp(first + step + box.nearestOffset, ivec2(0), last);
            vec2 motion = texelFetch(motionTexture, nearestTexel, 0).rg * u_params.jitterMotion.zw / content;
            vec2 previousUv = uv - motion;
            bool offScreen = any(lessThan(previousUv, vec2(0.0))) || any(greaterThan(previousUv, vec2(1.0)));
            float blend = (u_params.flags.x > 0.5 || offScreen) ? 1.0 : u_params.flags.w;

            vec3 history = max(textureLod(historyTexture, previousUv, 0.0).rgb, vec3(0.0));
            history = fromYCoCg(clamp(toYCoCg(history), low, high));
            vec3 result = max(mix(history, current, blend), vec3(0.0));
            // Pixels of a block past the output's edge store nothing: stores outside an image are dropped.
            imageStore(historyOut, pixel, vec4(result, 1.0));
            imageStore(outputImage, pixel, vec4(result * exposure, 1.0));
        }
    }
}
