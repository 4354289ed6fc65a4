#version 450
// Froxel fog: one thread per froxel column marches the view ray through the slices (exponentially spaced
// from the near plane to the fog's far distance). Each froxel's in-scattered light (the sun through its
// cascades and the comparison sampler, and the volumetric point and spot lights) and extinction are
// blended with the reprojected history (texture 1) and stored in the scattering volume (image 7); the
// front-to-back sum up to each slice goes to the fog volume (image 0): rgb light, a transmittance. With baked
// fog lighting the probe grid's irradiance atlas (texture 3, volumes in buffer 11) adds the bounced light.
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;
#pragma sv_sampler(historyTexture, 1)
#pragma sv_sampler(shadowAtlas, 0)
#pragma sv_sampler(bakedIrradiance, 1)

layout(binding = 0, rgba16f) uniform writeonly image3D fogVolume;
layout(binding = 7, rgba16f) uniform writeonly image3D scatteringVolume;
layout(binding = 1) uniform sampler3D historyTexture;
layout(binding = 2) uniform sampler2DShadow shadowAtlas;
layout(binding = 3) uniform sampler3D bakedIrradiance;

layout(std140, binding = 0) uniform FrameUniforms {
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
#include "fog_params.glsl"
struct ShadowRecord {
    mat4 viewProjection;
    vec4 atlasRect;
    vec4 biasPenumbraKind;
    vec4 nearFarTexelLayer; // split start, split end, texel size, layer
};
layout(std430, binding = 2) readonly buffer ShadowRecords {
    ShadowRecord records[];
} b_shadowRecords;
#include "light_record.glsl"
layout(std430, binding = 3) readonly buffer Lights {
    LightGPUData lights[];
} b_lights;
layout(std140, binding = 6) uniform ClusterParams {
    mat4 projection;
    mat4 inverseProjection;
    uint gridX;
    uint gridY;
    uint gridZ;
    uint lightCount;
    uint lightsPerCluster;
    float viewportWidth;
    float viewportHeight;
    float nearPlane;
    float farPlane;
} u_cluster;

// Per baked volume three rows: (bounds min, edge fade), (bounds max, 1 / spacing), (dims, atlas z offset).
layout(std430, binding = 11) readonly buffer BakedFogVolumes {
    vec4 rows[];
} b_bakedVolumes;

const float kPi = 3.14159265;
const uint kVolumetricFlag = 4u;

float phase(float g, float cosine)
{
    float g2 = g * g;
    return (1.0 - g2) / (4.0 * kPi * pow(max(1.0 + g2 - 2.0 * g * cosine, 1e-4), 1.5));
}

// The sun's visibility at a world point through the cascade of its view depth; 1 without shadows.
float sunVisibility(vec3 world, float viewDepth)
{
    if (u_fog.shadowSun.z < 0.5)
        return 1.0;
    int first = int(u_fog.shadowSun.x);
    int count = min(int(u_fog.shadowSun.y), 4);
    for (int c = 0; c < count; ++c) {
        ShadowRecord r = b_shadowRecords.records[first + c];
        if (viewDepth > r.nearFarTexelLayer.y)
            continue;
        vec4 clip = r.viewProjection * vec4(world, 1.0);
        if (clip.w <= 0.0)
            return 1.0;
        vec3 ndc = clip.xyz / clip.w;
        vec2 uv = vec2(ndc.x * 0.5 + 0.5, 0.5 - ndc.y * 0.5);
        if (any(lessThan(uv, vec2(0.0))) || any(greaterThan(uv, vec2(1.0))) || ndc.z >= 1.0)
            return 1.0;
        vec2 atlasUv = r.atlasRect.xy + uv * r.atlasRect.zw;
        return textureLod(shadowAtlas, vec3(atlasUv, ndc.z - r.biasPenumbraKind.x), 0.0);
    }
    return 1.0;
}

// Light of one volumetric point or spot light record arriving at a view-space point, phase included.
vec3 localLight(LightGPUData light, vec3 viewPoint, vec3 viewRay, float anisotropy)
{
    float type = light.viewDirectionType.w;
    if (type < 0.5 || type > 2.5)
        return vec3(0.0);
    vec3 toLight = light.viewPositionInvRange.xyz - viewPoint;
    float distanceSquared = max(dot(toLight, toLight), 1e-4);
    vec3 l = toLight * inversesqrt(distanceSquared);
    float fade = 1.0;
    if (light.viewPositionInvRange.w > 0.0) {
        float ratio = sqrt(distanceSquared) * light.viewPositionInvRange.w;
        fade = clamp(1.0 - ratio * ratio * ratio * ratio, 0.0, 1.0);
        fade *= fade;
    }
    if (type > 1.5) {
        float cosine = dot(-l, normalize(light.viewDirectionType.xyz));
        fade *= smoothstep(light.spotArea.y, max(light.spotArea.x, light.spotArea.y + 1e-4), cosine);
    }
    float strength = light.colorIntensity.w * light.volumetric.y;
    return light.colorIntensity.rgb * strength * fade / (distanceSquared + 1.0) * phase(anisotropy, dot(-viewRay, -l));
}

// Baked irradiance at a world point: the probe grid first, then each finer volume blended over it, faded
// out towards its edges.
vec3 bakedLight(vec3 world)
{
    int count = min(int(u_fog.bakedVolume.x), 65);
    vec3 atlas = max(u_fog.bakedVolume.yzw, vec3(1.0));
    vec3 result = vec3(0.0);
    for (int i = 0; i < count; ++i) {
        vec4 lo = b_bakedVolumes.rows[i * 3];
        vec4 hi = b_bakedVolumes.rows[i * 3 + 1];
        vec4 dims = b_bakedVolumes.rows[i * 3 + 2];
        vec3 t = (world - lo.xyz) / max(hi.xyz - lo.xyz, vec3(1e-4));
        if (any(lessThan(t, vec3(0.0))) || any(greaterThan(t, vec3(1.0))))
            continue;
        vec3 edge = min(t, 1.0 - t);
        float fade = clamp(min(min(edge.x, edge.y), edge.z) / max(lo.w, 1e-4), 0.0, 1.0);
        vec3 texel = t * max(dims.xyz - 1.0, vec3(0.0)) + 0.5 + vec3(0.0, 0.0, dims.w);
        result = mix(result, max(textureLod(bakedIrradiance, texel / atlas, 0.0).rgb, vec3(0.0)), fade);
    }
    return result;
}

void main()
{
    ivec3 size = imageSize(fogVolume);
    ivec2 id = ivec2(gl_GlobalInvocationID.xy);
    if (id.x >= size.x || id.y >= size.y)
        return;
    vec2 uv = (vec2(id) + 0.5) / vec2(size.xy);
    vec4 viewFar = u_frame.inverseProjectionNoJitter * vec4(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, 1.0, 1.0);
    vec3 viewRay = normalize(viewFar.xyz / viewFar.w);
    vec3 camera = u_frame.cameraPositionTime.xyz;
    vec3 worldRay = normalize(mat3(u_frame.inverseView) * viewRay);

    vec3 toSun = -normalize(u_fog.sunDirectionIntensity.xyz + vec3(0.0, 1e-6, 0.0));
    vec3 sunLight = u_fog.sunColorScattering.rgb * max(u_fog.sunDirectionIntensity.w, 0.0);
    float sunPhase = phase(u_fog.heightFogAnisotropy.y, dot(worldRay, toSun));
    float scattering = u_fog.sunColorScattering.w;
    float density = u_fog.colorDensity.w;
    float start = u_fog.startEnd.x;
    uint lightCount = min(u_cluster.lightCount, 64u);
    int flashlight = int(u_fog.flashlightRow.y) - 1;
    bool flashlightOnly = u_fog.flashlightRow.x > 0.5;
    // Jitter inside the slice: golden-ratio frame offset plus a per-column Halton term.
    float jitter = fract(u_fog.heightFogAnisotropy.w + u_fog.jitterHalton.x * float((id.x * 7 + id.y * 3) & 7) * 0.125) - 0.5;
    float historyWeight = u_fog.heightFogAnisotropy.z > 0.5 ? u_fog.rangeSlices.w : 0.0;

    vec3 accumulated = vec3(0.0);
    float transmittance = 1.0;
    int slices = size.z;
    // Slice edges grow by a constant factor; the sample sits at a jittered point inside each slice.
    float nearDistance = u_fog.rangeSlices.x;
    float growth = pow(u_fog.rangeSlices.y / nearDistance, 1.0 / float(slices));
    float sampleFactor = pow(growth, 0.5 + jitter * 0.5);
    float inverseLogRange = 1.0 / log(u_fog.rangeSlices.y / nearDistance);
    float d0 = nearDistance;
    for (int z = 0; z < slices; ++z) {
        float d1 = d0 * growth;
        float d = d0 * sampleFactor;
        vec3 world = camera + worldRay * d;
        vec3 viewPoint = viewRay * d;

        float sigma = density * smoothstep(start, start + 1.0, d);
        if (u_fog.heightFogAnisotropy.x > 0.5)
            sigma *= exp(-max(world.y - u_fog.startEnd.z, 0.0) * u_fog.startEnd.w);
        vec3 light = vec3(0.0);
        if (!flashlightOnly && scattering > 0.0 && sunLight != vec3(0.0))
            light += sunLight * sunPhase * sunVisibility(world, -viewPoint.z);
        for (uint i = 0u; i < lightCount; ++i) {
            LightGPUData record = b_lights.lights[i];
            bool volumetric = (uint(record.shadowCookieFlags.w) & kVolumetricFlag) != 0u;
            if (flashlightOnly ? int(i) == flashlight : volumetric)
                light += localLight(record, viewPoint, viewRay, flashlightOnly ? u_fog.flashlightRow.w
                                                                               : u_fog.heightFogAnisotropy.y);
        }
        vec4 current = vec4(light * sigma * scattering, sigma);
        if (!flashlightOnly && u_fog.bakedLighting.x > 0.5)
            current.rgb += bakedLight(world) * sigma * u_fog.bakedLighting.y;

        if (historyWeight > 0.0) {
            vec4 previousClip = u_fog.previousViewProjection * vec4(world, 1.0);
            if (previousClip.w > 1e-4) {
                vec2 previousUv = vec2(previousClip.x / previousClip.w * 0.5 + 0.5,
                    0.5 - previousClip.y / previousClip.w * 0.5);
                float previousDistance = length((u_fog.previousView * vec4(world, 1.0)).xyz);
                float previousW = log(max(previousDistance, nearDistance) / nearDistance) * inverseLogRange;
                if (all(greaterThanEqual(previousUv, vec2(0.0))) && all(lessThanEqual(previousUv, vec2(1.0)))
                    && previousW <= 1.0) {
                    vec4 history = textureLod(historyTexture, vec3(previousUv, previousW), 0.0);
                    current = mix(current, history, historyWeight);
                }
            }
        }
        imageStore(scatteringVolume, ivec3(id, z), current);

        float step = max(d1 - d0, 0.0);
        float extinction = max(current.a, 1e-7);
        float sliceTransmittance = exp(-extinction * step);
        // Energy-conserving integration across the slice.
        accumulated += transmittance * current.rgb * (1.0 - sliceTransmittance) / extinction;
        transmittance *= sliceTransmittance;
        imageStore(fogVolume, ivec3(id, z), vec4(accumulated, transmittance));
        d0 = d1;
    }
}
