#version 450
// In-scattered light (rgb) and mean transmittance (a) between the camera and 32 depth slices along each
// screen direction; slices are spaced quadratically out to 32 km.
layout(local_size_x = 4, local_size_y = 4, local_size_z = 4) in;
#include "atmosphere_common.glsl"
#include "atmosphere_frame.glsl"

layout(binding = 0, rgba16f) uniform writeonly image3D o_aerialPerspective;
layout(binding = 1) uniform sampler2D u_transmittance;
layout(binding = 2) uniform sampler2D u_multiScattering;
#pragma sv_sampler(u_transmittance, 0)
#pragma sv_sampler(u_multiScattering, 0)

void main()
{
    ivec3 size = imageSize(o_aerialPerspective);
    ivec3 id = ivec3(gl_GlobalInvocationID);
    if (any(greaterThanEqual(id, size)))
        return;
    vec2 uv = (vec2(id.xy) + 0.5) / vec2(size.xy);
    // Texture row 0 is the top of the screen.
    vec4 viewPoint = u_frame.inverseProjection * vec4(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, 0.5, 1.0);
    vec3 viewDirection = viewPoint.xyz / (abs(viewPoint.w) > 1e-8 ? viewPoint.w : 1.0);
    vec3 direction = mat3(u_frame.inverseView) * viewDirection;
    float l = length(direction);
    direction = l > 1e-8 ? direction / l : vec3(0.0, 0.0, -1.0);
    float slice = (float(id.z) + 0.5) / float(size.z);
    float distance = 32.0 * slice * slice;
    float r = atmosphereViewerRadius();
    vec3 origin = vec3(0.0, r, 0.0);
    if (atmosphereHitsGround(r, direction.y, atmosphereBottom()))
        distance = min(distance, atmosphereDistanceToGround(r, direction.y, atmosphereBottom()));
    vec3 transmittance;
    vec3 luminance = atmosphereIntegrate(u_transmittance, u_multiScattering, origin, direction, distance, 8,
        atmosphereToSun(), atmosphereSunIlluminance(), transmittance);
    imageStore(o_aerialPerspective, id, vec4(luminance, dot(transmittance, vec3(1.0 / 3.0))));
}
