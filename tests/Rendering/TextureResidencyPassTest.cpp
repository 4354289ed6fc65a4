/*
 * Checks which quality each texture of a scene is asked for, given portal visibility, frustum
 * planes and a quality cap. The fixture builds textured cubes, the tests mark entity ids in the
 * portal result, and collect hands the inputs and the residency state to
 * CollectTextureResidencyUses; requested then reads the answer back from the request list. Tests
 * may collect several times on the same state, and a later run replaces the earlier requests. The
 * last test drives ApplyTextureVisibilityGrace by itself, with the times passed in by hand.
 */
#include "Rendering/Visibility/TextureResidencyPass.h"

#include "Rendering/Materials/Material.h"
#include "Rendering/Meshes/Mesh.h"
#include "Rendering/Textures/Texture2D.h"
#include "Rendering/Textures/TextureResidency.h"
#include "Rendering/Textures/TextureResidencyDiagnostics.h"
#include "Rendering/Visibility/PortalVisibility.h"
#include "Scene/Components/Effects/Decal.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"
#include "Support/RenderingTestHelpers.h"

#include <gtest/gtest.h>

using namespace Solvarin;

namespace {

using Solvarin::Testing::kGiB;

std::shared_ptr<Texture2D> streamable(const std::string& path)
{
    auto texture = std::make_shared<Texture2D>();
    texture->setPath(path);
    // 4096 is 2 to the 12th, so 13 levels make the full chain down to one pixel. The builtin
    // texture in the first test has no such layout and gets no request.
    texture->setSourceMipLayout(4096, 4096, 13, 0);
    return texture;
}

// A scene of textured cubes, each with its own albedo texture, and an active portal result.
class TextureResidencyPass : public ::testing::Test {
protected:
    Entity* cube(const std::string& name, const std::shared_ptr<Texture2D>& texture)
    {
        Entity* entity = m_Scene.createEntity(name);
        auto* renderer = entity->addComponent<MeshRenderer>();
        renderer->setMesh(Mesh::CreateCube(2.0f));
        auto material = std::make_shared<Material>("Textured");
        material->albedoTexture = texture;
        renderer->setMaterial(material);
        return entity;
    }

    // The first match is enough because the residency merges the uses of a texture into one
    // request. -100 stands for no request and lies below the qualities used here, so it can't be
    // mistaken for a tail such as -2.
    int requested(const std::shared_ptr<Texture2D>& texture) const
    {
        for (const RequestedTextureResidency& request : m_Residency.requests())
            if (request.texture == texture)
                return request.quality;
        return -100;
    }

    // Rewrites all six planes on each call but leaves prewarm, lighting and diagnostics as the
    // test set them.
    void collect(int cap, uint32_t width, uint32_t height)
    {
        m_Inputs.scene = &m_Scene;
        m_Inputs.portal = &m_Portal;
        m_Inputs.qualityCap = cap;
        // The target of 3.25 GiB and the missing pressure are fixed, so only cap and size matter:
        // cap 3 gives 2 at 3840 by 2160 and 1 at 1920 by 1080.
        m_Inputs.visibleQuality = ComputeVisibleTextureQuality(cap, width, height, kGiB * 13 / 4, false);
        // Planes far out on every side: everything is in view.
        for (size_t i = 0; i < 6; ++i) {
            // i / 2 picks the axis and i % 2 the sign. For i = 3 the plane is (0, -1, 0, 1e6),
            // which keeps points where -y + 1e6 is not negative.
            Math::Vector4 plane {0, 0, 0, 1e6f};
            (&plane.x)[i / 2] = i % 2 ? -1.0f : 1.0f;
            m_Inputs.frustumPlanes[i] = plane;
        }
        CollectTextureResidencyUses(m_Residency, m_Inputs);
    }

    Scene m_Scene {"Residency"};
    PortalVisibilityResult m_Portal;
    TextureResidency m_Residency;
    // Tests store pointers to their own locals in here, so those locals must still be alive at
    // each later collect.
    TextureResidencyPassInputs m_Inputs;
};

TEST_F(TextureResidencyPass, ManagedAndUnmanagedQualitiesOfALargeView)
{
    const auto managedTexture = streamable("managed.ktx2");
    const auto unmanagedTexture = streamable("unmanaged.ktx2");
    const auto builtin = std::make_shared<Texture2D>();
    builtin->setPath("builtin://solid");
    Entity* managed = cube("Managed", managedTexture);
    cube("Unmanaged", unmanagedTexture);
    cube("Builtin", builtin);
    m_Portal.active = true;
    // Only this cube follows the visible quality, which is 2 at this size; the unmanaged one gets
    // the full cap of 3.
    m_Portal.streamingManaged.insert(managed->getUUIDString());

    collect(3, 3840, 2160);
    EXPECT_EQ(requested(managedTexture), 2);
    EXPECT_EQ(requested(unmanagedTexture), 3);
    EXPECT_EQ(requested(builtin), -100) << "a texture without mip residency is ignored";
    // Merging keeps the higher quality within a pass, so the managed texture can drop from 2 to 1
    // only because the requests start afresh.
    collect(1, 3840, 2160);
    EXPECT_EQ(requested(managedTexture), 1);
    EXPECT_EQ(requested(unmanagedTexture), 1);
}

TEST_F(TextureResidencyPass, HiddenManagedLightmapStaysAtTheTail)
{
    Entity* entity = cube("Baked", streamable("albedo.ktx2"));
    StaticLightingData lighting;
    lighting.staticGeometry = true;
    lighting.lightmapIndex = 0;
    lighting.lightmap = "Lightmaps/lm.exr";
    // The section names a second file, so one renderer leads to two resolver calls.
    StaticLightingSection section;
    section.lightmapIndex = 1;
    section.shadowmask = "Lightmaps/mask.ktx2";
    lighting.sections.push_back(section);
    entity->getComponent<MeshRenderer>()->setStaticLighting(lighting);

    std::vector<std::pair<std::string, int>> asked;
    m_Inputs.staticLightingActive = true;
    m_Inputs.resolveLightmap = [&](const std::string& path, int quality) {
        asked.emplace_back(path, quality);
        return streamable(path);
    };
    const std::string& id = entity->getUUIDString();
    m_Portal.active = true;
    m_Portal.keepResident.insert(id);
    m_Portal.streamingManaged.insert(id);
    collect(3, 1920, 1080);
    EXPECT_EQ(asked, (std::vector<std::pair<std::string, int>> {{"Lightmaps/lm.exr", 1}, {"Lightmaps/mask.ktx2", 1}}))
        << "kept resident and managed: the visible quality";

    asked.clear();
    // The id stays in keepResident and streamingManaged, so the hidden mark alone takes the
    // lightmaps from 1 to 0. It counts at once because collect does not go through
    // ApplyTextureVisibilityGrace.
    m_Portal.hiddenEntities.insert(id);
    TextureResidencyDiagnostics diagnostics;
    m_Inputs.diagnostics = &diagnostics;
    collect(3, 1920, 1080);
    EXPECT_EQ(asked, (std::vector<std::pair<std::string, int>> {{"Lightmaps/lm.exr", 0}, {"Lightmaps/mask.ktx2", 0}}));
    // The cube's albedo is requested too and must not gain the lighting priority.
    for (const RequestedTextureResidency& request : m_Residency.requests())
        EXPECT_EQ(request.lightingPriority, request.texture->path.starts_with("Lightmaps/")) << request.texture->path;
    EXPECT_EQ(diagnostics.entities[id]["portal_hidden_after_grace"], true);

    asked.clear();
    m_Inputs.staticLightingActive = false;
    collect(3, 1920, 1080);
    EXPECT_TRUE(asked.empty());
}

TEST_F(TextureResidencyPass, DecalsInactiveEntitiesAndPrewarm)
{
    const auto decalTexture = streamable("decal.ktx2");
    const auto inactiveTexture = streamable("inactive.ktx2");
    const auto prewarmTexture = streamable("prewarm.ktx2");
    Entity* decalEntity = m_Scene.createEntity("Decal");
    auto* decal = decalEntity->addComponent<Decal>();
    decal->setNormalTexture(decalTexture);
    cube("Inactive", inactiveTexture)->setActive(false);
    Entity* warm = cube("Warm", prewarmTexture);
    warm->setActive(false);
    // The value is the time at which a lease ends. At now = 10 the lease until 20 holds and the
    // one until 9 is erased from this very map, so the pass changes the caller's data.
    std::unordered_map<std::string, float> prewarm {{warm->getUUIDString(), 20.0f}, {"gone", 9.0f}};
    m_Inputs.prewarm = &prewarm;
    m_Inputs.now = 10.0f;

    collect(3, 1920, 1080);
    EXPECT_EQ(requested(decalTexture), 3) << "visible unmanaged decal";
    EXPECT_EQ(requested(inactiveTexture), -2);
    EXPECT_EQ(requested(prewarmTexture), 1) << "explicit prewarm asks the visible quality";
    EXPECT_EQ(prewarm.size(), 1u) << "the expired lease went";

    decal->opacity = 0.0f;
    collect(3, 1920, 1080);
    EXPECT_EQ(requested(decalTexture), -2) << "an invisible decal keeps only the tail";
}

TEST_F(TextureResidencyPass, RenderersOutsideTheViewAskLessThanThoseInIt)
{
    const auto inViewTexture = streamable("in-view.ktx2");
    const auto outsideTexture = streamable("outside.ktx2");
    cube("In view", inViewTexture);
    // The centre lies 15 units beyond the plane x <= 5 used below, far more than the cube's own
    // extent.
    cube("Outside", outsideTexture)->getTransform()->setLocalPosition({20.0f, 0.0f, 0.0f});
    // Renderers without a texture between them must not change what the textured ones ask.
    for (int i = 0; i < 3; ++i)
        m_Scene.createEntity("Plain " + std::to_string(i))->addComponent<MeshRenderer>()->setMesh(
            Mesh::CreateCube(1.0f));

    collect(3, 1920, 1080);
    EXPECT_EQ(requested(inViewTexture), 3);
    EXPECT_EQ(requested(outsideTexture), 3) << "every plane far out: both in view";
    // x <= 5 keeps the first cube and leaves the second out.
    m_Inputs.frustumPlanes[0] = {-1.0f, 0.0f, 0.0f, 5.0f};
    // Calling collect here would put the far planes back and bring both cubes into view again, so
    // the pass is run directly.
    m_Residency.beginPass(m_Inputs.now);
    CollectTextureResidencyUses(m_Residency, m_Inputs);
    EXPECT_EQ(requested(inViewTexture), 3);
    EXPECT_LT(requested(outsideTexture), 3);
}

TEST_F(TextureResidencyPass, VisibilityGrace)
{
    Entity* door = cube("Door", streamable("door.ktx2"));
    const std::string& id = door->getUUIDString();
    m_Portal.active = true;
    // The door is not hidden yet, so this call records it as seen at 10.0.
    ApplyTextureVisibilityGrace(m_Residency, &m_Portal, m_Scene, 10.0f);
    ASSERT_EQ(m_Residency.visibilityGrace.count(id), 1u);

    m_Portal.hiddenEntities.insert(id);
    m_Portal.evictionCandidates.insert(id);
    ApplyTextureVisibilityGrace(m_Residency, &m_Portal, m_Scene, 10.25f);
    EXPECT_FALSE(m_Portal.hiddenEntities.count(id)) << "still within 0.45 s of being seen";
    EXPECT_FALSE(m_Portal.evictionCandidates.count(id));

    // The previous call took the id out of the set, so it has to go in again. By now 0.5 s have
    // passed since 10.0; had the call at 10.25 renewed the entry for a hidden door, only 0.25 s
    // would count and it would still be shown.
    m_Portal.hiddenEntities.insert(id);
    ApplyTextureVisibilityGrace(m_Residency, &m_Portal, m_Scene, 10.5f);
    EXPECT_TRUE(m_Portal.hiddenEntities.count(id)) << "past the grace";
    EXPECT_FALSE(m_Residency.visibilityGrace.count(id));

    ApplyTextureVisibilityGrace(m_Residency, &m_Portal, m_Scene, 10.5f);
    m_Portal.active = false;
    // An inactive portal clears the entries whatever their time, even one far ahead of the current
    // 10.6.
    m_Residency.visibilityGrace["x"] = 99.0f;
    ApplyTextureVisibilityGrace(m_Residency, &m_Portal, m_Scene, 10.6f);
    EXPECT_TRUE(m_Residency.visibilityGrace.empty());
}

} // namespace
