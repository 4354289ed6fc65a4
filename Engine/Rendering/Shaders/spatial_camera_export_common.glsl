// Shared by the two capture export kernels: one invocation per pixel, in 8 x 8 groups.
//
// The export buffer holds, for n = width x height pixels in row order, colour (RGBA8) at word 0, linear
// depth (f32) at word n and, for labelled captures, the two label channels (u32) at words 2n and 3n. The
// host also binds buffers 1, 4 and 5 at those channels, but GL binds storage ranges only at aligned offsets
// and 4n need not be one, so every channel is written through buffer 0, which starts at the buffer's start.
layout(local_size_x = 8, local_size_y = 8) in;

layout(binding = 0) uniform sampler2D captureColor;
layout(binding = 1) uniform sampler2D sceneDepth;

layout(std430, binding = 0) writeonly buffer ExportChannels {
    uint words[];
} b_export;

// Elements (row, column) (2,2), (2,3), (3,2) and (3,3) of the inverse projection.
layout(std140, binding = 2) uniform DepthTerms {
    vec4 terms;
} u_depth;

layout(std140, binding = 3) uniform ExportFlags {
    uint flags;
} u_flags;

const uint kColor = 1u;
const uint kDepth = 2u;
const uint kFirstLabel = 4u;
const uint kSecondLabel = 8u;

// Distance in front of the camera along its forward axis; +inf where nothing was drawn (the far plane).
float linearDepth(float d)
{
    if (d >= 1.0)
        return uintBitsToFloat(0x7f800000u);
    float z = u_depth.terms.x * d + u_depth.terms.y;
    float w = u_depth.terms.z * d + u_depth.terms.w;
    return abs(w) > 1e-20 ? -z / w : uintBitsToFloat(0x7f800000u);
}

// Writes colour and depth of the pixel; false when the invocation lies outside the image.
bool exportColorAndDepth(out uint pixel, out uint pixelCount, out ivec2 coord)
{
    ivec2 size = textureSize(captureColor, 0);
    coord = ivec2(gl_GlobalInvocationID.xy);
    pixelCount = uint(size.x) * uint(size.y);
    pixel = uint(coord.y) * uint(size.x) + uint(coord.x);
    if (coord.x >= size.x || coord.y >= size.y)
        return false;
    if ((u_flags.flags & kColor) != 0u)
        b_export.words[pixel] = packUnorm4x8(texelFetch(captureColor, coord, 0));
    if ((u_flags.flags & kDepth) != 0u)
        b_export.words[pixelCount + pixel] = floatBitsToUint(linearDepth(texelFetch(sceneDepth, coord, 0).r));
    return true;
}
