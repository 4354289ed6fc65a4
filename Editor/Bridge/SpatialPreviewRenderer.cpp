/*
 * Turns a SpatialPreviewScene description into entities of a private engine scene and reads a
 * rendered image of it back as RGBA bytes. Rebuilding creates the entities and records the boxes
 * by body id; applying poses looks them up in that record, so it reaches only ids from the latest
 * rebuild. The camera controls alter a target, two angles and a distance, from which the camera
 * transform is recomputed. A capture shows whatever state these calls left.
 */
#include "Bridge/SpatialPreviewRenderer.h"

#include "Core/Math/Quaternion.h"
#include "Core/Math/Vector3.h"
#include "Core/Math/Vector4.h"
#include "Rendering/Frame/Capture/SpatialCameraCapture.h"
#include "Rendering/Frame/Capture/SpatialCapture.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Meshes/Mesh.h"
#include "Rendering/Renderer.h"
#include "Runtime/Engine.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Components/Lights/Light.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Solvarin {

namespace {

constexpr double kPreviewPi = 3.14159265358979323846;

float previewLinear(double srgb)
{
    return float(srgb <= 0.04045 ? srgb / 12.92 : std::pow((srgb + 0.055) / 1.055, 2.4));
}

Math::Vector3 previewVector(const std::array<double, 3>& v)
{
    return {float(v[0]), float(v[1]), float(v[2])};
}

/// One material per look, shared by every box of it.
std::shared_ptr<Material> previewMaterial(const std::string& name, float r, float g, float b, float a)
{
    // A copy, so the settings below don't touch the object that CreateDefault returned.
    auto material = std::make_shared<Material>(*Material::CreateDefault());
    material->name = name;
    material->albedo = {r, g, b, a};
    material->roughness = 0.6f;
    return material;
}

} // namespace

SpatialPreviewRenderer::SpatialPreviewRenderer(Renderer& renderer)
    : m_renderer(renderer), m_scene(std::make_unique<Scene>("Spatial Preview"))
{
    Entity* eye = m_scene->createEntity("Preview Camera");
    m_camera = eye->addComponent<Camera>();
    const float background = previewLinear(SpatialPreviewScene::kBackgroundWhite);
    m_camera->setClearColor({background, background, background, 1.0f});
    // The engine's default light, as its start-up scene makes it.
    if (Entity* lightEntity = m_scene->createEntity("Directional Light")) {
        Light* light = lightEntity->addComponent<Light>();
        light->type = Light::Type::Directional;
        light->color = {1.0f, 0.95f, 0.9f};
        light->intensity = 2.5f;
        lightEntity->getTransform()->setRotation({-0.35355341f, 0.35355341f, 0.14644663f, 0.85355335f});
    }
    resetCamera();
}

// Defaulted here because the header only forward-declares Scene, and destroying the unique_ptr
// needs the complete type.
SpatialPreviewRenderer::~SpatialPreviewRenderer() = default;

std::unique_ptr<SpatialPreviewRenderer> SpatialPreviewRenderer::forEngine()
{
    Renderer* renderer = Engine::getInstance().getRenderer();
    return renderer ? std::make_unique<SpatialPreviewRenderer>(*renderer) : nullptr;
}

// Derives the orbit state from the fixed eye and target. Their offset (6, 6, 8) gives a distance
// of sqrt(136), about 11.66, a yaw of atan2(6, 8), about 0.644, and a pitch of asin(6 / 11.66),
// about 0.540.
void SpatialPreviewRenderer::resetCamera()
{
    const auto& eye = SpatialPreviewScene::kCameraPosition;
    const auto& target = SpatialPreviewScene::kCameraTarget;
    m_targetX = target[0];
    m_targetY = target[1];
    m_targetZ = target[2];
    const double dx = eye[0] - target[0], dy = eye[1] - target[1], dz = eye[2] - target[2];
    m_distance = std::sqrt(dx * dx + dy * dy + dz * dz);
    m_yaw = std::atan2(dx, dz);
    m_pitch = std::asin(dy / m_distance);
    placeCamera();
}

// Inverse of the conversion in resetCamera: yaw 0 puts the camera on the +z side of the target,
// and a positive pitch lifts it. A change to the target, angles or distance shows only after this
// call.
void SpatialPreviewRenderer::placeCamera()
{
    const double x = m_targetX + m_distance * std::cos(m_pitch) * std::sin(m_yaw);
    const double y = m_targetY + m_distance * std::sin(m_pitch);
    const double z = m_targetZ + m_distance * std::cos(m_pitch) * std::cos(m_yaw);
    Transform* transform = m_camera->getEntity()->getTransform();
    transform->setPosition({float(x), float(y), float(z)});
    transform->lookAt({float(m_targetX), float(m_targetY), float(m_targetZ)});
}

void SpatialPreviewRenderer::orbit(double yaw, double pitch)
{
    m_yaw += yaw;
    // Short of the poles, so the up vector stays defined.
    m_pitch = std::clamp(m_pitch + pitch, -kPreviewPi / 2 + 0.01, kPreviewPi / 2 - 0.01);
    placeCamera();
}

void SpatialPreviewRenderer::pan(double right, double up)
{
    // The camera's right and up axes, written out from the angles; right has no y part because the
    // camera doesn't roll. Both are scaled by the distance: at distance 10, right = 0.1 moves the
    // target 1 unit.
    const double rx = std::cos(m_yaw), rz = -std::sin(m_yaw);
    const double ux = -std::sin(m_pitch) * std::sin(m_yaw), uy = std::cos(m_pitch), uz = -std::sin(m_pitch) * std::cos(m_yaw);
    m_targetX += m_distance * (right * rx + up * ux);
    m_targetY += m_distance * (up * uy);
    m_targetZ += m_distance * (right * rz + up * uz);
    placeCamera();
}

void SpatialPreviewRenderer::zoom(double factor)
{
    // A zero, negative or non-finite factor leaves the distance as it was. The lower bound keeps
    // the camera off its target, where lookAt would have no direction.
    if (std::isfinite(factor) && factor > 0)
        m_distance = std::clamp(m_distance * factor, 0.05, 10000.0);
    placeCamera();
}

void SpatialPreviewRenderer::rebuild(const SpatialPreviewScene& scene)
{
    // m_bodyNodes points at the same box entities, so both containers are emptied with the
    // destruction; otherwise apply would reach destroyed entities.
    for (Entity* shape : m_shapes)
        m_scene->destroyEntity(shape);
    m_shapes.clear();
    m_bodyNodes.clear();

    static const std::shared_ptr<Mesh> cube = Mesh::CreateCube(1.0f);
    const auto& teal = SpatialPreviewScene::kDynamicColor;
    const float grey = previewLinear(SpatialPreviewScene::kStaticWhite);
    const auto dynamicLook = previewMaterial("Preview Dynamic", previewLinear(teal[0]), previewLinear(teal[1]),
        previewLinear(teal[2]), 1.0f);
    const auto staticLook = previewMaterial("Preview Static", grey, grey, grey, 1.0f);
    for (const SpatialPreviewScene::Box& box : scene.boxes) {
        Entity* node = m_scene->createEntity("body:" + std::to_string(box.id));
        auto* renderer = node->addComponent<MeshRenderer>();
        renderer->setMesh(cube);
        renderer->setMaterial(box.dynamic ? dynamicLook : staticLook);
        // A preview of colliders, lit without shadows so no body hides another.
        renderer->setCastShadows(false);
        Transform* transform = node->getTransform();
        // Half extents become full edges: 0.25 gives a scale of 0.5 on the shared unit cube.
        transform->setLocalScale({float(2 * box.halfExtents[0]), float(2 * box.halfExtents[1]), float(2 * box.halfExtents[2])});
        transform->setPosition(previewVector(box.position));
        m_shapes.push_back(node);
        // With equal ids the later box replaces the earlier one here, so apply moves only the
        // later; m_shapes keeps both, so the next rebuild removes both.
        m_bodyNodes[box.id] = node;
    }
    if (scene.goal) {
        const auto& green = SpatialPreviewScene::kGoalColor;
        // Alpha is passed as it is, because the sRGB curve applies to the colour channels only.
        auto look = previewMaterial(
            "Preview Goal", previewLinear(green[0]), previewLinear(green[1]), previewLinear(green[2]), float(green[3]));
        look->renderMode = Material::kTransparent;
        look->twoSided = true;
        look->cullMode = 0;
        Entity* sphere = m_scene->createEntity("goal");
        auto* renderer = sphere->addComponent<MeshRenderer>();
        // The radius goes into the mesh itself, so the node needs no scale. The sphere isn't
        // entered in m_bodyNodes, so apply can't move it.
        renderer->setMesh(Mesh::CreateSphere(float(scene.goal->radius), 32, 16));
        renderer->setMaterial(look);
        renderer->setCastShadows(false);
        sphere->getTransform()->setPosition(previewVector(scene.goal->position));
        m_shapes.push_back(sphere);
    }
}

void SpatialPreviewRenderer::apply(const std::vector<SpatialPreviewScene::Pose>& poses)
{
    for (const SpatialPreviewScene::Pose& pose : poses) {
        const auto found = m_bodyNodes.find(pose.id);
        if (found == m_bodyNodes.end())
            continue;
        Transform* transform = found->second->getTransform();
        transform->setPosition(previewVector(pose.position));
        transform->setRotation({float(pose.rotation[0]), float(pose.rotation[1]), float(pose.rotation[2]),
            float(pose.rotation[3])});
    }
}

bool SpatialPreviewRenderer::capture(uint32_t width, uint32_t height, std::vector<uint8_t>& rgba)
{
    // The renderer draws its environment's sky behind the scene; the preview's background is plain, so the
    // depth channel says where nothing was drawn.
    SVSpatialCameraView view {};
    if (!m_renderer.spatialCameraCapture().capture(m_scene.get(), m_camera, width, height,
            SpatialCaptureFlags::Color | SpatialCaptureFlags::Depth, &view, nullptr, nullptr, nullptr)
        || !view.color || !view.depth)
        return false;
    const size_t row = size_t(width) * 4;
    rgba.resize(row * height);
    // 0.055 * 255 = 14.025, rounded to 14. The sRGB value is used without previewLinear because it
    // goes straight into the output bytes.
    const uint8_t grey = uint8_t(std::lround(SpatialPreviewScene::kBackgroundWhite * 255));
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* out = rgba.data() + y * row;
        // Source rows advance by row_bytes, which may exceed the width * 4 bytes copied, while
        // output rows are packed. Depth rows are read as width floats without padding.
        std::memcpy(out, view.color + size_t(y) * view.row_bytes, row);
        const float* depth = view.depth + size_t(y) * width;
        for (uint32_t x = 0; x < width; ++x)
            if (!std::isfinite(depth[x])) {
                out[4 * x] = out[4 * x + 1] = out[4 * x + 2] = grey;
                out[4 * x + 3] = 255;
            }
    }
    return true;
}

} // namespace Solvarin
