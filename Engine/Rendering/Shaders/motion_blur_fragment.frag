#version 450
// Motion blur of the scene colour (texture 0) along each pixel's motion (texture 2, uv units, current minus
// previous), weighted by the 144-byte block at bytes 1.
#pragma sv_sampler(colorTexture, 0)
#pragma sv_sampler(velocityTexture, 0)
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 o_color;

layout(binding = 0) uniform sampler2D colorTexture;
layout(binding = 2) uniform sampler2D velocityTexture;
layout(std140, binding = 1) uniform MotionBlurUniforms {
    mat4 previousViewProjection;
    mat4 viewProjection;
    vec4 inverseSizeStrength; // 1 / width, 1 / height, strength, 0
} u_blur;

const int kSamples = 8;

void main()
{
    // The velocity covers the view at its size: the pixel's own texel, unfiltered.
    ivec2 velocitySize = textureSize(velocityTexture, 0);
    vec2 motion = texelFetch(velocityTexture, clamp(ivec2(v_uv * vec2(velocitySize)), ivec2(0), velocitySize - 1), 0).rg
        * u_blur.inverseSizeStrength.z;
    // At most an eighth of the view per frame, so a cut never smears the whole picture.
    motion *= min(0.125 * inversesqrt(max(dot(motion, motion), 1e-30)), 1.0);
    // About one sample per two pixels of travel: still pixels read the colour once. The cap goes through the
    // block's zero so the loop stays a loop: unrolled, a software rasteriser would run every sample. The test
    // sits at the end: a software rasteriser runs a loop body once more than its longest trip when the test
    // comes first, and there is always at least one sample.
    float pixels = length(motion / u_blur.inverseSizeStrength.xy);
    int samples = int(clamp(ceil(pixels * 0.5), 1.0, float(kSamples) + u_blur.inverseSizeStrength.w));
    float stride = samples > 1 ? 1.0 / float(samples - 1) : 0.0;
    float t = samples > 1 ? -0.5 : 0.0;
    vec4 sum = vec4(0.0);
    int i = 0;
    do {
        sum += texture(colorTexture, clamp(v_uv - motion * t, vec2(0.0), vec2(1.0)));
        t += stride;
    } while (++i < samples);
    o_color = sum * (1.0 / float(samples));
}
