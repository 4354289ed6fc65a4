#version 450
// Temporal upscale: the render-size colour (texture 0) reconstructed at the output size with the history of
// earlier frames (texture 3), reprojected along the motion (texture 2, uv units, current minus previous) of
// the nearest depth (texture 1) and clamped to the current colour's neighbourhood. Writes the new history
// (image 4, RGBA16F) and the output (image 5; 8-bit when function constant 0 is set).
// Each thread serves one input texel: the output pixels whose centres lie in it (at most 2 x 2 of them; larger
// scales give a texel one thread per 2 x 2 group). Those pixels share the texel's 3 x 3 neighbourhood, box,
// nearest depth and motion, so the neighbourhood is fetched once, the current colour is filtered from it, and
// the group's history footprints fall in one 3 x 3 window of history texels. Software rasterisers run every
// branch and pay per lane for each fetch and image store, so the taps are straight code with selects. Rows of
// 64 threads keep each group's fetches and stores on a few neighbouring lines.
layout(local_size_x = 64, local_size_y = 1) in;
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

// The first output pixel whose centre lies in input texel t: the least p with (2p + 1) * in >= 2 * out * t.
// Integer division is scalar on software rasterisers, so the quotient comes from floats and is put right with
// integer products.
ivec2 firstPixelOf(ivec2 t, ivec2 content, ivec2 outputSize)
{
    ivec2 bound = 2 * outputSize * t;
    ivec2 p = max(ivec2(ceil(vec2(bound - content) / vec2(2 * content))), ivec2(0));
    p += ivec2(lessThan((2 * p + 1) * content, bound));
    p -= ivec2(greaterThanEqual((2 * p - 1) * content, bound)) * ivec2(greaterThan(p, ivec2(0)));
    return p;
}

// The texel's 3 x 3 neighbourhood in YCoCg, row by row, and its box divided by the pre-exposure.
vec3 g_w[9];
vec3 g_low, g_high;

// One row of the neighbourhood filtered at fraction fx between its first two taps, or its last two.

vec3 bilinearRow(int r, bool second, float fx)
{
    vec3 a = second ? g_w[r * 3 + 1] : g_w[r * 3];
    vec3 b = second ? g_w[r * 3 + 2] : g_w[r * 3 + 1];
    return mix(a, b, fx);
}

// One output pixel (before the pre-exposure); h00 .. h11 are the history texels of its bilinear footprint, hf the footprint's weights.
vec3 resolve(ivec2 pixel, ivec2 t, vec2 toInput, vec2 scaledMotion, float exposure,
    vec3 h00, vec3 h10, vec3 h01, vec3 h11, vec2 hf)
{
    // Filtered at the jittered position from the neighbourhood: the footprint stays inside it while the jitter is
    // within half a texel (a larger one is clamped there).
    vec2 position = (vec2(pixel) + 0.5) * toInput + u_params.jitterMotion.xy - 0.5;
    position = clamp(position, vec2(t - 1), vec2(t + 1));
    vec2 origin = min(floor(position), vec2(t));
    vec2 f = position - origin;
    bvec2 second = greaterThan(origin, vec2(t - 1));
    vec3 row0 = bilinearRow(0, second.x, f.x), row1 = bilinearRow(1, second.x, f.x);
    vec3 row2 = bilinearRow(2, second.x, f.x);
    vec3 current = mix(second.y ? row1 : row0, second.y ? row2 : row1, f.y);
    current = max(fromYCoCg(current), vec3(0.0)) / exposure;

    vec2 uv = (vec2(pixel) + 0.5) * u_params.outputSize.zw;
    vec2 previousUv = uv - scaledMotion;
    bool offScreen = any(lessThan(previousUv, vec2(0.0))) || any(greaterThan(previousUv, vec2(1.0)));
    float blend = (u_params.flags.x > 0.5 || offScreen) ? 1.0 : u_params.flags.w;

    vec3 history = max(mix(mix(h00, h10, hf.x), mix(h01, h11, hf.x), hf.y), vec3(0.0));
    history = fromYCoCg(clamp(toYCoCg(history), g_low, g_high));
    return max(mix(history, current, blend), vec3(0.0));
}

void main()
{
    uvec2 id = gl_GlobalInvocationID.xy;
    if (any(greaterThanEqual(id, sv_ThreadsPerGrid.xy)))
        return;
    ivec2 content = ivec2(u_params.inputContent.xy);
    ivec2 outputSize = ivec2(u_params.outputSize.xy);
    ivec2 textureLast = ivec2(u_params.inputContent.zw) - 1;
    float exposure = max(u_params.flags.y, 1e-6);
    bool reversed = u_params.flags.z > 0.5;
    // Scales above 2 give a texel more than 2 x 2 pixels, so the grid holds `groups` threads per texel.
    ivec2 groups = ivec2(ceil(ceil(vec2(outputSize) / vec2(content)) * 0.5));
    ivec2 t = ivec2((vec2(id) + 0.5) / vec2(groups));
    ivec2 firstPixel = firstPixelOf(t, content, outputSize) + 2 * (ivec2(id) - t * groups);
    ivec2 endPixel = firstPixelOf(t + 1, content, outputSize);

    g_low = vec3(1e9);
    g_high = vec3(-1e9);
    float nearest = reversed ? -1.0 : 2.0;
    ivec2 nearestOffset = ivec2(0);
    for (int oy = -1; oy <= 1; ++oy) {
        for (int ox = -1; ox <= 1; ++ox) {
            ivec2 texel = clamp(t + ivec2(ox, oy), ivec2(0), textureLast);
            vec3 c = toYCoCg(texelFetch(colorTexture, texel, 0).rgb);
            float depth = texelFetch(depthTexture, texel, 0).r;
            g_w[(oy + 1) * 3 + ox + 1] = c;
            // Row by row from the top-left tap; only a strictly nearer depth replaces the one found first.
            bool closer = reversed ? depth > nearest : depth < nearest;
            nearest = closer ? depth : nearest;
            nearestOffset = closer ? ivec2(ox, oy) : nearestOffset;
            g_low = min(g_low, c);
            g_high = max(g_high, c);
        }
    }
    g_low /= exposure;
    g_high /= exposure;
    ivec2 nearestTexel = clamp(t + nearestOffset, ivec2(0), content - 1);
    vec2 scaledMotion = texelFetch(motionTexture, nearestTexel, 0).rg * u_params.jitterMotion.zw / vec2(content);
    vec2 toInput = vec2(content) / vec2(outputSize);

    // The 2 x 2 pixels share the motion, so their history footprints lie in one 3 x 3 window of history texels
    // with the same bilinear weights.
    vec2 historyPosition = vec2(firstPixel) - scaledMotion * vec2(outputSize);
    vec2 historyOrigin = floor(historyPosition);
    vec2 hf = historyPosition - historyOrigin;
    ivec2 ho = ivec2(historyOrigin);
    ivec2 historyLast = outputSize - 1;
    ivec2 hx = clamp(ho.x + ivec2(0, 1), 0, historyLast.x), hy = clamp(ho.y + ivec2(0, 1), 0, historyLast.y);
    int hx2 = clamp(ho.x + 2, 0, historyLast.x), hy2 = clamp(ho.y + 2, 0, historyLast.y);
    vec3 h00 = texelFetch(historyTexture, ivec2(hx.x, hy.x), 0).rgb;
    vec3 h10 = texelFetch(historyTexture, ivec2(hx.y, hy.x), 0).rgb;
    vec3 h20 = texelFetch(historyTexture, ivec2(hx2, hy.x), 0).rgb;
    vec3 h01 = texelFetch(historyTexture, ivec2(hx.x, hy.y), 0).rgb;
    vec3 h11 = texelFetch(historyTexture, ivec2(hx.y, hy.y), 0).rgb;
    vec3 h21 = texelFetch(historyTexture, ivec2(hx2, hy.y), 0).rgb;
    vec3 h02 = texelFetch(historyTexture, ivec2(hx.x, hy2), 0).rgb;
    vec3 h12 = texelFetch(historyTexture, ivec2(hx.y, hy2), 0).rgb;
    vec3 h22 = texelFetch(historyTexture, ivec2(hx2, hy2), 0).rgb;
    vec3 r00 = resolve(firstPixel, t, toInput, scaledMotion, exposure, h00, h10, h01, h11, hf);
    vec3 r10 = resolve(firstPixel + ivec2(1, 0), t, toInput, scaledMotion, exposure, h10, h20, h11, h21, hf);
    vec3 r01 = resolve(firstPixel + ivec2(0, 1), t, toInput, scaledMotion, exposure, h01, h11, h02, h12, hf);
    vec3 r11 = resolve(firstPixel + ivec2(1, 1), t, toInput, scaledMotion, exposure, h11, h21, h12, h22, hf);
    // Pixels past the texel's last pixel belong to the next texel's thread.
    bvec2 in0 = lessThan(firstPixel, endPixel), in1 = lessThan(firstPixel + 1, endPixel);
    bool s00 = all(in0), s10 = in1.x && in0.y, s01 = in0.x && in1.y, s11 = all(in1);
    if (s00) imageStore(historyOut, firstPixel, vec4(r00, 1.0));
    if (s10) imageStore(historyOut, firstPixel + ivec2(1, 0), vec4(r10, 1.0));
    if (s01) imageStore(historyOut, firstPixel + ivec2(0, 1), vec4(r01, 1.0));
    if (s11) imageStore(historyOut, firstPixel + ivec2(1, 1), vec4(r11, 1.0));
    if (s00) imageStore(outputImage, firstPixel, vec4(r00 * exposure, 1.0));
    if (s10) imageStore(outputImage, firstPixel + ivec2(1, 0), vec4(r10 * exposure, 1.0));
    if (s01) imageStore(outputImage, firstPixel + ivec2(0, 1), vec4(r01 * exposure, 1.0));
    if (s11) imageStore(outputImage, firstPixel + ivec2(1, 1), vec4(r11 * exposure, 1.0));
}
