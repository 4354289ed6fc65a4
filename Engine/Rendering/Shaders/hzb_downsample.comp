#version 450
// Next pyramid level (texture 1) from the level above (texture 0): the farthest depth of the 2 x 2 texels
// it covers, plus the odd edge row and column. Threads outside the destination do nothing.
layout(local_size_x = 8, local_size_y = 8) in;

layout(binding = 0, r32f) uniform readonly image2D sourceLevel;
layout(binding = 1, r32f) uniform writeonly image2D destinationLevel;

void main()
{
    ivec2 id = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = imageSize(destinationLevel);
    if (id.x >= size.x || id.y >= size.y)
        return;
    ivec2 sourceSize = imageSize(sourceLevel);
    ivec2 base = id * 2;
    // The third row and column only matter on the last destination texel of an odd-sized source.
    int lastX = (id.x == size.x - 1 && (sourceSize.x & 1) == 1) ? 2 : 1;
    int lastY = (id.y == size.y - 1 && (sourceSize.y & 1) == 1) ? 2 : 1;
    float farthest = 0.0;
    for (int y = 0; y <= lastY; ++y)
        for (int x = 0; x <= lastX; ++x)
            farthest = max(farthest, imageLoad(sourceLevel, min(base + ivec2(x, y), sourceSize - 1)).r);
    imageStore(destinationLevel, id, vec4(farthest));
}
