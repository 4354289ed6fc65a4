#version 450
// Labelled capture export: colour, linear depth and the two label channels of the label target (x and y).
#include "spatial_camera_export_common.glsl"

layout(binding = 2) uniform usampler2D captureLabels;

void main()
{
    uint pixel, pixelCount;
    ivec2 coord;
    if (!exportColorAndDepth(pixel, pixelCount, coord))
        return;
    uvec4 labels = texelFetch(captureLabels, coord, 0);
    if ((u_flags.flags & kFirstLabel) != 0u)
        b_export.words[2u * pixelCount + pixel] = labels.x;
    if ((u_flags.flags & kSecondLabel) != 0u)
        b_export.words[3u * pixelCount + pixel] = labels.y;
}
