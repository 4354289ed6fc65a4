#version 450
// Temporal upscale: the render-size colour (texture 0) reconstructed at the output size with the history of
// earlier frames (image 3), reprojected along the motion (texture 2, uv units, current minus previous) of
// the nearest depth (texture 1) and clamped to the current colour's neighbourhood. Writes the new history
// (image 4, RGBA16F) and the output (image 5; 8-bit when function constant 0 is set).
// Each thread serves two input texels side by side: the output pixels whose centres lie in them (at most 2 x 2
// per texel; larger scales give a texel one thread per 2 x 2 group). The pixels of a texel share its 3 x 3
// neighbourhood, box, nearest depth and motion, so the neighbourhoods are fetched once as one 4 x 3 window, the
// current colour is filtered from it, and a texel's history footprints fall in one 3 x 3 window of history
// texels. Software rasterisers run every branch and pay per lane for each fetch and image store, so the taps are
// straight code with selects. Their texel fetches cost more than nearest samples at texel centres and image
// loads, so the inputs are sampled that way and the history is read as an image. Rows of 64 threads keep each
// group's fetches and stores on a few neighbouring lines.
layout(local_size_x = 64, local_size_y = 1) in;
uniform uvec3 sv_ThreadsPerGrid;

#ifndef SV_FC_0
#define SV_FC_0 0
#endif

#pragma sv_sampler(colorTexture, 0)
#pragma sv_sampler(depthTexture, 0)
#pragma sv_sampler(motionTexture, 0)
layout(binding = 0) uniform sampler2D colorTexture;
layout(binding = 1) uniform sampler2D depthTexture;
layout(binding = 2) uniform sampler2D motionTexture;
layout(binding = 3, rgba16f) uniform readonly image2D historyIn;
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

// The 3 x 4 neighbourhood of the thread's two texels in YCoCg and its depths, row by row.
vec3 g_w[12];
float g_d[12];

// Row r of texel column c0's neighbourhood filtered at fraction fx between its first two taps, or its last two.
vec3 bilinearRow(int c0, int r, bool second, float fx)
{
    vec3 a = second ? g_w[r * 4 + c0 + 1] : g_w[r * 4 + c0];
    vec3 b = second ? g_w[r * 4 + c0 + 2] : g_w[r * 4 + c0 + 1];
    return mix(a, b, fx);
}

// One output pixel before the pre-exposure; h00 .. h11 are the history texels of its bilinear footprint and hf
// the footprint's weights.
vec3 resolve(int c0, ivec2 pixel, ivec2 t, vec2 toInput, vec2 scaledMotion, float exposure, vec3 low, vec3 high,
    vec3 h00, vec3 h10, vec3 h01, vec3 h11, vec2 hf)
{
    // Filtered at the jittered position from the neighbourhood: the footprint stays inside it while the jitter is
    // within half a texel (a larger one is clamped there).
    vec2 position = (vec2(pixel) + 0.5) * toInput + u_params.jitterMotion.xy - 0.5;
    position = clamp(position, vec2(t - 1), vec2(t + 1));
    vec2 origin = min(floor(position), vec2(t));
    vec2 f = position - origin;
    bvec2 second = greaterThan(origin, vec2(t - 1));
    vec3 row0 = bilinearRow(c0, 0, second.x, f.x), row1 = bilinearRow(c0, 1, second.x, f.x);
    vec3 row2 = bilinearRow(c0, 2, second.x, f.x);
    vec3 current = mix(second.y ? row1 : row0, second.y ? row2 : row1, f.y);
    current = max(fromYCoCg(current), vec3(0.0)) / exposure;

    vec2 uv = (vec2(pixel) + 0.5) * u_params.outputSize.zw;
    vec2 previousUv = uv - scaledMotion;
    bool offScreen = any(lessThan(previousUv, vec2(0.0))) || any(greaterThan(previousUv, vec2(1.0)));
    float blend = (u_params.flags.x > 0.5 || offScreen) ? 1.0 : u_params.flags.w;

    vec3 history = max(mix(mix(h00, h10, hf.x), mix(h01, h11, hf.x), hf.y), vec3(0.0));
    history = fromYCoCg(clamp(toYCoCg(history), low, high));
    return max(mix(history, current, blend), vec3(0.0));
}

// The pixels of texel t, whose neighbourhood starts at column c0 of the window.
void serve(int c0, ivec2 t, ivec2 firstPixel, ivec2 endPixel, ivec2 content, ivec2 outputSize, float exposure,
    bool reversed)
{
    vec3 low = vec3(1e9), high = vec3(-1e9);
    float nearest = reversed ? -1.0 : 2.0;
    ivec2 nearestOffset = ivec2(0);
    for (int oy = -1; oy <= 1; ++oy) {
        for (int ox = -1; ox <= 1; ++ox) {
            int i = (oy + 1) * 4 + c0 + ox + 1;
            // Row by row from the top-left tap; only a strictly nearer depth replaces the one found first.
            bool closer = reversed ? g_d[i] > nearest : g_d[i] < nearest;
            nearest = closer ? g_d[i] : nearest;
            nearestOffset = closer ? ivec2(ox, oy) : nearestOffset;
            low = min(low, g_w[i]);
            high = max(high, g_w[i]);
        }
    }
    low /= exposure;
    high /= exposure;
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
    vec3 h00 = imageLoad(historyIn, ivec2(hx.x, hy.x)).rgb;
    vec3 h10 = imageLoad(historyIn, ivec2(hx.y, hy.x)).rgb;
    vec3 h20 = imageLoad(historyIn, ivec2(hx2, hy.x)).rgb;
    vec3 h01 = imageLoad(historyIn, ivec2(hx.x, hy.y)).rgb;
    vec3 h11 = imageLoad(historyIn, ivec2(hx.y, hy.y)).rgb;
    vec3 h21 = imageLoad(historyIn, ivec2(hx2, hy.y)).rgb;
    vec3 h02 = imageLoad(historyIn, ivec2(hx.x, hy2)).rgb;
    vec3 h12 = imageLoad(historyIn, ivec2(hx.y, hy2)).rgb;
    vec3 h22 = imageLoad(historyIn, ivec2(hx2, hy2)).rgb;
    vec3 r00 = resolve(c0, firstPixel, t, toInput, scaledMotion, exposure, low, high, h00, h10, h01, h11, hf);
    vec3 r10 = resolve(
        c0, firstPixel + ivec2(1, 0), t, toInput, scaledMotion, exposure, low, high, h10, h20, h11, h21, hf);
    vec3 r01 = resolve(
        c0, firstPixel + ivec2(0, 1), t, toInput, scaledMotion, exposure, low, high, h01, h11, h02, h12, hf);
    vec3 r11 = resolve(
        c0, firstPixel + ivec2(1, 1), t, toInput, scaledMotion, exposure, low, high, h11, h21, h12, h22, hf);
    // Pixels past the texel's last pixel belong to the next texel's thread. The history stores come before the
    // output stores, so each image is written in one run.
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

void main()
{
    uvec2 id = gl_GlobalInvocationID.xy;
    if (any(greaterThanEqual(id, sv_ThreadsPerGrid.xy)))
        return;
    ivec2 content = ivec2(u_params.inputContent.xy);
    ivec2 outputSize = ivec2(u_params.outputSize.xy);
    float exposure = max(u_params.flags.y, 1e-6);
    bool reversed = u_params.flags.z > 0.5;
    // Scales above 2 give a texel more than 2 x 2 pixels, so the grid holds `groups` threads per texel pair.
    ivec2 groups = ivec2(ceil(ceil(vec2(outputSize) / vec2(content)) * 0.5));
    ivec2 pair = ivec2((vec2(id) + 0.5) / vec2(groups));
    ivec2 group = ivec2(id) - pair * groups;
    ivec2 t0 = pair * ivec2(2, 1), t1 = t0 + ivec2(1, 0);
    ivec2 p0 = firstPixelOf(t0, content, outputSize);
    ivec2 p1 = firstPixelOf(t1, content, outputSize);
    ivec2 p2 = firstPixelOf(t0 + 1, content, outputSize);
    // The second texel of an odd content's last thread lies past the content and serves nothing.
    int e1 = t1.x < content.x ? firstPixelOf(t1 + 1, content, outputSize).x : p1.x;
    vec2 texelSize = 1.0 / u_params.inputContent.zw;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
            // Texel centres through the nearest, edge-clamping sampler.
            vec2 at = (vec2(t0 + ivec2(x - 1, y - 1)) + 0.5) * texelSize;
            g_w[y * 4 + x] = toYCoCg(textureLod(colorTexture, at, 0.0).rgb);
            g_d[y * 4 + x] = textureLod(depthTexture, at, 0.0).r;
        }
    ivec2 g2 = 2 * group;
    serve(0, t0, p0 + g2, ivec2(p1.x, p2.y), content, outputSize, exposure, reversed);
    serve(1, t1, ivec2(p1.x, p0.y) + g2, ivec2(e1, p2.y), content, outputSize, exposure, reversed);
}
