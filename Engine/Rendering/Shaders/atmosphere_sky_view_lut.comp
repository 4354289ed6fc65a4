#version 450
// Sky luminance around the viewer, by zenith angle and azimuth from the sun, for the sun's illuminance.
layout(local_size_x = 8, local_size_y = 8) in;
#include "atmosphere_common.glsl"
#include "atmosphere_frame.glsl"

layout(binding = 0, rgba16f) uniform writeonly image2D o_skyView;
layout(binding = 1) uniform sampler2D u_transmittance;
layout(binding = 2) uniform sampler2D u_multiScattering;
#pragma sv_sampler(u_transmittance, 0)
#pragma sv_sampler(u_multiScattering, 0)

void main()
{
    ivec2 size = imageSize(o_skyView);
    ivec2 id = ivec2(gl_GlobalInvocationID.xy);
    if (id.x >= size.x || id.y >= size.y)
        return;
    vec2 uv = (vec2(id) + 0.5) / vec2(size);
    float r = atmosphereViewerRadius();
    float viewZenithCos, lightViewCos;
    atmosphereSkyViewParams(uv, r, atmosphereBottom(), viewZenithCos, lightViewCos);
    vec3 toSun = atmosphereToSun();
    float sunZenithCos = toSun.y;
    vec3 sunLocal = vec3(sqrt(max(1.0 - sunZenithCos * sunZenithCos, 0.0)), sunZenithCos, 0.0);
    float viewSin = sqrt(max(1.0 - viewZenithCos * viewZenithCos, 0.0));
    float lightViewSin = sqrt(max(1.0 - lightViewCos * lightViewCos, 0.0));
    vec3 direction = vec3(viewSin * lightViewCos, viewZenithCos, viewSin * lightViewSin);
    bool ground = atmosphereHitsGround(r, viewZenithCos, atmosphereBottom());
    float distance = ground ? atmosphereDistanceToGround(r, viewZenithCos, atmosphereBottom())
                            : atmosphereDistanceToTop(r, viewZenithCos, atmosphereTop());
    vec3 transmittance;
    vec3 luminance = atmosphereIntegrate(u_transmittance, u_multiScattering, vec3(0.0, r, 0.0), direction, distance,
        30, sunLocal, atmosphereSunIlluminance(), transmittance);
    imageStore(o_skyView, id, vec4(luminance, 1.0));
}
