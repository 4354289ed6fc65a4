// `SolvarinDemo simulate`: a scene played headless, its bodies and contact hooks printed.
#include "SolvarinDemo/DemoCommands.h"
#include "SolvarinDemo/DemoSession.h"
#include "Physics/PhysicsWorld.h"
#include "Runtime/Engine.h"
#include "Scene/Components/Physics/PhysicsCollider.h"
#include "Scene/Components/Physics/Rigidbody.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <typeindex>

using namespace Solvarin;
using Math::Vector3;

namespace SolvarinDemo::SimulateCommand {

namespace {

// Prints the enter and exit hooks its entity hears, with the frame they came in.
class ContactPrinter : public Component {
public:
    std::string getTypeName() const override { return "ContactPrinter"; }
    std::type_index getTypeIndex() const override { return std::type_index(typeid(ContactPrinter)); }
    uint64_t getFastTypeId() const override { return ComponentFastTypeId<ContactPrinter>(); }

    // The hooks carry no frame number, so simulate() stores the current one here before each
    // update. It is static because all printers share the same frame.
    static inline int s_frame = 0;

    void OnCollisionEnter(const PhysicsContact& c) override { print("OnCollisionEnter", c); }
    void OnCollisionExit(const PhysicsContact& c) override { print("OnCollisionExit", c); }
    void OnTriggerEnter(const PhysicsContact& c) override { print("OnTriggerEnter", c); }
    void OnTriggerExit(const PhysicsContact& c) override { print("OnTriggerExit", c); }

private:
    // The four hooks end up here and differ only in the name they pass. A contact without another
    // entity prints an empty name.
    void print(const char* hook, const PhysicsContact& c)
    {
        std::printf("frame %d %s '%s' other '%s'\n", s_frame, hook, getEntity()->getName().c_str(),
            c.other ? c.other->getName().c_str() : "");
    }
};

// Lists only entities that have both a dynamic body and a collider; other body types and bodies
// without a collider are left out.
void printBodies(Scene& scene, int frame)
{
    PhysicsWorld* world = scene.getPhysicsWorld();
    for (const auto& entity : scene.getEntities()) {
        const Rigidbody* body = entity->getComponent<Rigidbody>();
        if (!body || body->getType() != RigidbodyType::Dynamic || !entity->getComponent<PhysicsCollider>())
            continue;
        PhysicsWorld::BodyMotionSnapshot motion;
        // The snapshot is read only when sampling succeeded. Without a physics world, or when the
        // sample fails, the line says "asleep", so that word also covers bodies whose state is not
        // known.
        const bool known = world && world->sampleBodyMotion(entity.get(), {}, motion);
        // The position comes from the transform, not from the physics snapshot, so it is printed
        // even when sampling failed.
        const Vector3 p = entity->getTransform()->getPosition();
        std::printf("frame %d '%s' position (%.3f, %.3f, %.3f) %s\n", frame, entity->getName().c_str(), p.x, p.y, p.z,
            known && motion.awake ? "awake" : "asleep");
    }
}

} // namespace

// `simulate <project> <scene> <frames>`: plays a scene headless for that many engine
// frames of one fixed step each and prints the bodies and the contact hooks.
int simulate(Scene& played, int frames, const std::filesystem::path&)
{
    auto& engine = Solvarin::Engine::getInstance();
    // The printers are attached before the first update, so contacts that begin in frame 0 are
    // reported too. Adding a component changes the entity, not the entity list being walked.
    for (const auto& entity : played.getEntities()) {
        if (entity->getComponent<PhysicsCollider>())
            entity->addComponent<ContactPrinter>();
    }
    // Each engine frame advances by the world's own fixed step, with a sixtieth of a second as the
    // fallback when the scene has no physics world.
    const float step = played.getPhysicsWorld() ? played.getPhysicsWorld()->getFixedTimeStep() : 1.0f / 60.0f;
    for (int frame = 0; frame < frames; ++frame) {
        // Set before the update, since hooks that fire during it print this number.
        ContactPrinter::s_frame = frame;
        engine.update(step);
        // Prints every sixtieth frame and the last one: 100 frames give 0, 60 and 99. When the
        // last frame is itself a multiple of 60 it is printed once.
        if (frame % 60 == 0 || frame == frames - 1)
            printBodies(played, frame);
    }
    return 0;
}

// playCounted takes the arguments and the usage text and is handed simulate as the function to run
// on the played scene.
int run(int argc, char** argv)
{
    return playCounted(argc, argv, "usage: SolvarinDemo simulate <project folder> <scene path> <frames>\n",
        simulate);
}

} // namespace SolvarinDemo::SimulateCommand
