#version 450
// Water surface: the opaque scene behind it (snapshot, texture 0) seen through the water column measured
// against the opaque depth (depth copy, texture 1) and tinted by absorption, light scattered in the column,
// the reflection image (texture 2, a panorama, box-projected on request) weighted by Fresnel, the sun's
// glint, ripples from the normal strength and recent impacts, and foam from the wake (texture 6).
// Function constant 40: the ocean, with its detail normals (texture 4) and foam pattern (texture 5).
#ifndef SV_FC_40
#define SV_FC_40 0
#endif
#include "water_common.glsl"
#include "light_record.glsl"

layout(location = 0) in vec3 v_world;
layout(location = 1) in vec4 v_color;
layout(location = 2) in vec3 v_undisplaced;
layout(location = 0) out vec4 o_color;

layout(std140, binding = 0) uniform FragmentFrameUniforms {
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
layout(std140, binding = 1) uniform WaterUniforms {
    vec4 w[24];
} u_water;
layout(std430, binding = 2) readonly buffer WaterLights {
    LightGPUData lights[];
} b_lights;
layout(std140, binding = 3) uniform WaterLightCount {
    uvec4 count;
} u_lightCount;
layout(std140, binding = 8) uniform WaterEnvironment {
    vec4 exposureIblSkyBlur;
    vec4 ambient;
    vec4 bounces;
} u_environment;
layout(std140, binding = 9) uniform WaterDisplacers {
    vec4 d[46];
} u_displacers;

layout(binding = 0) uniform sampler2D t_snapshot;
layout(binding = 1) uniform sampler2D t_depthCopy;
layout(binding = 2) uniform sampler2D t_reflection;
layout(binding = 6) uniform sampler2D t_wake;
#pragma sv_sampler(t_snapshot, 1)
#pragma sv_sampler(t_reflection, 1)
#pragma sv_sampler(t_wake, 1)
#if SV_FC_40
layout(binding = 4) uniform sampler2DArray t_oceanDetail;
layout(binding = 5) uniform sampler2D t_oceanFoam;
#pragma sv_sampler(t_oceanDetail, 1)
#pragma sv_sampler(t_oceanFoam, 1)
#endif

// World position of the opaque surface at texel `pixel` of the depth copy (depth 0..1).
vec3 opaqueWorld(ivec2 pixel, vec2 size, out float depth)
{
    depth = texelFetch(t_depthCopy, pixel, 0).r;
    vec2 uv = (vec2(pixel) + 0.5) / size;
    vec4 clip = vec4(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, depth, 1.0);
    vec4 viewPosition = u_frame.inverseProjection * clip;
    viewPosition /= abs(viewPosition.w) > 1e-8 ? viewPosition.w : 1.0;
    return (u_frame.inverseView * vec4(viewPosition.xyz, 1.0)).xyz;
}

vec3 panorama(vec3 d, float rotationDegrees)
{
    float a = radians(rotationDegrees);
    float c = cos(a), s = sin(a);
    d = vec3(c * d.x + s * d.z, d.y, -s * d.x + c * d.z);
    vec2 uv = vec2(atan(d.x, -d.z) / (2.0 * WATER_PI) + 0.5, acos(clamp(d.y, -1.0, 1.0)) / WATER_PI);
    return texture(t_reflection, uv).rgb;
}

// Where the reflected ray leaves the capture box, seen from the capture centre.
vec3 boxProjected(vec3 origin, vec3 r)
{
    vec3 boxMin = u_water.w[5].xyz, boxMax = u_water.w[6].xyz;
    vec3 safe = vec3(abs(r.x) > 1e-5 ? r.x : 1e-5, abs(r.y) > 1e-5 ? r.y : 1e-5, abs(r.z) > 1e-5 ? r.z : 1e-5);
    vec3 far = max((boxMax - origin) / safe, (boxMin - origin) / safe);
    float t = max(min(min(far.x, far.y), far.z), 0.0);
    vec3 hit = origin + r * t;
    vec3 d = hit - u_water.w[4].xyz;
    return length(d) > 1e-5 ? normalize(d) : r;
}

void main()
{
    vec3 absorption = max(u_water.w[0].xyz, vec3(0.0));
    float maxDepth = u_water.w[0].w;
    vec3 scattering = max(u_water.w[1].xyz, vec3(0.0));
    float roughness = clamp(u_water.w[1].w, 0.0, 1.0);
    float normalStrength = u_water.w[2].x;
    float exposure = u_water.w[3].x;
    vec3 camera = u_frame.cameraPositionTime.xyz;
    float time = u_frame.cameraPositionTime.w;
    vec2 xz = v_world.xz;

    // Ripples: two travelling wave trains, then rings spreading from recent impacts.
    vec2 slope = normalStrength * vec2(cos(dot(xz, vec2(1.7, 0.9)) + time * 1.3) + 0.5 * cos(dot(xz, vec2(-3.1, 2.3)) + time * 2.1),
        cos(dot(xz, vec2(-0.8, 1.9)) + time * 1.1) + 0.5 * cos(dot(xz, vec2(2.6, 3.4)) + time * 1.7));
    for (int i = 0; i < 16; ++i) {
        vec4 impact = u_water.w[7 + i];
        float age = time - impact.z;
        if (impact.w <= 0.0 || age < 0.0 || age > 4.0)
            continue;
        vec2 away = xz - impact.xy;
        float distanceToImpact = length(away);
        float ring = exp(-abs(distanceToImpact - age * 1.5) * 4.0) * exp(-age) * impact.w;
        slope += (distanceToImpact > 1e-4 ? away / distanceToImpact : vec2(0.0)) * ring * 0.3;
    }
#if SV_FC_40
    vec4 ocean = u_water.w[23];
    // The ocean's own slopes and foam, summed over its three cascades.
    vec3 tiles = WATER_OCEAN_TILES * max(ocean.y, 1e-3);
    vec3 oceanSurface = vec3(0.0);
    for (int c = 0; c < 3; ++c)
        oceanSurface += texture(t_oceanDetail, vec3(v_undisplaced.xz / tiles[c], float(c))).xyz;
    slope += oceanSurface.xy;
#endif
    vec3 toView = normalize(camera - v_world);
    vec3 n = normalize(vec3(-slope.x, 1.0, -slope.y));
    if (dot(n, toView) < 0.0)
        n = -n;

    // The water column behind this point, bent a little by the ripples; a bent lookup that lands on
    // something in front of the water falls back to the straight one.
    vec2 size = vec2(textureSize(t_depthCopy, 0));
    ivec2 pixel = ivec2(gl_FragCoord.xy);
    float surfaceDistance = distance(camera, v_world);
    ivec2 bent = clamp(pixel + ivec2(slope * size.y * 0.05), ivec2(0), ivec2(size) - 1);
    float depth;
    vec3 behind = opaqueWorld(bent, size, depth);
    if (distance(camera, behind) < surfaceDistance) {
        bent = clamp(pixel, ivec2(0), ivec2(size) - 1);
        behind = opaqueWorld(bent, size, depth);
    }
    float thickness = depth >= 1.0 ? 1.0e4 : max(distance(camera, behind) - surfaceDistance, 0.0);
    vec3 transmittance = exp(-absorption * thickness);
    vec3 sceneBehind = texture(t_snapshot, (vec2(bent) + 0.5) / size).rgb;

    // Light in the water: the ambient colour and the first directional light.
    vec3 ambient = u_environment.ambient.rgb * u_environment.ambient.w * max(u_environment.bounces.y, 0.0);
    vec3 sunColor = vec3(0.0);
    vec3 toSun = vec3(0.0, 1.0, 0.0);
    uint lightCount = min(u_lightCount.count.x, 64u);
    for (uint i = 0u; i < lightCount; ++i) {
        LightGPUData light = b_lights.lights[i];
        if (light.viewDirectionType.w > 0.5)
            continue;
        toSun = -normalize(mat3(u_frame.inverseView) * light.viewDirectionType.xyz);
        sunColor = light.colorIntensity.rgb * light.colorIntensity.w;
        break;
    }
    vec3 light = (ambient + sunColor * max(toSun.y, 0.0)) * exposure;
    vec3 inscatter = scattering / max(absorption + scattering, vec3(1e-4)) * (vec3(1.0) - transmittance) * light;
    vec3 refracted = sceneBehind * transmittance + inscatter;

    vec3 r = reflect(-toView, n);
    r.y = abs(r.y);
    if (u_water.w[4].w > 0.5)
        r = boxProjected(v_world, r);
    vec3 reflection = panorama(r, u_water.w[2].z) * u_water.w[2].y * exposure;
    float fresnel = (0.02 + 0.98 * pow(1.0 - max(dot(n, toView), 0.0), 5.0)) * (1.0 - 0.5 * roughness);
    // The reflection fades in over the first twentieth of the max depth, so shores stay soft.
    fresnel *= clamp(thickness / (0.05 * maxDepth), 0.0, 1.0);
    vec3 halfway = normalize(toSun + toView);
    float shininess = 2.0 / max(roughness * roughness, 1e-3);
    vec3 glint = sunColor * exposure * pow(max(dot(n, halfway), 0.0), shininess) * fresnel * 4.0;

    vec2 wakeUv = (xz - u_displacers.d[1].xy) / max(u_displacers.d[1].zw, vec2(1e-3));
    float foam = all(greaterThanEqual(wakeUv, vec2(0.0))) && all(lessThanEqual(wakeUv, vec2(1.0)))
        ? texture(t_wake, wakeUv).r : 0.0;
#if SV_FC_40
    foam = max(foam, clamp(oceanSurface.z, 0.0, 1.0)) * texture(t_oceanFoam, v_undisplaced.xz / 16.0).r;
#endif
    foam = clamp(foam * (1.0 + u_water.w[2].w), 0.0, 1.0);

    vec3 color = mix(refracted, reflection, fresnel) + glint;
    color = mix(color, light * 0.8, foam);
    // The mesh's colour alpha fades the surface out towards the shoreline.
    color = mix(sceneBehind, color, clamp(v_color.a, 0.0, 1.0));
    if (u_water.w[3].y < 0.5)
        color = clamp(color, vec3(0.0), vec3(1.0));
    o_color = vec4(color, 1.0);
}
