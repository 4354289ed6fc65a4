#version 450
// Level 0 of the depth pyramid: a copy of the depth buffer (texture 0) into the R32Float pyramid (texture 1).
layout(local_size_x = 8, local_size_y = 8) in;
uniform uvec3 sv_ThreadsPerGrid;

layout(binding = 0) uniform sampler2D depthTexture;
layout(binding = 1, r32f) uniform writeonly image2D hzbLevel;

void main()
{
    uvec2 id = gl_GlobalInvocationID.xy;
    if (any(greaterThanEqual(id, sv_ThreadsPerGrid.xy)))
        return;
    ivec2 depthSize = textureSize(depthTexture, 0);
    ivec2 source = min(ivec2(id), depthSize - 1);
    imageStore(hzbLevel, ivec2(id), vec4(texelFetch(depthTexture, source, 0).r));
}
