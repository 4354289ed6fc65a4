/* Game-module boundary, render extensions: catalogs, descriptors, frame contexts, the GPU call table and
   sorted transparent extensions. Plain C, like SolvarinModule.h. */
#ifndef SOLVARIN_RENDER_EXTENSIONS_H
#define SOLVARIN_RENDER_EXTENSIONS_H

#include "SolvarinModuleCore.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Render extensions: catalogs, descriptors, the frame context and the create info ---- */

/* Entry points a module may export, each `const SVExtensionCatalog* query(uint32_t version)`. */
#define SV_METAL_EXTENSIONS_QUERY_SYMBOL "solvarin_metal_extensions_query"
#define SV_SORTED_METAL_EXTENSIONS_QUERY_SYMBOL "solvarin_sorted_metal_extensions_query"
#define SV_SCENE_REFRACTION_QUERY_SYMBOL "solvarin_scene_refraction_query"
/* Catalog versions: frame extensions 3, else 2, else 1; sorted and refraction extensions 1. */
#define SV_METAL_EXTENSIONS_VERSION 3u
#define SV_SORTED_METAL_EXTENSIONS_VERSION 1u
#define SV_SCENE_REFRACTION_VERSION 1u
#define SV_METAL_EXTENSION_MAX_DESCRIPTORS 64u
#define SV_METAL_EXTENSION_ID_MAX 160u

/* Stages (`MetalExtensionStage`); a stage mask has bit n set for stage n. */
#define SV_METAL_STAGE_OPAQUE 1u
#define SV_METAL_STAGE_FINAL 2u
#define SV_METAL_STAGE_FRAME_START 3u
#define SV_METAL_STAGE_SORTED_TRANSPARENT 4u
#define SV_METAL_STAGE_SCENE_REFRACTION 5u
/* Descriptor flag bit 0 (catalog version 3 only): one instance serves every stage of the mask. */
#define SV_METAL_EXTENSION_SHARED_INSTANCE 1u

/* GPU objects cross as opaque handles that index the engine's tables for the call they came with. */
typedef uint64_t SVGpuHandle;

/* Defined by the GPU call table, the resource services and the sorted pass. */
struct SVGpuTable;
struct SVMetalResourceServices;
struct SVSortedMetalFrame;

typedef struct SVExtensionCatalog {
    uint32_t size;    /* 32 */
    uint32_t version; /* the version asked for */
    const char* moduleId;
    uint32_t count;    /* 0 to 64 */
    uint32_t reserved; /* 0 in the sorted and refraction catalogs */
    const void* descriptors;
} SVExtensionCatalog;

typedef const SVExtensionCatalog* (*SVExtensionQueryFn)(uint32_t version);

/* Render data a module submitted under an extension's identifier; `data` lives while the frame's
   render-data snapshot does. */
typedef struct SVRenderPacket {
    uint32_t size; /* 40 */
    uint32_t kind; /* non-zero */
    uint64_t owner; /* module entity handle of the submitter */
    uint64_t key;
    const void* data;
    uint64_t length; /* 1 to 1048576 */
} SVRenderPacket;

/* The 168-byte frame context of every stage. An extension of catalog version 1 sees size 152 and no
   packets. Texture and command-buffer fields are handles valid for the call only. */
typedef struct SVMetalFrameContext {
    uint32_t size;
    uint32_t stage;
    uint64_t sceneId;
    uint64_t cameraEntity; /* 0 without a camera entity */
    uint64_t frameIndex;
    float time;
    float deltaTime;
    uint32_t width;
    uint32_t height;
    float viewProjection[16]; /* without jitter, four columns */
    SVGpuHandle commandBuffer;
    SVGpuHandle colorTexture;
    SVGpuHandle depthTexture;
    SVGpuHandle sourceColorTexture;
    uint32_t authoring;
    uint32_t reserved;
    const SVRenderPacket* packets;
    uint32_t packetCount;
    uint32_t reserved2;
} SVMetalFrameContext;

/* Stage 5: the frame context (colour to draw into, copies of colour and depth) and the camera. */
typedef struct SVSceneRefractionFrame {
    uint32_t size; /* 528 */
    uint32_t reserved;
    SVMetalFrameContext context;
    float view[16];
    float projection[16]; /* with the frame's jitter */
    float viewProjection[16];
    float inverseView[16];
    float inverseProjection[16];
    float cameraPosition[3];
    float time;
    float exposure; /* 2 ^ exposureEV */
    float hdr;      /* 1 when the scene colour is RGBA16Float */
    uint32_t reserved2[2];
} SVSceneRefractionFrame;

/* The argument of an extension's create function: 48 bytes for catalog versions 1 and 2, 56 for 3. */
typedef struct SVMetalExtensionCreateInfo {
    uint32_t size;
    uint32_t version;
    const struct SVGpuTable* device; /* the GPU call table */
    SVGpuHandle library;             /* the extension's own shader library */
    uint64_t colorPixelFormat;       /* Metal value, 0 for none */
    uint64_t depthPixelFormat;
    uint32_t sampleCount; /* 1 without a colour target */
    uint32_t reserved;
    const struct SVMetalResourceServices* services; /* version 3 only */
} SVMetalExtensionCreateInfo;

typedef void* (*SVMetalExtensionCreateFn)(const SVMetalExtensionCreateInfo* info);
typedef void (*SVMetalExtensionDestroyFn)(void* instance);
/* Each returns non-zero on success; 0 disables the instance. */
typedef int (*SVMetalExtensionEncodeFn)(void* instance, const SVMetalFrameContext* context);
typedef int (*SVSortedMetalEncodeFn)(void* instance, const struct SVSortedMetalFrame* frame);
typedef int (*SVSceneRefractionEncodeFn)(void* instance, const SVSceneRefractionFrame* frame);

typedef struct SVMetalExtensionDescriptor {
    uint32_t size;  /* 56 */
    uint32_t stage; /* a stage, or a stage mask with SV_METAL_EXTENSION_SHARED_INSTANCE */
    int32_t order;
    uint32_t flags;
    const char* id; /* "<module id>.<name>" */
    const char* shaderLibrary;
    SVMetalExtensionCreateFn create;
    SVMetalExtensionDestroyFn destroy;
    SVMetalExtensionEncodeFn encode;
} SVMetalExtensionDescriptor;

typedef struct SVSortedMetalDescriptor {
    uint32_t size; /* 48 */
    uint32_t reserved;
    const char* id;
    const char* shaderLibrary;
    SVMetalExtensionCreateFn create;
    SVMetalExtensionDestroyFn destroy;
    SVSortedMetalEncodeFn encodeSorted;
} SVSortedMetalDescriptor;

typedef struct SVSceneRefractionDescriptor {
    uint32_t size; /* 56 */
    int32_t order;
    uint32_t reserved[2];
    const char* id;
    const char* shaderLibrary;
    SVMetalExtensionCreateFn create;
    SVMetalExtensionDestroyFn destroy;
    SVSceneRefractionEncodeFn encodeRefraction;
} SVSceneRefractionDescriptor;

SV_STATIC_ASSERT(sizeof(SVExtensionCatalog) == 32 && offsetof(SVExtensionCatalog, moduleId) == 8
        && offsetof(SVExtensionCatalog, count) == 16 && offsetof(SVExtensionCatalog, descriptors) == 24,
    "module ABI: SVExtensionCatalog layout");
SV_STATIC_ASSERT(sizeof(SVRenderPacket) == 40 && offsetof(SVRenderPacket, owner) == 8
        && offsetof(SVRenderPacket, key) == 16 && offsetof(SVRenderPacket, data) == 24
        && offsetof(SVRenderPacket, length) == 32,
    "module ABI: SVRenderPacket layout");
SV_STATIC_ASSERT(sizeof(SVMetalFrameContext) == 168 && offsetof(SVMetalFrameContext, sceneId) == 8
        && offsetof(SVMetalFrameContext, time) == 32 && offsetof(SVMetalFrameContext, width) == 40
        && offsetof(SVMetalFrameContext, viewProjection) == 48
        && offsetof(SVMetalFrameContext, commandBuffer) == 112
        && offsetof(SVMetalFrameContext, sourceColorTexture) == 136
        && offsetof(SVMetalFrameContext, authoring) == 144 && offsetof(SVMetalFrameContext, packets) == 152
        && offsetof(SVMetalFrameContext, packetCount) == 160,
    "module ABI: SVMetalFrameContext layout");
SV_STATIC_ASSERT(sizeof(SVSceneRefractionFrame) == 528 && offsetof(SVSceneRefractionFrame, context) == 8
        && offsetof(SVSceneRefractionFrame, view) == 176
        && offsetof(SVSceneRefractionFrame, projection) == 240
        && offsetof(SVSceneRefractionFrame, viewProjection) == 304
        && offsetof(SVSceneRefractionFrame, inverseView) == 368
        && offsetof(SVSceneRefractionFrame, inverseProjection) == 432
        && offsetof(SVSceneRefractionFrame, cameraPosition) == 496
        && offsetof(SVSceneRefractionFrame, time) == 508 && offsetof(SVSceneRefractionFrame, exposure) == 512
        && offsetof(SVSceneRefractionFrame, hdr) == 516,
    "module ABI: SVSceneRefractionFrame layout");
SV_STATIC_ASSERT(sizeof(SVMetalExtensionCreateInfo) == 56 && offsetof(SVMetalExtensionCreateInfo, device) == 8
        && offsetof(SVMetalExtensionCreateInfo, library) == 16
        && offsetof(SVMetalExtensionCreateInfo, colorPixelFormat) == 24
        && offsetof(SVMetalExtensionCreateInfo, sampleCount) == 40
        && offsetof(SVMetalExtensionCreateInfo, services) == 48,
    "module ABI: SVMetalExtensionCreateInfo layout");
SV_STATIC_ASSERT(sizeof(SVMetalExtensionDescriptor) == 56 && offsetof(SVMetalExtensionDescriptor, order) == 8
        && offsetof(SVMetalExtensionDescriptor, id) == 16
        && offsetof(SVMetalExtensionDescriptor, encode) == 48,
    "module ABI: SVMetalExtensionDescriptor layout");
SV_STATIC_ASSERT(sizeof(SVSortedMetalDescriptor) == 48 && offsetof(SVSortedMetalDescriptor, id) == 8
        && offsetof(SVSortedMetalDescriptor, encodeSorted) == 40,
    "module ABI: SVSortedMetalDescriptor layout");
SV_STATIC_ASSERT(sizeof(SVSceneRefractionDescriptor) == 56
        && offsetof(SVSceneRefractionDescriptor, order) == 4
        && offsetof(SVSceneRefractionDescriptor, id) == 16
        && offsetof(SVSceneRefractionDescriptor, encodeRefraction) == 48,
    "module ABI: SVSceneRefractionDescriptor layout");

/* Module GPU resources: the resource services table render extensions get in their frame context. */
/* Every slot takes the call's frame context first and answers 0 on any refusal, with its output record
   cleared; nothing is logged. GPU objects are named by u64 handles of the GPU table, valid for the call's
   frame; buffer and texture handles the slots create live until released. */
struct SVMetalFrameContext;

/* A range of a GPU buffer (24 bytes, out only, cleared first). */
typedef struct SVMetalBufferSlice {
    SVGpuHandle buffer; /* not retained for the caller */
    uint64_t offset;
    uint64_t length;
} SVMetalBufferSlice;

/* Texture formats (bytes per pixel): 1 RGBA8 unorm (4), 2 RGBA8 unorm sRGB (4), 3 RGBA16 float (8),
   4 R32 float (4), 5 RG16 float (4), 6 R8 unorm (1). */
enum {
    SV_METAL_TEXTURE_RGBA8 = 1,
    SV_METAL_TEXTURE_RGBA8_SRGB = 2,
    SV_METAL_TEXTURE_RGBA16F = 3,
    SV_METAL_TEXTURE_R32F = 4,
    SV_METAL_TEXTURE_RG16F = 5,
    SV_METAL_TEXTURE_R8 = 6
};
/* Texture usage bits: shader read, shader write, kept with the texture. */
enum { SV_METAL_USAGE_SHADER_READ = 1, SV_METAL_USAGE_SHADER_WRITE = 2, SV_METAL_USAGE_KEPT = 4 };

/* A module texture to create (20 bytes, read). */
typedef struct SVMetalTextureDesc {
    uint32_t size;   /* 20 */
    uint32_t width;  /* 1 to 8192 */
    uint32_t height; /* 1 to 8192 */
    uint32_t format; /* SV_METAL_TEXTURE_* */
    uint32_t usage;  /* SV_METAL_USAGE_* bits, 1 to 7; sRGB may not be written by shaders */
} SVMetalTextureDesc;

/* A module texture as resolved (32 bytes, out only, cleared first). */
typedef struct SVMetalTextureView {
    SVGpuHandle texture;
    uint32_t width;
    uint32_t height;
    uint32_t format;
    uint32_t usage;
    uint64_t allocatedBytes; /* the accounted size, a multiple of 4096 */
} SVMetalTextureView;

/* A rectangle of texels (16 bytes, passed by value). */
typedef struct SVMetalTextureRegion {
    uint32_t x;
    uint32_t y;
    uint32_t width;
    uint32_t height;
} SVMetalTextureRegion;

/* An engine texture the module registered, readable for this frame (40 bytes, out only, cleared first). */
typedef struct SVMetalSampledTextureView {
    SVGpuHandle texture;
    uint32_t width;
    uint32_t height;
    uint32_t mipLevelCount;
    uint32_t reserved;
    uint64_t pixelFormat; /* Metal pixel format value */
    uint64_t allocatedBytes;
} SVMetalSampledTextureView;

/* The resource services, version 1 (112 bytes). Per frame: at most 4096 transient reservations and
   16 MiB; per instance at most 256 buffers (32 MiB) and 64 textures (64 MiB); 128 MiB per device.
   Read-backs and publications answer a render-data result ticket for the packet at packetIndex. */
typedef struct SVMetalResourceServices {
    uint32_t size; /* 112 */
    uint32_t version; /* 1 */
    uint32_t (*reserveTransient)(const struct SVMetalFrameContext* context, const void* data, uint64_t length,
        uint32_t alignment, SVMetalBufferSlice* out);
    uint64_t (*createBuffer)(const struct SVMetalFrameContext* context, uint64_t length);
    uint32_t (*resolveBuffer)(
        const struct SVMetalFrameContext* context, uint64_t handle, SVMetalBufferSlice* out);
    uint32_t (*writeBuffer)(const struct SVMetalFrameContext* context, uint64_t handle, uint64_t offset,
        const void* data, uint64_t length);
    uint32_t (*releaseBuffer)(const struct SVMetalFrameContext* context, uint64_t handle);
    uint64_t (*createTexture)(const struct SVMetalFrameContext* context, const SVMetalTextureDesc* desc);
    uint32_t (*resolveTexture)(
        const struct SVMetalFrameContext* context, uint64_t handle, SVMetalTextureView* out);
    uint32_t (*writeTexture)(const struct SVMetalFrameContext* context, uint64_t handle,
        SVMetalTextureRegion region, const void* data, uint64_t bytesPerRow, uint64_t length);
    uint32_t (*releaseTexture)(const struct SVMetalFrameContext* context, uint64_t handle);
    uint64_t (*readBuffer)(const struct SVMetalFrameContext* context, uint64_t handle, uint64_t offset,
        uint64_t length, uint32_t packetIndex, uint32_t resultKey);
    uint64_t (*readTexture)(const struct SVMetalFrameContext* context, uint64_t handle,
        SVMetalTextureRegion region, uint32_t packetIndex, uint32_t resultKey);
    uint32_t (*sampleTexture)(const struct SVMetalFrameContext* context, uint32_t packetIndex,
        uint64_t textureId, SVMetalSampledTextureView* out);
    uint64_t (*publishTexture)(
        const struct SVMetalFrameContext* context, uint64_t handle, uint32_t packetIndex, uint32_t resultKey);
} SVMetalResourceServices;

SV_STATIC_ASSERT(sizeof(SVMetalBufferSlice) == 24 && sizeof(SVMetalTextureDesc) == 20
        && sizeof(SVMetalTextureView) == 32 && offsetof(SVMetalTextureView, allocatedBytes) == 24
        && sizeof(SVMetalTextureRegion) == 16 && sizeof(SVMetalSampledTextureView) == 40
        && offsetof(SVMetalSampledTextureView, pixelFormat) == 24
        && offsetof(SVMetalSampledTextureView, allocatedBytes) == 32 && sizeof(SVMetalResourceServices) == 112
        && offsetof(SVMetalResourceServices, reserveTransient) == 8
        && offsetof(SVMetalResourceServices, sampleTexture) == 96
        && offsetof(SVMetalResourceServices, publishTexture) == 104,
    "module ABI: module GPU resource records and table");

/* Render data: values for the scene's render extensions and the results they answer. */
/* A result as read by the module (32 bytes, out only, zeroed first). state: 0 none, 1 pending, 2 ready,
   3 failed. */
typedef struct SVRenderResultInfo {
    uint32_t size; /* 32 */
    uint32_t state;
    uint32_t format; /* the tag the render extension gave, never 0 */
    uint32_t reserved;
    uint64_t ticket; /* never 0 */
    uint64_t byteSize; /* 0 for texture results */
} SVRenderResultInfo;

/* "Solvarin.RenderData" version 1: named blobs (names 1 to 160 bytes, 1 to 1048576 bytes each, kind not 0)
   that a render extension of the owner's scene accepts; at most 4096 values and 16 MiB per scene. Every
   slot refuses while render extensions encode. */
typedef struct SVRenderDataService {
    uint32_t size; /* 32 */
    uint32_t version;
    bool (*writeValue)(uint64_t owner, const char* name, uint64_t key, uint32_t kind, const void* data,
        size_t byteSize);
    bool (*eraseValue)(uint64_t owner, const char* name, uint64_t key);
    uint32_t (*clearValues)(uint64_t owner, const char* name); /* null name: every value of the owner */
} SVRenderDataService;

/* "Solvarin.RenderResults" version 1: read-backs the render extensions answered for the owner's values. A
   null destination with capacity 0 only reads the info; texture results go through
   "Solvarin.TexturePublications". */
typedef struct SVRenderResultsService {
    uint32_t size; /* 24 */
    uint32_t version;
    bool (*readResult)(uint64_t owner, const char* name, uint64_t key, SVRenderResultInfo* info,
        void* destination, size_t capacity);
    bool (*releaseResult)(uint64_t owner, const char* name, uint64_t key);
} SVRenderResultsService;

SV_STATIC_ASSERT(sizeof(SVRenderResultInfo) == 32 && offsetof(SVRenderResultInfo, ticket) == 16
        && sizeof(SVRenderDataService) == 32 && sizeof(SVRenderResultsService) == 24,
    "module ABI: render data records and tables");

/* ---- GPU call table (SVGpuTable): the GPU work of render extensions, through opaque handles ---- */

/* A render extension's create info carries this table in its device field. Every handle is a u64 the
   engine hands out (0 is never valid): it names an object of one kind, owned by one extension instance,
   valid for that instance's lifetime (libraries, pipelines, samplers, depth states) or for one call (the
   frame context's command buffer and textures, buffer slices of the resource services, transient
   textures). Every function checks its handles, its call record and its ranges, and on any failure
   returns 0 having recorded nothing. Functions never throw and never block on the instance registry. */
#define SV_GPU_TABLE_VERSION 1u
/* Most bytes one setBytes call takes. */
#define SV_GPU_MAX_SET_BYTES 4096u
/* Transient textures one encode call may hold at once. */
#define SV_GPU_MAX_TRANSIENT_TEXTURES 32u

/* Shader stage of a bind (the encoder's kind decides which are valid). */
#define SV_GPU_STAGE_VERTEX 0u
#define SV_GPU_STAGE_FRAGMENT 1u
#define SV_GPU_STAGE_COMPUTE 2u

/* Colour blending of a render pipeline. */
#define SV_GPU_BLEND_NONE 0u
#define SV_GPU_BLEND_ALPHA 1u         /* source alpha, one minus source alpha */
#define SV_GPU_BLEND_PREMULTIPLIED 2u /* one, one minus source alpha */
#define SV_GPU_BLEND_ADDITIVE 3u      /* one, one */

struct SVMetalExtensionCreateInfo;
struct SVMetalFrameContext;

/* A render pipeline from two functions of the extension's shader library. Pixel formats are Metal's
   values (80 BGRA8Unorm, 115 RGBA16Float, 252 Depth32Float, ...); the pass it is used in must match them. */
typedef struct SVGpuRenderPipelineDesc {
    uint32_t size;  /* 48 */
    uint32_t blend; /* SV_GPU_BLEND_* */
    const char* vertexFunction;
    const char* fragmentFunction; /* null: no fragment stage (depth only, colorPixelFormat 0) */
    uint64_t colorPixelFormat;    /* 0: no colour attachment */
    uint64_t depthPixelFormat;    /* 0 or 252 */
    uint32_t constantsSet;        /* bit i: function constant i (SV_FC_i) is defined ... */
    uint32_t constantValues;      /* ... with the value of bit i */
} SVGpuRenderPipelineDesc;

typedef struct SVGpuComputePipelineDesc {
    uint32_t size; /* 24 */
    uint32_t reserved;
    const char* function; /* a kernel of the extension's shader library */
    uint32_t constantsSet;
    uint32_t constantValues;
} SVGpuComputePipelineDesc;

/* Metal's values: filters 0 nearest, 1 linear; mip filter 0 none, 1 nearest, 2 linear; address mode
   0 clamp to edge, 1 mirror clamp, 2 repeat, 3 mirror repeat, 4 clamp to zero; compare 0 none. */
typedef struct SVGpuSamplerDesc {
    uint32_t size; /* 24 */
    uint32_t minFilter;
    uint32_t magFilter;
    uint32_t mipFilter;
    uint32_t addressMode;
    uint32_t compareFunction;
} SVGpuSamplerDesc;

/* One render pass on the call's command buffer. Load actions are Metal's: 0 don't care, 1 load, 2 clear;
   the pass always stores. */
typedef struct SVGpuRenderPassDesc {
    uint32_t size; /* 48 */
    uint32_t colorLoadAction;
    uint64_t colorTexture; /* texture handle, 0 none */
    uint64_t depthTexture; /* texture handle, 0 none */
    float clearColor[4];
    float clearDepth;
    uint32_t depthLoadAction;
} SVGpuRenderPassDesc;

/* A transient 2D texture for one encode call, counted in the device's module GPU budget until the
   frame's command buffer completes. Usage is Metal's bits: 1 shader read, 2 shader write, 4 render
   target (1 to 7). Formats: 10 R8Unorm, 55 R32Float, 65 RG16Float, 70 RGBA8Unorm, 71 RGBA8Unorm_sRGB,
   80 BGRA8Unorm, 115 RGBA16Float, 252 Depth32Float. */
typedef struct SVGpuTextureDesc {
    uint32_t size; /* 24 */
    uint32_t width;  /* 1 to 8192 */
    uint32_t height; /* 1 to 8192 */
    uint32_t usage;
    uint64_t pixelFormat;
} SVGpuTextureDesc;

typedef struct SVGpuTable {
    uint32_t size;    /* sizeof(SVGpuTable), 192 */
    uint32_t version; /* SV_GPU_TABLE_VERSION */

    /* Create calls: only inside the extension's create function, first argument the create info it
       received; the objects live as long as the instance. `library` is the create info's library. */
    uint64_t (*createRenderPipeline)(const struct SVMetalExtensionCreateInfo* info, uint64_t library,
        const SVGpuRenderPipelineDesc* desc);
    uint64_t (*createComputePipeline)(const struct SVMetalExtensionCreateInfo* info, uint64_t library,
        const SVGpuComputePipelineDesc* desc);
    uint64_t (*createSampler)(const struct SVMetalExtensionCreateInfo* info, const SVGpuSamplerDesc* desc);
    /* compareFunction is Metal's (0 never .. 7 always); depthWrite 0 or 1. */
    uint64_t (*createDepthState)(const struct SVMetalExtensionCreateInfo* info, uint32_t compareFunction,
        uint32_t depthWrite);

    /* Encode calls: only inside an encode function, first argument the frame context it received. One
       encoder is open at a time; one still open when the encode function returns is ended by the engine
       and the call counts as failed. */
    uint32_t (*beginRender)(const struct SVMetalFrameContext* context, const SVGpuRenderPassDesc* pass);
    uint32_t (*beginCompute)(const struct SVMetalFrameContext* context);
    uint32_t (*beginBlit)(const struct SVMetalFrameContext* context);
    uint32_t (*endEncoder)(const struct SVMetalFrameContext* context);
    /* A render pipeline in a render encoder (its formats those of the pass), a compute one in a compute
       encoder. */
    uint32_t (*bindPipeline)(const struct SVMetalFrameContext* context, uint64_t pipeline);
    uint32_t (*bindDepthState)(const struct SVMetalFrameContext* context, uint64_t depthState);
    /* Slots: buffers 0 to 30, textures 0 to 63, samplers 0 to 15 per stage. A buffer's offset is in the
       buffer (as in SVMetalBufferSlice) and must lie inside the range its handle names. */
    uint32_t (*bindBuffer)(const struct SVMetalFrameContext* context, uint32_t stage, uint32_t slot,
        uint64_t buffer, uint64_t offset);
    uint32_t (*bindTexture)(const struct SVMetalFrameContext* context, uint32_t stage, uint32_t slot,
        uint64_t texture);
    uint32_t (*bindSampler)(const struct SVMetalFrameContext* context, uint32_t stage, uint32_t slot,
        uint64_t sampler);
    /* 1 to SV_GPU_MAX_SET_BYTES bytes, copied at once. */
    uint32_t (*setBytes)(const struct SVMetalFrameContext* context, uint32_t stage, uint32_t slot,
        const void* bytes, uint64_t length);
    uint32_t (*setViewport)(const struct SVMetalFrameContext* context, float x, float y, float width,
        float height);
    /* Inside the pass's attachments. */
    uint32_t (*setScissor)(const struct SVMetalFrameContext* context, uint32_t x, uint32_t y, uint32_t width,
        uint32_t height);
    /* Primitive: Metal's (0 point, 1 line, 2 line strip, 3 triangle, 4 triangle strip); needs a pipeline. */
    uint32_t (*draw)(const struct SVMetalFrameContext* context, uint32_t primitive, uint32_t vertexStart,
        uint32_t vertexCount, uint32_t instanceCount);
    /* indexType 0 u16, 1 u32; the indices must lie inside the index buffer's range. */
    uint32_t (*drawIndexed)(const struct SVMetalFrameContext* context, uint32_t primitive,
        uint32_t indexCount, uint32_t indexType, uint64_t indexBuffer, uint64_t indexOffset,
        uint32_t instanceCount);
    /* Threadgroups of the bound kernel's own size, 1 to 65535 per dimension. */
    uint32_t (*dispatch)(const struct SVMetalFrameContext* context, uint32_t groupsX, uint32_t groupsY,
        uint32_t groupsZ);
    /* In a blit encoder; both ranges inside their handles' ranges, not overlapping in one buffer. */
    uint32_t (*copyBuffer)(const struct SVMetalFrameContext* context, uint64_t source, uint64_t sourceOffset,
        uint64_t destination, uint64_t destinationOffset, uint64_t length);
    /* In a blit encoder; the whole texture, into one of the same size and format. */
    uint32_t (*copyTexture)(const struct SVMetalFrameContext* context, uint64_t source, uint64_t destination);
    /* Outside any encoder; the handle is valid until released or the call ends. */
    uint64_t (*createTransientTexture)(
        const struct SVMetalFrameContext* context, const SVGpuTextureDesc* desc);
    uint32_t (*releaseTransientTexture)(const struct SVMetalFrameContext* context, uint64_t texture);
} SVGpuTable;

SV_STATIC_ASSERT(sizeof(SVGpuRenderPipelineDesc) == 48
        && offsetof(SVGpuRenderPipelineDesc, vertexFunction) == 8
        && offsetof(SVGpuRenderPipelineDesc, colorPixelFormat) == 24
        && offsetof(SVGpuRenderPipelineDesc, constantsSet) == 40,
    "module ABI: SVGpuRenderPipelineDesc layout");
SV_STATIC_ASSERT(sizeof(SVGpuComputePipelineDesc) == 24 && offsetof(SVGpuComputePipelineDesc, function) == 8
        && sizeof(SVGpuSamplerDesc) == 24 && sizeof(SVGpuTextureDesc) == 24
        && offsetof(SVGpuTextureDesc, pixelFormat) == 16,
    "module ABI: GPU table records");
SV_STATIC_ASSERT(sizeof(SVGpuRenderPassDesc) == 48 && offsetof(SVGpuRenderPassDesc, colorTexture) == 8
        && offsetof(SVGpuRenderPassDesc, clearColor) == 24
        && offsetof(SVGpuRenderPassDesc, depthLoadAction) == 44,
    "module ABI: SVGpuRenderPassDesc layout");
SV_STATIC_ASSERT(sizeof(SVGpuTable) == 192 && offsetof(SVGpuTable, createRenderPipeline) == 8
        && offsetof(SVGpuTable, beginRender) == 40 && offsetof(SVGpuTable, draw) == 136
        && offsetof(SVGpuTable, releaseTransientTexture) == 184,
    "module ABI: SVGpuTable layout");

/* ---- Sorted transparent extensions: draw lists, draw references and the sorted frame ---- */

/* Most entries a packet holds and a pass keeps; sort keys are below SV_SORTED_SORT_KEYS. */
#define SV_SORTED_MAX_ITEMS 1024u
#define SV_SORTED_SORT_KEYS 256u

/* The bytes of a render packet for a sorted extension: this header, then `count` entries of `stride`
   bytes, each beginning with an SVSortedDrawEntry; the packet's length is exactly 16 + count x stride.
   A packet that breaks a rule, or holds an entry that does, is dropped whole. */
typedef struct SVSortedDrawList {
    uint32_t headerSize; /* 16 */
    uint32_t count;      /* 0 to 1024 */
    uint32_t stride;     /* at least 16 */
    uint32_t sortKey;    /* below 256; lower keys are kept first when a pass holds too many */
} SVSortedDrawList;

typedef struct SVSortedDrawEntry {
    float position[3]; /* world space, finite; the pass orders by distance from the camera */
    uint32_t reserved; /* 0; the rest of the stride is the module's */
} SVSortedDrawEntry;

/* One entry to draw: the index of a packet in the frame context's packets, and of an entry in it. */
typedef struct SVSortedDrawRef {
    uint32_t packet;
    uint32_t entry;
} SVSortedDrawRef;

/* Stage 4 (328 bytes): the frame context (colour target, scene depth, this extension's packets), the
   camera and the pass's lighting estimate. `draws` lists the entries of this call, back to front. */
typedef struct SVSortedMetalFrame {
    SVMetalFrameContext context;
    float jitteredViewProjection[16]; /* the context's view-projection is without jitter */
    float cameraPosition[3];
    float pixelAngle; /* 2 tan(vertical field of view / 2) / target height */
    float cameraRight[3];
    float exposure; /* 2 ^ exposureEV */
    float cameraUp[3];
    float hdr; /* 1 when the colour target is RGBA16Float */
    float nearClip;
    float farClip;
    float time; /* game time in seconds */
    uint32_t reserved;
    float ambient[3]; /* at least (0.035, 0.04, 0.05), at most 2 */
    float skyReflection; /* 0 to 0.4 */
    const SVSortedDrawRef* draws;
    uint32_t drawCount; /* 1 to 1024 */
    uint32_t reserved2;
} SVSortedMetalFrame;

SV_STATIC_ASSERT(
    sizeof(SVSortedDrawList) == 16 && sizeof(SVSortedDrawEntry) == 16 && sizeof(SVSortedDrawRef) == 8,
    "module ABI: sorted draw list records");
SV_STATIC_ASSERT(sizeof(SVSortedMetalFrame) == 328
        && offsetof(SVSortedMetalFrame, jitteredViewProjection) == 168
        && offsetof(SVSortedMetalFrame, cameraPosition) == 232
        && offsetof(SVSortedMetalFrame, pixelAngle) == 244 && offsetof(SVSortedMetalFrame, cameraRight) == 248
        && offsetof(SVSortedMetalFrame, exposure) == 260 && offsetof(SVSortedMetalFrame, cameraUp) == 264
        && offsetof(SVSortedMetalFrame, hdr) == 276 && offsetof(SVSortedMetalFrame, nearClip) == 280
        && offsetof(SVSortedMetalFrame, time) == 288 && offsetof(SVSortedMetalFrame, ambient) == 296
        && offsetof(SVSortedMetalFrame, skyReflection) == 308 && offsetof(SVSortedMetalFrame, draws) == 312
        && offsetof(SVSortedMetalFrame, drawCount) == 320,
    "module ABI: SVSortedMetalFrame layout");

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* SOLVARIN_RENDER_EXTENSIONS_H */
