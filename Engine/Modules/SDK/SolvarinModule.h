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

/* ---- Component descriptors and reflected fields ---- */

/* ---- Registration queries ---- */

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* SOLVARIN_MODULE_H */
