#version 450
// Main-pass vertex function of instanced meshes: one 144-byte record per instance in vertex buffer 1 (the
// culled or the source records of the batch, from the bound offset), read as per-instance attributes: a
// software rasteriser fetches those once per instance, where buffer loads cost a guarded load per vertex and
// float. The values and the arithmetic are the prepass's, so the depth matches it bit for bit.
#include "main_vertex_common.glsl"
// One InstanceDataGPU record: world matrix, normal matrix (its upper 3 x 3 read), lightmap scale and offset.
layout(location = 7) in vec4 i_model0;
layout(location = 8) in vec4 i_model1;
layout(location = 9) in vec4 i_model2;
layout(location = 10) in vec4 i_model3;
layout(location = 11) in vec4 i_normalMatrix0;
layout(location = 12) in vec4 i_normalMatrix1;
layout(location = 13) in vec4 i_normalMatrix2;
layout(location = 14) in vec4 i_lightmapScaleOffset;

void main()
{
    mat4 normalMatrix = mat4(i_normalMatrix0, i_normalMatrix1, i_normalMatrix2, vec4(0.0, 0.0, 0.0, 1.0));
    // Each instance has its own place in the shared lightmap atlas.
    mainEmitInstanceVertex(mat4(i_model0, i_model1, i_model2, i_model3), normalMatrix, u_static.flags,
        i_lightmapScaleOffset);
}
