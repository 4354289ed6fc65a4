/* The game-module boundary: every record and table the engine and a game module exchange.
   Plain C (C11 and C++20), no engine include; a module builds against this header alone. */
#ifndef SOLVARIN_MODULE_H
#define SOLVARIN_MODULE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define SV_EXTERN_C extern "C"
#define SV_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define SV_EXTERN_C
#define SV_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

/* Marks an entry point the engine looks up by name. */
#define SV_MODULE_EXPORT SV_EXTERN_C __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Catalog header: returned by the module query and every registration query ---- */

typedef struct SVModuleCatalog {
    uint32_t size;     /* 32 */
    uint32_t version;
    const char* module;
    uint32_t count;
    uint32_t reserved;
    const void* entries;
} SVModuleCatalog;

SV_STATIC_ASSERT(sizeof(SVModuleCatalog) == 32, "module ABI: SVModuleCatalog is 32 bytes");
SV_STATIC_ASSERT(offsetof(SVModuleCatalog, module) == 8 && offsetof(SVModuleCatalog, count) == 16
        && offsetof(SVModuleCatalog, entries) == 24,
    "module ABI: SVModuleCatalog layout");

typedef const SVModuleCatalog* (*SVModuleQueryFn)(uint32_t version);

/* ---- Loader records: module query, project services, manifests, host core ---- */

/* ABI version the host passes to `solvarin_module_query` and expects back in its catalog. */
#define SV_MODULE_QUERY_VERSION 2u
/* Version the host passes to `solvarin_module_services_query`. */
#define SV_MODULE_SERVICES_VERSION 1u
/* Limits the loader applies to the two catalogs and to service tables. */
#define SV_MODULE_MAX_COMPONENTS 4096u
#define SV_MODULE_MAX_SERVICES 256u
#define SV_SERVICE_TABLE_MIN_SIZE 8u
#define SV_SERVICE_TABLE_MAX_SIZE 1048576u

/* Every host and project service table begins with this header. */
typedef struct SVServiceTableHeader {
    uint32_t size;    /* byte size of the whole table */
    uint32_t version;
} SVServiceTableHeader;

SV_STATIC_ASSERT(sizeof(SVServiceTableHeader) == 8, "module ABI: SVServiceTableHeader is 8 bytes");

/* One entry of the project-service catalog. */
typedef struct SVProjectServiceDescriptor {
    uint32_t size;       /* 32 */
    uint32_t version;    /* non-zero */
    const char* id;      /* begins with the module id and "." */
    const void* table;   /* begins with an SVServiceTableHeader of tableSize and version */
    uint64_t tableSize;  /* SV_SERVICE_TABLE_MIN_SIZE .. SV_SERVICE_TABLE_MAX_SIZE */
} SVProjectServiceDescriptor;

SV_STATIC_ASSERT(sizeof(SVProjectServiceDescriptor) == 32, "module ABI: SVProjectServiceDescriptor is 32 bytes");
SV_STATIC_ASSERT(offsetof(SVProjectServiceDescriptor, id) == 8 && offsetof(SVProjectServiceDescriptor, table) == 16
        && offsetof(SVProjectServiceDescriptor, tableSize) == 24,
    "module ABI: SVProjectServiceDescriptor layout");

/* Entry point names the loader looks up. */
#define SV_MODULE_QUERY_SYMBOL "solvarin_module_query"
#define SV_MODULE_SERVICES_QUERY_SYMBOL "solvarin_module_services_query"

/* Required: answers SV_MODULE_QUERY_VERSION with the module's component descriptors.
   Optional: answers SV_MODULE_SERVICES_VERSION with SVProjectServiceDescriptor entries. */
typedef const SVModuleCatalog* (*SVModuleServicesQueryFn)(uint32_t version);

/* The tagged value exchanged with module field getters and setters (48 bytes); the host zero-fills it
   before a getter call. Kinds: 1 bool, 2 integer, 3 number, 4 text, 5 vector, 6 entity reference,
   9 asset reference. */
typedef struct SVValue {
    uint32_t kind;
    uint32_t reserved;
    int64_t integer;    /* booleans (0 or 1) and integers */
    double number;
    const char* text;   /* text, entity and asset references; owned by whoever filled the value */
    float vector[3];
    uint32_t padding;
} SVValue;

SV_STATIC_ASSERT(sizeof(SVValue) == 48, "module ABI: SVValue is 48 bytes");
SV_STATIC_ASSERT(offsetof(SVValue, integer) == 8 && offsetof(SVValue, number) == 16
        && offsetof(SVValue, text) == 24 && offsetof(SVValue, vector) == 32,
    "module ABI: SVValue layout");

/* Names one component across the boundary: module entity handle (0: none) and component instance id. */
typedef struct SVComponentHandle {
    uint64_t entity;
    uint64_t component;
} SVComponentHandle;

SV_STATIC_ASSERT(sizeof(SVComponentHandle) == 16, "module ABI: SVComponentHandle is 16 bytes");

/* Artifact manifest ("<module>.json", written by the module build after the library):
   {"version": SV_MODULE_MANIFEST_VERSION, "module": "<id>", "binary": "<project-relative path>",
    "shaderLibraries": [...]} */
#define SV_MODULE_MANIFEST_VERSION 1


/* ---- Component descriptors and reflected fields ---- */

/* ---- Registration queries ---- */

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* SOLVARIN_MODULE_H */
