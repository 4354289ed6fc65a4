#version 450
// Equirectangular panorama (texture 0) to one level of a cube (texture 1); the third grid axis is the face.
#include "ibl_common.glsl"
layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;
uniform uvec3 sv_ThreadsPerGrid;

layout(binding = 0) uniform sampler2D panorama;
layout(binding = 1, rgba16f) uniform writeonly imageCube cube;

void main()
{
    uvec3 id = gl_GlobalInvocationID;
    if (any(greaterThanEqual(id, sv_ThreadsPerGrid)))
        return;
    float edge = float(sv_ThreadsPerGrid.x);
    vec3 d = iblCubeDirection(id.z, vec2(id.xy), edge);
    // +Y up; the panorama's centre column looks down -Z and row 0 is the zenith.
    vec2 uv = vec2(atan(d.x, -d.z) / (2.0 * IBL_PI) + 0.5, acos(clamp(d.y, -1.0, 1.0)) / IBL_PI);
    // Pick the panorama level whose texel density matches the face's (a face spans a quarter turn).
    float panoramaTexels = float(textureSize(panorama, 0).x) / (2.0 * IBL_PI);
    float faceTexels = edge / (0.5 * IBL_PI);
    float lod = max(log2(panoramaTexels / faceTexels), 0.0);
    vec4 c = textureLod(panorama, uv, lod);
    imageStore(cube, ivec3(id), vec4(max(c.rgb, vec3(0.0)), 1.0));
}
