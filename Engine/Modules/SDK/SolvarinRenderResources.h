#pragma once

/* Game-module boundary records of the render-resource tables (plain C, beside SolvarinModule.h). */
#include "SolvarinModule.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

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
    int32_t (*setMaterialProperties)(uint64_t owner, uint64_t material, const SVMaterialProperties* properties);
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
        && offsetof(SVMaterialProperties, renderMode) == 92 && offsetof(SVMaterialProperties, heightInvert) == 108,
    "module ABI: SVMaterialProperties layout");
SV_STATIC_ASSERT(sizeof(SVMeshVertex) == 80 && offsetof(SVMeshVertex, uv0) == 48 && offsetof(SVMeshVertex, color) == 64
        && sizeof(SVMeshSection) == 12 && sizeof(SVMeshDescription) == 56
        && offsetof(SVMeshDescription, indices) == 24 && offsetof(SVMeshDescription, sectionCount) == 48
        && sizeof(SVMeshInfo) == 56 && offsetof(SVMeshInfo, boundsMax) == 36 && offsetof(SVMeshInfo, doubleSided) == 52
        && sizeof(SVRendererState) == 36 && offsetof(SVRendererState, boundsMax) == 24,
    "module ABI: mesh and renderer records");
SV_STATIC_ASSERT(sizeof(SVRenderResourcesService) == 160 && offsetof(SVRenderResourcesService, createMesh) == 64
        && offsetof(SVRenderResourcesService, removeRenderer) == 152,
    "module ABI: SVRenderResourcesService");

#ifdef __cplusplus
} /* extern "C" */
#endif
