/*
 * Serves two slots to modules: one finds an asset by id, the other lists the assets of a kind.
 * Both check the arguments and the owner first, then ask the host for the owner's catalog on each
 * call, so no state is kept here. They share one kind filter and one record writer, and that
 * writer relies on being given a record that is already zeroed.
 */
#include "Modules/Services/World/ModuleAssetCatalog.h"

#include "Modules/Host/ModuleAssets.h"

#include "Modules/Host/ModuleHost.h"
#include "Modules/Host/ModuleSlot.h"
#include "Modules/SDK/SolvarinModule.h"

#include <cstring>
#include <string>

namespace Solvarin {

namespace {

using Modules::Host::run;

bool knownKind(uint32_t kind) { return kind <= ModuleAssets::Data; }

// Kind 0 matches every definition, so a caller that passes 0 does not filter.
bool ofKind(const ModuleAssets::Definition& definition, uint32_t kind)
{
    return kind == 0 || definition.kind == kind;
}

// The record is zeroed by the caller; ids and paths were bounded by `prepare`.
void fill(const ModuleAssets::Catalog& catalog, const ModuleAssets::Definition& definition,
    SVAssetInfo& info)
{
    const std::string path = ModuleAssets::loadPath(catalog, definition);
    // The test is >= so that a zero byte stays after each text: the copies below bring no
    // terminator, and the zeroed record supplies it.
    if (definition.id.size() >= sizeof info.id || path.size() >= sizeof info.path)
        throw std::length_error("asset record too small");
    info.kind = definition.kind;
    info.flags = definition.flags;
    std::memcpy(info.id, definition.id.data(), definition.id.size());
    std::memcpy(info.path, path.data(), path.size());
}

int32_t describeAsset(uint64_t owner, const char* id, uint32_t kind, SVAssetInfo* info)
{
    return run<int32_t>(
        0,
        [&] {
            if (!info || !ModuleHost::resolveWritable(owner) || !id)
                return 0;
            const std::string_view text(id, strnlen(id, 161));
            if (!ModuleAssets::validIdText(text) || !knownKind(kind))
                return 0;
            const auto catalog = ModuleHost::assetCatalog(owner);
            if (!catalog)
                return 0;
            const auto found = catalog->definitions.find(std::string(text));
            // An id that exists under another kind gives the same 0 as an unknown id.
            if (found == catalog->definitions.end() || !ofKind(found->second, kind))
                return 0;
            fill(*catalog, found->second, *info);
            return 1;
        },
        info);
}

int32_t listAssets(uint64_t owner, uint32_t kind, SVAssetInfo* infos, size_t capacity, size_t* count)
{
    return run<int32_t>(
        -1,
        [&] {
            // No output is handed to `run` here, so the slot itself tests and clears the count.
            if (!count)
                return -1;
            *count = 0;
            if (!ModuleHost::resolveWritable(owner) || !knownKind(kind) || (!infos && capacity != 0))
                return -1;
            const auto catalog = ModuleHost::assetCatalog(owner);
            if (!catalog)
                return -1;
            size_t matching = 0;
            for (const auto& [name, definition] : catalog->definitions)
                matching += ofKind(definition, kind) ? 1 : 0;
            *count = matching;
            if (!infos)
                return 1;
            // The count is already set, so a caller can size its buffer from this answer: 5
            // matches with capacity 3 give count 5, result 0 and no record written.
            if (capacity < matching)
                return 0;
            SVAssetInfo* out = infos;
            for (const auto& [name, definition] : catalog->definitions) {
                if (!ofKind(definition, kind))
                    continue;
                std::memset(static_cast<void*>(out), 0, sizeof *out);
                fill(*catalog, definition, *out++);
            }
            return 1;
        });
}

const SVAssetCatalogService kAssetCatalogTable {sizeof(SVAssetCatalogService), 1, describeAsset, listAssets};

} // namespace

const SVAssetCatalogService* ModuleAssets::api() { return &kAssetCatalogTable; }

} // namespace Solvarin
