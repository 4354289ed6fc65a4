/*
 * Answers module queries about the studio banks of the owner's project and decides whether studio
 * events may play there. Both jobs start from the catalog that `ModuleHost` keeps, which is
 * fetched anew on each call, so nothing is cached here. The record slots run inside `run` with a
 * fallback answer, while the permission checks go through one shared verdict.
 */
#include "Modules/Services/Audio/ModuleAudioBankServices.h"

#include "Modules/Services/Audio/ModuleAudioAccess.h"
#include "Modules/Host/ModuleAudioBanks.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/Host/ModuleSlot.h"
#include "Modules/SDK/SolvarinModule.h"

#include <cstring>
#include <stdexcept>

namespace Solvarin {

namespace {

using Modules::Audio::audioSystem;
using Modules::Host::run;

// Null for an owner that does not pass owner resolution or a scene without a catalog.
std::shared_ptr<const ModuleAudioBanks::Catalog> catalogOf(uint64_t owner)
{
    return ModuleHost::resolveWritable(owner) ? ModuleHost::audioBankCatalog(owner) : nullptr;
}

// A missing catalog and one that declares nothing both permit events; only a catalog with
// `declared` set refuses them.
bool verdict(const std::shared_ptr<const ModuleAudioBanks::Catalog>& catalog)
{
    audioSystem();
    // No bank of a declared catalog is ever loaded without a backend.
    return !catalog || !catalog->declared;
}

template <size_t N>
void copyBankText(char (&field)[N], const std::string& text)
{
    // The comparison keeps one byte for the terminator: a 128-byte field takes at most 127
    // characters. The terminator itself is not written, so the field must already be zero.
    if (text.size() >= N)
        throw std::length_error("audio bank text too long");
    std::memcpy(field, text.data(), text.size());
}

int32_t readBankCatalogState(uint64_t owner, SVAudioBankCatalogState* out)
{
    return run<int32_t>(
        0,
        [&] {
            const auto catalog = catalogOf(owner);
            if (!out || !catalog)
                return 0;
            AudioSystem& audio = audioSystem();
            out->declared = catalog->declared ? 1 : 0;
            out->active = audio.isStudioBankCatalogActive(catalog) ? 1 : 0;
            out->loadedBanks = 0;
            out->bankCount = static_cast<uint32_t>(catalog->banks.size());
            out->revision = audio.getStudioBankRevision();
            copyBankText(out->message, out->active ? "Catalog is active" : "Catalog is not active");
            return 1;
        },
        out);
}

// A caller can ask twice: null items with capacity 0 give the count and 1, then a large enough
// array gets the records. With 3 banks and room for 2 the answer is 0, the count is 3 and no
// record is written. A refused request gives -1.
int32_t listBanks(uint64_t owner, SVAudioBankInfo* items, size_t capacity, size_t* count)
{
    return run<int32_t>(-1, [&] {
        if (count)
            *count = 0;
        if (!ModuleHost::resolveWritable(owner))
            return -1;
        const auto catalog = ModuleHost::audioBankCatalog(owner);
        if (!count || !catalog)
            return -1;
        if (!items && capacity != 0)
            return -1;
        *count = catalog->banks.size();
        if (!items)
            return 1;
        if (capacity < catalog->banks.size())
            return 0;
        for (size_t i = 0; i < catalog->banks.size(); ++i) {
            const ModuleAudioBanks::Bank& bank = catalog->banks[i];
            SVAudioBankInfo info;
            // Clears padding as well as fields, so the copied texts end in zero and no stray stack
            // bytes reach the module.
            std::memset(&info, 0, sizeof info);
            copyBankText(info.name, bank.name);
            copyBankText(info.path, bank.path);
            info.dataSize = bank.data.size();
            info.index = static_cast<uint32_t>(i);
            info.flag = bank.flag ? 1 : 0;
            std::memcpy(&items[i], &info, sizeof info);
        }
        return 1;
    });
}

int32_t readBankState(uint64_t owner, const char* name, SVAudioBankState* out)
{
    return run<int32_t>(
        0,
        [&] {
            const auto catalog = catalogOf(owner);
            std::string_view text;
            if (!catalog || !out || !Modules::Host::boundedText(name, 127, text))
                return 0;
            for (const ModuleAudioBanks::Bank& bank : catalog->banks) {
                if (bank.name == text) {
                    // No backend state: the record stays zero.
                    audioSystem();
                    return 1;
                }
            }
            return 0;
        },
        out);
}

const SVAudioBanksService kAudioBanksTable {
    sizeof(SVAudioBanksService), 1, readBankCatalogState, listBanks, readBankState};

} // namespace

bool ModuleAudioBanks::allows(uint64_t owner, const std::string&)
{
    // The owner test must stay in front: `verdict` reads a null catalog as permission.
    return ModuleHost::resolveWritable(owner) && verdict(ModuleHost::audioBankCatalog(owner));
}

bool ModuleAudioBanks::allowsScene(Scene* scene, const std::string&)
{
    // There is no owner to resolve here, so a scene without a catalog is permitted.
    return verdict(ModuleHost::audioBankCatalog(scene));
}

const SVAudioBanksService* ModuleAudioBanks::api() { return &kAudioBanksTable; }

} // namespace Solvarin
