#version 450
// Optical depth from each voxel centre of one frame towards the first light, marched through the frame in
// `shadowSteps` steps and stored at the frame's native resolution; the ray integration reads it in place of
// a shadow march per sample.
layout(local_size_x = 8, local_size_y = 4, local_size_z = 4) in;
#pragma sv_sampler(atlas, 1)
uniform uvec3 sv_ThreadsPerGrid;
layout(std140, binding = 0) uniform VolumeShadowParams {
    mat4 volumeToWorld;
    mat4 worldToVolume;
    vec4 resolution;
    vec4 atlasBricks;
    vec4 lightPositionKind;
    vec4 densityAbsorptionSteps;
} u_shadow;
layout(binding = 0) uniform sampler3D atlas;
layout(binding = 1) uniform usampler3D pages;
layout(binding = 2, r32f) uniform writeonly image3D opticalDepth;
#include "volume_common.glsl"

void main()
{
    uvec3 id = gl_GlobalInvocationID;
    if (any(greaterThanEqual(id, sv_ThreadsPerGrid)))
        return;
    vec3 res = u_shadow.resolution.xyz;
    vec3 v = (vec3(id) + 0.5) / res;
    vec3 world = (u_shadow.volumeToWorld * vec4(v, 1.0)).xyz;
    vec3 toLight = u_shadow.lightPositionKind.w == 0.0 ? u_shadow.lightPositionKind.xyz
                                                       : u_shadow.lightPositionKind.xyz - world;
    float lengthToLight = length(toLight);
    float od = 0.0;
    if (lengthToLight > 1e-5) {
        vec3 dirWorld = toLight / lengthToLight;
        vec3 dirVolume = (u_shadow.worldToVolume * vec4(dirWorld, 0.0)).xyz;
        vec2 hit = volumeBoxHit(v, dirVolume);
        float far = hit.y;
        if (u_shadow.lightPositionKind.w != 0.0)
            far = min(far, lengthToLight);
        float steps = max(u_shadow.densityAbsorptionSteps.w, 1.0);
        float dt = max(far, 0.0) / steps;
        bool masks = true;
        // The voxel itself counts for half a step, so a thin layer is not stepped over.
        for (float s = 0.0; s < steps; s += 1.0) {
            vec3 p = v + dirVolume * (dt * s);
            vec3 d = volumeSample(atlas, pages, p, res, u_shadow.atlasBricks.xyz, masks);
            float weight = s == 0.0 ? 0.5 * dt : dt;
            od += (d.x * u_shadow.densityAbsorptionSteps.x + d.y * u_shadow.densityAbsorptionSteps.y) * weight;
        }
    }
    imageStore(opticalDepth, ivec3(id), vec4(od));
}
