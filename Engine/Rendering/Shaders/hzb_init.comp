#version 450
// Level 0 of the depth pyramid: a copy of the scene depth (texture 0) into the R32Float pyramid (texture 1).
// The dispatch is rounded up to whole 8 x 8 groups: threads outside the level do nothing.
layout(local_size_x = 8, local_size_y = 8) in;

layout(binding = 0) uniform sampler2D depthTexture;
layout(binding = 1, r32f) uniform writeonly image2D hzbLevel;

void main()
{
    ivec2 id = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = imageSize(hzbLevel);
    if (id.x >= size.x || id.y >= size.y)
        return;
    ivec2 source = min(id, textureSize(depthTexture, 0) - 1);
    imageStore(hzbLevel, id, vec4(texelFetch(depthTexture, source, 0).r));
}
