/* Game-module boundary, rendering family: screen feedback, cameras, render resources, materials,
   textures, decals, lights, volume effects and water. Plain C, like SolvarinModule.h. */
#ifndef SOLVARIN_RENDERING_H
#define SOLVARIN_RENDERING_H

#include "SolvarinModuleCore.h"
#include "SolvarinAnimation.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Impact screen and camera filters ---- */

/* The impact-screen feedback's state between frames, handed to a project service that may change it */
/* (24 bytes, game-module ABI). */
typedef struct SVImpactScreenState {
    /* Damage revision of the player's health seen last. */
    uint64_t damageRevisionSeen;
    float flashLevel;
    float flashStrength;
    /* 0 or 1. */
    uint32_t initialised;
    /* Zero after a reset; kept as an accepted service answer leaves it. */
    uint32_t reserved;
} SVImpactScreenState;

SV_STATIC_ASSERT(sizeof(SVImpactScreenState) == 24, "module ABI: SVImpactScreenState is 24 bytes");

#pragma pack(push, 4)
/* What a project impact-screen service is told each frame (28 bytes, game-module ABI). */
typedef struct SVImpactScreenInput {
    uint64_t damageRevision;
    /* Amount of the last damage the player's health took. */
    float lastDamage;
    float currentHealth;
    float maximumHealth;
    /* Seconds, as the renderer passed them. */
    float time;
    float step;
} SVImpactScreenInput;
#pragma pack(pop)

SV_STATIC_ASSERT(sizeof(SVImpactScreenInput) == 28, "module ABI: SVImpactScreenInput is 28 bytes");

/* A project service's answer (12 bytes); each value from 0 to 1. */
typedef struct SVImpactScreenOutput {
    float intensity;
    float pulse;
    float variation;
} SVImpactScreenOutput;

SV_STATIC_ASSERT(sizeof(SVImpactScreenOutput) == 12, "module ABI: SVImpactScreenOutput is 12 bytes");

/* A project's impact-screen service table (version 1, at least 16 bytes). */
typedef struct SVImpactScreenService {
    /* The table's header words; not read by the host. */
    uint32_t header[2];
    /* 1 for success; may change the state. */
    int32_t (*sample)(
        const SVImpactScreenInput* input, SVImpactScreenState* state, SVImpactScreenOutput* output);
} SVImpactScreenService;

SV_STATIC_ASSERT(sizeof(SVImpactScreenService) == 16, "module ABI: the sample function sits at byte 8");

/* A game module's full-screen colour filter for one camera (72 bytes, little-endian, game-module ABI). The */
/* renderer receives the fields from `luminanceWeights` on unchanged. */
typedef struct SVCameraFilter {
    /* Must be 72. */
    uint32_t size;
    /* 0 or 1; a filter with 0 is stored but never applies. */
    uint32_t enabled;
    float luminanceWeights[3];
    float luminanceExponent;
    float colorOffset[3];
    float colorScale[3];
    float blendAmount;
    float rangeLow;
    float rangeHigh;
    float boundLimit;
    float boundBias;
    float boundExtent;
} SVCameraFilter;

SV_STATIC_ASSERT(sizeof(SVCameraFilter) == 72, "module ABI: SVCameraFilter is 72 bytes");

/* A camera's filter as it is in effect now (120 bytes); the layout of the camera's filter slot. */
typedef struct SVCameraFilterState {
    /* The stored filter, or the default filter when the camera has none. */
    SVCameraFilter filter;
    /* The component the filter belongs to; {0, 0} when none. */
    SVComponentHandle source;
    /* The optional second component; {0, 0} when none. */
    SVComponentHandle holder;
    /* 0 when the camera has no filter. */
    uint64_t revision;
    /* 1 when the filter applies now; computed on every read, never stored. */
    uint32_t active;
    uint32_t reserved;
} SVCameraFilterState;

SV_STATIC_ASSERT(sizeof(SVCameraFilterState) == 120, "module ABI: SVCameraFilterState is 120 bytes");

/* ---- Cameras ---- */

/* A camera as modules describe it (68 bytes, size only, no version). Written: projection 0 perspective or 1
   orthographic; enabled and clearDepth 0 or 1; fieldOfViewDegrees in (0, 179) for either projection;
   orthographicSize, nearClip and aspectRatio above 0; farClip above nearClip; viewport x, y in [0, 1], width
   and height in (0, 1], x + width and y + height at most 1; clear red, green and blue not negative, alpha in
   [0, 1]; every value finite. */
typedef struct SVCameraDescription {
    uint32_t size; /* 68 */
    uint32_t projection;
    uint32_t enabled;
    uint32_t clearDepth;
    float fieldOfViewDegrees;
    float orthographicSize;
    float nearClip;
    float farClip;
    float aspectRatio;
    float viewport[4]; /* x, y, width, height: fractions of the target */
    float clearColor[4];
} SVCameraDescription;

/* A camera's matrices (192 bytes, no header); viewProjection is projection times view. */
typedef struct SVCameraMatrices {
    SVMatrix4 view;
    SVMatrix4 projection;
    SVMatrix4 viewProjection;
} SVCameraMatrices;

/* A camera pose (32 bytes, size only): every value finite, forward's squared length at least 1e-12,
   fieldOfView in radians in (0, 3.1415927). */
typedef struct SVCameraLook {
    uint32_t size; /* 32 */
    SVVec3 position;
    SVVec3 forward;
    float fieldOfView;
} SVCameraLook;

/* "Solvarin.Cameras" version 1 (72 bytes): 1 done, 0 refused. Screen points are fractions of the whole
   target, origin top left, y down, z the 0..1 depth; the viewport rectangle is not applied. */
typedef struct SVCamerasService {
    uint32_t size;
    uint32_t version;
    int32_t (*setCameraDescription)(uint64_t entity, const SVCameraDescription* description);
    int32_t (*getCameraDescription)(uint64_t entity, SVCameraDescription* description);
    int32_t (*getCameraMatrices)(uint64_t entity, SVCameraMatrices* matrices);
    int32_t (*worldToScreen)(uint64_t entity, SVVec3 point, SVVec3* screen, int32_t* inFront);
    int32_t (*screenToWorld)(uint64_t entity, SVVec3 screen, SVVec3* point);
    int32_t (*setRuntimeCamera)(uint64_t owner, uint64_t camera); /* camera 0 clears */
    uint64_t (*runtimeCamera)(uint64_t owner);                    /* 0 for none */
    int32_t (*removeCamera)(uint64_t entity);
} SVCamerasService;

/* "Solvarin.CameraPoses" version 1 (16 bytes): 1 done, 0 refused. */
typedef struct SVCameraPosesService {
    uint32_t size;
    uint32_t version;
    int32_t (*setCameraLook)(uint64_t entity, const SVCameraLook* look);
} SVCameraPosesService;

/* "Solvarin.CameraSelections" version 1 (16 bytes): 1 changed, 0 the game view's camera was not `expected`,
   -1 refused. Entity handles, 0 for none. */
typedef struct SVCameraSelectionsService {
    uint32_t size;
    uint32_t version;
    int32_t (*selectRuntimeCamera)(uint64_t owner, uint64_t expected, uint64_t camera);
} SVCameraSelectionsService;

/* "Solvarin.CameraHandoffs" version 1 (32 bytes): cameras named by component handles, {0, 0} for none.
   handOffCamera 1 or 0; exchangeRuntimeCamera 1 changed, 0 not as expected, -1 refused. */
typedef struct SVCameraHandoffsService {
    uint32_t size;
    uint32_t version;
    int32_t (*cameraComponent)(uint64_t owner, uint64_t camera, SVComponentHandle* handle);
    int32_t (*handOffCamera)(uint64_t owner, SVComponentHandle camera, int32_t makeMain);
    int32_t (*exchangeRuntimeCamera)(uint64_t owner, SVComponentHandle expected, SVComponentHandle camera);
} SVCameraHandoffsService;

/* "Solvarin.MainCamera" version 1 (16 bytes): 1 done (in the game view nothing is assigned), 0 refused. */
typedef struct SVMainCameraService {
    uint32_t size;
    uint32_t version;
    int32_t (*setMainCamera)(uint64_t owner, SVComponentHandle camera);
} SVMainCameraService;

/* "Solvarin.CameraAliases" version 1 (16 bytes): the entity holding the main camera, 0 for none. */
typedef struct SVCameraAliasesService {
    uint32_t size;
    uint32_t version;
    uint64_t (*mainCameraEntity)(uint64_t entity);
} SVCameraAliasesService;

/* "Solvarin.CameraFilters" version 1 (32 bytes). setCameraFilter and getCameraFilterState answer 1 or 0;
   clearCameraFilter 1 removed, 0 the revision no longer matches, -1 no module camera or revision 0. */
typedef struct SVCameraFiltersService {
    uint32_t size;
    uint32_t version;
    int32_t (*setCameraFilter)(uint64_t camera, SVComponentHandle source, SVComponentHandle holder,
        const SVCameraFilter* filter, uint64_t* revision);
    int32_t (*getCameraFilterState)(uint64_t camera, SVCameraFilterState* state);
    int32_t (*clearCameraFilter)(uint64_t camera, uint64_t revision);
} SVCameraFiltersService;

SV_STATIC_ASSERT(sizeof(SVCameraDescription) == 68 && offsetof(SVCameraDescription, fieldOfViewDegrees) == 16
        && offsetof(SVCameraDescription, viewport) == 36 && offsetof(SVCameraDescription, clearColor) == 52
        && sizeof(SVCameraMatrices) == 192 && offsetof(SVCameraMatrices, viewProjection) == 128
        && sizeof(SVCameraLook) == 32 && offsetof(SVCameraLook, forward) == 16
        && offsetof(SVCameraLook, fieldOfView) == 28,
    "module ABI: camera records");
SV_STATIC_ASSERT(sizeof(SVCamerasService) == 72 && offsetof(SVCamerasService, removeCamera) == 64
        && sizeof(SVCameraPosesService) == 16 && sizeof(SVCameraSelectionsService) == 16
        && sizeof(SVCameraHandoffsService) == 32 && sizeof(SVMainCameraService) == 16
        && sizeof(SVCameraAliasesService) == 16 && sizeof(SVCameraFiltersService) == 32,
    "module ABI: camera service tables");

/* ---- Lights and decals ---- */

/* Flags of SVLightDescription. */
#define SV_LIGHT_ENABLED 0x1u
#define SV_LIGHT_CASTS_SHADOWS 0x2u
#define SV_LIGHT_SOFT_SHADOWS 0x4u
#define SV_LIGHT_CONTACT_SHADOWS 0x8u
#define SV_LIGHT_VOLUMETRIC 0x10u
#define SV_LIGHT_CONTRIBUTES_TO_STATIC_BAKE 0x20u
#define SV_LIGHT_CUSTOM_SHADOW_RESOLUTION 0x40u
#define SV_LIGHT_MUTED 0x80u
#define SV_LIGHT_EXCLUDE_FIRST_PERSON 0x100u
#define SV_LIGHT_CAMERA_MOUNTED 0x200u

/* A whole light, read and written. When a module writes it every float must be finite and "not negative"
   admits both zeros; a record that breaks any rule is refused whole. The numeric codes are those of the
   engine's light component. */
typedef struct SVLightDescription {
    uint32_t size;             /* 184 */
    uint32_t type;             /* 0 directional, 1 point, 2 spot, 3 rectangle, 4 disk, 5 emissive mesh */
    uint32_t flags;            /* SV_LIGHT_*, at most 0x3FF */
    uint32_t intensityUnit;    /* 0 to 4 */
    uint32_t falloff;          /* 0 linear, 1 inverse square */
    uint32_t mobility;         /* 0 static, 1 stationary, 2 movable */
    uint32_t shadowQuality;    /* 0 to 3 */
    uint32_t cascadeCount;     /* 1 to 4 */
    uint32_t shadowResolution; /* a power of two, 1 to 16384 */
    SVVec3 color;              /* each not negative; wins over the colour of temperatureK */
    float intensity;           /* not negative */
    float temperatureK;        /* 1000 to 25000 */
    float range;               /* not negative */
    float spotAngle;           /* degrees, 0 to 180 */
    float innerSpotAngle;      /* degrees, 0 to spotAngle */
    float areaSize[2];         /* each not negative */
    float sourceRadius;        /* not negative */
    float sourceLength;        /* not negative */
    float shadowBias;          /* not negative */
    float shadowNormalBias;    /* not negative */
    float shadowNearPlane;     /* at least 0.001 */
    float shadowFarPlane;      /* at least shadowNearPlane + 0.1 */
    float penumbra;            /* not negative */
    float cascadeSplits[4];    /* each 0 to 1 and at least the one before */
    float attenuationConstant; /* the three attenuation terms: each not negative */
    float attenuationLinear;
    float attenuationQuadratic;
    float volumetricAnisotropy; /* -0.99 to 0.99 */
    float volumetricIntensity;  /* 0 to 4 */
    SVVec3 directLightBoxCenter;
    SVVec3 directLightBoxSize;  /* each not negative */
    float directLightBoxFade;   /* not negative */
    int32_t shadowmaskChannel;  /* -1 none, 0 to 3 */
    uint32_t reserved;          /* not examined; written 0 */
    uint64_t volumetricEmissiveEntity; /* 0, or a usable entity of the light's scene */
} SVLightDescription;

/* What a light gives now: intensity 0 while muted; the world direction it points along. */
typedef struct SVLightState {
    float intensity;
    SVVec3 direction;
} SVLightState;

/* A decal's look, read. */
typedef struct SVDecalAppearance {
    uint32_t size;    /* 44 */
    float color[4];   /* finite */
    float opacity;    /* 0 to 1 */
    float softness;   /* 0 to 0.49 */
    float tiling[2];  /* finite */
    float offset[2];  /* finite */
} SVDecalAppearance;

typedef struct SVDecalState {
    SVDecalAppearance appearance;
    uint32_t reserved0;
    uint64_t componentId; /* the decal's component instance id */
    uint32_t enabled;     /* 1 or 0 */
    uint32_t reserved1;
} SVDecalState;

/* "Solvarin.Lights" version 1: the light on the entity named first. Every slot answers 1 done or 0
   refused; the read slots zero their records first. setLightDescription adds a light when the entity has
   none. */
typedef struct SVLightsService {
    uint32_t size; /* 72 */
    uint32_t version;
    int32_t (*setLightDescription)(uint64_t entity, const SVLightDescription* description);
    int32_t (*getLightDescription)(uint64_t entity, SVLightDescription* description);
    int32_t (*getLightState)(uint64_t entity, SVLightState* state);
    int32_t (*setLightIntensity)(uint64_t entity, float intensity);         /* not negative */
    int32_t (*setLightColor)(uint64_t entity, SVVec3 color);                /* each not negative */
    /* 1000 to 25000; sets the colour */
    int32_t (*setLightTemperature)(uint64_t entity, float kelvin);
    int32_t (*setLightMuted)(uint64_t entity, int32_t muted);               /* 0 or 1 */
    int32_t (*removeLight)(uint64_t entity);
} SVLightsService;

/* "Solvarin.LightPolicies" version 1: mobility 0 to 2, contributeToStaticBake 0 or 1. */
typedef struct SVLightPoliciesService {
    uint32_t size; /* 16 */
    uint32_t version;
    int32_t (*setLightPolicy)(uint64_t entity, uint32_t mobility, int32_t contributeToStaticBake);
} SVLightPoliciesService;

/* "Solvarin.Decals" version 1: the decal on the entity named first; 1 done or 0 refused. */
typedef struct SVDecalsService {
    uint32_t size; /* 32 */
    uint32_t version;
    int32_t (*getDecalState)(uint64_t entity, SVDecalState* state);
    int32_t (*setDecalAppearance)(uint64_t entity, const SVDecalAppearance* appearance);
    int32_t (*setDecalOpacity)(uint64_t entity, float opacity); /* 0 to 1 */
} SVDecalsService;

SV_STATIC_ASSERT(sizeof(SVLightDescription) == 184 && offsetof(SVLightDescription, color) == 36
        && offsetof(SVLightDescription, intensity) == 48 && offsetof(SVLightDescription, areaSize) == 68
        && offsetof(SVLightDescription, shadowNearPlane) == 92
        && offsetof(SVLightDescription, cascadeSplits) == 104
        && offsetof(SVLightDescription, volumetricAnisotropy) == 132
        && offsetof(SVLightDescription, directLightBoxCenter) == 140
        && offsetof(SVLightDescription, directLightBoxFade) == 164
        && offsetof(SVLightDescription, shadowmaskChannel) == 168
        && offsetof(SVLightDescription, volumetricEmissiveEntity) == 176,
    "module ABI: SVLightDescription layout");
SV_STATIC_ASSERT(sizeof(SVLightState) == 16 && sizeof(SVDecalAppearance) == 44
        && offsetof(SVDecalAppearance, opacity) == 20 && offsetof(SVDecalAppearance, offset) == 36
        && sizeof(SVDecalState) == 64 && offsetof(SVDecalState, componentId) == 48
        && offsetof(SVDecalState, enabled) == 56,
    "module ABI: light state and decal records");
SV_STATIC_ASSERT(sizeof(SVLightsService) == 72 && offsetof(SVLightsService, removeLight) == 64
        && sizeof(SVLightPoliciesService) == 16 && sizeof(SVDecalsService) == 32,
    "module ABI: light and decal service tables");

/* ---- Render resources, instances, particles, mesh primitives, mesh shadows, render clock, models,
   render preparation ---- */

/* "Solvarin.RenderResources" records. Resource ids are u64 numbers issued from 1 and never reused (0 is
   failure); kinds are 1 mesh, 2 material, 3 texture. Bools are u32 holding 0 or 1. */
enum { SV_RESOURCE_MESH = 1, SV_RESOURCE_MATERIAL = 2, SV_RESOURCE_TEXTURE = 3 };
/* Mesh description flags. */
enum {
    SV_MESH_DOUBLE_SIDED = 1,
    SV_MESH_COMPUTE_NORMALS = 2,
    SV_MESH_COMPUTE_TANGENTS = 4,
    SV_MESH_EXPLICIT_LIGHTMAP_UVS = 8
};

/* A material's surface values (112 bytes, no version). Passed in: every float finite; albedo RGB and
   emission >= 0, albedo alpha, metallic, roughness, ao, transmission, clearcoat, clearcoatRoughness and
   alphaCutoff in [0, 1]; emissionStrength >= 0; ior in [1, 4]; heightScale in [0, 0.2]; renderMode 0
   opaque, 1 transparent, 2 masked; cullMode 0 to 2. */
typedef struct SVMaterialProperties {
    uint32_t size; /* 112 */
    float albedo[4];
    float emission[3];
    float metallic;
    float roughness;
    float ao;
    float emissionStrength;
    float transmission;
    float clearcoat;
    float clearcoatRoughness;
    float ior;
    float uvTiling[2];
    float uvOffset[2];
    float normalScale;
    float heightScale;
    float alphaCutoff;
    uint32_t renderMode;
    uint32_t cullMode;
    uint32_t twoSided;
    uint32_t alphaToCoverage;
    uint32_t heightInvert;
} SVMaterialProperties;

/* One vertex (80 bytes); on input every float is finite. */
typedef struct SVMeshVertex {
    float position[3];
    float normal[3];
    float tangent[3];
    float bitangent[3];
    float uv0[2];
    float uv1[2]; /* lightmap */
    float color[4];
} SVMeshVertex;

/* One index range drawn with one material slot (12 bytes). */
typedef struct SVMeshSection {
    uint32_t start;
    uint32_t count;
    uint32_t material; /* at most 255 */
} SVMeshSection;

/* A new mesh (56 bytes): 3 to 1,000,000 vertices; 3 to 3,000,000 indices, a multiple of 3, each below
   vertexCount; 0 to 256 sections that tile the index list in order (none: one section over all). */
typedef struct SVMeshDescription {
    uint32_t size;  /* 56 */
    uint32_t flags; /* SV_MESH_DOUBLE_SIDED | SV_MESH_COMPUTE_NORMALS | ... */
    const SVMeshVertex* vertices;
    uint64_t vertexCount;
    const uint32_t* indices;
    uint64_t indexCount;
    const SVMeshSection* sections;
    uint64_t sectionCount;
} SVMeshDescription;

/* A mesh's counts, local bounds and flags (56 bytes, out only). */
typedef struct SVMeshInfo {
    uint64_t vertexCount;
    uint64_t indexCount;
    uint64_t sectionCount;
    float boundsMin[3];
    float boundsMax[3];
    uint32_t skinned;
    uint32_t doubleSided;
} SVMeshInfo;

/* The owner's renderer (36 bytes, out only): kind 1 mesh renderer, 2 skinned mesh renderer; world bounds
   (a skinned renderer's widened by its bounds margin). */
typedef struct SVRendererState {
    uint32_t kind;
    uint32_t materialCount;
    uint32_t enabled;
    float boundsMin[3];
    float boundsMax[3];
} SVRendererState;

/* "Solvarin.RenderResources" version 1: meshes and materials of the module and the mesh renderer of the
   owner's entity. Ids are found from any live entity of the scene that stored them. Int slots answer 1
   done or 0 refused (readMesh: -1 invalid call, 0 a buffer too short, 1 done; all buffers null asks for
   the info alone); id slots answer the new id or 0. A refused call changes nothing. */
typedef struct SVRenderResourcesService {
    uint32_t size; /* 160 */
    uint32_t version;
    int32_t (*resourceKind)(uint64_t owner, uint64_t id, uint32_t* kind);
    uint64_t (*shareResource)(uint64_t owner, uint64_t id);
    int32_t (*releaseResource)(uint64_t owner, uint64_t id);
    uint64_t (*createMaterial)(uint64_t owner, const SVMaterialProperties* properties);
    uint64_t (*copyMaterial)(uint64_t owner, uint64_t material);
    int32_t (*getMaterialProperties)(uint64_t owner, uint64_t material, SVMaterialProperties* properties);
    int32_t (*setMaterialProperties)(
        uint64_t owner, uint64_t material, const SVMaterialProperties* properties);
    uint64_t (*createMesh)(uint64_t owner, const SVMeshDescription* description);
    uint64_t (*copyMesh)(uint64_t owner, uint64_t mesh);
    int32_t (*getMeshInfo)(uint64_t owner, uint64_t mesh, SVMeshInfo* info);
    int32_t (*readMesh)(uint64_t owner, uint64_t mesh, SVMeshInfo* info, SVMeshVertex* vertices,
        uint64_t vertexCapacity, uint32_t* indices, uint64_t indexCapacity, SVMeshSection* sections,
        uint64_t sectionCapacity);
    uint64_t (*rendererMesh)(uint64_t owner);
    uint64_t (*rendererMaterial)(uint64_t owner, uint32_t slot);
    int32_t (*setRendererMesh)(uint64_t owner, uint64_t mesh);
    int32_t (*setRendererMaterial)(uint64_t owner, uint32_t slot, uint64_t material);
    int32_t (*getRendererState)(uint64_t owner, SVRendererState* state);
    int32_t (*setRendererEnabled)(uint64_t owner, int32_t enabled);
    int32_t (*addMeshRenderer)(uint64_t owner, uint64_t mesh, uint64_t material);
    int32_t (*removeRenderer)(uint64_t owner);
} SVRenderResourcesService;

SV_STATIC_ASSERT(sizeof(SVMaterialProperties) == 112 && offsetof(SVMaterialProperties, emission) == 20
        && offsetof(SVMaterialProperties, ior) == 60 && offsetof(SVMaterialProperties, uvTiling) == 64
        && offsetof(SVMaterialProperties, renderMode) == 92
        && offsetof(SVMaterialProperties, heightInvert) == 108,
    "module ABI: SVMaterialProperties layout");
SV_STATIC_ASSERT(sizeof(SVMeshVertex) == 80 && offsetof(SVMeshVertex, uv0) == 48
        && offsetof(SVMeshVertex, color) == 64 && sizeof(SVMeshSection) == 12
        && sizeof(SVMeshDescription) == 56 && offsetof(SVMeshDescription, indices) == 24
        && offsetof(SVMeshDescription, sectionCount) == 48 && sizeof(SVMeshInfo) == 56
        && offsetof(SVMeshInfo, boundsMax) == 36 && offsetof(SVMeshInfo, doubleSided) == 52
        && sizeof(SVRendererState) == 36 && offsetof(SVRendererState, boundsMax) == 24,
    "module ABI: mesh and renderer records");
SV_STATIC_ASSERT(sizeof(SVRenderResourcesService) == 160
        && offsetof(SVRenderResourcesService, createMesh) == 64
        && offsetof(SVRenderResourcesService, removeRenderer) == 152,
    "module ABI: SVRenderResourcesService");

/* Instances, static renderers, particles and mesh primitives. */

/* An instance renderer's switches (12 bytes, in and out): enabled and worldSpace are 0 or 1; worldSpace 1
   takes the instance matrices as world matrices and ignores the owner's transform. */
typedef struct SVInstanceProperties {
    uint32_t size; /* 12 */
    uint32_t enabled;
    uint32_t worldSpace;
} SVInstanceProperties;

/* One static batch (48 bytes, in): a mesh without skin weights and with indices, a material, and affine
   instance matrices (finite, bottom row 0 0 0 1, |determinant| at least 1e-8). At most 64 batches and
   1,000,000 instances over all batches of a renderer. */
typedef struct SVInstanceBatch {
    uint32_t size; /* 48 */
    uint32_t reserved;
    uint64_t mesh;
    uint64_t material;
    const SVMatrix4* matrices;
    uint64_t matrixCount;
    uint32_t castShadows;
    uint32_t receiveShadows;
} SVInstanceBatch;

/* The owner's instance renderer (56 bytes, out): boundsValid 1 when the world bounds are filled. */
typedef struct SVInstanceInfo {
    uint32_t batchCount;
    uint32_t reserved;
    uint64_t instanceCount;
    SVInstanceProperties properties;
    uint32_t boundsValid;
    float boundsMin[3];
    float boundsMax[3];
} SVInstanceInfo;

/* One static batch (16 bytes, out). */
typedef struct SVInstanceBatchInfo {
    uint64_t instanceCount;
    uint32_t castShadows;
    uint32_t receiveShadows;
} SVInstanceBatchInfo;

/* A target's mesh renderer (36 bytes, out): world bounds stay zero without a mesh. */
typedef struct SVStaticRendererInfo {
    uint32_t materialCount;
    uint32_t hasMesh;
    uint32_t enabled;
    float boundsMin[3];
    float boundsMax[3];
} SVStaticRendererInfo;

/* "Solvarin.Instances" version 1: static batches of the owner's own InstancedMeshRenderer. Slots answer 1
   done or 0 refused; readInstanceTransforms -1 invalid call, 0 a buffer too short (count filled), 1 done
   (a null buffer with capacity 0 asks for the count). A refused call changes nothing. */
typedef struct SVInstancesService {
    uint32_t size; /* 88 */
    uint32_t version;
    int32_t (*createInstances)(uint64_t owner, const SVInstanceProperties* properties,
        const SVInstanceBatch* batches, uint64_t batchCount);
    int32_t (*setInstanceBatches)(uint64_t owner, const SVInstanceBatch* batches, uint64_t batchCount);
    int32_t (*setInstanceBatch)(uint64_t owner, uint32_t index, const SVInstanceBatch* batch);
    int32_t (*setInstanceProperties)(uint64_t owner, const SVInstanceProperties* properties);
    int32_t (*describeInstances)(uint64_t owner, SVInstanceInfo* info);
    int32_t (*describeInstanceBatch)(uint64_t owner, uint32_t index, SVInstanceBatchInfo* info);
    uint64_t (*instanceBatchMesh)(uint64_t owner, uint32_t index);
    uint64_t (*instanceBatchMaterial)(uint64_t owner, uint32_t index);
    int32_t (*readInstanceTransforms)(uint64_t owner, uint32_t index, SVMatrix4* matrices, uint64_t capacity,
        uint64_t* count);
    int32_t (*removeInstances)(uint64_t owner);
} SVInstancesService;

/* "Solvarin.StaticRenderers" version 1: the MeshRenderer of a target entity of the owner's scene. The
   replace slots answer 1 replaced, 0 the slot holds another material, -1 invalid; replaceOwned takes only
   resources the owner itself registered. Kinds of createStaticPrimitive: 1 unit cube, 2 unit plane. */
typedef struct SVStaticRenderersService {
    uint32_t size; /* 56 */
    uint32_t version;
    int32_t (*describeStaticRenderer)(uint64_t owner, uint64_t target, SVStaticRendererInfo* info);
    uint64_t (*staticRendererMesh)(uint64_t owner, uint64_t target);
    uint64_t (*staticRendererMaterial)(uint64_t owner, uint64_t target, uint32_t slot);
    int32_t (*replaceStaticMaterial)(uint64_t owner, uint64_t target, uint32_t slot, uint64_t expected,
        uint64_t material);
    uint64_t (*createStaticPrimitive)(uint64_t owner, uint32_t kind);
    int32_t (*replaceOwnedStaticMaterial)(uint64_t owner, uint64_t target, uint32_t slot, uint64_t expected,
        uint64_t material);
} SVStaticRenderersService;

/* Particle creation flags: bit 1 (receive shadows) from version 3 on. */
enum { SV_PARTICLES_WORLD_SPACE = 1, SV_PARTICLES_RECEIVE_SHADOWS = 2 };

/* "Solvarin.ParticleInstances" versions 1 to 3 (one layout): the owner becomes a particle renderer of one
   mesh and material, whose whole list of at most 65,536 affine matrices the module replaces at will.
   Version 1 refuses a zero determinant; versions 2 and 3 let a particle shrink to nothing.
   readParticleTransforms answers as readInstanceTransforms. */
typedef struct SVParticleInstancesService {
    uint32_t size; /* 32 */
    uint32_t version;
    int32_t (*createParticles)(uint64_t owner, uint64_t mesh, uint64_t material, int32_t flags);
    int32_t (*setParticleTransforms)(uint64_t owner, const SVMatrix4* matrices, uint64_t count);
    int32_t (*readParticleTransforms)(
        uint64_t owner, SVMatrix4* matrices, uint64_t capacity, uint64_t* count);
} SVParticleInstancesService;

/* "Solvarin.MeshPrimitives" versions 1 to 3, later versions append: new mesh resources of the owner, 0
   refused. Sizes finite, above 0, at most 1,000,000; plane subdivisions 1 to 512, doubleSided 0 or 1;
   cylinder segments 3 to 4096; sphere segments 3 to 512 and rings 2 to 512. */
typedef struct SVMeshPrimitivesService {
    uint32_t size; /* 24 */
    uint32_t version;
    uint64_t (*createPlaneMesh)(uint64_t owner, float width, float depth, uint32_t subdivisionsX,
        uint32_t subdivisionsZ, int32_t doubleSided);
    uint64_t (*createCylinderMesh)(uint64_t owner, float radius, float height, uint32_t segments);
} SVMeshPrimitivesService;

typedef struct SVMeshPrimitivesServiceV2 {
    uint32_t size; /* 32 */
    uint32_t version;
    uint64_t (*createPlaneMesh)(uint64_t owner, float width, float depth, uint32_t subdivisionsX,
        uint32_t subdivisionsZ, int32_t doubleSided);
    uint64_t (*createCylinderMesh)(uint64_t owner, float radius, float height, uint32_t segments);
    uint64_t (*createCubeMesh)(uint64_t owner, float size);
} SVMeshPrimitivesServiceV2;

typedef struct SVMeshPrimitivesServiceV3 {
    uint32_t size; /* 40 */
    uint32_t version;
    uint64_t (*createPlaneMesh)(uint64_t owner, float width, float depth, uint32_t subdivisionsX,
        uint32_t subdivisionsZ, int32_t doubleSided);
    uint64_t (*createCylinderMesh)(uint64_t owner, float radius, float height, uint32_t segments);
    uint64_t (*createCubeMesh)(uint64_t owner, float size);
    uint64_t (*createSphereMesh)(uint64_t owner, float radius, uint32_t segments, uint32_t rings);
} SVMeshPrimitivesServiceV3;

SV_STATIC_ASSERT(sizeof(SVInstanceProperties) == 12 && sizeof(SVInstanceBatch) == 48
        && offsetof(SVInstanceBatch, mesh) == 8 && offsetof(SVInstanceBatch, matrices) == 24
        && offsetof(SVInstanceBatch, castShadows) == 40 && sizeof(SVInstanceInfo) == 56
        && offsetof(SVInstanceInfo, properties) == 16 && offsetof(SVInstanceInfo, boundsValid) == 28
        && offsetof(SVInstanceInfo, boundsMax) == 44 && sizeof(SVInstanceBatchInfo) == 16
        && sizeof(SVStaticRendererInfo) == 36 && offsetof(SVStaticRendererInfo, boundsMax) == 24,
    "module ABI: instance and static renderer records");
SV_STATIC_ASSERT(sizeof(SVInstancesService) == 88 && sizeof(SVStaticRenderersService) == 56
        && sizeof(SVParticleInstancesService) == 32 && sizeof(SVMeshPrimitivesService) == 24
        && sizeof(SVMeshPrimitivesServiceV2) == 32 && sizeof(SVMeshPrimitivesServiceV3) == 40,
    "module ABI: instance, static renderer, particle and primitive tables");

/* A mesh renderer's shadow flags (24 bytes, out only). */
typedef struct SVMeshShadowState {
    SVComponentHandle renderer;
    uint32_t castShadows;
    uint32_t receiveShadows;
} SVMeshShadowState;

/* A prefab's summary (16 bytes, out only): entities, entities with a mesh renderer, entities with a
   skinned mesh renderer, and the material slots of those renderers. */
typedef struct SVModelInfo {
    uint32_t entityCount;
    uint32_t meshRendererCount;
    uint32_t skinnedRendererCount;
    uint32_t materialCount;
} SVModelInfo;

/* "Solvarin.MeshShadows" version 1 (16 bytes, the first slot) and version 2 (32 bytes). */
typedef struct SVMeshShadowsService {
    uint32_t size;
    uint32_t version;
    int32_t (*setMeshShadows)(uint64_t owner, int32_t castShadows, int32_t receiveShadows);
    int32_t (*describeMeshShadows)(uint64_t owner, uint64_t target, SVMeshShadowState* state); /* version 2 */
    int32_t (*setMeshCastShadows)(
        uint64_t owner, SVComponentHandle renderer, int32_t castShadows); /* version 2 */
} SVMeshShadowsService;

/* "Solvarin.RenderClock" version 1: the serial of the frame the renderer last prepared
   (0 before the first). */
typedef struct SVRenderClockService {
    uint32_t size; /* 16 */
    uint32_t version;
    int32_t (*renderFrameSerial)(uint64_t owner, uint64_t* serial);
} SVRenderClockService;

/* "Solvarin.Models" version 1: a declared model as a prefab of "Solvarin.Prefabs" (its cooked template in a
   packaged project, a fresh import otherwise). */
typedef struct SVModelsService {
    uint32_t size; /* 24 */
    uint32_t version;
    uint64_t (*prepareModel)(uint64_t owner, const char* model);
    int64_t (*describeModel)(uint64_t owner, uint64_t prefab, SVModelInfo* info);
} SVModelsService;

/* "Solvarin.RenderPreparation" version 1: entities and renderers of the owner's scene, not editor-only. */
typedef struct SVRenderPreparationService {
    uint32_t size; /* 32 */
    uint32_t version;
    /* Keeps the textures of the entity and its descendants resident; seconds in (0, 60]. */
    int32_t (*prewarmTextures)(uint64_t owner, uint64_t entity, float seconds);
    /* The target mesh renderer shows the source's mesh and materials (shared). */
    int32_t (*copyMeshRenderer)(uint64_t owner, SVComponentHandle target, SVComponentHandle source);
    /* World bounds of a mesh renderer; both corners 0 without a mesh. */
    int32_t (*readMeshBounds)(uint64_t owner, SVComponentHandle renderer, SVVec3* outMin, SVVec3* outMax);
} SVRenderPreparationService;

/* ---- Materials: pipelines, shader catalog, bindings, images, shader policies, appearance, effects,
   rain, raster ---- */

/* What a game module asks to have compiled ahead of time (16 bytes, little-endian). */
typedef struct SVMaterialPipelineRequest {
    uint32_t structSize;   /* 16; anything else refuses the request */
    uint32_t meshKinds;    /* 1..7: bit 0 static, bit 1 skinned, bit 2 instanced meshes */
    uint32_t targets;      /* 1..3: bit 0 BGRA8Unorm, bit 1 RGBA16Float */
    uint32_t sampleCounts; /* 1..15: bits 0..3 for sample counts 1, 2, 4, 8 */
} SVMaterialPipelineRequest;

/* Progress of a background compile, handed to the module (380 bytes; unwritten bytes are zero). */
typedef struct SVMaterialPipelineInfo {
    uint32_t state; /* 0 compiling, 1 finished with every variant built, 2 finished with a failure */
    uint32_t variantCount;
    uint32_t completedCount;
    uint32_t failedCount;
    uint32_t firstError; /* status of the first failed variant (1..4), 0 while none failed */
    uint32_t shaderVersion;
    char shaderId[161];
    char firstErrorMessage[193];
    uint8_t reserved[2];
} SVMaterialPipelineInfo;

SV_STATIC_ASSERT(
    sizeof(SVMaterialPipelineRequest) == 16, "module ABI: SVMaterialPipelineRequest is 16 bytes");
SV_STATIC_ASSERT(sizeof(SVMaterialPipelineInfo) == 380 && offsetof(SVMaterialPipelineInfo, variantCount) == 4
        && offsetof(SVMaterialPipelineInfo, completedCount) == 8
        && offsetof(SVMaterialPipelineInfo, failedCount) == 12
        && offsetof(SVMaterialPipelineInfo, firstError) == 16
        && offsetof(SVMaterialPipelineInfo, shaderVersion) == 20
        && offsetof(SVMaterialPipelineInfo, shaderId) == 24
        && offsetof(SVMaterialPipelineInfo, firstErrorMessage) == 185
        && offsetof(SVMaterialPipelineInfo, reserved) == 378,
    "module ABI: SVMaterialPipelineInfo layout");

/* Optional entry point of a game-module library: const SVMaterialShaderCatalog* (uint32_t version), asked
   for version 3, then 2, then 1; null when the module does not offer that version. The answering version
   caps the blend modes: 1 opaque only, 2 also transparent, 3 also masked. Everything the record points
   to stays owned by the module and only needs to live through the call. */
#define SV_MATERIAL_SHADERS_QUERY_SYMBOL "solvarin_material_shaders_query"
enum { SV_MATERIAL_BLEND_OPAQUE = 0, SV_MATERIAL_BLEND_TRANSPARENT = 1, SV_MATERIAL_BLEND_MASKED = 2 };
enum { SV_MATERIAL_SHADER_KIND_FRAGMENT = 1 };

/* One float parameter of a shader (32 bytes): name of 1 to 64 characters [0-9A-Za-z_.]; components 1 to
   4; defaults finite, 0 beyond components. Parameter i lives at byte 16 x i of the parameter block. */
typedef struct SVMaterialParameterDescriptor {
    const char* name;
    uint32_t components;
    float defaults[4];
    uint32_t padding;
} SVMaterialParameterDescriptor;

/* One texture input (16 bytes): flags 0, 1, 2, 3, 4 or 6 (bit 0 sRGB, bit 1 flipped, bit 2 normal map);
   sampler 0 to 3. Texture i binds at fragment texture i and its sampler at 8 + i. */
typedef struct SVMaterialTextureDescriptor {
    const char* name;
    uint32_t flags;
    uint32_t sampler;
} SVMaterialTextureDescriptor;

/* One shader (72 bytes): id "<module id>.<name>" of up to 160 characters; bank the "id" of an entry of
   the module's "shaderLibraries"; entry the fragment function in that bank (up to 64 characters). */
typedef struct SVMaterialShaderDescriptor {
    uint32_t size;    /* 72 */
    uint32_t version; /* not 0 */
    uint32_t kind;    /* SV_MATERIAL_SHADER_KIND_FRAGMENT */
    uint32_t blendMode;
    const char* id;
    const char* bank;
    const char* entry;
    const SVMaterialParameterDescriptor* parameters;
    uint32_t parameterCount; /* at most 64 */
    const SVMaterialTextureDescriptor* textures;
    uint32_t textureCount; /* at most 8 */
} SVMaterialShaderDescriptor;

/* What the entry point answers (32 bytes). */
typedef struct SVMaterialShaderCatalog {
    uint32_t size;    /* 32 */
    uint32_t version; /* the version asked for */
    const char* moduleId;
    const SVMaterialShaderDescriptor* shaders;
    uint32_t count; /* at most 64 */
    uint32_t reserved; /* 0 */
} SVMaterialShaderCatalog;
typedef const SVMaterialShaderCatalog* (*SVMaterialShadersQueryFn)(uint32_t version);

/* Out-records of "Solvarin.MaterialShaders" (texts NUL-terminated and zero-filled). */
typedef struct SVMaterialShaderInfo {
    char id[164];
    uint32_t version;
    uint32_t parameterCount;
    uint32_t textureCount;
} SVMaterialShaderInfo;
typedef struct SVShaderParameterInfo {
    char name[68];
    uint32_t components;
    uint32_t offset; /* byte offset in the parameter block */
    float defaults[4];
} SVShaderParameterInfo;
typedef struct SVShaderTextureInfo {
    char name[68];
    uint32_t index; /* texture binding index */
    uint32_t flags;
    uint32_t sampler;
} SVShaderTextureInfo;
/* id empty when the material has no project shader; resolved 1 when the binding fits the caller's
   current catalog. */
typedef struct SVShaderBindingInfo {
    char id[164];
    uint32_t version;
    uint32_t resolved;
} SVShaderBindingInfo;
/* One parameter write (24 bytes); components beyond the parameter's must be 0. */
typedef struct SVShaderParameterUpdate {
    const char* name;
    float value[4];
} SVShaderParameterUpdate;

/* "Solvarin.MaterialShaders" version 1: the caller's scene catalog and the project shader of a material
   resource. Slots answer 1 done or 0 refused; a refused call changes nothing. */
typedef struct SVMaterialShadersService {
    uint32_t size; /* 72 */
    uint32_t version;
    /* count gets the catalog size; null items asks for the count alone; too few places answer 0. */
    int32_t (*listMaterialShaders)(
        uint64_t owner, SVMaterialShaderInfo* items, uint64_t capacity, uint64_t* count);
    int32_t (*shaderParameterInfo)(
        uint64_t owner, const char* shader, uint32_t index, SVShaderParameterInfo* info);
    int32_t (*shaderTextureInfo)(
        uint64_t owner, const char* shader, uint32_t index, SVShaderTextureInfo* info);
    /* "" removes the material's project shader. */
    int32_t (*setMaterialShader)(uint64_t owner, uint64_t material, const char* shader);
    int32_t (*materialShaderBinding)(uint64_t owner, uint64_t material, SVShaderBindingInfo* info);
    int32_t (*setShaderParameter)(uint64_t owner, uint64_t material, const char* name, const float* value);
    int32_t (*getShaderParameter)(uint64_t owner, uint64_t material, const char* name, float* value);
    /* texture 0 unbinds; a texture must have been loaded with exactly the declared flags. */
    int32_t (*setShaderTexture)(uint64_t owner, uint64_t material, const char* name, uint64_t texture);
} SVMaterialShadersService;

/* "Solvarin.MaterialParameters" version 1: 1 to 64 writes, all or none. */
typedef struct SVMaterialParametersService {
    uint32_t size; /* 16 */
    uint32_t version;
    int32_t (*writeShaderParameters)(
        uint64_t owner, uint64_t material, const SVShaderParameterUpdate* updates, uint64_t count);
} SVMaterialParametersService;

/* "Solvarin.MaterialImages" version 1: published render-data textures on a material's texture inputs
   declared with flags 0 or 1. materialImage answers a new texture id for the bound image, 0 when none. */
typedef struct SVMaterialImagesService {
    uint32_t size; /* 24 */
    uint32_t version;
    int64_t (*setMaterialImage)(uint64_t owner, uint64_t material, const char* name, uint64_t texture);
    uint64_t (*materialImage)(uint64_t owner, uint64_t material, const char* name);
} SVMaterialImagesService;

/* "Solvarin.MaterialPipelines" version 1: background compiles of a material's project shader variants;
   at most 64 live requests in the process. A pipeline id is polled and released by its requester only. */
typedef struct SVMaterialPipelinesService {
    uint32_t size; /* 32 */
    uint32_t version;
    uint64_t (*requestMaterialPipeline)(
        uint64_t owner, uint64_t material, const SVMaterialPipelineRequest* request);
    int32_t (*pollMaterialPipeline)(uint64_t owner, uint64_t pipeline, SVMaterialPipelineInfo* info);
    int64_t (*releaseMaterialPipeline)(uint64_t owner, uint64_t pipeline);
} SVMaterialPipelinesService;

/* "Solvarin.MaterialShaderPolicies" version 1. */
typedef struct SVMaterialShaderPoliciesService {
    uint32_t size; /* 16 */
    uint32_t version;
    int32_t (*materialShaderBlendMode)(uint64_t owner, const char* shader, uint32_t* blendMode);
} SVMaterialShaderPoliciesService;

SV_STATIC_ASSERT(sizeof(SVMaterialParameterDescriptor) == 32
        && offsetof(SVMaterialParameterDescriptor, components) == 8
        && offsetof(SVMaterialParameterDescriptor, defaults) == 12
        && sizeof(SVMaterialTextureDescriptor) == 16 && offsetof(SVMaterialTextureDescriptor, sampler) == 12
        && sizeof(SVMaterialShaderDescriptor) == 72 && offsetof(SVMaterialShaderDescriptor, id) == 16
        && offsetof(SVMaterialShaderDescriptor, parameters) == 40
        && offsetof(SVMaterialShaderDescriptor, parameterCount) == 48
        && offsetof(SVMaterialShaderDescriptor, textures) == 56
        && offsetof(SVMaterialShaderDescriptor, textureCount) == 64 && sizeof(SVMaterialShaderCatalog) == 32
        && offsetof(SVMaterialShaderCatalog, shaders) == 16
        && offsetof(SVMaterialShaderCatalog, reserved) == 28,
    "module ABI: material shader declarations");
SV_STATIC_ASSERT(sizeof(SVMaterialShaderInfo) == 176 && offsetof(SVMaterialShaderInfo, version) == 164
        && sizeof(SVShaderParameterInfo) == 92 && offsetof(SVShaderParameterInfo, defaults) == 76
        && sizeof(SVShaderTextureInfo) == 80 && offsetof(SVShaderTextureInfo, sampler) == 76
        && sizeof(SVShaderBindingInfo) == 172 && offsetof(SVShaderBindingInfo, resolved) == 168
        && sizeof(SVShaderParameterUpdate) == 24 && offsetof(SVShaderParameterUpdate, value) == 8,
    "module ABI: material shader records");
SV_STATIC_ASSERT(sizeof(SVMaterialShadersService) == 72 && sizeof(SVMaterialParametersService) == 16
        && sizeof(SVMaterialImagesService) == 24 && sizeof(SVMaterialPipelinesService) == 32
        && sizeof(SVMaterialShaderPoliciesService) == 16,
    "module ABI: material shader tables");

/* A material's emission and appearance flag (20 bytes, out only). */
typedef struct SVMaterialAppearance {
    float emission[3];
    float emissionStrength;
    uint32_t appearanceFlag; /* 0 or 1 */
} SVMaterialAppearance;

/* Effect flags (bits 0 to 3) and "billboardEnabled" (bit 4) of SVMaterialEffects.flags. */
enum { SV_MATERIAL_EFFECT_BILLBOARD = 16 };

/* A material's surface effects (44 bytes): vector A finite, vector B finite and >= 0, amount in [0, 1],
   billboard distances finite and >= 0. */
typedef struct SVMaterialEffects {
    uint32_t size;  /* 44 */
    uint32_t flags; /* at most 31 */
    float vectorA[3];
    float vectorB[3];
    float amount;
    float billboardStart;
    float billboardEnd;
} SVMaterialEffects;

/* Three rain values (12 bytes, no header): value 0 in [0, 8], value 1 in [0, 1], value 2 finite. */
typedef struct SVMaterialRain {
    float values[3];
} SVMaterialRain;

/* Depth bias of a transparent project shader's draws (12 bytes, no header): |depthBias| <= 65536,
   |slopeScale| <= 16, |clamp| <= 1, all finite. */
typedef struct SVMaterialDepthBias {
    float depthBias;
    float slopeScale;
    float clamp;
} SVMaterialDepthBias;

/* The material slots below change the shared engine material of a material resource of the owner's
   scene: every user of that material sees the change. Slots answer 1 done or 0 refused; a refusal
   changes nothing and leaves out-records zeroed. */

/* "Solvarin.MaterialAppearance" version 1. */
typedef struct SVMaterialAppearanceService {
    uint32_t size; /* 48 */
    uint32_t version;
    int32_t (*describeMaterialAppearance)(
        uint64_t owner, uint64_t material, SVMaterialAppearance* appearance);
    int32_t (*setMaterialEmission)(uint64_t owner, uint64_t material, SVVec3 color, float strength);
    int32_t (*setMaterialEmissionStrength)(uint64_t owner, uint64_t material, float strength);
    int32_t (*setMaterialAppearanceFlag)(uint64_t owner, uint64_t material, int32_t flag);
    /* renderMode 0 opaque, 1 transparent, 2 masked; twoSided 0 or 1. */
    int32_t (*setMaterialRenderMode)(
        uint64_t owner, uint64_t material, uint32_t renderMode, int32_t twoSided);
} SVMaterialAppearanceService;

/* "Solvarin.MaterialEffects" version 1. */
typedef struct SVMaterialEffectsService {
    uint32_t size; /* 40 */
    uint32_t version;
    int32_t (*describeMaterialEffects)(uint64_t owner, uint64_t material, SVMaterialEffects* effects);
    int32_t (*setMaterialEffects)(uint64_t owner, uint64_t material, const SVMaterialEffects* effects);
    int32_t (*setMaterialEffectAmount)(uint64_t owner, uint64_t material, float amount);
    int32_t (*materialWindEnabled)(uint64_t owner, uint64_t material, int32_t* enabled);
} SVMaterialEffectsService;

/* "Solvarin.MaterialRain" version 1. */
typedef struct SVMaterialRainService {
    uint32_t size; /* 24 */
    uint32_t version;
    int32_t (*describeMaterialRain)(uint64_t owner, uint64_t material, SVMaterialRain* rain);
    int32_t (*setMaterialRain)(uint64_t owner, uint64_t material, const SVMaterialRain* rain);
} SVMaterialRainService;

/* "Solvarin.MaterialRaster" version 1: only materials whose project shader is transparent. */
typedef struct SVMaterialRasterService {
    uint32_t size; /* 24 */
    uint32_t version;
    int32_t (*describeMaterialDepthBias)(uint64_t owner, uint64_t material, SVMaterialDepthBias* bias);
    int32_t (*setMaterialDepthBias)(uint64_t owner, uint64_t material, const SVMaterialDepthBias* bias);
} SVMaterialRasterService;

SV_STATIC_ASSERT(sizeof(SVMaterialAppearance) == 20 && sizeof(SVMaterialEffects) == 44
        && offsetof(SVMaterialEffects, vectorB) == 20 && offsetof(SVMaterialEffects, billboardEnd) == 40
        && sizeof(SVMaterialRain) == 12 && sizeof(SVMaterialDepthBias) == 12
        && sizeof(SVMeshShadowState) == 24 && offsetof(SVMeshShadowState, receiveShadows) == 20
        && sizeof(SVModelInfo) == 16,
    "module ABI: material appearance, effect, rain, depth-bias, shadow and model records");
SV_STATIC_ASSERT(sizeof(SVMaterialAppearanceService) == 48 && sizeof(SVMaterialEffectsService) == 40
        && sizeof(SVMaterialRainService) == 24 && sizeof(SVMaterialRasterService) == 24
        && sizeof(SVMeshShadowsService) == 32 && sizeof(SVRenderClockService) == 16
        && sizeof(SVModelsService) == 24 && sizeof(SVRenderPreparationService) == 32,
    "module ABI: material, shadow, clock, model and render preparation tables");

/* ---- Textures, uploads, streams and publications ---- */

/* Module textures, uploads, streams and publications. */
/* "Solvarin.Textures", "Solvarin.TextureUploads", "Solvarin.TextureStreams" and
   "Solvarin.TexturePublications" records. Texture flags: bit 0 sRGB, bit 1 flip vertically, bit 2 normal map;
   files take 0, 1, 2, 3, 4 or 6, streams 0, 1 or 4, uploads an sRGB switch of 0 or 1. Pixels are RGBA8 rows
   top first without padding: a byte count of exactly width x height x 4, each side 1 to 4096. */
enum { SV_TEXTURE_SRGB = 1, SV_TEXTURE_FLIP_Y = 2, SV_TEXTURE_NORMAL_MAP = 4 };
/* Material texture slots: 0 albedo, 1 normal, 2 metallic, 3 roughness, 4 ao, 5 emissive, 6 orm, 7 height,
   8 opacity, 9 rain mask. */
enum { SV_MATERIAL_TEXTURE_SLOTS = 10 };

/* A texture's size and state (20 bytes, out only, no header). Bools are u32 holding 0 or 1. */
typedef struct SVTextureInfo {
    uint32_t width;
    uint32_t height;
    uint32_t mipLevels;
    uint32_t srgb;
    uint32_t loaded; /* the texture has its GPU texture */
} SVTextureInfo;

/* "Solvarin.Textures" version 1: image files of the project as textures and the texture slots of a
   material resource. Id slots answer the new id or 0; int slots 1 done or 0 refused (nothing changed). */
typedef struct SVTexturesService {
    uint32_t size; /* 40 */
    uint32_t version;
    uint64_t (*loadTextureAsset)(uint64_t owner, const char* path, uint32_t flags);
    int32_t (*textureInfo)(uint64_t owner, uint64_t texture, SVTextureInfo* info);
    uint64_t (*materialTexture)(uint64_t owner, uint64_t material, uint32_t slot);
    int32_t (*setMaterialTexture)(uint64_t owner, uint64_t material, uint32_t slot, uint64_t texture);
} SVTexturesService;

/* "Solvarin.TextureUploads" versions 1 and 2: a block of RGBA8 pixels uploaded once as a new texture
   (version 2 with a full mip chain generated on the GPU). */
typedef struct SVTextureUploadsService {
    uint32_t size; /* 24 */
    uint32_t version;
    /* uploadTexture in version 1, uploadTextureMipmapped in version 2. */
    uint64_t (*uploadTexture)(uint64_t owner, uint32_t width, uint32_t height, int32_t srgb,
        const void* pixels, uint64_t byteCount);
    int32_t (*uploadsAvailable)(uint64_t owner);
} SVTextureUploadsService;

/* "Solvarin.TextureStreams" version 1: an RGBA8 texture whose level 0 the module rewrites in place. */
typedef struct SVTextureStreamsService {
    uint32_t size; /* 24 */
    uint32_t version;
    uint64_t (*createStreamTexture)(uint64_t owner, uint32_t width, uint32_t height, uint32_t flags,
        const void* pixels, uint64_t byteCount);
    int32_t (*updateStreamTexture)(uint64_t owner, uint64_t texture, uint32_t width, uint32_t height,
        const void* pixels, uint64_t byteCount);
} SVTextureStreamsService;

/* A published texture result (48 bytes, out only; zeroed first). state: 0 none, 1 pending, 2 ready,
   3 failed. */
typedef struct SVTexturePublicationInfo {
    uint32_t size; /* 48 */
    uint32_t state;
    uint32_t format;        /* the tag the render extension published it under */
    uint32_t textureFormat; /* pixel format number of the texture */
    uint32_t width;
    uint32_t height;
    uint32_t reserved0; /* written by the renderer */
    uint32_t reserved1;
    uint64_t ticket; /* non-zero for every texture result */
    uint64_t allocationBytes;
} SVTexturePublicationInfo;

/* "Solvarin.TexturePublications" version 1: textures a render extension of the module published. */
typedef struct SVTexturePublicationsService {
    uint32_t size; /* 24 */
    uint32_t version;
    int32_t (*describeTexturePublication)(uint64_t owner, const char* name, uint64_t key,
        SVTexturePublicationInfo* info);
    uint64_t (*acquireTexturePublication)(uint64_t owner, const char* name, uint64_t key,
        uint32_t expectedFormat, SVTexturePublicationInfo* info);
} SVTexturePublicationsService;

SV_STATIC_ASSERT(sizeof(SVTextureInfo) == 20 && sizeof(SVTexturesService) == 40
        && offsetof(SVTexturesService, setMaterialTexture) == 32 && sizeof(SVTextureUploadsService) == 24
        && sizeof(SVTextureStreamsService) == 24 && sizeof(SVTexturePublicationInfo) == 48
        && offsetof(SVTexturePublicationInfo, ticket) == 32
        && offsetof(SVTexturePublicationInfo, allocationBytes) == 40
        && sizeof(SVTexturePublicationsService) == 24,
    "module ABI: texture records and tables");

/* ---- Projected decals and skinned marks ---- */

/* Projected decals and skinned marks. */
/* A decal stamped on the nearest static surface at an aim point (112 bytes, read). */
typedef struct SVProjectedDecalRequest {
    uint32_t size; /* 112 */
    uint32_t reserved0;
    const char* name;   /* 1 to 128 bytes; the decal entity's name */
    uint64_t texture;   /* module texture resource id: the albedo */
    SVVec3 position;    /* the aim point */
    SVVec3 direction;   /* points away from the surface, towards the side the decal is seen from */
    float width;        /* greater than 0, at most 1000 */
    float height;       /* greater than 0, at most 1000 */
    float depth;        /* greater than 0, at most 1000: projection depth */
    float rotation;     /* radians about the projection axis */
    SVDecalAppearance appearance;
    uint32_t reserved1;
} SVProjectedDecalRequest;

/* Where a placed decal sits (80 bytes): written by placement, read by update. */
typedef struct SVProjectedDecalPlacement {
    uint64_t decal;   /* module entity handle of the decal entity */
    uint64_t surface; /* module entity handle of the surface that was hit */
    SVMatrix4 local;  /* the decal's matrix in the surface entity's space */
} SVProjectedDecalPlacement;

/* Extra textures and strength of a placed decal (40 bytes, read); texture ids 0 for none. */
typedef struct SVProjectedDecalSurface {
    uint32_t size; /* 40 */
    uint32_t reserved0;
    uint64_t maskTexture;
    uint64_t normalTexture;
    uint64_t ormTexture; /* occlusion, roughness, metallic */
    float strength;      /* 0 to 1 */
    uint32_t reserved1;
} SVProjectedDecalSurface;

/* "Solvarin.ProjectedDecals" version 1: 1 done or 0 refused; a refused placement leaves zeros. */
typedef struct SVProjectedDecalsService {
    uint32_t size; /* 32 */
    uint32_t version;
    int32_t (*enableProjectedDecals)(uint64_t owner);
    int32_t (*placeProjectedDecal)(
        uint64_t owner, const SVProjectedDecalRequest* request, SVProjectedDecalPlacement* placement);
    int32_t (*updateProjectedDecal)(uint64_t owner, const SVProjectedDecalPlacement* placement);
} SVProjectedDecalsService;

/* "Solvarin.ProjectedDecalSurfaces" version 1: 1 done or 0 refused. */
typedef struct SVProjectedDecalSurfacesService {
    uint32_t size; /* 16 */
    uint32_t version;
    int32_t (*setProjectedDecalSurface)(
        uint64_t owner, uint64_t decal, const SVProjectedDecalSurface* surface);
} SVProjectedDecalSurfacesService;

/* A mark left on a skinned character (48 bytes, read). */
typedef struct SVSkinnedMarkRequest {
    uint32_t size;    /* 48 */
    SVVec3 point;     /* world-space impact point */
    SVVec3 direction; /* the direction the mark is projected along */
    float radius;     /* 0.0001 to 10000: across the direction */
    float depth;      /* 0.0001 to 10000: along the direction */
    float reach;      /* 0 to 10000: how far the point may lie outside the padded bounds */
    float intensity;  /* 0 to 1 */
    float parameter;  /* kept with the mark for the renderer */
} SVSkinnedMarkRequest;

/* "Solvarin.SkinnedMarks" version 1: 1 mark made, 0 nothing to mark, -1 refused. */
typedef struct SVSkinnedMarksService {
    uint32_t size; /* 16 */
    uint32_t version;
    int32_t (*addSkinnedMark)(uint64_t owner, uint64_t target, const SVSkinnedMarkRequest* request);
} SVSkinnedMarksService;

SV_STATIC_ASSERT(sizeof(SVProjectedDecalRequest) == 112 && offsetof(SVProjectedDecalRequest, texture) == 16
        && offsetof(SVProjectedDecalRequest, direction) == 36
        && offsetof(SVProjectedDecalRequest, rotation) == 60
        && offsetof(SVProjectedDecalRequest, appearance) == 64
        && offsetof(SVProjectedDecalRequest, reserved1) == 108 && sizeof(SVProjectedDecalPlacement) == 80
        && sizeof(SVProjectedDecalSurface) == 40 && offsetof(SVProjectedDecalSurface, strength) == 32
        && sizeof(SVProjectedDecalsService) == 32 && sizeof(SVProjectedDecalSurfacesService) == 16,
    "module ABI: projected decal records");
SV_STATIC_ASSERT(sizeof(SVSkinnedMarkRequest) == 48 && offsetof(SVSkinnedMarkRequest, radius) == 28
        && offsetof(SVSkinnedMarkRequest, parameter) == 44 && sizeof(SVSkinnedMarksService) == 16,
    "module ABI: skinned mark records");

/* ---- Volume effects ---- */

/* Volume effects: "Solvarin.VolumeEffects", "Solvarin.VolumePlayback" and "Solvarin.VolumeParameters",
   version 1. Every slot answers 1 done or 0 refused (and changes nothing then); out-records are zeroed
   first. A range starting at 0 accepts -0 and refuses every other negative value, NaN and infinity. */
typedef struct SVVolumeEffectState {
    uint32_t hasAsset;
    uint32_t enabled;
    uint32_t playing;
    uint32_t finished;
    float emissionStrength;
    float flameAbsorption;
    float time; /* seconds */
    uint32_t reserved; /* written 0 */
} SVVolumeEffectState;

typedef struct SVVolumeClipInfo {
    float duration; /* frame count / fps, seconds */
    float fps;
    float boundsMin[3];
    float boundsMax[3];
    uint32_t frameCount;
    uint32_t resolution[3];
} SVVolumeClipInfo;

typedef struct SVVolumeParameters {
    uint32_t size; /* 80 */
    uint32_t raySteps; /* 16 to 256 */
    uint32_t shadowSteps; /* 0 to 12 */
    uint32_t reserved; /* 0 */
    float playbackRate; /* 0.01 to 8 */
    float densityScale; /* 0 to 10000 */
    float emissionStrength; /* 0 to 10000 */
    float flameAbsorption; /* 0 to 100 */
    float smokeColor[3]; /* each 0 to 1 */
    float emissionTint[3]; /* each 0 to 20 */
    float temperatureScale; /* 0 to 10000 */
    float temperatureOffset; /* 0 to 12000 */
    float anisotropy; /* -0.85 to 0.85 */
    float heatDistortion; /* 0 to 0.04 */
    float maxDistance; /* 1 to 10000 */
    float lightIntensity; /* 0 to 100000 */
} SVVolumeParameters;

/* What `describe` creates or reconfigures: flags bit 0 enabled, bit 1 playOnStart, bit 2 looping, bit 3
   previewInEditor (at most 15); asset a project-relative ".svol" path or empty for none (at most 4096
   bytes); lightEntity the entity whose Light the effect drives, 0 for none. Ranges as SVVolumeParameters. */
typedef struct SVVolumeDescription {
    uint32_t size; /* 96 */
    uint32_t flags;
    const char* asset;
    uint64_t lightEntity;
    float playbackRate;
    float densityScale;
    float emissionStrength;
    float flameAbsorption;
    float smokeColor[3];
    float emissionTint[3];
    float temperatureScale;
    float temperatureOffset;
    float anisotropy;
    float heatDistortion;
    float maxDistance;
    float lightIntensity;
    uint32_t raySteps;
    uint32_t shadowSteps;
} SVVolumeDescription;

typedef struct SVVolumeEffectsService {
    uint32_t size; /* 40 */
    uint32_t version;
    int32_t (*getState)(uint64_t entity, SVVolumeEffectState* state);
    int32_t (*setEmission)(uint64_t entity, float strength, float absorption);
    int32_t (*setEnabled)(uint64_t entity, int32_t enabled); /* 0 or 1 */
    int32_t (*setTime)(uint64_t entity, float seconds); /* 0 to 100000000 */
} SVVolumeEffectsService;

typedef struct SVVolumePlaybackService {
    uint32_t size; /* 56 */
    uint32_t version;
    int32_t (*describe)(uint64_t entity, const SVVolumeDescription* description);
    int32_t (*getClipInfo)(uint64_t entity, SVVolumeClipInfo* info);
    /* Replaces the frames the asset keeps decoded; each index below the frame count. */
    int32_t (*requestFrames)(uint64_t entity, uint32_t a, uint32_t b, uint32_t c);
    int32_t (*play)(uint64_t entity, int32_t restart); /* 0 resumes a paused effect, 1 restarts */
    int32_t (*stop)(uint64_t entity);
    int32_t (*setDensity)(uint64_t entity, float density); /* 0 to 10000 */
} SVVolumePlaybackService;

typedef struct SVVolumeParametersService {
    uint32_t size; /* 24 */
    uint32_t version;
    int32_t (*getParameters)(uint64_t entity, SVVolumeParameters* parameters);
    int32_t (*setParameters)(uint64_t entity, const SVVolumeParameters* parameters);
} SVVolumeParametersService;

SV_STATIC_ASSERT(sizeof(SVVolumeEffectState) == 32 && offsetof(SVVolumeEffectState, time) == 24
        && sizeof(SVVolumeClipInfo) == 48 && offsetof(SVVolumeClipInfo, boundsMax) == 20
        && offsetof(SVVolumeClipInfo, frameCount) == 32 && offsetof(SVVolumeClipInfo, resolution) == 36,
    "module ABI: volume state and clip records");
SV_STATIC_ASSERT(sizeof(SVVolumeParameters) == 80 && offsetof(SVVolumeParameters, playbackRate) == 16
        && offsetof(SVVolumeParameters, smokeColor) == 32 && offsetof(SVVolumeParameters, emissionTint) == 44
        && offsetof(SVVolumeParameters, temperatureScale) == 56
        && offsetof(SVVolumeParameters, anisotropy) == 64
        && offsetof(SVVolumeParameters, lightIntensity) == 76,
    "module ABI: SVVolumeParameters layout");
SV_STATIC_ASSERT(sizeof(SVVolumeDescription) == 96 && offsetof(SVVolumeDescription, asset) == 8
        && offsetof(SVVolumeDescription, lightEntity) == 16
        && offsetof(SVVolumeDescription, playbackRate) == 24
        && offsetof(SVVolumeDescription, smokeColor) == 40
        && offsetof(SVVolumeDescription, emissionTint) == 52
        && offsetof(SVVolumeDescription, temperatureScale) == 64
        && offsetof(SVVolumeDescription, lightIntensity) == 84
        && offsetof(SVVolumeDescription, raySteps) == 88 && offsetof(SVVolumeDescription, shadowSteps) == 92,
    "module ABI: SVVolumeDescription layout");
SV_STATIC_ASSERT(sizeof(SVVolumeEffectsService) == 40 && sizeof(SVVolumePlaybackService) == 56
        && sizeof(SVVolumeParametersService) == 24,
    "module ABI: volume service tables");

/* ---- Water: surfaces, descriptions, regions, displacers and wave queries ---- */

/* Water flags: bit 0 the body is an ocean, bit 1 its component is enabled, bit 2 the entity and all its
   ancestors are active. */
typedef struct SVWaterSurfaceState {
    float height; /* world y of the body's entity position */
    uint32_t flags;
} SVWaterSurfaceState;

typedef struct SVWaterDescription {
    float height;
    float waveScale;  /* oceanWaveScale */
    float waveHeight; /* oceanWaveHeight */
    uint32_t flags;
} SVWaterDescription;

/* One slot of a body's ring of 16 impacts; a slot never written holds (0, 0, -100, 0). */
typedef struct SVWaterSurfaceImpact {
    float x;
    float z;
    float time; /* unscaled engine time of the impact */
    float strength; /* 0 to 1 */
} SVWaterSurfaceImpact;

typedef struct SVWaterRegionSample {
    float height;
    float maxDepth;
    uint32_t flags;
    uint32_t inside; /* 1 when the point lies inside the body's shoreline */
} SVWaterRegionSample;

/* "Solvarin.WaterSurfaces" version 1. Slots take the caller's entity handle, then the water body's. */
typedef struct SVWaterSurfacesService {
    uint32_t size; /* 32 */
    uint32_t version;
    int32_t (*getSurfaceState)(uint64_t caller, uint64_t body, SVWaterSurfaceState* out);
    int32_t (*addImpact)(uint64_t caller, uint64_t body, float x, float z, float strength);
    /* 1 copied, 0 capacity below 16, -1 refused; count is 16 unless refused. */
    int32_t (*readImpacts)(uint64_t caller, uint64_t body, SVWaterSurfaceImpact* out, size_t capacity,
        size_t* count);
} SVWaterSurfacesService;

/* "Solvarin.WaterDescriptions" version 1. */
typedef struct SVWaterDescriptionsService {
    uint32_t size; /* 16 */
    uint32_t version;
    int32_t (*describeWater)(uint64_t caller, uint64_t body, SVWaterDescription* out);
} SVWaterDescriptionsService;

/* "Solvarin.WaterRegions" version 1 (32 bytes) and version 2 (40 bytes, adds sampleRegion). */
typedef struct SVWaterRegionsService {
    uint32_t size;
    uint32_t version;
    uint64_t (*findBody)(uint64_t caller, float x, float z); /* 0 when no body covers the point */
    int32_t (*getLevel)(uint64_t caller, uint64_t body, float* out);
    int32_t (*setLevel)(uint64_t caller, uint64_t body, float value); /* 0 to 1 */
    int32_t (*sampleRegion)(uint64_t caller, uint64_t body, float x, float z, SVWaterRegionSample* out);
} SVWaterRegionsService;

/* A wake displacer (164 bytes): transform column-major with its fourth row (0, 0, 0, 1) within 1e-4; extents
   above 0; parameters[1] not below 0; weights 0 to 1.5. */
typedef struct SVWaterDisplacer {
    uint32_t size; /* 164 */
    uint32_t reserved; /* 0 */
    float transform[16];
    float extents[3];
    float parameters[3];
    float weights[17];
} SVWaterDisplacer;

/* "Solvarin.WaterDisplacers" version 1: at most 128 displacers per scene; 1 done or 0 refused. */
typedef struct SVWaterDisplacersService {
    uint32_t size; /* 24 */
    uint32_t version;
    int32_t (*setDisplacer)(uint64_t owner, SVComponentHandle displacer, SVComponentHandle linked,
        const SVWaterDisplacer* record);
    int32_t (*removeDisplacer)(uint64_t owner, SVComponentHandle displacer);
} SVWaterDisplacersService;

typedef struct SVWaveQueryInfo {
    uint32_t size; /* written as 24 */
    uint32_t pointCount;
    uint64_t serial; /* raised whenever the point count changes or the query is reset */
    float resultTime; /* ocean time of the results held; -1000 when none */
    uint32_t ready; /* 1 when the samples are valid */
} SVWaveQueryInfo;

/* One result: the ocean surface over the point's x and z. */
typedef struct SVWaveSample {
    float height; /* world y of the surface */
    float verticalVelocity; /* m/s, against the ocean's previous step */
    float normalX; /* horizontal parts of the unit surface normal */
    float normalZ;
} SVWaveSample;

/* "Solvarin.WaveQueries" version 1: at most four queries per scene, all on one ocean body, 1 to 128 points
   each; results arrive a frame or more after submitPoints. */
typedef struct SVWaveQueriesService {
    uint32_t size; /* 48 */
    uint32_t version;
    uint64_t (*createQuery)(uint64_t owner, SVComponentHandle component, uint64_t body); /* id, 0 refused */
    int32_t (*submitPoints)(uint64_t caller, uint64_t query, const SVVec3* points, uint32_t count);
    /* 1 read, 0 capacity below the point count (info still filled), -1 refused. */
    int32_t (*readResults)(uint64_t caller, uint64_t query, SVWaveQueryInfo* info, SVWaveSample* samples,
        uint32_t capacity);
    int32_t (*resetQuery)(uint64_t caller, uint64_t query);
    int32_t (*releaseQuery)(uint64_t caller, uint64_t query);
} SVWaveQueriesService;

SV_STATIC_ASSERT(sizeof(SVWaterSurfaceState) == 8 && sizeof(SVWaterDescription) == 16
        && sizeof(SVWaterSurfaceImpact) == 16 && sizeof(SVWaterRegionSample) == 16
        && offsetof(SVWaterRegionSample, inside) == 12,
    "module ABI: water records");
SV_STATIC_ASSERT(sizeof(SVWaterSurfacesService) == 32 && sizeof(SVWaterDescriptionsService) == 16
        && offsetof(SVWaterRegionsService, sampleRegion) == 32 && sizeof(SVWaterRegionsService) == 40,
    "module ABI: water service tables");
SV_STATIC_ASSERT(sizeof(SVWaterDisplacer) == 164 && offsetof(SVWaterDisplacer, transform) == 8
        && offsetof(SVWaterDisplacer, extents) == 72 && offsetof(SVWaterDisplacer, parameters) == 84
        && offsetof(SVWaterDisplacer, weights) == 96 && sizeof(SVWaterDisplacersService) == 24,
    "module ABI: water displacer records");
SV_STATIC_ASSERT(sizeof(SVWaveQueryInfo) == 24 && offsetof(SVWaveQueryInfo, resultTime) == 16
        && sizeof(SVWaveSample) == 16 && sizeof(SVWaveQueriesService) == 48,
    "module ABI: wave query records");

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* SOLVARIN_RENDERING_H */
