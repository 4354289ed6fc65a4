#version 450
// Capture export: colour and linear depth of the capture frame into the export buffer.
#include "spatial_camera_export_common.glsl"

void main()
{
    uint pixel, pixelCount;
    ivec2 coord;
    exportColorAndDepth(pixel, pixelCount, coord);
}
