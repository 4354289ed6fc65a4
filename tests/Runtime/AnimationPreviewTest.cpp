/*
 * Tests the engine's animation preview from copy to picture. A target UUID set on the engine picks
 * an entity; the engine copies that entity's part of a source scene into a preview scene, frames a
 * camera on it, poses it at a chosen time and draws it into its own surface. The engine is one
 * shared instance, so what a test sets on it outlives the test unless it is put back. Local scenes
 * serve the copy, framing and pose tests, while the render test starts and shuts down the engine.
 */
#include "Animation/AnimationClip.h"
#include "Animation/Skeleton.h"
#include "Core/Time.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Meshes/Mesh.h"
#include "Rendering/Targets/RenderSurfaceLayer.h"
#include "Rendering/Renderer.h"
#include "Runtime/Engine.h"
#include "Scene/SceneManager.h"
#include "Support/Quietly.h"
#include "Scene/Components/Animation/Animator.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Components/Lights/Light.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"
#include "Support/CapturedLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace Solvarin;

namespace {

Entity* box(Scene& scene, const std::string& name, Entity* parent = nullptr)
{
    Entity* e = scene.createEntityWithState(name, true);
    auto* renderer = e->addComponent<MeshRenderer>();
    renderer->setMesh(Mesh::CreateCube(1.0f));
    renderer->setMaterial(Material::CreateDefault());
    if (parent)
        e->getTransform()->setParent(parent->getTransform(), false);
    return e;
}

// Sorted, so a comparison does not depend on the order in which a scene holds its entities.
// Entities waiting for destruction may still be listed and are left out, so a removal shows at
// once.
std::vector<std::string> names(Scene* scene)
{
    std::vector<std::string> out;
    for (const auto& e : scene->getEntities())
        if (e && !scene->isPendingDestroy(e.get()))
            out.push_back(e->getName());
    std::sort(out.begin(), out.end());
    return out;
}

class AnimationPreviewTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        engine.setAnimationPreviewTargetUUID("");
        // The preview's light and camera claim the main slots while none is set.
        Light::s_MainLight = nullptr;
        // These are statics, so they would otherwise go on pointing at components after the scene
        // that held them is gone.
        Camera::s_MainCamera = nullptr;
    }
    Engine& engine = Engine::getInstance();
};

// The copy holds the target's ancestors and what lies below it. Root and Hand come along, Sibling
// and Elsewhere do not, and neither do editor-only or transient entities, even under the target.
TEST_F(AnimationPreviewTest, CopyKeepsTheTargetsChainAndSubtreeWithTheLight)
{
    Scene source("Level");
    Entity* root = box(source, "Root");
    Entity* target = box(source, "Target", root);
    box(source, "Hand", target);
    box(source, "Sibling", root);
    box(source, "Elsewhere");
    source.createEntityWithState("Editor Only", true)->setEditorOnly(true);
    // An entity with the preview camera's name in the source itself. Building the preview also
    // takes it out of the source, which the count of 0 below checks.
    source.createEntityWithState("Animation Preview Camera", true)->setEditorOnly(true);
    Entity* transient = box(source, "Transient", target);
    transient->setTransient(true);

    EXPECT_EQ(engine.ensureAnimationPreviewScene(&source), nullptr) << "no target yet";
    engine.setAnimationPreviewTargetUUID(target->getUUIDString());
    Scene* preview = engine.ensureAnimationPreviewScene(&source);
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(names(preview), (std::vector<std::string> {"Animation Preview Light", "Hand", "Root", "Target"}));
    const auto left = names(&source);
    EXPECT_EQ(std::count(left.begin(), left.end(), "Animation Preview Camera"), 0);
    Entity* light = preview->findEntityByName("Animation Preview Light");
    EXPECT_EQ(light->getComponent<Light>()->intensity, 3.0f);
    EXPECT_FALSE(light->getComponent<Light>()->castsShadows);
    EXPECT_NEAR(light->getTransform()->getRotation().x, -0.31295618f, 1e-6f);
    EXPECT_FALSE(engine.isAnimationPreviewRebuildNeeded());

    // Kept between frames: the camera made in it survives, edits of the source do not arrive.
    Entity* camera = engine.ensureAnimationPreviewCameraEntity(preview);
    ASSERT_NE(camera, nullptr);
    EXPECT_TRUE(camera->isEditorOnly());
    EXPECT_FLOAT_EQ(camera->getComponent<Camera>()->getFieldOfView(), 0.7853982f);
    EXPECT_EQ(engine.ensureAnimationPreviewCameraEntity(preview), camera);
    box(source, "Late", target);
    // Setting the same UUID again must not count as a new target, or the next request would
    // rebuild and Late would appear in the copy.
    engine.setAnimationPreviewTargetUUID(target->getUUIDString());
    EXPECT_EQ(engine.ensureAnimationPreviewScene(&source), preview);
    EXPECT_EQ(preview->findEntityByName("Late"), nullptr);
    EXPECT_EQ(preview->findEntityByName("Animation Preview Camera"), camera);

    // Another source scene object rebuilds; one without the target shows nothing, and the next
    // request builds again rather than keep that copy.
    Scene played("Played");
    EXPECT_EQ(engine.ensureAnimationPreviewScene(&played), nullptr);
    EXPECT_TRUE(engine.isAnimationPreviewRebuildNeeded());
    // The same Scene object is filled anew, so the preview pointer stays good, but entities found
    // in it earlier, such as camera, must be looked up again.
    ASSERT_EQ(engine.ensureAnimationPreviewScene(&source), preview);
    EXPECT_NE(preview->findEntityByName("Late"), nullptr);

    // A transient target never reaches the copy: nothing now, tried again on the next request.
    engine.setAnimationPreviewTargetUUID(transient->getUUIDString());
    EXPECT_EQ(engine.ensureAnimationPreviewScene(&source), nullptr);
    EXPECT_TRUE(engine.isAnimationPreviewRebuildNeeded());
    EXPECT_EQ(engine.resolveAnimationPreviewTarget(preview), nullptr);
}

TEST_F(AnimationPreviewTest, FramingStandsBehindBesideAndAbove)
{
    // lookAt lies a fifth of the box's world height above the target's origin. A scale of (1, 2,
    // 1) stands 2 high and gives 0.4; tipped to face up, its long side lies along z, the height is
    // 1 and the result 0.2; the small cube gives 0.2 * 0.2 = 0.04.
    struct Case {
        const char* label;
        Math::Quaternion rotation;
        Math::Vector3 scale;
        float distance;
        Math::Vector3 lookAt;
    };
    const float s = 0.70710678f;
    // Distance grows with half the box diagonal: sqrt(1 + 4 + 1) / 2 = 1.2247, and 2.6 times that
    // is 3.1843. The small cube's half diagonal is 0.1732, where the floor of 1.25 takes over.
    const Case cases[] = {
        // Forward (1, 0, 0), bounds (1, 2, 1): radius 1.2247, distance 3.1843.
        {"facing +X", Math::Quaternion(0.0f, -s, 0.0f, s), {1.0f, 2.0f, 1.0f}, 3.1843f, {0.0f, 0.4f, 0.0f}},
        // Looking straight up: framed from the (0, 0, -1)-based offset, from the +Z side.
        {"facing up", Math::Quaternion(s, 0.0f, 0.0f, s), {1.0f, 2.0f, 1.0f}, 3.1843f, {0.0f, 0.2f, 0.0f}},
        // Half diagonal below 0.35: the minimum distance.
        {"small", Math::Quaternion::Identity, {0.2f, 0.2f, 0.2f}, 1.25f, {0.0f, 0.04f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Scene scene("Framing");
        Entity* target = box(scene, "Target");
        target->getTransform()->setRotation(c.rotation);
        target->getTransform()->setLocalScale(c.scale);
        Entity* eye = scene.createEntityWithState("Eye", true);
        Camera* camera = eye->addComponent<Camera>();
        engine.frameAnimationPreviewCamera(camera, target);

        const Math::Vector3 at = eye->getTransform()->getPosition();
        const Math::Vector3 offset = at - c.lookAt;
        EXPECT_NEAR(offset.length(), c.distance, 1e-3f);
        const Math::Vector3 view = eye->getTransform()->getRotation() * Math::Vector3::Forward;
        const Math::Vector3 wanted = (c.lookAt - at).normalized();
        // The dot product of two unit vectors reaches 1 when they point the same way, so this
        // checks the aim and leaves roll about the view axis open.
        EXPECT_NEAR(view.dot(wanted), 1.0f, 1e-4f);
        if (std::string(c.label) == "facing +X") {
            // Behind a target facing +X is -x, above is +y and beside is +z. The vector is
            // normalized before scaling, so its proportions matter and not its length; the offset
            // comes to about (-2.975, 0.501, 1.018).
            const Math::Vector3 expected = Math::Vector3(-1.9f, 0.32f, 0.65f).normalized() * 3.1843f;
            EXPECT_NEAR(offset.x, expected.x, 1e-3f);
            EXPECT_NEAR(offset.y, expected.y, 1e-3f);
            EXPECT_NEAR(offset.z, expected.z, 1e-3f);
        }
        if (std::string(c.label) == "facing up") {
            EXPECT_GT(offset.z, 0.0f);
        }
    }
    engine.frameAnimationPreviewCamera(nullptr, nullptr);
}

TEST_F(AnimationPreviewTest, PlaybackPosesAtTheChosenTime)
{
    // A one-second clip moving the hand bone along x by 10 units.
    auto skeleton = std::make_shared<Skeleton>();
    const Math::Matrix4x4 up = Math::Matrix4x4::Translation({0, 1, 0});
    skeleton->addBone("Hips", -1, Math::Matrix4x4::Identity, Math::Matrix4x4::Identity);
    skeleton->addBone("Hand", 0, up, up.inversed());
    auto clip = std::make_shared<AnimationClip>();
    // Ten ticks at ten ticks per second last one second. Key times are in ticks too, so 0.25 s is
    // tick 2.5 and x is 2.5.
    clip->ticksPerSecond = 10.0f;
    clip->durationTicks = 10.0f;
    AnimationChannel channel;
    channel.boneName = "Hand";
    channel.positionKeys = {{0.0f, {0, 1, 0}}, {10.0f, {10, 1, 0}}};
    clip->addChannel(channel);

    Scene scene("Pose");
    Entity* character = scene.createEntityWithState("Character", true);
    Animator* animator = character->addComponent<Animator>();
    Entity* body = scene.createEntityWithState("Body", true);
    body->getTransform()->setParent(character->getTransform(), false);
    auto* renderer = body->addComponent<SkinnedMeshRenderer>();
    renderer->setSkeleton(skeleton);
    renderer->setAnimationClips({clip});
    // Starts as true so that the first case can show playback switching it off.
    renderer->drivenByAnimator = true;

    struct Case {
        int32_t clipIndex;
        float time;
        bool looping;
        float shown;
    };
    // With looping, 1.3 s loses one clip length and shows 0.3, so x is 3; without it the time
    // stops at 1.0 and x is 10. Clip 7 does not exist, and x at 0.5 s is still 5 because the
    // renderer keeps the clip it has.
    const Case cases[] = {
        {0, -3.0f, true, 0.0f},
        {0, 0.25f, true, 0.25f},
        {0, 1.3f, true, 0.3f},   // wrapped into the clip
        {0, 1.3f, false, 1.0f},  // clamped to its end
        {7, 0.5f, true, 0.5f},   // no such clip: the current one stays
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.clipIndex << " at " << c.time << (c.looping ? " looping" : ""));
        Engine::AnimationPreviewPlaybackState state;
        state.clipIndex = c.clipIndex;
        state.time = c.time;
        state.looping = c.looping;
        engine.setAnimationPreviewPlaybackState(state);
        engine.applyAnimationPreviewPlayback(character);
        EXPECT_FALSE(animator->isEnabled());
        EXPECT_FALSE(renderer->drivenByAnimator);
        EXPECT_EQ(renderer->speed, 0.0f);
        EXPECT_NEAR(renderer->time, c.shown, 1e-4f);
        EXPECT_NEAR(renderer->animationBoneMatrices[1].getTranslation().x, 10.0f * c.shown, 1e-3f);
    }
    // TearDown does not reset the playback state, so the shared engine gets a default one back
    // here.
    engine.setAnimationPreviewPlaybackState({});
}

TEST_F(AnimationPreviewTest, RendersIntoThePreviewSurfaceWhenTheTargetIsThere)
{
    quietly([&] { ASSERT_TRUE(engine.initialize(nullptr, true)); });
    Renderer* renderer = engine.getRenderer();
    Scene* scene = SceneManager::getInstance().getActiveScene();
    ASSERT_TRUE(renderer && scene);
    Entity* target = box(*scene, "Target");
    auto layer = std::make_shared<RenderSurfaceLayer>();
    engine.setPreviewMetalLayer(layer);

    struct Step {
        const char* label;
        std::string uuid;
        float width;
        bool drawn;
    };
    // The ready step has to come last, since the checks after the loop read the render target,
    // camera and surface size that it leaves behind. The other steps must not add a frame.
    const Step steps[] = {
        {"no size", target->getUUIDString(), 0.0f, false},
        {"no target", "", 64.0f, false},
        {"unknown target", "00000000000000ab", 64.0f, false},
        {"ready", target->getUUIDString(), 64.0f, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.label);
        engine.resizePreview(step.width, 48.0f);
        engine.setAnimationPreviewTargetUUID(step.uuid);
        const uint64_t frames = renderer->getFrameCount();
        quietly([&] { engine.render(); });
        EXPECT_EQ(renderer->getFrameCount(), frames + (step.drawn ? 1 : 0));
    }
    EXPECT_EQ(renderer->renderTargets().current(), Renderer::RenderTargetPool::Preview);
    ASSERT_NE(renderer->getLastRenderCamera(), nullptr);
    EXPECT_EQ(renderer->getLastRenderCamera()->getEntity()->getName(), "Animation Preview Camera");
    EXPECT_EQ(layer->drawableSize().width, 64u);
    // The edited scene got no camera of its own.
    EXPECT_EQ(scene->findEntityByName("Animation Preview Camera"), nullptr);
    engine.clearPreviewMetalLayer(layer.get());
    quietly([&] { engine.shutdown(); });
    EXPECT_EQ(engine.getAnimationPreviewScene(), nullptr);
}

} // namespace
