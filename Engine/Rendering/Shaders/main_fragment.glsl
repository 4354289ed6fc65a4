// The lit surface of the main pass, shared by fragment_main (bounded colour) and fragment_main_unbounded.
// Light: the sun (fragment buffer 2, its cascades 14), the clustered lights (4-9), the environment (IBL 8-10,
// the panorama 7, the sky-view table 34 under sky lighting), the ambient colour or the object's baked probe
// record (bytes 12), the reflection captures (cube array 35, settings in bytes 10), the lightmap (31, 33), plus
// emission. At most 32 sampled textures per variant: the terrain variant samples its layers instead of the
// metallic, roughness, occlusion and height maps, slots 36-37 only with effects; terrain under rain keeps the
// environment's specular instead of the captures.
// Surface variants (constants 13-15, 22-35, chosen per draw from what the frame and the material leave
// unused; each removes code whose result is known, so a variant draws exactly what the full function draws):
// among shaded local lights 13 none names a shadow record, 33 none a cube, 34 none an atlas tile, 14 every
// directional record is the sun's, 15 none is a spot, 32 the first record, first in every cluster, is the
// sun's, 35 the records fit the 64 of a uniform block, read instead of the storage buffer; 22 the sun has no
// cascades, 23 no occlusion pass ran (texture 17 is white), 24 no light but the sun in the clusters, 25 no
// inset shadow records, 26 no reflection capture reaches the draw, 27 no object probe weight, 28 and 29 the
// environment's IBL ready or not, 30 no metallic, roughness, occlusion or ORM map, 31 not a cutout. A
// software rasteriser runs both sides of a branch, and the rest of a loop's body after a continue, so this is
// the saving.
#include "main_constants.glsl"
#include "atmosphere_mapping.glsl"

layout(location = 0) in vec4 v_color;
layout(location = 1) in vec2 v_uv0;
layout(location = 2) in vec2 v_uv1;
layout(location = 3) in vec3 v_normal;
layout(location = 4) in vec3 v_worldPosition;
layout(location = 5) in vec3 v_tangent;
layout(location = 6) in vec3 v_bitangent;
layout(location = 7) flat in vec4 v_staticFlags;
layout(location = 8) flat in vec4 v_lightmapScaleOffset;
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
// The 928-byte material block as float4 rows (see MaterialUniformsGPU).
layout(std140, binding = 1) uniform MaterialUniforms {
    vec4 m[58];
} u_material;
layout(std140, binding = 2) uniform SunUniforms {
    vec4 directionIntensity;
    vec4 colorRadius;
} u_sun;
layout(std140, binding = 3) uniform EnvironmentUniforms {
    vec4 exposureIblSkyBlur;
    vec4 ambient;
    vec4 bounces; // indirect diffuse, sky, ground, sun bounce
    vec4 tintSaturation;
    vec4 contrastMipsVisibleHdr;
    vec4 modeDebugSourceSkyLighting;
    vec4 rotation0;
    vec4 rotation1;
    vec4 rotation2;
} u_environment;
#include "light_record.glsl"
#if SV_FC_35
// llvmpipe gathers a uniform block's words at a per-fragment index without branching, where it loads a storage
// buffer's lane by lane; the buffer is the same (std140 lays these records out as std430 does).
layout(std140, binding = 4) uniform Lights {
    LightGPUData lights[64];
} b_lights;
#else
layout(std430, binding = 4) readonly buffer Lights {
    LightGPUData lights[];
} b_lights;
#endif
layout(std140, binding = 5) uniform ClusterParams {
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
layout(std140, binding = 6) uniform LightCount {
    uvec4 count;
} u_lightCount;
layout(std430, binding = 7) readonly buffer ClusterHeaders {
    uvec4 headers[];
} b_headers;
layout(std430, binding = 8) readonly buffer ClusterLightIndices {
    uint indices[];
} b_indices;
// The loaded probe grid's uniforms: bounds, counts with the loaded marker (row 2 w), then (enabled,
// reflections active, intensity, box projection), (blend sharpness, max blend count, occlusion, specular
// occlusion), (filter strength, dominance, roughness blend); all zero without a probe volume.
layout(std140, binding = 10) uniform ProbeVolumeUniforms {
    vec4 rows[6];
} u_probeVolume;
// The object's baked probe record: the ambient cube blended from the grid, the nearest probe's reflection slots
// and tail, then (diffuse weight, reflection weight, reflection intensity, active); all zero without probes.
layout(std140, binding = 12) uniform ObjectProbe {
    vec4 ambientCube[6];
    vec4 reflectionSlots[9];
    vec4 tail[3];
    vec4 weights;
} u_objectProbe;

layout(binding = 0) uniform sampler2D t_albedo;
layout(binding = 1) uniform sampler2D t_normal;
layout(binding = 7) uniform sampler2D t_environment;
layout(binding = 8) uniform samplerCube t_irradiance;
layout(binding = 9) uniform samplerCube t_prefiltered;
layout(binding = 10) uniform sampler2D t_brdf;
layout(binding = 16) uniform sampler2D t_orm;
layout(binding = 17) uniform sampler2D t_occlusion;
layout(binding = 31) uniform sampler2D t_lightmap;
layout(binding = 33) uniform sampler2D t_shadowmask;
layout(binding = 34) uniform sampler2D t_skyView;
#pragma sv_sampler(t_albedo, 0)
#pragma sv_sampler(t_normal, 0)
#pragma sv_sampler(t_environment, 1)
#pragma sv_sampler(t_irradiance, 1)
#pragma sv_sampler(t_prefiltered, 1)
#pragma sv_sampler(t_brdf, 1)
#pragma sv_sampler(t_orm, 0)
#pragma sv_sampler(t_occlusion, 1)
#pragma sv_sampler(t_lightmap, 1)
#pragma sv_sampler(t_shadowmask, 1)
#pragma sv_sampler(t_skyView, 1)
#if SV_FC_7
layout(binding = 21) uniform sampler2D t_terrainControl;
layout(binding = 22) uniform sampler2D t_layer0;
layout(binding = 23) uniform sampler2D t_layer1;
layout(binding = 24) uniform sampler2D t_layer2;
layout(binding = 25) uniform sampler2D t_layerNormal0;
layout(binding = 26) uniform sampler2D t_layerNormal1;
layout(binding = 27) uniform sampler2D t_layerNormal2;
layout(binding = 28) uniform sampler2D t_layerOrm0;
layout(binding = 29) uniform sampler2D t_layerOrm1;
layout(binding = 30) uniform sampler2D t_layerOrm2;
#pragma sv_sampler(t_terrainControl, 0)
#pragma sv_sampler(t_layer0, 0)
#pragma sv_sampler(t_layer1, 0)
#pragma sv_sampler(t_layer2, 0)
#pragma sv_sampler(t_layerNormal0, 0)
#pragma sv_sampler(t_layerNormal1, 0)
#pragma sv_sampler(t_layerNormal2, 0)
#pragma sv_sampler(t_layerOrm0, 0)
#pragma sv_sampler(t_layerOrm1, 0)
#pragma sv_sampler(t_layerOrm2, 0)
#else
layout(binding = 2) uniform sampler2D t_metallic;
layout(binding = 3) uniform sampler2D t_roughness;
layout(binding = 4) uniform sampler2D t_ao;
layout(binding = 6) uniform sampler2D t_height;
#pragma sv_sampler(t_metallic, 0)
#pragma sv_sampler(t_roughness, 0)
#pragma sv_sampler(t_ao, 0)
#pragma sv_sampler(t_height, 0)
#endif
#if SV_FC_9
layout(binding = 5) uniform sampler2D t_emission;
#pragma sv_sampler(t_emission, 0)
#endif
#if SV_FC_12
layout(binding = 18) uniform sampler2D t_decalAlbedo;
layout(binding = 20) uniform sampler2D t_decalOrm;
#pragma sv_sampler(t_decalAlbedo, 1)
#pragma sv_sampler(t_decalOrm, 1)
#endif
#define SV_REFLECTION_PROBES (!(SV_FC_7 && SV_FC_11))
#if SV_REFLECTION_PROBES
layout(binding = 35) uniform samplerCubeArray t_reflectionProbes;
#pragma sv_sampler(t_reflectionProbes, 1)
#endif
#if SV_FC_11
layout(binding = 36) uniform sampler2D t_rainMask;
layout(binding = 37) uniform sampler2D t_sceneSnapshot;
#pragma sv_sampler(t_rainMask, 0)
#pragma sv_sampler(t_sceneSnapshot, 1)
#endif

const float kPi = 3.14159265358979;
const float kGroundKm = 6360.0;
const float kSkyLuminanceScale = 6.0;

vec3 safeNormalize(vec3 v, vec3 fallback)
{
    float l = length(v);
    return l > 1e-8 ? v / l : fallback;
}

// Screen position (0..1, row 0 at the top) of a world point, for the screen-space inputs.
vec2 screenUv(vec3 world)
{
    vec4 clip = u_frame.viewProjection * vec4(world, 1.0);
    vec2 ndc = clip.w > 1e-6 ? clip.xy / clip.w : vec2(0.0);
    return clamp(vec2(ndc.x * 0.5 + 0.5, 0.5 - ndc.y * 0.5), vec2(0.0), vec2(1.0));
}

struct Surface {
    vec3 albedo;
    float alpha;
    vec3 normal;
    float metallic;
    float roughness;
    float occlusion;
    vec3 emission;
};

float fresnelSchlick(float cosTheta, float f0)
{
    return f0 + (1.0 - f0) * pow(1.0 - cosTheta, 5.0);
}

// Diffuse plus GGX specular of one light of radiance `radiance` arriving along `toLight`.
vec3 shade(Surface s, vec3 toLight, vec3 toView, vec3 radiance)
{
    float nDotL = dot(s.normal, toLight);
    if (nDotL <= 0.0)
        return vec3(0.0);
    vec3 h = safeNormalize(toLight + toView, s.normal);
    float nDotH = max(dot(s.normal, h), 0.0);
    float nDotV = max(dot(s.normal, toView), 1e-4);
    float alpha = max(s.roughness * s.roughness, 0.002);
    float a2 = alpha * alpha;
    float d = nDotH * nDotH * (a2 - 1.0) + 1.0;
    float distribution = a2 / (kPi * d * d);
    float k = alpha * 0.5;
    float visibility = 1.0 / ((nDotL * (1.0 - k) + k) * (nDotV * (1.0 - k) + k));
    vec3 f0 = mix(vec3(0.04), s.albedo, s.metallic);
    vec3 fresnel = f0 + (vec3(1.0) - f0) * pow(1.0 - max(dot(h, toView), 0.0), 5.0);
    vec3 specular = fresnel * distribution * visibility * 0.25;
    vec3 diffuse = s.albedo * (1.0 - s.metallic) * (vec3(1.0) - fresnel);
    // Lights are given as the illuminance that makes a white Lambert surface facing them that bright.
    return (diffuse + specular * kPi) * radiance * nDotL;
}

vec3 environmentDirection(vec3 direction)
{
    mat3 rotation = mat3(u_environment.rotation0.xyz, u_environment.rotation1.xyz, u_environment.rotation2.xyz);
    return transpose(rotation) * direction;
}

bool iblReady()
{
#if SV_FC_28
    return true;
#elif SV_FC_29
    return false;
#else
    return u_environment.contrastMipsVisibleHdr.y > 0.5;
#endif
}

vec3 skyRadiance(vec3 direction)
{
    float height = max(u_frame.cameraPositionTime.y * 0.001 + 0.0015, 0.001);
    float r = kGroundKm + height;
    vec3 toSun = safeNormalize(-u_sun.directionIntensity.xyz, vec3(0.0, 1.0, 0.0));
    float lightViewCos = 1.0;
    if (dot(direction.xz, direction.xz) > 1e-10 && dot(toSun.xz, toSun.xz) > 1e-10)
        lightViewCos = dot(normalize(direction.xz), normalize(toSun.xz));
    vec2 uv = atmosphereSkyViewUv(r, max(direction.y, 0.05), lightViewCos, kGroundKm);
    return textureLod(t_skyView, uv, 0.0).rgb * kSkyLuminanceScale;
}

// Light arriving from all around: the ambient colour with sky and ground bounces and the sun's ground bounce,
// plus the sky itself under sky lighting and the irradiance cube once IBL is ready.
vec3 sceneIrradiance(vec3 n)
{
    vec3 ambient = u_environment.ambient.rgb * u_environment.ambient.w;
    float up = n.y * 0.5 + 0.5;
    vec3 irradiance = ambient * (u_environment.bounces.y * up + u_environment.bounces.z * (1.0 - up));
    // Sunlight thrown back by the ground lights what faces down and sideways.
    vec3 sun = max(u_sun.colorRadius.rgb, vec3(0.0)) * max(u_sun.directionIntensity.w, 0.0);
    irradiance += sun * u_environment.bounces.w * (1.0 - up);
#if SV_FC_21
    irradiance += skyRadiance(safeNormalize(vec3(n.x, max(n.y, 0.0), n.z), vec3(0.0, 1.0, 0.0)))
        * u_environment.bounces.x * up;
#endif
    if (iblReady())
        irradiance += texture(t_irradiance, environmentDirection(n)).rgb * u_environment.exposureIblSkyBlur.y
            * u_environment.bounces.x;
    return irradiance;
}

// The baked probe grid takes over from the scene's ambient light as far as the object lies inside it.
vec3 ambientIrradiance(vec3 n)
{
    vec3 irradiance = sceneIrradiance(n);
#if SV_FC_27
    return irradiance;
#endif
    float weight = u_objectProbe.weights.w > 0.5 ? clamp(u_objectProbe.weights.x, 0.0, 1.0) : 0.0;
    if (weight <= 1e-4)
        return irradiance;
    vec3 sq = n * n;
    vec3 x = n.x >= 0.0 ? u_objectProbe.ambientCube[0].rgb : u_objectProbe.ambientCube[1].rgb;
    vec3 y = n.y >= 0.0 ? u_objectProbe.ambientCube[2].rgb : u_objectProbe.ambientCube[3].rgb;
    vec3 z = n.z >= 0.0 ? u_objectProbe.ambientCube[4].rgb : u_objectProbe.ambientCube[5].rgb;
    vec3 baked = max(sq.x * x + sq.y * y + sq.z * z, vec3(0.0));
    return mix(irradiance, baked, weight);
}

vec3 skyEnvironmentSpecular(Surface s, vec3 r, float nDotV, vec3 f0)
{
    if (iblReady()) {
        float lod = s.roughness * float(textureQueryLevels(t_prefiltered) - 1);
        vec3 prefiltered = textureLod(t_prefiltered, environmentDirection(r), lod).rgb;
        vec2 brdf = texture(t_brdf, vec2(nDotV, s.roughness)).rg;
        return prefiltered * (f0 * brdf.x + brdf.y) * u_environment.exposureIblSkyBlur.y;
    }
    // Without IBL a rough guess: the ambient light, weighted by Fresnel and smoothness.
    vec3 f = f0 + (vec3(1.0) - f0) * pow(1.0 - nDotV, 5.0);
    return ambientIrradiance(r) * f * (1.0 - s.roughness) * 0.5;
}

#if SV_REFLECTION_PROBES
// How far a point lies inside a box, as a fraction of the box's smallest half extent (0 on or outside a face).
float insideFraction(vec3 p, vec3 lo, vec3 hi)
{
    vec3 edge = min(p - lo, hi - p);
    float halfExtent = max(0.5 * min(hi.x - lo.x, min(hi.y - lo.y, hi.z - lo.z)), 1e-3);
    return clamp(min(edge.x, min(edge.y, edge.z)) / halfExtent, 0.0, 1.0);
}

// Prefiltered light of one reflection slot of the object's record along r; with box projection the ray is
// traced to the capture's box and looked up from the capture point, so nearby walls line up.
vec3 captureRadiance(int slot, vec3 world, vec3 r, float lod)
{
    vec4 positionIndex = u_objectProbe.reflectionSlots[slot * 3];
    vec3 lo = u_objectProbe.reflectionSlots[slot * 3 + 1].xyz;
    vec3 hi = u_objectProbe.reflectionSlots[slot * 3 + 2].xyz;
    vec3 direction = r;
    if (u_probeVolume.rows[3].w > 0.5 && all(greaterThan(hi, lo))) {
        vec3 safe = mix(vec3(1e-5), r, greaterThan(abs(r), vec3(1e-5)));
        vec3 far = max((hi - world) / safe, (lo - world) / safe);
        float t = max(min(far.x, min(far.y, far.z)), 0.0);
        direction = safeNormalize(world + r * t - positionIndex.xyz, r);
    }
    return textureLod(t_reflectionProbes, vec4(direction, positionIndex.w), lod).rgb;
}

// The reflection captures of the object's nearest probe: slot 0, blended with slot 1 towards slot 0's box
// faces when two may blend. Returns the radiance and, in w, how much it replaces the sky's specular.
vec4 captureSpecular(Surface s, vec3 world, vec3 r)
{
#if SV_FC_26
    return vec4(0.0);
#endif
    if (u_probeVolume.rows[3].y < 0.5 || u_objectProbe.weights.w < 0.5 || u_objectProbe.weights.y <= 1e-4
        || u_objectProbe.reflectionSlots[0].w < 0.0)
        return vec4(0.0);
    float levels = float(textureQueryLevels(t_reflectionProbes) - 1);
    float lod = clamp(s.roughness * levels * max(u_probeVolume.rows[5].x, 0.0), 0.0, levels);
    vec3 radiance = captureRadiance(0, world, r, lod);
    if (u_probeVolume.rows[4].y > 1.5 && u_objectProbe.reflectionSlots[3].w >= 0.0) {
        float inside = insideFraction(world, u_objectProbe.reflectionSlots[1].xyz,
            u_objectProbe.reflectionSlots[2].xyz);
        float keep = clamp(inside * max(u_probeVolume.rows[4].x, 1.0), 0.0, 1.0);
        radiance = mix(captureRadiance(1, world, r, lod), radiance, keep);
    }
    float amount = clamp(u_objectProbe.weights.y * u_probeVolume.rows[5].y, 0.0, 1.0)
        * (1.0 - clamp(u_probeVolume.rows[5].z, 0.0, 1.0) * s.roughness);
    return vec4(radiance * max(u_objectProbe.weights.z, 0.0), amount);
}
#endif

#if SV_REFLECTION_PROBES
// How much the surface's occlusion dims the reflection captures, as the probe volume says: not at all with
// its occlusion switch off, else the occlusion raised to the specular-occlusion strength (0 none, 1 the
// plain occlusion, 2 its square).
float captureOcclusion(float occlusion)
{
    float strength = u_probeVolume.rows[4].w;
    if (u_probeVolume.rows[4].z < 0.5 || strength <= 0.0)
        return 1.0;
    return pow(clamp(occlusion, 0.0, 1.0), strength);
}
#endif

// The specular light of the environment and the reflection captures, dimmed by `occlusion`.
vec3 environmentSpecular(Surface s, vec3 toView, float occlusion)
{
    vec3 r = reflect(-toView, s.normal);
    float nDotV = max(dot(s.normal, toView), 1e-4);
    vec3 f0 = mix(vec3(0.04), s.albedo, s.metallic);
    vec3 sky = skyEnvironmentSpecular(s, r, nDotV, f0) * occlusion;
#if SV_REFLECTION_PROBES
    vec4 capture = captureSpecular(s, v_worldPosition, r);
    if (capture.w > 0.0) {
        // Split-sum response of the surface, analytic so it holds without the environment's tables.
        vec4 c0 = vec4(-1.0, -0.0275, -0.572, 0.022);
        vec4 c1 = vec4(1.0, 0.0425, 1.04, -0.04);
        vec4 k = s.roughness * c0 + c1;
        float a004 = min(k.x * k.x, exp2(-9.28 * nDotV)) * k.x + k.y;
        vec2 ab = vec2(-1.04, 1.04) * a004 + k.zw;
        return mix(sky, capture.rgb * (f0 * ab.x + ab.y) * captureOcclusion(occlusion), capture.w);
    }
#endif
    return sky;
}

// The sun: the 32-byte sun block; its light record in the clustered lights is skipped.
vec3 sunLight(Surface s, vec3 toView)
{
    float intensity = u_sun.directionIntensity.w;
    if (intensity <= 0.0)
        return vec3(0.0);
    vec3 toSun = safeNormalize(-u_sun.directionIntensity.xyz, vec3(0.0, 1.0, 0.0));
    return shade(s, toSun, toView, max(u_sun.colorRadius.rgb, vec3(0.0)) * intensity);
}

bool isSunRecord(LightGPUData light)
{
    if (light.viewDirectionType.w > 0.5 || u_sun.directionIntensity.w <= 0.0)
        return false;
    vec3 sunView = mat3(u_frame.view) * u_sun.directionIntensity.xyz;
    return dot(safeNormalize(light.viewDirectionType.xyz, vec3(0.0)), safeNormalize(sunView, vec3(0.0))) > 0.999;
}

// Shadow maps of the shadow pass: its records (fragment buffer 9, 112 bytes each), the shared atlas of cascades
// and spot and area tiles (texture 11), the point-light tier arrays (12-15, six faces per cube), the inset maps
// of nearby characters (records in buffer 13, atlas 38); all read through the comparison sampler (2).
struct ShadowRecord {
    mat4 viewProjection;
    vec4 atlasRect;
    vec4 biasPenumbraKind; // depth bias, normal bias, penumbra, kind or cascade depth range
    vec4 nearFarTexelLayer; // near or split start, far or split end, texel size or slot, layer or tier
};
layout(std430, binding = 9) readonly buffer ShadowRecords {
    ShadowRecord records[];
} b_shadowRecords;
// The sun's cascades (fragment buffer 14, SunCascadeBlockGPU): their count and records, copied from the
// records above by the main pass. A uniform block, since llvmpipe loads storage lane by lane for every pixel.
layout(std140, binding = 14) uniform SunCascades {
    ivec4 count;
    ShadowRecord cascades[4];
} u_sunCascades;
struct InsetRecord {
    mat4 viewProjection;
    vec4 atlasRect;
    vec4 boundsMinGroup;
    vec4 boundsMaxWeight;
    vec4 biasTexelStrength; // depth bias, normal bias, texel size, strength
};
// The shadow pass's fixed 2064-byte inset block, read as a uniform block for the same reason.
layout(std140, binding = 13) uniform InsetRecords {
    vec4 header; // records written, quality
    InsetRecord records[16];
} b_inset;
layout(binding = 11) uniform sampler2DShadow t_shadowAtlas;
layout(binding = 12) uniform sampler2DArrayShadow t_pointTier0;
layout(binding = 13) uniform sampler2DArrayShadow t_pointTier1;
layout(binding = 14) uniform sampler2DArrayShadow t_pointTier2;
layout(binding = 15) uniform sampler2DArrayShadow t_pointTier3;
layout(binding = 38) uniform sampler2DShadow t_insetAtlas;
#pragma sv_sampler(t_shadowAtlas, 2)
#pragma sv_sampler(t_pointTier0, 2)
#pragma sv_sampler(t_pointTier1, 2)
#pragma sv_sampler(t_pointTier2, 2)
#pragma sv_sampler(t_pointTier3, 2)
#pragma sv_sampler(t_insetAtlas, 2)

// What the shadow debug views show, filled while the lights are summed.
float g_sunVisibility = 1.0;
int g_sunCascade = -1;
float g_projectedVisibility = 1.0;
float g_pointVisibility = 1.0;
float g_insetVisibility = 1.0;
float g_insetCoverage = 0.0;

// Tile position (0..1, row 0 at the top) of a clip-space point; false outside the map.
bool shadowUv(vec4 clip, out vec3 uvDepth)
{
    uvDepth = vec3(0.0);
    if (clip.w <= 0.0)
        return false;
    vec3 ndc = clip.xyz / clip.w;
    // Clip-space y up lands on the top rows of the tile.
    uvDepth = vec3(ndc.x * 0.5 + 0.5, 0.5 - ndc.y * 0.5, ndc.z);
    return all(greaterThanEqual(uvDepth.xy, vec2(0.0))) && all(lessThanEqual(uvDepth.xy, vec2(1.0)))
        && ndc.z < 1.0;
}

// 3x3 filtered comparison inside one rectangle (x, y, width, height as fractions) of a 2-D depth map. The nine
// bilinear taps one texel apart weigh the 4x4 texels around the point by (1 - f, 1, 1, f) along each axis;
// two bilinear taps per axis, each between a pair of those texels in the ratio of their weights, give the
// same sum with four lookups. Taps stay a texel inside the rectangle.
float rectPcf(sampler2DShadow map, vec4 rect, vec2 uv, float reference)
{
    vec2 size = vec2(textureSize(map, 0));
    vec2 texel = 1.0 / size;
    vec2 lo = rect.xy + texel;
    vec2 hi = rect.xy + rect.zw - texel;
    vec2 p = (rect.xy + uv * rect.zw) * size - 0.5;
    vec2 base = floor(p);
    vec2 f = p - base;
    vec2 w0 = 2.0 - f, w1 = 1.0 + f;
    vec2 a = clamp((base - 0.5 + 1.0 / w0) * texel, lo, hi);
    vec2 b = clamp((base + 1.5 + f / w1) * texel, lo, hi);
    float sum = w0.x * w0.y * texture(map, vec3(a, reference)) + w1.x * w0.y * texture(map, vec3(b.x, a.y, reference))
        + w0.x * w1.y * texture(map, vec3(a.x, b.y, reference)) + w1.x * w1.y * texture(map, vec3(b, reference));
    return sum / 9.0;
}

// Visibility of a world point in one cascade tile (orthographic); 1 outside the tile's projection.
float atlasVisibility(ShadowRecord r, vec3 world, vec3 normal)
{
    vec3 uvDepth;
    if (!shadowUv(r.viewProjection * vec4(world + normal * (r.nearFarTexelLayer.z * 1.5), 1.0), uvDepth))
        return 1.0;
    return rectPcf(t_shadowAtlas, r.atlasRect, uvDepth.xy, uvDepth.z - r.biasPenumbraKind.x);
}

// Perspective maps store non-linear depth, so the biases (texel fractions of the depth range at the far
// plane) become world offsets that shrink towards the light: along the normal and back towards the light.
vec3 perspectiveOffset(ShadowRecord r, vec3 lightWorld, vec3 world, vec3 normal)
{
    vec3 toLight = lightWorld - world;
    float distance = length(toLight);
    float nearPlane = r.nearFarTexelLayer.x, farPlane = max(r.nearFarTexelLayer.y, nearPlane + 1e-3);
    float scale = (farPlane - nearPlane) * distance / farPlane;
    return world + normal * (r.biasPenumbraKind.y * scale)
        + toLight / max(distance, 1e-4) * (r.biasPenumbraKind.x * scale);
}

// Spot and area lights: their tile of the atlas.
float projectedVisibility(ShadowRecord r, vec3 lightWorld, vec3 world, vec3 normal)
{
    vec3 uvDepth;
    if (!shadowUv(r.viewProjection * vec4(perspectiveOffset(r, lightWorld, world, normal), 1.0), uvDepth))
        return 1.0;
    return rectPcf(t_shadowAtlas, r.atlasRect, uvDepth.xy, uvDepth.z);
}

float tierSample(int tier, vec4 uvLayerDepth)
{
    if (tier == 0)
        return texture(t_pointTier0, uvLayerDepth);
    if (tier == 1)
        return texture(t_pointTier1, uvLayerDepth);
    if (tier == 2)
        return texture(t_pointTier2, uvLayerDepth);
    return texture(t_pointTier3, uvLayerDepth);
}

int tierLayers(int tier)
{
    if (tier == 0)
        return textureSize(t_pointTier0, 0).z;
    if (tier == 1)
        return textureSize(t_pointTier1, 0).z;
    if (tier == 2)
        return textureSize(t_pointTier2, 0).z;
    return textureSize(t_pointTier3, 0).z;
}

// Point lights: the face of the cube the point lies in, with the face cameras of the shadow pass.
float pointVisibility(ShadowRecord r, vec3 lightWorld, vec3 world, vec3 normal)
{
    const vec3 kFaceDirs[6] = vec3[6](vec3(1.0, 0.0, 0.0), vec3(-1.0, 0.0, 0.0), vec3(0.0, 1.0, 0.0),
        vec3(0.0, -1.0, 0.0), vec3(0.0, 0.0, 1.0), vec3(0.0, 0.0, -1.0));
    const vec3 kFaceUps[6] = vec3[6](vec3(0.0, -1.0, 0.0), vec3(0.0, -1.0, 0.0), vec3(0.0, 0.0, 1.0),
        vec3(0.0, 0.0, -1.0), vec3(0.0, -1.0, 0.0), vec3(0.0, -1.0, 0.0));
    int tier = clamp(int(floor(r.nearFarTexelLayer.w + 0.5)), 0, 3);
    int slot = max(int(r.nearFarTexelLayer.z), 0);
    float nearPlane = r.nearFarTexelLayer.x, farPlane = r.nearFarTexelLayer.y;
    vec3 d = perspectiveOffset(r, lightWorld, world, normal) - lightWorld;
    vec3 a = abs(d);
    int face = a.x >= a.y && a.x >= a.z ? (d.x >= 0.0 ? 0 : 1) : (a.y >= a.z ? (d.y >= 0.0 ? 2 : 3) : (d.z >= 0.0 ? 4 : 5));
    int layer = slot * 6 + face;
    // A missing tier array reads as zero layers.
    if (layer >= tierLayers(tier))
        return 1.0;
    vec3 forward = kFaceDirs[face];
    vec3 side = normalize(cross(forward, kFaceUps[face]));
    vec3 up = cross(side, forward);
    float depth = dot(forward, d);
    if (depth <= nearPlane || depth >= farPlane)
        return 1.0;
    vec2 ndc = vec2(dot(side, d), dot(up, d)) / depth;
    vec2 uv = vec2(ndc.x * 0.5 + 0.5, 0.5 - ndc.y * 0.5);
    float reference = farPlane * (depth - nearPlane) / (depth * (farPlane - nearPlane));
    float texel = 1.0 / max(r.atlasRect.x, 1.0);
    float sum = 0.0;
    for (int y = -1; y <= 1; ++y)
        for (int x = -1; x <= 1; ++x)
            sum += tierSample(tier,
                vec4(clamp(uv + vec2(x, y) * texel, vec2(0.5 * texel), vec2(1.0 - 0.5 * texel)), float(layer), reference));
    return sum / 9.0;
}

// The inset maps that cover the point and were rendered from this light (orthographic ones from the sun,
// perspective ones from the local light whose position is their eye); each darkens by weight x strength.
float insetVisibility(vec3 world, vec3 normal, bool sun, vec3 lightWorld)
{
#if SV_FC_25
    return 1.0;
#endif
    uint count = min(uint(max(b_inset.header.x, 0.0)), 16u);
    if (count == 0u || textureSize(t_insetAtlas, 0).x == 0)
        return 1.0;
    float shadow = 0.0;
    for (uint i = 0u; i < count; ++i) {
        InsetRecord r = b_inset.records[i];
        if (any(lessThan(world, r.boundsMinGroup.xyz)) || any(greaterThan(world, r.boundsMaxWeight.xyz)))
            continue;
        bool orthographic = abs(r.viewProjection[0][3]) + abs(r.viewProjection[1][3]) + abs(r.viewProjection[2][3]) < 1e-6;
        if (orthographic != sun)
            continue;
        if (!sun) {
            vec4 eye = r.viewProjection * vec4(lightWorld, 1.0);
            if (length(vec3(eye.xy, eye.w)) > 1e-3 * (1.0 + length(lightWorld)))
                continue;
        }
        vec3 uvDepth;
        if (!shadowUv(r.viewProjection * vec4(world + normal * r.biasTexelStrength.y, 1.0), uvDepth))
            continue;
        float visibility = rectPcf(t_insetAtlas, r.atlasRect, uvDepth.xy, uvDepth.z - r.biasTexelStrength.x);
        shadow += clamp(r.boundsMaxWeight.w, 0.0, 1.0) * clamp(r.biasTexelStrength.w, 0.0, 1.0) * (1.0 - visibility);
        g_insetCoverage = 1.0;
    }
    float visibility = clamp(1.0 - shadow, 0.0, 1.0);
    g_insetVisibility = min(g_insetVisibility, visibility);
    return visibility;
}

// The shadow of a clustered light at a world point; 1 for lights without a shadow record.
float localShadow(LightGPUData light, vec3 world, vec3 normal)
{
    vec3 lightWorld = (u_frame.inverseView * vec4(light.viewPositionInvRange.xyz, 1.0)).xyz;
    float visibility = 1.0;
#if !SV_FC_13
    int index = int(light.shadowCookieFlags.x);
    if (index >= 0 && index < int(b_shadowRecords.records.length())) {
        ShadowRecord r = b_shadowRecords.records[index];
        if (light.viewDirectionType.w < 1.5) {
#if !SV_FC_33
            visibility = pointVisibility(r, lightWorld, world, normal);
            g_pointVisibility = min(g_pointVisibility, visibility);
#endif
        } else {
#if !SV_FC_34
            visibility = projectedVisibility(r, lightWorld, world, normal);
            g_projectedVisibility = min(g_projectedVisibility, visibility);
#endif
        }
    }
#endif
    return min(visibility, insetVisibility(world, normal, false, lightWorld));
}

// The sun's cascades: the record of the camera distance's slice, the first whose far end lies beyond it.
float sunShadow(vec3 world, vec3 normal)
{
#if SV_FC_22
    return 1.0;
#endif
    int count = min(u_sunCascades.count.x, 4);
    float depth = -(u_frame.view * vec4(world, 1.0)).z;
    int cascade = -1;
    for (int c = 3; c >= 0; --c) {
        if (c < count && depth <= u_sunCascades.cascades[c].nearFarTexelLayer.y)
            cascade = c;
    }
    if (cascade < 0)
        return 1.0;
    g_sunCascade = cascade;
    return atlasVisibility(u_sunCascades.cascades[cascade], world, normal);
}

vec3 clusteredLights(Surface s, vec3 world, vec3 toView, bool receiveShadows)
{
#if SV_FC_24
    return vec3(0.0);
#endif
    if (u_cluster.gridX == 0u || u_cluster.gridY == 0u || u_cluster.gridZ == 0u || u_lightCount.count.x == 0u)
        return vec3(0.0);
    vec3 viewPosition = (u_frame.view * vec4(world, 1.0)).xyz;
    vec3 viewNormal = mat3(u_frame.view) * s.normal;
    vec3 viewToEye = safeNormalize(-viewPosition, vec3(0.0, 0.0, 1.0));
    float depth = -viewPosition.z;
    float n = max(u_cluster.nearPlane, 1e-4);
    float f = max(u_cluster.farPlane, n * 1.001);
    uint slice = uint(clamp(log(max(depth, n) / n) / log(f / n) * float(u_cluster.gridZ), 0.0,
        float(u_cluster.gridZ - 1u)));
    vec2 screen = min(screenUv(world), vec2(0.9999));
    uint x = uint(screen.x * float(u_cluster.gridX));
    uint y = uint(screen.y * float(u_cluster.gridY));
    uvec4 header = b_headers.headers[(slice * u_cluster.gridY + y) * u_cluster.gridX + x];
    uint count = min(header.y, min(u_cluster.lightsPerCluster, 16u));
    Surface viewSurface = s;
    viewSurface.normal = safeNormalize(viewNormal, vec3(0.0, 0.0, 1.0));
    vec3 sum = vec3(0.0);
#if SV_FC_32
    const uint firstRecord = 1u;
#else
    const uint firstRecord = 0u;
#endif
    for (uint i = firstRecord; i < count; ++i) {
        uint index = b_indices.indices[header.x + i];
        if (index >= u_lightCount.count.x)
            continue;
        LightGPUData light = b_lights.lights[index];
        float type = light.viewDirectionType.w;
        vec3 radiance = light.colorIntensity.rgb * light.colorIntensity.w;
        vec3 toLight;
        if (type < 0.5) {
#if SV_FC_14
            continue;
#else
            if (isSunRecord(light))
                continue;
            toLight = safeNormalize(-light.viewDirectionType.xyz, vec3(0.0, 1.0, 0.0));
#endif
        } else {
            vec3 offset = light.viewPositionInvRange.xyz - viewPosition;
            float distance2 = max(dot(offset, offset), 1e-4);
            toLight = offset * inversesqrt(distance2);
            float attenuation = 1.0 / max(distance2, 0.01);
            if (light.viewPositionInvRange.w > 0.0) {
                float ratio = sqrt(distance2) * light.viewPositionInvRange.w;
                float window = clamp(1.0 - ratio * ratio * ratio * ratio, 0.0, 1.0);
                attenuation *= window * window;
            }
#if !SV_FC_15
            if (type > 1.5 && type < 2.5) {
                float cd = dot(-toLight, safeNormalize(light.viewDirectionType.xyz, vec3(0.0, 0.0, -1.0)));
                attenuation *= smoothstep(light.spotArea.y, max(light.spotArea.x, light.spotArea.y + 1e-4), cd);
            }
#endif
            radiance *= attenuation;
            if (receiveShadows && max(radiance.r, max(radiance.g, radiance.b)) > 0.0)
                radiance *= localShadow(light, world, s.normal);
        }
        sum += shade(viewSurface, toLight, viewToEye, radiance);
    }
    return sum;
}

Surface readSurface(vec2 uv)
{
    vec4 row4 = u_material.m[4];
    vec4 row5 = u_material.m[5];
    vec4 row6 = u_material.m[6];
    Surface s;
    vec4 albedo = u_material.m[0] * v_color * texture(t_albedo, uv);
    s.metallic = u_material.m[1].x;
    s.roughness = u_material.m[1].y;
    s.occlusion = u_material.m[1].z;
    vec3 n = safeNormalize(v_normal, vec3(0.0, 1.0, 0.0));
    if (!gl_FrontFacing)
        n = -n;
#if SV_FC_7
    // Terrain: the control map's channels weight the three layers; without one, height and slope do.
    vec4 row13 = u_material.m[13];
    vec3 weights;
    if (u_material.m[18].x > 0.5) {
        weights = texture(t_terrainControl, uv).rgb;
    } else {
        float h = smoothstep(row13.z, row13.w, v_worldPosition.y);
        float slope = smoothstep(u_material.m[14].x, u_material.m[14].y, 1.0 - n.y);
        weights = vec3((1.0 - h) * (1.0 - slope), h * (1.0 - slope), slope);
    }
    weights = pow(max(weights, vec3(0.0)), vec3(max(row13.y, 0.01)));
    weights /= max(weights.x + weights.y + weights.z, 1e-4);
    vec2 uv0 = v_uv0 * u_material.m[15].xy, uv1 = v_uv0 * u_material.m[16].xy, uv2 = v_uv0 * u_material.m[17].xy;
    vec3 layers = texture(t_layer0, uv0).rgb * weights.x + texture(t_layer1, uv1).rgb * weights.y
        + texture(t_layer2, uv2).rgb * weights.z;
    albedo.rgb = u_material.m[0].rgb * v_color.rgb * layers;
    vec3 orm = texture(t_layerOrm0, uv0).rgb * weights.x + texture(t_layerOrm1, uv1).rgb * weights.y
        + texture(t_layerOrm2, uv2).rgb * weights.z;
    s.occlusion *= orm.r;
    s.roughness *= orm.g;
    s.metallic *= orm.b;
#if SV_FC_5
    vec3 layerNormal = (texture(t_layerNormal0, uv0).rgb * weights.x + texture(t_layerNormal1, uv1).rgb * weights.y
        + texture(t_layerNormal2, uv2).rgb * weights.z) * 2.0 - 1.0;
    mat3 tbn = mat3(safeNormalize(v_tangent, vec3(1.0, 0.0, 0.0)), safeNormalize(v_bitangent, vec3(0.0, 0.0, 1.0)), n);
    n = safeNormalize(tbn * layerNormal, n);
#endif
#elif !SV_FC_30
    if (row4.z > 0.5)
        s.metallic *= texture(t_metallic, uv).r;
    if (row4.w > 0.5)
        s.roughness *= texture(t_roughness, uv).r;
    if (row5.x > 0.5)
        s.occlusion *= texture(t_ao, uv).r;
#endif
#if !SV_FC_30
    if (row6.x > 0.5) {
        vec3 orm = texture(t_orm, uv).rgb;
        s.occlusion *= orm.r;
        s.roughness *= orm.g;
        s.metallic *= orm.b;
    }
#endif
#if SV_FC_5 && !SV_FC_7
    if (row4.y > 0.5) {
        vec3 t = texture(t_normal, uv).rgb * 2.0 - 1.0;
        t.xy *= u_material.m[1].w;
        mat3 tbn = mat3(safeNormalize(v_tangent, vec3(1.0, 0.0, 0.0)), safeNormalize(v_bitangent, vec3(0.0, 0.0, 1.0)), n);
        n = safeNormalize(tbn * t, n);
    }
#endif
#if SV_FC_12
    // The decal buffer: albedo with coverage in alpha, and occlusion, roughness, metallic.
    vec2 screen = screenUv(v_worldPosition);
    vec4 decal = texture(t_decalAlbedo, screen);
    albedo.rgb = mix(albedo.rgb, decal.rgb, clamp(decal.a, 0.0, 1.0));
    vec4 decalOrm = texture(t_decalOrm, screen);
    s.roughness = mix(s.roughness, decalOrm.g, clamp(decalOrm.a, 0.0, 1.0));
#endif
    s.albedo = max(albedo.rgb, vec3(0.0));
    s.alpha = clamp(albedo.a, 0.0, 1.0);
    s.normal = n;
    s.metallic = clamp(s.metallic, 0.0, 1.0);
    s.roughness = clamp(s.roughness, 0.03, 1.0);
    s.occlusion = clamp(s.occlusion, 0.0, 1.0);
    s.emission = u_material.m[2].rgb * max(u_material.m[2].w, 0.0);
#if SV_FC_9
    if (row5.y > 0.5)
        s.emission *= texture(t_emission, uv).rgb;
#endif
    return s;
}

#if SV_FC_20
// The shadow debug views (`shadowDebugMode`): 1 every shadow together, 2 the sun's cascades in colours,
// 3 the sun (cascades and inset maps), 4 spot and area tiles, 5 point-light cubes, 6 inset maps (magenta where
// one covers), 7 the surface normal; 8 to 13 show view 1.
vec4 shadowDebugColor(Surface s)
{
    int mode = int(u_environment.modeDebugSourceSkyLighting.y + 0.5);
    float combined = min(min(g_sunVisibility, g_projectedVisibility), min(g_pointVisibility, g_insetVisibility));
    vec3 color = vec3(combined);
    if (mode == 2) {
        const vec3 kCascadeColors[4] = vec3[4](vec3(1.0, 0.25, 0.25), vec3(0.25, 1.0, 0.25), vec3(0.3, 0.45, 1.0),
            vec3(1.0, 0.9, 0.2));
        vec3 tint = g_sunCascade >= 0 ? kCascadeColors[min(g_sunCascade, 3)] : vec3(0.5);
        color = tint * (0.35 + 0.65 * g_sunVisibility);
    } else if (mode == 3) {
        color = vec3(g_sunVisibility);
    } else if (mode == 4) {
        color = vec3(g_projectedVisibility);
    } else if (mode == 5) {
        color = vec3(g_pointVisibility);
    } else if (mode == 6) {
        color = mix(vec3(1.0), vec3(1.0, 0.2, 1.0), g_insetCoverage) * (0.25 + 0.75 * g_insetVisibility);
    } else if (mode == 7) {
        color = s.normal * 0.5 + 0.5;
    }
    return vec4(color, 1.0);
}
#endif

vec4 mainSurfaceColor()
{
    vec2 uv = v_uv0 * u_material.m[3].xy + u_material.m[3].zw;
    Surface s = readSurface(uv);
#if !SV_FC_31
    // Cutout: below the cut-off the fragment is not drawn.
    if (u_material.m[6].y > 0.5 && s.alpha < u_material.m[6].z)
        discard;
#endif
    vec3 toView = safeNormalize(u_frame.cameraPositionTime.xyz - v_worldPosition, s.normal);
    float receiveShadows = u_material.m[7].w;
    float sunVisibility = 1.0;
    vec3 direct = vec3(0.0);
    vec3 indirectDiffuse = ambientIrradiance(s.normal);
    float encoding = v_staticFlags.w;
    bool bakedDirect = encoding >= 9.5;
#if SV_FC_4
    if (v_staticFlags.z > 0.5) {
        vec2 lightmapUv = v_uv1 * v_lightmapScaleOffset.xy + v_lightmapScaleOffset.zw;
        vec4 baked = texture(t_lightmap, lightmapUv);
        float kind = bakedDirect ? encoding - 10.0 : encoding;
        vec3 lightmap = kind > 1.5 ? baked.rgb * baked.a * 8.0 : (kind > 0.5 ? baked.rgb : baked.rgb * baked.rgb);
        indirectDiffuse = lightmap;
        // The shadowmask dims the sun where the bake saw it hidden.
        sunVisibility = mix(1.0, texture(t_shadowmask, lightmapUv).r, receiveShadows);
    } else {
        bakedDirect = false;
    }
#else
    bakedDirect = false;
#endif
    // Screen-space ambient occlusion (red) and the contact shadow towards the sun (green); white when off.
    // Creases also hide part of the sky the sun light scatters from, so half the occlusion reaches the sun.
#if SV_FC_23
    const vec2 screenTerms = vec2(1.0);
#else
    vec2 screenTerms = texture(t_occlusion, screenUv(v_worldPosition)).rg;
#endif
    if (!bakedDirect) {
        sunVisibility *= mix(1.0, screenTerms.r, 0.5);
        if (receiveShadows > 0.5) {
            g_sunVisibility = min(sunShadow(v_worldPosition, s.normal),
                insetVisibility(v_worldPosition, s.normal, true, vec3(0.0)));
            sunVisibility *= g_sunVisibility * screenTerms.g;
        }
        direct += sunLight(s, toView) * sunVisibility;
    }
    direct += clusteredLights(s, v_worldPosition, toView, receiveShadows > 0.5);
    float occlusion = s.occlusion * screenTerms.r;
    vec3 color = direct + indirectDiffuse * s.albedo * (1.0 - s.metallic) * occlusion
        + environmentSpecular(s, toView, occlusion);
    color += s.emission;
#if SV_FC_20
    return shadowDebugColor(s);
#endif
    float alpha = s.alpha;
    float transmission = clamp(u_material.m[6].w, 0.0, 1.0);
#if SV_FC_11
    // Surface effects: the rain mask darkens and smooths wet areas; refraction reads the opaque scene.
    float wet = texture(t_rainMask, uv).r * clamp(u_material.m[20].z, 0.0, 1.0);
    color *= 1.0 - 0.3 * wet;
    if (u_material.m[21].z > 0.5) {
        vec3 behind = texture(t_sceneSnapshot, screenUv(v_worldPosition)).rgb;
        color = mix(color, behind, transmission * (1.0 - alpha));
        alpha = max(alpha, transmission);
    }
#endif
    if (transmission > 1e-4) {
        // Glass: light passes through, while reflections stay on top.
        alpha = clamp(alpha + (1.0 - alpha) * 0.25 * (1.0 - transmission), 0.0, 1.0);
    }
    color *= exp2(u_environment.exposureIblSkyBlur.x);
#ifdef SV_MAIN_BOUNDED
    // The bounded function draws into an 8-bit target that is shown as it is: tone map and encode here.
    color = vec3(1.0) - exp(-max(color, vec3(0.0)));
    color = pow(color, vec3(1.0 / 2.2));
#endif
    return vec4(color, alpha);
}
