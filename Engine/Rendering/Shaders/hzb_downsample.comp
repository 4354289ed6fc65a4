#version 450
// Next pyramid level (texture 1) from the level above (texture 0): the farthest depth of the 2 x 2 texels
// it covers, plus the odd edge row and column.
layout(local_size_x = 8, local_size_y = 8) in;
uniform uvec3 sv_ThreadsPerGrid;

layout(binding = 0, r32f) uniform readonly image2D sourceLevel;
layout(binding = 1, r32f) uniform writeonly image2D destinationLevel;

void main()
{
    uvec2 id = gl_GlobalInvocationID.xy;
    if (any(greaterThanEqual(id, sv_ThreadsPerGrid.xy)))
        return;
    ivec2 sourceSize = imageSize(sourceLevel);
    ivec2 base = ivec2(id) * 2;
    float farthest = 0.0;
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 3; ++x) {
            ivec2 p = base + ivec2(x, y);
            bool extra = x == 2 || y == 2;
            // The third row and column only matter where the level above has an odd size.
            if (extra && !((x == 2 && p.x == sourceSize.x - 1) || (y == 2 && p.y == sourceSize.y - 1)))
                continue;
            farthest = max(farthest, imageLoad(sourceLevel, min(p, sourceSize - 1)).r);
        }
    }
    imageStore(destinationLevel, ivec2(id), vec4(farthest));
}
