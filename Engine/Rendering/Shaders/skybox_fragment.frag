#version 450
// The sky behind everything: the procedural atmosphere from the sky-view table with the sun disc (sky mode
// 0), or the environment panorama or cube (sky mode 1).
// Variants (function constants, see SkyboxVariant; unset: decided here per pixel): 0 the procedural sky,
// 1 the environment, 2 no pixel sees the sun disc, 3 tone map for an 8-bit target, 4 an HDR target.
#include "atmosphere_mapping.glsl"
#ifndef SV_FC_0
#define SV_FC_0 0
#endif
#ifndef SV_FC_1
#define SV_FC_1 0
#endif
#ifndef SV_FC_2
#define SV_FC_2 0
#endif
#ifndef SV_FC_3
#define SV_FC_3 0
#endif
#ifndef SV_FC_4
#define SV_FC_4 0
#endif

layout(location = 0) in vec2 v_uv;
// From the vertex function: the direction to the sun and whether it leaves the zenith, the unit sun
// direction in the ground plane, the viewer's radius, the horizon's angles, the exposure scale.
layout(location = 1) flat in vec4 v_toSunValid;
layout(location = 2) flat in vec4 v_sunFlatHeightBeta;
layout(location = 3) flat in vec2 v_horizonScale;
layout(location = 0) out vec4 o_color;

layout(std140, binding = 0) uniform EnvironmentUniforms {
    vec4 exposureIblSkyBlur;
    vec4 ambient;
    vec4 bounces;
    vec4 tintSaturation;
    vec4 contrastMipsVisibleHdr;
    vec4 modeDebugSourceSkyLighting;
    vec4 rotation0;
    vec4 rotation1;
    vec4 rotation2;
} u_environment;

layout(std140, binding = 1) uniform FrameUniforms {
    mat4 view;
    mat4 projection;
    mat4 projectionNoJitter;
    mat4 inverseProjectionNoJitter;
    mat4 viewProjection;
    mat4 inverseView;
    mat4 inverseProjection;
    vec4 cameraPositionTime;
    vec4 previousCameraPositionTime;
} u_frame;

layout(std140, binding = 2) uniform SunUniforms {
    vec4 directionIntensity;
    vec4 colorRadius;
} u_sun;

layout(binding = 0) uniform sampler2D u_environmentTexture;
layout(binding = 1) uniform samplerCube u_environmentCube;
layout(binding = 2) uniform sampler2D u_transmittance;
layout(binding = 3) uniform sampler2D u_multiScattering;
layout(binding = 4) uniform sampler2D u_skyView;
#pragma sv_sampler(u_environmentTexture, 0)
#pragma sv_sampler(u_environmentCube, 0)
#pragma sv_sampler(u_transmittance, 0)
#pragma sv_sampler(u_multiScattering, 0)
#pragma sv_sampler(u_skyView, 0)

// The planet of the atmosphere tables (km).
const float kGround = 6360.0;
const float kTop = 6460.0;
// Scales the tables' luminance (per unit sun illuminance) to the scene's exposure.
const float kSkyLuminanceScale = 6.0;
const float kSunDiscLuminance = 40.0;

vec3 procedural(vec3 direction)
{
    float r = v_sunFlatHeightBeta.z;
    vec3 toSun = v_toSunValid.xyz;
    vec2 viewFlat = direction.xz;
    float lightViewCos = 1.0;
    if (dot(viewFlat, viewFlat) > 1e-10 && v_toSunValid.w > 0.5)
        lightViewCos = dot(normalize(viewFlat), v_sunFlatHeightBeta.xy);
    vec2 uv = atmosphereSkyViewUvAt(direction.y, lightViewCos, v_sunFlatHeightBeta.w, v_horizonScale.x);
    vec3 luminance = textureLod(u_skyView, uv, 0.0).rgb * kSkyLuminanceScale;

#if !SV_FC_2
    float radius = max(u_sun.colorRadius.w, 0.0047);
    if (!atmosphereHitsGround(r, direction.y, kGround) && dot(direction, toSun) > cos(radius)) {
        vec3 transmittance = textureLod(u_transmittance, atmosphereTransmittanceUv(r, direction.y, kGround, kTop), 0.0).rgb;
        vec3 sun = max(u_sun.colorRadius.rgb, vec3(0.0)) * clamp(u_sun.directionIntensity.w, 0.0, 1.0);
        luminance += sun * transmittance * kSunDiscLuminance;
    }
#endif
    // A faint night floor so the sky never turns fully black.
    return luminance + vec3(0.0015, 0.002, 0.004);
}

vec3 environment(vec3 direction)
{
    // The environment is rotated by the matrix; look up the direction rotated back.
    mat3 rotation = mat3(u_environment.rotation0.xyz, u_environment.rotation1.xyz, u_environment.rotation2.xyz);
    vec3 d = transpose(rotation) * direction;
    bool cooked = u_environment.modeDebugSourceSkyLighting.z < 0.5 && u_environment.contrastMipsVisibleHdr.y > 0.5;
    if (cooked)
        return textureLod(u_environmentCube, d, u_environment.exposureIblSkyBlur.w).rgb;
    vec2 uv = vec2(atan(d.x, -d.z) / (2.0 * ATMOSPHERE_PI) + 0.5, acos(clamp(d.y, -1.0, 1.0)) / ATMOSPHERE_PI);
    return textureLod(u_environmentTexture, uv, 0.0).rgb;
}

void main()
{
    // Texture row 0 is the top of the view.
    vec4 viewPoint = u_frame.inverseProjection * vec4(v_uv.x * 2.0 - 1.0, 1.0 - v_uv.y * 2.0, 0.5, 1.0);
    vec3 viewDirection = viewPoint.xyz / (abs(viewPoint.w) > 1e-8 ? viewPoint.w : 1.0);
    vec3 direction = mat3(u_frame.inverseView) * viewDirection;
    direction = length(direction) > 1e-8 ? normalize(direction) : vec3(0.0, 0.0, -1.0);

#if SV_FC_0
    vec3 color = procedural(direction);
#elif SV_FC_1
    vec3 color = environment(direction);
#else
    vec3 color = u_environment.modeDebugSourceSkyLighting.x < 0.5 ? procedural(direction) : environment(direction);
#endif
    color *= v_horizonScale.y;
#if SV_FC_3
    if (true) {
#elif SV_FC_4
    if (false) {
#else
    if (u_environment.contrastMipsVisibleHdr.w < 0.5) {
#endif
        // An 8-bit target shows the sky directly: tone map and encode for display.
        color = vec3(1.0) - exp(-max(color, vec3(0.0)));
        color = pow(color, vec3(1.0 / 2.2));
    }
    o_color = vec4(color, 1.0);
}
