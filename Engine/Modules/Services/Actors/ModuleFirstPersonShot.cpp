/*
 * Gives modules a table of four functions that act on a shot in progress, and gives the
 * first-person controller its parameter and texture services for firing. Each of the four receives
 * the shot as an opaque pointer, has FireShot::live turn it back into a shot and answers 0 when
 * that yields none. The controller's services are registered during static initialization.
 */
#include "Modules/Services/Actors/ModuleFirstPersonShot.h"

#include "Gameplay/Player/FirstPersonController.h"
#include "Modules/Host/ModuleAssets.h"
#include "Modules/Services/World/ModuleEntityParameters.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/Services/Rendering/ModuleRenderResources.h"
#include "Modules/Services/Rendering/ModuleTextures.h"
#include "Modules/Host/ModuleSlot.h"
#include "Modules/SDK/SolvarinFirstPerson.h"
#include "Rendering/Textures/Texture2D.h"
#include "Rendering/Textures/TextureLoader.h"
#include "Modules/Services/World/ModuleAssetCatalog.h"

#include <string>

namespace Solvarin::Modules::Actors {
namespace {

using FireShot = FirstPersonController::FireShot;
using Modules::Host::run;

uint32_t trace(void* shot, float dx, float dy, float dz, float radius, SVFirstPersonContact* out)
{
    return run<uint32_t>(
        0u,
        [&]() -> uint32_t {
            if (!FireShot::live(shot) || !out)
                return 0u;
            const uint32_t number = FireShot::live(shot)->trace({dx, dy, dz}, radius, *out);
            // A trace answering 0 also clears the contact, so anything written on the way does not
            // pass for a hit.
            if (number == 0)
                *out = SVFirstPersonContact {};
            return number;
        },
        out);
}

uint32_t prepare(void* shot, uint32_t contact, const SVFirstPersonImpact* impact)
{
    return run<uint32_t>(0u, [&]() -> uint32_t {
        FireShot* live = FireShot::live(shot);
        // The impact is dereferenced for the call, so a null one is answered with 0 without
        // reaching the shot.
        return live && impact ? live->prepare(contact, *impact) : 0u;
    });
}

uint32_t commit(void* shot, uint32_t contact)
{
    return run<uint32_t>(
        0u, [&]() -> uint32_t {
            FireShot* live = FireShot::live(shot);
            return live ? live->commit(contact) : 0u;
        });
}

uint32_t impactAudio(void* shot, uint32_t contact, uint32_t kind)
{
    return run<uint32_t>(
        0u, [&]() -> uint32_t {
            FireShot* live = FireShot::live(shot);
            return live ? live->impactAudio(contact, kind) : 0u;
        });
}

// Filled by position, so the order must follow the members of SVFirstPersonShotHost.
constexpr SVFirstPersonShotHost kHost {trace, prepare, commit, impactAudio};

// Hit zones are entity parameters; the trace only walks entities of the shooter's own scene.
bool readParameter(Entity&, Entity& target, const char* name, float& out)
{
    return ModuleEntityParameters::read(&target, name, out);
}

// A muzzle texture is a catalog texture asset of the equipment's module; its path must stay inside
// the project.
std::shared_ptr<Texture2D> loadMuzzleTexture(uint64_t owner, const char* id)
{
    SVAssetInfo info {};
    std::string absolute;
    // The order matters: describeAsset fills info.path, the path must be terminated before it is
    // read as a string, and only then can it be resolved to the absolute path.
    if (ModuleAssets::api()->describeAsset(owner, id, SV_ASSET_TEXTURE, &info) != 1
        || !Modules::Host::terminated(info.path) || !ModuleHost::resolveAssetPath(owner, info.path, absolute))
        return {};
    TextureLoader* loader = ModuleRenderResources::textureLoader();
    if (!loader)
        return {};
    std::shared_ptr<Texture2D> texture = loader->loadTexture(absolute, (info.flags & SV_TEXTURE_SRGB) != 0,
        (info.flags & SV_TEXTURE_FLIP_Y) != 0, (info.flags & SV_TEXTURE_NORMAL_MAP) != 0);
    // A texture object without a handle counts as a failed load, so the caller gets either null or
    // a texture with a handle.
    return texture && texture->handle ? texture : nullptr;
}

void releaseTexture(uint64_t owner, uint64_t resource)
{
    ModuleRenderResources::api()->releaseResource(owner, resource);
}

[[maybe_unused]] const bool s_servicesInstalled = [] {
    FirstPersonController::FireServices services;
    services.readParameter = &readParameter;
    services.loadMuzzleTexture = &loadMuzzleTexture;
    services.shareTexture = &ModuleRenderResources::shareTexture;
    services.releaseTexture = &releaseTexture;
    FirstPersonController::setFireServices(services);
    return true;
}();

} // namespace

const SVFirstPersonShotHost* hostTable()
{
    // The table is a constant with static storage, so the pointer does not expire with the shot it
    // was passed for.
    return &kHost;
}

} // namespace Solvarin::Modules::Actors
