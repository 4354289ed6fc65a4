/*
 * Runs one check over the four texture slots of a decal, each described by a table row holding its
 * setter and pointers to its path and texture members. Setting a texture must also copy the
 * texture's path, and setting null must clear both.
 */
#include "Scene/Components/Effects/Decal.h"
#include "Rendering/Textures/Texture2D.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

using namespace Solvarin;

namespace {

TEST(DecalTextureSlots, SettingTakesThePathAndNullClearsIt)
{
    struct Slot {
        const char* name;
        std::function<void(Decal&, const std::shared_ptr<Texture2D>&)> set;
        // Pointers to members let the loop read the matching fields of whichever decal it has just
        // made.
        std::string Decal::*path;
        std::shared_ptr<Texture2D> Decal::*texture;
    };
    const Slot slots[] = {
        {"albedo", [](Decal& d, const auto& t) { d.setAlbedoTexture(t); }, &Decal::albedoPath,
            &Decal::albedoTexture},
        {"normal", [](Decal& d, const auto& t) { d.setNormalTexture(t); }, &Decal::normalPath,
            &Decal::normalTexture},
        {"orm", [](Decal& d, const auto& t) { d.setORMTexture(t); }, &Decal::ormPath, &Decal::ormTexture},
        {"mask", [](Decal& d, const auto& t) { d.setMaskTexture(t); }, &Decal::maskPath, &Decal::maskTexture},
    };
    for (const Slot& slot : slots) {
        SCOPED_TRACE(slot.name);
        Decal decal;
        auto texture = std::make_shared<Texture2D>();
        texture->path = std::string("Textures/") + slot.name + ".png";
        slot.set(decal, texture);
        EXPECT_EQ(decal.*slot.texture, texture);
        EXPECT_EQ(decal.*slot.path, texture->path);

        // Makes path and texture disagree first, so the empty path below must come from the setter
        // and not from an earlier state.
        decal.*slot.path = "set/independently.png";
        slot.set(decal, nullptr);
        EXPECT_EQ(decal.*slot.texture, nullptr);
        EXPECT_EQ(decal.*slot.path, "") << "a null texture clears a path set on its own";
    }
}

} // namespace
