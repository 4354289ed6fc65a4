/*
 * Gives modules tables of functions to create, read, pose, select and remove cameras. Each slot
 * body is a lambda handed to `run` together with the value the slot answers on refusal, and it
 * finishes its checks before it changes anything. Selecting slots resolve the calling module's
 * entity in the active scene, then the camera through `selectable`. They act on two pieces of
 * shared state: the scene manager's runtime override and `Camera::s_MainCamera`. The
 * compare-and-set slots read the override through `currentOverride` first, so modules can take
 * turns without overwriting each other.
 */
#include "Modules/Services/Views/ModuleViews.h"

#include "Core/Math/Matrix4x4.h"
#include "Core/Math/Quaternion.h"
#include "Core/Math/Vector3.h"
#include "Core/Math/Vector4.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/Host/ModuleSlot.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Scene/Transform.h"

#include <cmath>

namespace Solvarin::ModuleViews {

namespace {

using Modules::Host::finite;
using Modules::Host::finiteArray;
using Modules::Host::run;

// SVCameraDescription carries degrees while Camera holds radians, so the setter multiplies by this
// and the getter by its inverse; 90 degrees is stored as about 1.5708. SVCameraLook already
// carries radians and is not converted.
constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kRadiansToDegrees = 57.29578f;
// Below this |w| a point lies in the camera's plane and has no screen position.
constexpr float kMinimumW = 1e-8f;

// Admits only 0 and 1, so a record's integer can become a bool or a projection type without a
// third value slipping through.
bool isSwitch(uint32_t value)
{
    return value <= 1;
}

// The comparison with zero is exact: a tiny determinant still passes, while one that underflows to
// 0, overflows or is NaN fails.
bool usableDeterminant(const Math::Matrix4x4& m)
{
    const float d = m.determinant();
    return std::isfinite(d) && d != 0.0f;
}

// Decides whether every field of the record is usable on its own; the matrix the fields produce
// together is tested separately by the caller.
bool validDescription(const SVCameraDescription& d)
{
    // The size is compared first, and the short circuit keeps the other fields unread when the
    // record has a different layout.
    if (d.size != sizeof(SVCameraDescription) || !isSwitch(d.projection) || !isSwitch(d.enabled)
        || !isSwitch(d.clearDepth))
        return false;
    // Far must be strictly beyond near because the projection divides by their difference, and the
    // aspect ratio and orthographic size must be positive because they are divisors too.
    if (!finite({d.fieldOfViewDegrees, d.orthographicSize, d.nearClip, d.farClip, d.aspectRatio})
        || !(d.fieldOfViewDegrees > 0.0f && d.fieldOfViewDegrees < 179.0f) || !(d.orthographicSize > 0.0f)
        || !(d.nearClip > 0.0f) || !(d.farClip > d.nearClip) || !(d.aspectRatio > 0.0f))
        return false;
    const float* v = d.viewport;
    const float* c = d.clearColor;
    if (!finite({v[0], v[1], v[2], v[3], c[0], c[1], c[2], c[3]}))
        return false;
    // The viewport is an origin and a size in fractions of the target, and must end inside it:
    // origin 0.5 with size 0.5 reaches 1.0 and passes, 0.75 with 0.5 reaches 1.25 and fails.
    const bool viewport = v[0] >= 0.0f && v[0] <= 1.0f && v[1] >= 0.0f && v[1] <= 1.0f && v[2] > 0.0f
        && v[2] <= 1.0f && v[3] > 0.0f && v[3] <= 1.0f && v[0] + v[2] <= 1.0f && v[1] + v[3] <= 1.0f;
    // Red, green and blue have no upper limit, so clear colours brighter than 1 are accepted;
    // alpha must stay within 0 to 1.
    return viewport && c[0] >= 0.0f && c[1] >= 0.0f && c[2] >= 0.0f && c[3] >= 0.0f && c[3] <= 1.0f;
}

// The projection the description asks for, built as the camera builds it; products that overflow show here.
Math::Matrix4x4 projectionOf(const SVCameraDescription& d)
{
    // Starts from zero because each branch writes only its own nonzero elements.
    Math::Matrix4x4 m = Math::Matrix4x4::Zero;
    const float n = d.nearClip, f = d.farClip, a = d.aspectRatio;
    if (d.projection == 0) {
        // Tangent of half the vertical angle: 90 degrees gives t = 1, so y is scaled by 1 and x by
        // 1 / aspect.
        const float t = std::tan(d.fieldOfViewDegrees * kDegreesToRadians * 0.5f);
        m(0, 0) = 1.0f / (a * t);
        m(1, 1) = 1.0f / t;
        // Maps near to depth 0 and far to depth 1 for a camera looking along negative z. With n =
        // 1 and f = 3 both depth terms are -1.5: z = -1 gives 0 / 1 = 0, and z = -3 gives 3 / 3 =
        // 1.
        m(2, 2) = f / (n - f);
        m(3, 2) = -1.0f;
        m(2, 3) = n * f / (n - f);
    } else {
        const float s = d.orthographicSize;
        // The orthographic size is half the visible height: with s = 5 the y scale is 0.2, so y =
        // 5 lands on the edge at 1.
        m(0, 0) = 2.0f / (2.0f * s * a);
        m(1, 1) = 2.0f / (2.0f * s);
        // Depth is linear here and w stays 1. With n = 1 and f = 3 both terms are -0.5, so z = -1
        // gives 0 and z = -3 gives 1.
        m(2, 2) = 1.0f / (n - f);
        m(2, 3) = n / (n - f);
        m(3, 3) = 1.0f;
    }
    return m;
}

// Copies the 16 elements in storage order without transposing, so the module sees the engine's own
// matrix layout.
SVMatrix4 record(const Math::Matrix4x4& m)
{
    SVMatrix4 out;
    for (int i = 0; i < 16; ++i)
        out.m[i] = m.m[i];
    return out;
}

Scene* activeScene()
{
    return SceneManager::getInstance().getActiveScene();
}

// The calling module's entity when it lies in the scene manager's active scene.
Entity* ownerInActiveScene(uint64_t handle)
{
    Entity* entity = owner(handle);
    // The middle test matters when there is no active scene: without it, an entity that has no
    // scene would compare equal to null and pass.
    return entity && entity->getScene() && entity->getScene() == activeScene() ? entity : nullptr;
}

// A module camera of `scene` the game view may render; `component`, when not 0, must be its instance id.
Camera* selectable(uint64_t handle, const Scene* scene, uint64_t component = 0)
{
    Camera* camera = moduleCamera(handle);
    // An entity handle alone would also match another camera that has since taken the place of the
    // expected one on that entity; the instance id tells them apart.
    if (!camera || (component != 0 && camera->getInstanceId() != component))
        return nullptr;
    const Entity* entity = camera->getEntity();
    // Being enabled is not enough: an inactive parent hides the entity, and a camera queued for
    // removal must not be chosen just before it goes.
    return entity->getScene() == scene && camera->isEnabled() && !camera->isRemovalPending()
            && entity->isActiveInHierarchy()
        ? camera
        : nullptr;
}

// A handle pair is either a full camera or {0, 0} for no camera. {7, 3} and {0, 0} pass; {7, 0}
// and {0, 3} are malformed.
bool bothOrNeither(const SVComponentHandle& handle)
{
    return (handle.entity == 0) == (handle.component == 0);
}

// The override as the compare-and-set slots see it, or false when modules may not see it from `scene`.
bool currentOverride(const Scene* scene, SVComponentHandle& current)
{
    // With no override set, the pair stays {0, 0} and the answer is true, so a caller can expect
    // "none" like any other value.
    current = {0, 0};
    Camera* camera = SceneManager::getInstance().getRuntimeCameraOverride();
    if (!camera)
        return true;
    Entity* entity = camera->getEntity();
    // False is kept apart from "no override": callers turn it into -1, so a module is not told
    // that the slot is empty when a camera it may not see holds it.
    if (camera->isEditorCamera() || !entity || entity->isEditorOnly() || entity->getScene() != scene)
        return false;
    current = {handleFor(entity), camera->getInstanceId()};
    return true;
}

// Applies a whole description to the entity's camera, adding one if it has none. Answers 1 when
// applied and 0 when refused, and a refusal leaves the entity as it was because every check
// precedes the first change.
int32_t setCameraDescription(uint64_t entity, const SVCameraDescription* description)
{
    return run<int32_t>(0, [&] {
        if (!description || !validDescription(*description))
            return 0;
        const SVCameraDescription& d = *description;
        // Fields that are finite one by one can still give an unusable matrix: near 1e19 and far
        // 1e20 pass the range checks, but their product 1e39 exceeds what a float can hold.
        const Math::Matrix4x4 projection = projectionOf(d);
        if (!finiteArray(projection.m) || !usableDeterminant(projection))
            return 0;
        Entity* target = owner(entity);
        if (!target)
            return 0;
        Camera* camera = target->getComponent<Camera>();
        // A destroyed or editor camera is refused rather than replaced, so no second camera is
        // added beside it.
        if (camera && (camera->isDestroyed() || camera->isEditorCamera()))
            return 0;
        if (!camera) {
            // A new camera takes the main camera when there is none; only the active scene may keep that.
            Camera* main = Camera::s_MainCamera;
            camera = target->addComponent<Camera>();
            if (target->getScene() != activeScene())
                Camera::s_MainCamera = main;
        }
        // The cast can only see 0 or 1, because `validDescription` has refused anything else.
        camera->setProjectionType(static_cast<Camera::ProjectionType>(d.projection));
        camera->setFieldOfView(d.fieldOfViewDegrees * kDegreesToRadians);
        camera->setOrthographicSize(d.orthographicSize);
        camera->setNearClip(d.nearClip);
        camera->setFarClip(d.farClip);
        camera->setAspectRatio(d.aspectRatio);
        camera->setViewport({d.viewport[0], d.viewport[1], d.viewport[2], d.viewport[3]});
        camera->setClearColor({d.clearColor[0], d.clearColor[1], d.clearColor[2], d.clearColor[3]});
        camera->setClearDepth(d.clearDepth != 0);
        camera->setEnabled(d.enabled != 0);
        return 1;
    });
}

// Reads back what `setCameraDescription` writes. The angle passes through radians, so the degrees
// returned may differ from those set in the last digits.
int32_t getCameraDescription(uint64_t entity, SVCameraDescription* description)
{
    return run<int32_t>(
        0,
        [&] {
            const Camera* camera = moduleCamera(entity);
            if (!camera || !description)
                return 0;
            SVCameraDescription& d = *description;
            // The size is written rather than checked, so the caller need not fill it in, and the
            // record then carries the size that `setCameraDescription` demands.
            d.size = sizeof(SVCameraDescription);
            d.projection = static_cast<uint32_t>(camera->getProjectionType());
            d.enabled = camera->isEnabled() ? 1 : 0;
            d.clearDepth = camera->getClearDepth() ? 1 : 0;
            d.fieldOfViewDegrees = camera->getFieldOfView() * kRadiansToDegrees;
            d.orthographicSize = camera->getOrthographicSize();
            d.nearClip = camera->getNearClip();
            d.farClip = camera->getFarClip();
            d.aspectRatio = camera->getAspectRatio();
            const Math::Vector4& v = camera->getViewport();
            const Math::Vector4& c = camera->getClearColor();
            d.viewport[0] = v.x, d.viewport[1] = v.y, d.viewport[2] = v.z, d.viewport[3] = v.w;
            d.clearColor[0] = c.x, d.clearColor[1] = c.y, d.clearColor[2] = c.z, d.clearColor[3] = c.w;
            return 1;
        },
        description);
}

// Hands out view, projection and their product from one call. Nothing is written to the record
// until all three are known to be finite.
int32_t getCameraMatrices(uint64_t entity, SVCameraMatrices* matrices)
{
    return run<int32_t>(
        0,
        [&] {
            const Camera* camera = moduleCamera(entity);
            if (!camera || !matrices)
                return 0;
            const Math::Matrix4x4 view = camera->getViewMatrix();
            const Math::Matrix4x4& projection = camera->getProjectionMatrix();
            if (!finiteArray(view.m) || !finiteArray(projection.m))
                return 0;
            // View is applied first, then projection. The product needs its own check because
            // finite factors can still overflow when multiplied.
            const Math::Matrix4x4 viewProjection = projection * view;
            if (!finiteArray(viewProjection.m))
                return 0;
            *matrices = {record(view), record(projection), record(viewProjection)};
            return 1;
        },
        matrices);
}

// Projects a world point to screen fractions, with x to the right, y downward and depth in z.
// Success does not mean visible: a point outside the view still answers 1, with coordinates
// outside 0 to 1.
int32_t worldToScreen(uint64_t entity, SVVec3 point, SVVec3* screen, int32_t* inFront)
{
    return run<int32_t>(
        0,
        [&] {
            const Camera* camera = moduleCamera(entity);
            if (!camera || !screen || !finite({point.x, point.y, point.z}))
                return 0;
            // The view-space point is kept apart from the clip-space one because its z decides
            // `inFront` below.
            const Math::Vector4 v = camera->getViewMatrix() * Math::Vector4(point.x, point.y, point.z, 1.0f);
            const Math::Vector4 c = camera->getProjectionMatrix() * v;
            if (!std::isfinite(c.w) || std::fabs(c.w) < kMinimumW)
                return 0;
            // Moves -1..1 to 0..1 and flips y, since screen y grows downward: 0.5 on both axes
            // becomes x = 0.75 and y = 0.25.
            const float x = (c.x / c.w + 1.0f) * 0.5f;
            const float y = (1.0f - c.y / c.w) * 0.5f;
            const float depth = c.z / c.w;
            if (!finite({x, y, depth}))
                return 0;
            *screen = {x, y, depth};
            // The camera looks along negative z, so negative means in front. A point behind a
            // perspective camera has a negative w, which mirrors x and y; this flag is how a
            // caller tells it apart. The pointer may be null.
            if (inFront)
                *inFront = v.z < 0.0f ? 1 : 0;
            return 1;
        },
        screen, inFront);
}

// The reverse of `worldToScreen`. Depth 0 lies on the near plane and 1 on the far plane, so two
// calls with the same x and y give the ends of a picking ray.
int32_t screenToWorld(uint64_t entity, SVVec3 screen, SVVec3* point)
{
    return run<int32_t>(
        0,
        [&] {
            const Camera* camera = moduleCamera(entity);
            if (!camera || !point || !finite({screen.x, screen.y, screen.z}) || !(screen.z >= 0.0f)
                || !(screen.z <= 1.0f))
                return 0;
            // The determinant is tested before inverting, because a singular matrix has no inverse
            // to map the point back with.
            const Math::Matrix4x4 m = camera->getViewProjectionMatrix();
            if (!finiteArray(m.m) || !usableDeterminant(m))
                return 0;
            // Undoes the screen mapping: x = 0.75 and y = 0.25 both return to 0.5.
            const Math::Vector4 q = m.inversed()
                * Math::Vector4(2.0f * screen.x - 1.0f, 1.0f - 2.0f * screen.y, screen.z, 1.0f);
            if (!std::isfinite(q.w) || std::fabs(q.w) < kMinimumW)
                return 0;
            const SVVec3 world {q.x / q.w, q.y / q.w, q.z / q.w};
            if (!finite({world.x, world.y, world.z}))
                return 0;
            *point = world;
            return 1;
        },
        point);
}

// Sets the runtime override without regard to what was there; a camera of 0 clears it.
// `selectRuntimeCamera` and `exchangeRuntimeCamera` are the conditional forms.
int32_t setRuntimeCamera(uint64_t owner, uint64_t camera)
{
    return run<int32_t>(0, [&] {
        const Entity* caller = ownerInActiveScene(owner);
        if (!caller)
            return 0;
        Camera* chosen = camera != 0 ? selectable(camera, caller->getScene()) : nullptr;
        // Null is a valid choice only when the caller passed 0; a nonzero handle that fails the
        // lookup must not clear the override by accident.
        if (camera != 0 && !chosen)
            return 0;
        SceneManager::getInstance().setRuntimeCameraOverride(chosen);
        return 1;
    });
}

// Answers the entity of the scene manager's game camera, not of the override, so a result does not
// prove that an override is set. 0 stands both for a refusal and for no camera to report.
uint64_t runtimeCamera(uint64_t owner)
{
    return run<uint64_t>(0, [&]() -> uint64_t {
        if (!ownerInActiveScene(owner))
            return 0;
        const Camera* camera = SceneManager::getInstance().getGameCamera();
        return camera && !camera->isEditorCamera() && camera->getEntity() ? handleFor(camera->getEntity())
                                                                          : 0;
    });
}

// Removes the camera at once, or queues the removal while the scene is being iterated. In the
// queued case 1 means the request was accepted, and the component is still there when the call
// returns.
int32_t removeCamera(uint64_t entity)
{
    return run<int32_t>(0, [&] {
        Camera* camera = moduleCamera(entity);
        if (!camera)
            return 0;
        Entity* target = camera->getEntity();
        Scene* scene = target->getScene();
        // Inside a scene's dispatch the removal waits for its flush.
        if (scene->getIterationDepth() > 0)
            return scene->requestRemoveComponent(target, camera) ? 1 : 0;
        target->removeComponent(camera);
        return 1;
    });
}

// Poses an existing camera from a position, a forward direction and a field of view in radians.
// Unlike `setCameraDescription`, it does not add a camera.
int32_t setCameraLook(uint64_t entity, const SVCameraLook* look)
{
    return run<int32_t>(0, [&] {
        Camera* camera = moduleCamera(entity);
        if (!camera || !look || look->size != sizeof(SVCameraLook))
            return 0;
        const SVVec3 p = look->position, f = look->forward;
        // The squared length is tested as well as the components, since finite ones can still
        // square to infinity and a zero forward has no direction.
        if (!finite({p.x, p.y, p.z, f.x, f.y, f.z, look->fieldOfView})
            || !Modules::Host::usableLength(f.x * f.x + f.y * f.y + f.z * f.z)
            || !(look->fieldOfView > 0.0f && look->fieldOfView < 3.1415927f))
            return 0;
        const Math::Quaternion rotation = Math::Quaternion::LookRotation({f.x, f.y, f.z}, Math::Vector3::Up);
        // Checked before the transform is touched, so a direction that yields no finite rotation
        // leaves position and field of view unchanged too.
        if (!finite({rotation.x, rotation.y, rotation.z, rotation.w}))
            return 0;
        Transform* transform = camera->getEntity()->getTransform();
        if (!transform)
            return 0;
        transform->setPosition({p.x, p.y, p.z});
        transform->setRotation(rotation);
        camera->setFieldOfView(look->fieldOfView);
        return 1;
    });
}

// Compare-and-set on the override by entity: 1 when set, 0 when another entity holds it, -1 when
// refused. An expected value of 0 means no override, and a camera of 0 clears it.
int32_t selectRuntimeCamera(uint64_t owner, uint64_t expected, uint64_t camera)
{
    return run<int32_t>(-1, [&] {
        const Entity* caller = ownerInActiveScene(owner);
        if (!caller)
            return -1;
        Camera* chosen = camera != 0 ? selectable(camera, caller->getScene()) : nullptr;
        SVComponentHandle current;
        if ((camera != 0 && !chosen) || !currentOverride(caller->getScene(), current))
            return -1;
        // Tested after the new camera is validated, so an unusable camera answers -1 even when the
        // expectation would not have matched.
        if (current.entity != expected)
            return 0;
        SceneManager::getInstance().setRuntimeCameraOverride(chosen);
        return 1;
    });
}

// Gives the entity and component pair that `handOffCamera` and `exchangeRuntimeCamera` take. It
// does not ask for the camera to be enabled or active, so those slots may still refuse the pair.
int32_t cameraComponent(uint64_t owner, uint64_t camera, SVComponentHandle* handle)
{
    return run<int32_t>(
        0,
        [&] {
            const Entity* caller = ownerInActiveScene(owner);
            // A missing caller leaves `found` null, which keeps the next line from reading the
            // caller's scene.
            const Camera* found = caller && handle ? moduleCamera(camera) : nullptr;
            if (!found || found->getEntity()->getScene() != caller->getScene())
                return 0;
            *handle = {handleFor(found->getEntity()), found->getInstanceId()};
            return 1;
        },
        handle);
}

// Sets the override and, when makeMain is 1, the main camera in the same call. The pair {0, 0}
// clears the override.
int32_t handOffCamera(uint64_t owner, SVComponentHandle camera, int32_t makeMain)
{
    return run<int32_t>(0, [&] {
        const Entity* caller = ownerInActiveScene(owner);
        if (!caller || (makeMain != 0 && makeMain != 1) || !bothOrNeither(camera))
            return 0;
        Camera* chosen = camera.entity != 0 ? selectable(camera.entity, caller->getScene(), camera.component)
                                            : nullptr;
        // Clearing together with makeMain is refused, so this slot does not set the main camera to
        // null.
        if ((camera.entity != 0 && !chosen) || (!chosen && makeMain == 1))
            return 0;
        SceneManager::getInstance().setRuntimeCameraOverride(chosen);
        if (makeMain == 1)
            Camera::s_MainCamera = chosen;
        return 1;
    });
}

// Like `selectRuntimeCamera`, but compares the component too: with {7, 9} current, an expected {7,
// 3} answers 0 although the entity is the same.
int32_t exchangeRuntimeCamera(uint64_t owner, SVComponentHandle expected, SVComponentHandle camera)
{
    return run<int32_t>(-1, [&] {
        const Entity* caller = ownerInActiveScene(owner);
        if (!caller || !bothOrNeither(expected) || !bothOrNeither(camera))
            return -1;
        Camera* chosen = camera.entity != 0 ? selectable(camera.entity, caller->getScene(), camera.component)
                                            : nullptr;
        SVComponentHandle current;
        if ((camera.entity != 0 && !chosen) || !currentOverride(caller->getScene(), current))
            return -1;
        if (current.entity != expected.entity || current.component != expected.component)
            return 0;
        SceneManager::getInstance().setRuntimeCameraOverride(chosen);
        return 1;
    });
}

// Needs a full pair, as there is no clearing form. The answer is 1 for a selectable camera even in
// Game mode, where the pointer is left alone.
int32_t setMainCamera(uint64_t owner, SVComponentHandle camera)
{
    return run<int32_t>(0, [&] {
        const Entity* caller = ownerInActiveScene(owner);
        Camera* chosen = caller && camera.entity != 0 && camera.component != 0
            ? selectable(camera.entity, caller->getScene(), camera.component)
            : nullptr;
        if (!chosen)
            return 0;
        // The game view's main camera follows the runtime override.
        if (SceneManager::getInstance().getViewMode() != SceneManager::ViewMode::Game)
            Camera::s_MainCamera = chosen;
        return 1;
    });
}

// Answers the main camera's entity if it lies in the caller's scene, which need not be the active
// one here.
uint64_t mainCameraEntity(uint64_t entity)
{
    return run<uint64_t>(0, [&]() -> uint64_t {
        const Entity* caller = owner(entity);
        const Camera* main = Camera::s_MainCamera;
        if (!caller || !main || !main->getEntity() || main->isEditorCamera() || main->isDestroyed())
            return 0;
        const uint64_t handle = handleFor(main->getEntity());
        // Passing the handle back through `owner` holds the camera's entity to the same lookup as
        // the caller's.
        const Entity* holder = owner(handle);
        return holder && holder->getScene() == caller->getScene() ? handle : 0;
    });
}

// The initialisers are positional: size and version first, then the slots in the order the struct
// declares them.
const SVCamerasService camerasTable {sizeof(SVCamerasService), 1, setCameraDescription, getCameraDescription,
    getCameraMatrices, worldToScreen, screenToWorld, setRuntimeCamera, runtimeCamera, removeCamera};
const SVCameraPosesService posesTable {sizeof(SVCameraPosesService), 1, setCameraLook};
const SVCameraSelectionsService selectionsTable {sizeof(SVCameraSelectionsService), 1, selectRuntimeCamera};
const SVCameraHandoffsService handoffsTable {
    sizeof(SVCameraHandoffsService), 1, cameraComponent, handOffCamera, exchangeRuntimeCamera};
const SVMainCameraService mainCameraTable {sizeof(SVMainCameraService), 1, setMainCamera};
const SVCameraAliasesService aliasesTable {sizeof(SVCameraAliasesService), 1, mainCameraEntity};

} // namespace

// This and the accessors below return the address of a table with static storage, so the pointer
// stays valid for the life of the process.
const SVCamerasService* cameras()
{
    return &camerasTable;
}
const SVCameraPosesService* poses()
{
    return &posesTable;
}
const SVCameraSelectionsService* selections()
{
    return &selectionsTable;
}
const SVCameraHandoffsService* handoffs()
{
    return &handoffsTable;
}
const SVMainCameraService* mainCamera()
{
    return &mainCameraTable;
}
const SVCameraAliasesService* aliases()
{
    return &aliasesTable;
}

} // namespace Solvarin::ModuleViews
