#version 450
// Ray integration of one sparse volume at reduced resolution: the view ray is clipped to the volume box and
// the scene depth, then marched front to back through the current and next frames (blended), with density
// scattering the smoke colour lit by the ambient term and up to four lights (Henyey-Greenstein phase,
// self-shadowed by the optical-depth caches when present), and flame emitting black-body light. Writes
// premultiplied radiance with opacity (attachment 0) and the heat-haze offset (attachment 1); both blend
// "over" so the farther volumes drawn first end up behind.
#pragma sv_sampler(atlasCurrent, 1)
#pragma sv_sampler(atlasNext, 1)
#pragma sv_sampler(fogVolume, 1)
#pragma sv_sampler(opticalDepthCurrent, 1)
#pragma sv_sampler(opticalDepthNext, 1)
#pragma sv_sampler(blackBody, 1)

struct VolumeLight {
    vec4 positionKind;
    vec4 colorRange;
    vec4 directionCone;
    vec4 coneShadow;
};
layout(std140, binding = 0) uniform VolumeParams {
    mat4 inverseProjectionView;
    mat4 inverseSecondaryProjectionView;
    mat4 worldToVolume;
    mat4 view;
    vec4 cameraBlend;
    vec4 size;
    vec4 jitterOccupancy;
    vec4 resolutionSteps;
    vec4 atlasTime;
    vec4 nextAtlasFiltering;
    vec4 densityAbsorptionHeatShadow;
    vec4 emissionTemperature;
    vec4 smokeAnisotropy;
    vec4 tintStep;
    vec4 ambientLights;
    vec4 fog;
    VolumeLight lights[4];
} u_volume;

layout(binding = 0) uniform sampler2D sceneDepth;
layout(binding = 1) uniform sampler3D atlasCurrent;
layout(binding = 2) uniform usampler3D pagesCurrent;
layout(binding = 3) uniform sampler3D atlasNext;
layout(binding = 4) uniform usampler3D pagesNext;
layout(binding = 5) uniform sampler3D fogVolume;
layout(binding = 11) uniform sampler3D opticalDepthCurrent;
layout(binding = 12) uniform sampler3D opticalDepthNext;
layout(binding = 13) uniform sampler1D blackBody;

layout(location = 0) out vec4 outRadiance;
layout(location = 1) out vec4 outHeat;

#include "volume_common.glsl"

vec3 volumeBlackBody(float kelvin)
{
    kelvin = clamp(kelvin, 800.0, 12000.0);
    // The table's lower half spans 800..6600 K, its upper half 6600..12000 K.
    float texel = kelvin < 6600.0 ? (kelvin - 800.0) / 5800.0 * 1023.0 : 1024.0 + (kelvin - 6600.0) / 5400.0 * 1023.0;
    if (u_volume.nextAtlasFiltering.w > 0.5)
        return texture(blackBody, (texel + 0.5) / 2048.0).rgb;
    // Without float filtering the table is a single zero texel: a short warm ramp stands in.
    float t = clamp((kelvin - 800.0) / 5800.0, 0.0, 1.0);
    return vec3(1.0, t * t * 0.8, t * t * t * 0.6);
}

float volumePhase(float cosTheta, float g)
{
    float denom = 1.0 + g * g - 2.0 * g * cosTheta;
    return (1.0 - g * g) / (12.566371 * pow(max(denom, 1e-4), 1.5));
}

void main()
{
    vec2 pixel = gl_FragCoord.xy;
    vec2 uv = pixel * u_volume.size.zw;
    vec2 ndc = vec2(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0);
    vec4 farPoint = u_volume.inverseProjectionView * vec4(ndc, 1.0, 1.0);
    vec3 dirWorld = normalize(farPoint.xyz / farPoint.w);
    vec3 camera = u_volume.cameraBlend.xyz;

    // Scene depth as a distance along the ray.
    ivec2 depthSize = textureSize(sceneDepth, 0);
    ivec2 depthTexel = clamp(ivec2(uv * vec2(depthSize)), ivec2(0), depthSize - 1);
    float depth = texelFetch(sceneDepth, depthTexel, 0).r;
    float sceneDistance = 1e30;
    if (depth < 1.0) {
        vec4 p = u_volume.inverseProjectionView * vec4(ndc, depth, 1.0);
        sceneDistance = length(p.xyz / p.w);
    }

    vec3 originVolume = (u_volume.worldToVolume * vec4(camera, 1.0)).xyz;
    vec3 dirVolume = (u_volume.worldToVolume * vec4(dirWorld, 0.0)).xyz;
    vec2 hit = volumeBoxHit(originVolume, dirVolume);
    float tNear = max(hit.x, 0.0);
    float tFar = min(hit.y, sceneDistance);
    outRadiance = vec4(0.0);
    outHeat = vec4(0.0);
    if (!(tFar > tNear))
        return;

    float maxSteps = max(u_volume.resolutionSteps.w, 1.0);
    float stepLength = max(u_volume.tintStep.w, (tFar - tNear) / maxSteps);
    int steps = int(min(ceil((tFar - tNear) / stepLength), maxSteps));
    float blend = u_volume.cameraBlend.w;
    vec3 res = u_volume.resolutionSteps.xyz;
    float densityScale = u_volume.densityAbsorptionHeatShadow.x;
    float absorption = u_volume.densityAbsorptionHeatShadow.y;
    float emission = u_volume.emissionTemperature.x;
    bool hasTemperature = u_volume.emissionTemperature.w > 0.5;
    bool cachedShadow = u_volume.fog.w > 0.5;
    int lightCount = int(u_volume.ambientLights.w);
    vec3 ambient = u_volume.ambientLights.xyz;
    float g = u_volume.smokeAnisotropy.w;

    vec3 radiance = vec3(0.0);
    float transmittance = 1.0;
    float heat = 0.0;
    // Offset by a per-pixel fraction of a step against banding.
    float jitter = fract(sin(dot(pixel, vec2(12.9898, 78.233))) * 43758.5453);
    for (int i = 0; i < steps && transmittance > 0.003; ++i) {
        float t = tNear + (float(i) + jitter) * stepLength;
        if (t >= tFar)
            break;
        vec3 v = originVolume + dirVolume * t;
        vec3 a = volumeSample(atlasCurrent, pagesCurrent, v, res, u_volume.atlasTime.xyz, true);
        vec3 b = volumeSample(atlasNext, pagesNext, v, res, u_volume.nextAtlasFiltering.xyz, true);
        vec3 s = mix(a, b, blend);
        float density = s.x * densityScale;
        float flame = s.y;
        float sigma = density + flame * absorption;
        if (sigma <= 1e-6 && flame <= 1e-6)
            continue;
        vec3 world = camera + dirWorld * t;
        vec3 lit = ambient;
        float shadowOd = 0.0;
        if (cachedShadow)
            shadowOd = mix(texture(opticalDepthCurrent, v).r, texture(opticalDepthNext, v).r, blend);
        for (int l = 0; l < lightCount; ++l) {
            VolumeLight light = u_volume.lights[l];
            vec3 toLight = light.positionKind.w == 0.0 ? light.positionKind.xyz : light.positionKind.xyz - world;
            float d = length(toLight);
            if (d < 1e-5)
                continue;
            vec3 L = toLight / d;
            float attenuation = 1.0;
            if (light.positionKind.w != 0.0) {
                float range = max(light.colorRange.w, 1e-3);
                float f = clamp(1.0 - pow(d / range, 4.0), 0.0, 1.0);
                attenuation = f * f / max(d * d, 0.01);
            }
            float shadow = l == 0 && cachedShadow ? exp(-shadowOd) : 1.0;
            lit += light.colorRange.rgb * attenuation * shadow * volumePhase(dot(dirWorld, L), g) * 12.566371;
        }
        vec3 scatter = u_volume.smokeAnisotropy.rgb * density * lit;
        float kelvin = (hasTemperature ? s.z : flame) * u_volume.emissionTemperature.y + u_volume.emissionTemperature.z;
        vec3 emitted = flame * emission * u_volume.tintStep.rgb * volumeBlackBody(kelvin);
        float stepTransmittance = exp(-sigma * stepLength);
        float weight = sigma > 1e-6 ? (1.0 - stepTransmittance) / sigma : stepLength;
        radiance += transmittance * (scatter + emitted) * weight;
        heat += transmittance * flame * stepLength;
        transmittance *= stepTransmittance;
    }
    if (u_volume.fog.z > 0.5) {
        // Fog between the camera and the volume dims it like the scene behind it.
        float near = u_volume.fog.x, far = u_volume.fog.y;
        float slice = clamp((log(max(tNear, near)) - log(near)) / (log(far) - log(near)), 0.0, 1.0);
        vec4 fog = texture(fogVolume, vec3(uv, slice));
        radiance = radiance * fog.a;
    }
    float opacity = 1.0 - transmittance;
    float haze = clamp(heat, 0.0, 1.0) * u_volume.densityAbsorptionHeatShadow.z;
    float phase = u_volume.atlasTime.w * 6.0 + pixel.y * 0.35;
    outRadiance = vec4(radiance, opacity);
    outHeat = vec4(haze * sin(phase), haze * cos(phase * 0.7), 0.0, opacity);
}
