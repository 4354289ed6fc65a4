#version 450
// Froxel fog: one thread per froxel column marches the view ray through the slices (exponentially spaced
// from the near plane to the fog's far distance). Each froxel's in-scattered light (the sun through its
// cascades and the comparison sampler, and the volumetric point and spot lights) and extinction are
// blended with the reprojected history (texture 1) and stored in the scattering volume (image 7); the
// front-to-back sum up to each slice goes to the fog volume (image 0): rgb light, a transmittance. Local lights
// come from the froxel's cluster: the runtime volumetric lights of the main lists (buffers 3-6) and the baked
// volumetric lights of their own lists (7-10). With baked fog lighting the probe grid's irradiance atlas
// (texture 3 the mean, 4-6 the directional terms, volumes in buffer 11) adds the bounced light.
//
// Variants: the host compiles out the features a frame has off (SV_FOG_SUN_SHADOW, SV_FOG_LOCAL_LIGHTS,
// SV_FOG_FLASHLIGHT, SV_FOG_BAKED, SV_FOG_HISTORY, SV_FOG_HEIGHT set to 0); a feature left in still checks
// the block, so the default build with every feature in serves any frame. Software rasterisers run a
// branch's body whether or not a lane takes it: code that is not there costs nothing.
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;
#ifndef SV_FOG_SUN_SHADOW
#define SV_FOG_SUN_SHADOW 1
#endif
#ifndef SV_FOG_LOCAL_LIGHTS
#define SV_FOG_LOCAL_LIGHTS 1
#endif
#ifndef SV_FOG_FLASHLIGHT
#define SV_FOG_FLASHLIGHT 1
#endif
#ifndef SV_FOG_BAKED
#define SV_FOG_BAKED 1
#endif
#ifndef SV_FOG_HISTORY
#define SV_FOG_HISTORY 1
#endif
#ifndef SV_FOG_HEIGHT
#define SV_FOG_HEIGHT 1
#endif
#pragma sv_sampler(historyTexture, 1)
#pragma sv_sampler(shadowAtlas, 0)
#pragma sv_sampler(bakedIrradiance, 1)
#pragma sv_sampler(bakedDirectionX, 1)
#pragma sv_sampler(bakedDirectionY, 1)
#pragma sv_sampler(bakedDirectionZ, 1)

layout(binding = 0, rgba16f) uniform writeonly image3D fogVolume;
layout(binding = 7, rgba16f) uniform writeonly image3D scatteringVolume;
layout(binding = 1) uniform sampler3D historyTexture;
layout(binding = 2) uniform sampler2DShadow shadowAtlas;
layout(binding = 3) uniform sampler3D bakedIrradiance;
layout(binding = 4) uniform sampler3D bakedDirectionX;
layout(binding = 5) uniform sampler3D bakedDirectionY;
layout(binding = 6) uniform sampler3D bakedDirectionZ;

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
// Cluster header per cluster: first index word, stored count, mask word offset, mask word count.
layout(std430, binding = 4) readonly buffer ClusterHeaders {
    uvec4 headers[];
} b_headers;
layout(std430, binding = 5) readonly buffer ClusterLightIndices {
    uint indices[];
} b_indices;
#define SV_CLUSTER_PARAMS_MEMBERS \
    mat4 projection;              \
    mat4 inverseProjection;       \
    uint gridX;                   \
    uint gridY;                   \
    uint gridZ;                   \
    uint lightCount;              \
    uint lightsPerCluster;        \
    float viewportWidth;          \
    float viewportHeight;         \
    float nearPlane;              \
    float farPlane;
layout(std140, binding = 6) uniform ClusterParams {
    SV_CLUSTER_PARAMS_MEMBERS
} u_cluster;
layout(std430, binding = 7) readonly buffer BakedLights {
    LightGPUData lights[];
} b_bakedLights;
layout(std430, binding = 8) readonly buffer BakedClusterHeaders {
    uvec4 headers[];
} b_bakedHeaders;
layout(std430, binding = 9) readonly buffer BakedClusterLightIndices {
    uint indices[];
} b_bakedIndices;
layout(std140, binding = 10) uniform BakedClusterParams {
    SV_CLUSTER_PARAMS_MEMBERS
} u_bakedCluster;

// Per baked volume three rows: (bounds min, edge fade), (bounds max, 1 / spacing), (dims, atlas z offset).
layout(std430, binding = 11) readonly buffer BakedFogVolumes {
    vec4 rows[];
} b_bakedVolumes;

const float kPi = 3.14159265;
const uint kVolumetricFlag = 4u;
const uint kStaticBakeFlag = 8u;
const uint kMobilityShift = 4u;

float phase(float g, float cosine)
{
    float g2 = g * g;
    return (1.0 - g2) / (4.0 * kPi * pow(max(1.0 + g2 - 2.0 * g * cosine, 1e-4), 1.5));
}

// The sun's cascades as one column sees them: a point of the column moves linearly along its ray in each
// cascade's clip space, so the records are read and multiplied once a column instead of once a slice.
struct ColumnCascades {
    int count;
    vec4 clipOrigin[4];
    vec4 clipStep[4];
    vec4 atlasRect[4];
    float far[4];
    float bias[4];
};

ColumnCascades columnCascades(vec3 camera, vec3 worldRay)
{
    ColumnCascades cascades;
    cascades.count = u_fog.shadowSun.z < 0.5 ? 0 : min(int(u_fog.shadowSun.y), 4);
    int first = int(u_fog.shadowSun.x);
    for (int c = 0; c < cascades.count; ++c) {
        ShadowRecord r = b_shadowRecords.records[first + c];
        cascades.clipOrigin[c] = r.viewProjection * vec4(camera, 1.0);
        cascades.clipStep[c] = r.viewProjection * vec4(worldRay, 0.0);
        cascades.atlasRect[c] = r.atlasRect;
        cascades.far[c] = r.nearFarTexelLayer.y;
        cascades.bias[c] = r.biasPenumbraKind.x;
    }
    return cascades;
}

// The sun's visibility at distance `d` along the column, through the cascade of its view depth; 1 without
// shadows.
float sunVisibility(ColumnCascades cascades, float d, float viewDepth)
{
    for (int c = 0; c < cascades.count; ++c) {
        if (viewDepth > cascades.far[c])
            continue;
        vec4 clip = cascades.clipOrigin[c] + cascades.clipStep[c] * d;
        if (clip.w <= 0.0)
            return 1.0;
        vec3 ndc = clip.xyz / clip.w;
        vec2 uv = vec2(ndc.x * 0.5 + 0.5, 0.5 - ndc.y * 0.5);
        if (any(lessThan(uv, vec2(0.0))) || any(greaterThan(uv, vec2(1.0))) || ndc.z >= 1.0)
            return 1.0;
        vec2 atlasUv = cascades.atlasRect[c].xy + uv * cascades.atlasRect[c].zw;
        return textureLod(shadowAtlas, vec3(atlasUv, ndc.z - cascades.bias[c]), 0.0);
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

// A baked light reaches the fog through the baked volumetric lists only, not a second time through the main ones.
bool isBakedRecord(LightGPUData light)
{
    uint flags = uint(light.shadowCookieFlags.w);
    return (flags & kStaticBakeFlag) != 0u && ((flags >> kMobilityShift) & 3u) == 0u;
}

// Index of the cluster holding a froxel sample (screen uv with row 0 at the top, view depth), or -1 when the
// grid is empty.
int clusterIndex(uvec3 grid, float nearPlane, float farPlane, vec2 uv, float depth)
{
    if (grid.x == 0u || grid.y == 0u || grid.z == 0u)
        return -1;
    float n = max(nearPlane, 1e-4);
    float f = max(farPlane, n * 1.001);
    uint slice = uint(clamp(log(max(depth, n) / n) / log(f / n) * float(grid.z), 0.0, float(grid.z - 1u)));
    uvec2 cell = min(uvec2(uv * vec2(grid.xy)), grid.xy - 1u);
    return int((slice * grid.y + cell.y) * grid.x + cell.x);
}

vec3 mainClusterLights(vec2 uv, vec3 viewPoint, vec3 viewRay, float anisotropy)
{
    int cluster = clusterIndex(uvec3(u_cluster.gridX, u_cluster.gridY, u_cluster.gridZ), u_cluster.nearPlane,
        u_cluster.farPlane, uv, -viewPoint.z);
    if (cluster < 0 || uint(cluster) >= uint(b_headers.headers.length()))
        return vec3(0.0);
    uvec4 header = b_headers.headers[cluster];
    uint count = min(header.y, min(u_cluster.lightsPerCluster, 16u));
    uint records = min(u_cluster.lightCount, uint(b_lights.lights.length()));
    vec3 light = vec3(0.0);
    for (uint i = 0u; i < count; ++i) {
        uint at = header.x + i;
        if (at >= uint(b_indices.indices.length()))
            break;
        uint index = b_indices.indices[at];
        if (index >= records)
            continue;
        LightGPUData record = b_lights.lights[index];
        if ((uint(record.shadowCookieFlags.w) & kVolumetricFlag) != 0u && !isBakedRecord(record))
            light += localLight(record, viewPoint, viewRay, anisotropy);
    }
    return light;
}

vec3 bakedClusterLights(vec2 uv, vec3 viewPoint, vec3 viewRay, float anisotropy)
{
    int cluster = clusterIndex(uvec3(u_bakedCluster.gridX, u_bakedCluster.gridY, u_bakedCluster.gridZ),
        u_bakedCluster.nearPlane, u_bakedCluster.farPlane, uv, -viewPoint.z);
    if (cluster < 0 || uint(cluster) >= uint(b_bakedHeaders.headers.length()))
        return vec3(0.0);
    uvec4 header = b_bakedHeaders.headers[cluster];
    uint count = min(header.y, min(u_bakedCluster.lightsPerCluster, 16u));
    uint records = min(u_bakedCluster.lightCount, uint(b_bakedLights.lights.length()));
    vec3 light = vec3(0.0);
    for (uint i = 0u; i < count; ++i) {
        uint at = header.x + i;
        if (at >= uint(b_bakedIndices.indices.length()))
            break;
        uint index = b_bakedIndices.indices[at];
        if (index < records)
            light += localLight(b_bakedLights.lights[index], viewPoint, viewRay, anisotropy);
    }
    return light;
}

// Baked irradiance at a world point: the probe grid first, then each finer volume blended over it, faded
// out towards its edges. The directional terms turn the mean towards the light the phase function sends along
// the view ray (the first moment of Henyey-Greenstein is its anisotropy).
vec3 bakedLight(vec3 world, vec3 worldRay, float anisotropy)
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
        vec3 coord = (t * max(dims.xyz - 1.0, vec3(0.0)) + 0.5 + vec3(0.0, 0.0, dims.w)) / atlas;
        vec3 mean = textureLod(bakedIrradiance, coord, 0.0).rgb;
        vec3 toward = textureLod(bakedDirectionX, coord, 0.0).rgb * worldRay.x
            + textureLod(bakedDirectionY, coord, 0.0).rgb * worldRay.y
            + textureLod(bakedDirectionZ, coord, 0.0).rgb * worldRay.z;
        result = mix(result, max(mean + anisotropy * toward, vec3(0.0)), fade);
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
    bool flashlightOnly = u_fog.flashlightRow.x > 0.5;
    // The sun's light along this column is the same in every slice; only its shadow changes.
    bool sunLit = !flashlightOnly && scattering > 0.0 && sunLight != vec3(0.0);
    vec3 sunScattered = sunLit ? sunLight * sunPhase : vec3(0.0);
#if SV_FOG_FLASHLIGHT
    int flashlight = int(u_fog.flashlightRow.y) - 1;
    bool flashlightListed = flashlight >= 0 && uint(flashlight) < min(u_cluster.lightCount, uint(b_lights.lights.length()));
#endif
    // Jitter inside the slice: golden-ratio frame offset plus a per-column Halton term.
    float jitter = fract(u_fog.heightFogAnisotropy.w + u_fog.jitterHalton.x * float((id.x * 7 + id.y * 3) & 7) * 0.125) - 0.5;

    vec3 accumulated = vec3(0.0);
    float transmittance = 1.0;
    int slices = size.z;
    // Slice edges grow by a constant factor; the sample sits at a jittered point inside each slice.
    float nearDistance = u_fog.rangeSlices.x;
    float growth = pow(u_fog.rangeSlices.y / nearDistance, 1.0 / float(slices));
    float sampleFactor = pow(growth, 0.5 + jitter * 0.5);
#if SV_FOG_HISTORY
    float historyWeight = u_fog.heightFogAnisotropy.z > 0.5 ? u_fog.rangeSlices.w : 0.0;
    float inverseLogRange = 1.0 / log(u_fog.rangeSlices.y / nearDistance);
    // The sample's place in last frame's clip and view space moves linearly along the column's ray.
    vec4 previousClipOrigin = u_fog.previousViewProjection * vec4(camera, 1.0);
    vec4 previousClipStep = u_fog.previousViewProjection * vec4(worldRay, 0.0);
    vec3 previousViewOrigin = (u_fog.previousView * vec4(camera, 1.0)).xyz;
    vec3 previousViewStep = mat3(u_fog.previousView) * worldRay;
#endif
#if SV_FOG_SUN_SHADOW
    ColumnCascades cascades = columnCascades(camera, worldRay);
#endif
    float d0 = nearDistance;
    for (int z = 0; z < slices; ++z) {
        float d1 = d0 * growth;
        float d = d0 * sampleFactor;
        vec3 world = camera + worldRay * d;
        vec3 viewPoint = viewRay * d;

        float sigma = density * smoothstep(start, start + 1.0, d);
#if SV_FOG_HEIGHT
        if (u_fog.heightFogAnisotropy.x > 0.5)
            sigma *= exp(-max(world.y - u_fog.startEnd.z, 0.0) * u_fog.startEnd.w);
#endif
#if SV_FOG_SUN_SHADOW
        vec3 light = sunLit ? sunScattered * sunVisibility(cascades, d, -viewPoint.z) : vec3(0.0);
#else
        vec3 light = sunScattered;
#endif
#if SV_FOG_FLASHLIGHT
        if (flashlightOnly && flashlightListed)
            light += localLight(b_lights.lights[flashlight], viewPoint, viewRay, u_fog.flashlightRow.w);
#endif
#if SV_FOG_LOCAL_LIGHTS
        if (!flashlightOnly) {
            light += mainClusterLights(uv, viewPoint, viewRay, u_fog.heightFogAnisotropy.y);
            light += bakedClusterLights(uv, viewPoint, viewRay, u_fog.heightFogAnisotropy.y);
        }
#endif
        vec4 current = vec4(light * sigma * scattering, sigma);
#if SV_FOG_BAKED
        if (!flashlightOnly && u_fog.bakedLighting.x > 0.5)
            current.rgb += bakedLight(world, worldRay, u_fog.heightFogAnisotropy.y) * sigma * u_fog.bakedLighting.y;
#endif

#if SV_FOG_HISTORY
        if (historyWeight > 0.0) {
            vec4 previousClip = previousClipOrigin + previousClipStep * d;
            if (previousClip.w > 1e-4) {
                vec2 previousNdc = previousClip.xy * (1.0 / previousClip.w);
                vec2 previousUv = vec2(previousNdc.x * 0.5 + 0.5, 0.5 - previousNdc.y * 0.5);
                float previousDistance = length(previousViewOrigin + previousViewStep * d);
                float previousW = log(max(previousDistance, nearDistance) / nearDistance) * inverseLogRange;
                if (all(greaterThanEqual(previousUv, vec2(0.0))) && all(lessThanEqual(previousUv, vec2(1.0)))
                    && previousW <= 1.0) {
                    vec4 history = textureLod(historyTexture, vec3(previousUv, previousW), 0.0);
                    current = mix(current, history, historyWeight);
                }
            }
        }
#endif
        imageStore(scatteringVolume, ivec3(id, z), current);

        float step = max(d1 - d0, 0.0);
        float extinction = max(current.a, 1e-7);
        float sliceTransmittance = exp(-extinction * step);
        // Energy-conserving integration across the slice.
        accumulated += current.rgb * (transmittance * (1.0 - sliceTransmittance) / extinction);
        transmittance *= sliceTransmittance;
        imageStore(fogVolume, ivec3(id, z), vec4(accumulated, transmittance));
        d0 = d1;
    }
}
