#version 450
// Depth prepass for skinned meshes: joint matrices in vertex buffer 3, the skin-weight stream in vertex
// buffer 4 and the palette's joint count in vertex bytes 5, skinned as the main pass skins.
#define SV_MAIN_SKINNED 1
#include "prepass_common.glsl"
layout(location = 7) in uvec4 a_joints;
layout(location = 8) in vec4 a_weights;
layout(std140, binding = 1) uniform ObjectTransform {
    mat4 model;
    mat4 normalMatrix;
} u_object;
layout(std430, binding = 3) readonly buffer JointMatrices {
    mat4 joints[];
} u_joints;
layout(std140, binding = 5) uniform SkinPalette {
    uvec4 jointCount;
} u_palette;

void main()
{
    uint count = min(u_palette.jointCount.x, uint(u_joints.joints.length()));
    mat4 skin = mat4(0.0);
    float total = 0.0;
    if (count > 0u) {
        for (int i = 0; i < 4; ++i) {
            float w = a_weights[i];
            if (w > 0.0) {
                skin += u_joints.joints[min(a_joints[i], count - 1u)] * w;
                total += w;
            }
        }
    }
    if (total <= 0.0)
        skin = mat4(1.0);
    else
        skin /= total;
    vec3 position = (skin * vec4(a_position, 1.0)).xyz;
    mat3 s = mat3(skin);
    mainEmitVertex(u_object.model, u_object.normalMatrix, position, s * a_normal, s * a_tangent,
        s * a_bitangent, vec4(0.0), vec4(1.0, 1.0, 0.0, 0.0));
    prepassViewNormal();
}
