#version 450
// Froxel fog: in-scattered light (rgb) and extinction (a) per froxel of the view volume (texture 0,
// RGBA16Float 3-D), from height fog.
layout(local_size_x = 4, local_size_y = 4, local_size_z = 4) in;
uniform uvec3 sv_ThreadsPerGrid;

layout(binding = 0, rgba16f) uniform writeonly image3D fogVolume;
layout(std140, binding = 0) uniform FogVolumeParams {
    mat4 inverseViewProjection;
    vec4 colorDensity;       // rgb scattering colour, density
    vec4 heightFalloffFar;   // fog height, falloff, far distance, unused
    vec4 cameraPosition;
} u_params;

void main()
{
    uvec3 id = gl_GlobalInvocationID;
    if (any(greaterThanEqual(id, sv_ThreadsPerGrid)))
        return;
    vec3 cell = (vec3(id) + 0.5) / vec3(imageSize(fogVolume));
    vec4 farPoint = u_params.inverseViewProjection * vec4(cell.x * 2.0 - 1.0, 1.0 - cell.y * 2.0, 1.0, 1.0);
    vec3 direction = normalize(farPoint.xyz / farPoint.w - u_params.cameraPosition.xyz);
    vec3 world = u_params.cameraPosition.xyz + direction * cell.z * u_params.heightFalloffFar.z;
    float density = u_params.colorDensity.w
        * exp(-max(world.y - u_params.heightFalloffFar.x, 0.0) * u_params.heightFalloffFar.y);
    imageStore(fogVolume, ivec3(id), vec4(u_params.colorDensity.rgb * density, density));
}
