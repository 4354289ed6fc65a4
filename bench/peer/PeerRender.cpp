// peer_render: the peer side of scripts/bench-peer. Draws a scene document's cube and plane mesh renderers,
// its main camera and one directional light with cascaded shadow maps through OpenSceneGraph, off-screen on
// a surfaceless EGL context (a framebuffer object as the target), and prints the median frame time.
//
//   peer_render <scene.sscene> --size WxH [--frames N] [--shadow-size S] [--shadow-maps 1|2] [--no-shadows]
//               [--out FILE]
//
// `--no-shadows` draws the same scene lit by the same sun without a shadow technique. The shadow maps default to the scene light's resolution and cascade count, each map at that resolution.
// OpenSceneGraph's view-dependent shadow map takes at most two maps per light, so a four-cascade sun gets two
// maps of its full resolution (8.4 M texels against the engine's 2048 to 1024 cascades, 9.7 M); the peer
// renders them every frame, where the engine restores static cascades from its cache.
//
// A frame is one viewer frame (update, cull, draw) followed by glFinish, so it holds the CPU and the
// rasterizer's work as the engine's cpu + gpu figure does.
#include "PeerArguments.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <nlohmann/json.hpp>

#include <osg/Geode>
#include <osg/Geometry>
#include <osg/Light>
#include <osg/LightModel>
#include <osg/LightSource>
#include <osg/Material>
#include <osg/MatrixTransform>
#include <osg/Texture2D>
#include <osgDB/WriteFile>
#include <osgShadow/ShadowedScene>
#include <osgShadow/ViewDependentShadowMap>
#include <osgViewer/Viewer>

#include <GL/gl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Node mask bits set per mesh in readScene and matched by the shadow settings in main. The two
// places must agree, or a mesh drops out of the receiving or casting pass.
constexpr unsigned kReceivesShadows = 0x1, kCastsShadows = 0x2;

// Zero means "not given" for the integer options that start at zero. parseSize accepts nothing
// below 1, so a zero width in main proves that `--size` is missing.
struct Options {
    std::string scene;
    int width = 0, height = 0;
    int frames = 60;
    /// 0: the scene light's `shadowResolution` and `cascadeCount`.
    int shadowSize = 0;
    int shadowMaps = 0;
    bool shadows = true;
    std::string out;
};

// Returns the exit code for bad arguments, so main can `return usage()`; failures after parsing
// exit with 1.
int usage()
{
    std::fputs("usage: peer_render <scene.sscene> --size WxH [--frames N] [--shadow-size S] [--shadow-maps 1|2] "
               "[--no-shadows] [--out FILE]\n",
        stderr);
    return 2;
}

// A missing key reaches this as a null value and takes the fallback, as does a short array. Extra
// elements are ignored. A non-numeric element throws, which loadScene turns into an error message.
osg::Vec3 vec3(const nlohmann::json& value, const osg::Vec3& fallback)
{
    if (!value.is_array() || value.size() < 3)
        return fallback;
    return {value[0].get<float>(), value[1].get<float>(), value[2].get<float>()};
}

// Scene rotations are (x, y, z, w) quaternions, as osg::Quat stores them.
osg::Quat quat(const nlohmann::json& value)
{
    // The default osg::Quat is the identity, so an absent rotation leaves the entity unrotated.
    if (!value.is_array() || value.size() < 4)
        return {};
    return {value[0].get<double>(), value[1].get<double>(), value[2].get<double>(), value[3].get<double>()};
}

/// One entity's local transform as OSG's row-vector matrix: scale, then rotate, then translate.
osg::Matrixd localMatrix(const nlohmann::json& transform)
{
    // With row vectors the leftmost matrix acts first, so the factors must stay in this order.
    // With scale 2 and position x = 3, a local x of 1 becomes 2 and then 5; translating first
    // would give 8.
    const osg::Vec3 s = vec3(transform.value("scale", nlohmann::json()), {1, 1, 1});
    return osg::Matrixd::scale(s) * osg::Matrixd::rotate(quat(transform.value("rotation", nlohmann::json())))
        * osg::Matrixd::translate(vec3(transform.value("position", nlohmann::json()), {}));
}

// Appends one quad spanning centre ± a ± b. The corners run counter-clockwise seen from the side a
// × b points to, so a × b must point the same way as `centre`; otherwise back-face culling removes
// the face.
void addFace(osg::Vec3Array& v, osg::Vec3Array& n, osg::DrawElementsUShort& i, const osg::Vec3& centre,
    const osg::Vec3& a, const osg::Vec3& b)
{
    // Taken before the corners are pushed, so the indices refer to this face's own vertices. For a
    // cube's second face it is 4, giving 4, 5, 6 and 4, 6, 7.
    const auto base = static_cast<unsigned short>(v.size());
    // The normal is the direction from the origin to the face centre, so `centre` must not be zero
    // and must be perpendicular to the face.
    const osg::Vec3 normal = centre / centre.length();
    for (const osg::Vec3& corner : {centre - a - b, centre + a - b, centre + a + b, centre - a + b}) {
        v.push_back(corner);
        n.push_back(normal);
    }
    for (unsigned short k : {0, 1, 2, 0, 2, 3})
        i.push_back(static_cast<unsigned short>(base + k));
}

/// The engine's unit cube (24 vertices, 12 triangles) or its 10 x 10 m plane (4 vertices, 2 triangles).
osg::ref_ptr<osg::Geometry> primitive(bool plane)
{
    auto vertices = new osg::Vec3Array, normals = new osg::Vec3Array;
    auto indices = new osg::DrawElementsUShort(GL_TRIANGLES);
    if (plane) {
        // The tiny height gives addFace a centre with a direction, from which it derives the
        // normal (0, 1, 0). The loop below then puts the vertices back at exactly y = 0.
        addFace(*vertices, *normals, *indices, {0, 1e-6f, 0}, {0, 0, 5}, {5, 0, 0});
        for (auto& p : *vertices)
            p.y() = 0.0f;
    } else {
        const float h = 0.5f;
        // Each pair of half-edges is ordered so that its cross product points outwards: here y × z
        // = +x, and on the opposite face z × y = -x. Swapping a pair turns that face inside out.
        addFace(*vertices, *normals, *indices, {h, 0, 0}, {0, h, 0}, {0, 0, h});
        addFace(*vertices, *normals, *indices, {-h, 0, 0}, {0, 0, h}, {0, h, 0});
        addFace(*vertices, *normals, *indices, {0, h, 0}, {0, 0, h}, {h, 0, 0});
        addFace(*vertices, *normals, *indices, {0, -h, 0}, {h, 0, 0}, {0, 0, h});
        addFace(*vertices, *normals, *indices, {0, 0, h}, {h, 0, 0}, {0, h, 0});
        addFace(*vertices, *normals, *indices, {0, 0, -h}, {0, h, 0}, {h, 0, 0});
    }
    osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
    geometry->setUseDisplayList(false);
    geometry->setUseVertexBufferObjects(true);
    geometry->setVertexArray(vertices);
    // Corners are not shared between faces because each face needs its own normal, hence 6 × 4 =
    // 24 vertices for the cube.
    geometry->setNormalArray(normals, osg::Array::BIND_PER_VERTEX);
    geometry->addPrimitiveSet(indices);
    return geometry;
}

// What readScene hands to main. The defaults stand where the document is silent: without a
// directional light the sun shines from straight above, while a missing camera is an error.
struct SceneContent {
    osg::ref_ptr<osg::Group> root = new osg::Group;
    osg::Matrixd view;
    double fovDegrees = 60.0, nearClip = 0.1, farClip = 1000.0;
    osg::Vec4 clearColor {0.1f, 0.1f, 0.15f, 1.0f};
    osg::Vec3 towardsLight {0, 1, 0};
    int shadowResolution = 2048, cascadeCount = 4;
    size_t meshes = 0;
};

bool readScene(const std::string& path, SceneContent& content, std::string& error)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "cannot read " + path;
        return false;
    }
    std::stringstream text;
    text << file.rdbuf();
    // Exceptions are switched off for parsing, so malformed text comes back as a discarded value
    // and is caught by the check below.
    const nlohmann::json document = nlohmann::json::parse(text.str(), nullptr, false);
    if (document.is_discarded() || !document.contains("entities") || !document["entities"].is_array()) {
        error = path + " is not a scene document";
        return false;
    }
    const nlohmann::json& entities = document["entities"];
    // Holds pointers into `document`, which is const and outlives the map, so they stay valid. If
    // two entities share a uuid, the later one wins.
    std::map<std::string, const nlohmann::json*> byUuid;
    for (const auto& entity : entities)
        if (entity.contains("uuid") && entity["uuid"].is_string())
            byUuid[entity["uuid"].get<std::string>()] = &entity;
    // Climbs from the entity to its root, multiplying each parent on the right: with row vectors
    // the entity's own transform applies first and the root's last.
    const auto worldMatrix = [&](const nlohmann::json& entity) {
        osg::Matrixd world;
        const nlohmann::json* e = &entity;
        // Bounded walk: a parent cycle in the document cannot hang the peer.
        for (size_t depth = 0; e && depth < entities.size(); ++depth) {
            world = world * localMatrix((*e)["components"].value("Transform", nlohmann::json::object()));
            const auto parent = e->find("parent");
            // A parent that is absent, not a string or not a known uuid ends the walk, and the
            // entity reached so far counts as the root.
            const auto next = parent != e->end() && parent->is_string() ? byUuid.find(parent->get<std::string>())
                                                                         : byUuid.end();
            e = next == byUuid.end() ? nullptr : next->second;
        }
        return world;
    };

    // One cube and one plane geometry serve all the meshes; size and place come from each mesh's
    // MatrixTransform.
    const osg::ref_ptr<osg::Geometry> cube = primitive(false), plane = primitive(true);
    // Meshes of equal colour share one StateSet, which lets OSG group them and spare state
    // changes. The key has four decimals, so 0.80001 and 0.8 both map to "0.8000" and use the
    // colour met first.
    std::map<std::string, osg::ref_ptr<osg::StateSet>> materials;
    // The first active camera and the first active directional light in document order are used;
    // later ones are ignored.
    bool haveCamera = false, haveLight = false;
    for (const auto& entity : entities) {
        if (!entity.value("active", true) || !entity.contains("components"))
            continue;
        const nlohmann::json& components = entity["components"];
        const osg::Matrixd world = worldMatrix(entity);
        // The branches exclude each other: an entity with a primitive mesh is not also considered
        // as a camera or light, even when its primitive type is skipped.
        if (components.contains("MeshRenderer") && components.contains("PrimitiveMesh")) {
            const std::string type = components["PrimitiveMesh"].value("type", "");
            if (type != "Cube" && type != "Plane")
                continue;
            const nlohmann::json& renderer = components["MeshRenderer"];
            osg::Vec4 albedo {0.8f, 0.8f, 0.8f, 1.0f};
            const auto& list = renderer.value("materials", nlohmann::json::array());
            if (!list.empty() && list[0].contains("albedo") && list[0]["albedo"].size() >= 3) {
                const auto& a = list[0]["albedo"];
                albedo = {a[0].get<float>(), a[1].get<float>(), a[2].get<float>(), 1.0f};
            }
            char key[64];
            std::snprintf(key, sizeof key, "%.4f %.4f %.4f", albedo.r(), albedo.g(), albedo.b());
            osg::ref_ptr<osg::StateSet>& state = materials[key];
            if (!state) {
                state = new osg::StateSet;
                auto material = new osg::Material;
                material->setDiffuse(osg::Material::FRONT_AND_BACK, albedo);
                material->setAmbient(osg::Material::FRONT_AND_BACK, albedo);
                state->setAttributeAndModes(material);
            }
            auto transform = new osg::MatrixTransform(world);
            auto geode = new osg::Geode;
            geode->addDrawable(type == "Plane" ? plane.get() : cube.get());
            geode->setStateSet(state.get());
            unsigned mask = 0;
            if (renderer.value("receiveShadows", true))
                mask |= kReceivesShadows;
            if (renderer.value("castShadows", true))
                mask |= kCastsShadows;
            // The remaining bits are all set so that a mesh that neither casts nor receives still
            // has a non-zero mask and is drawn in the main pass. A mesh that only casts gets
            // 0xFFFFFFFE.
            transform->setNodeMask(mask | ~(kReceivesShadows | kCastsShadows));
            transform->addChild(geode);
            content.root->addChild(transform);
            ++content.meshes;
        } else if (components.contains("Camera") && !haveCamera) {
            const nlohmann::json& camera = components["Camera"];
            // The document stores radians and OSG expects degrees; the default 1.0471975 is 60
            // degrees.
            content.fovDegrees = osg::RadiansToDegrees(camera.value("fov", 1.0471975));
            content.nearClip = camera.value("nearClip", 0.1);
            content.farClip = camera.value("farClip", 1000.0);
            const osg::Vec3 c = vec3(camera.value("clearColor", nlohmann::json()), {0.1f, 0.1f, 0.15f});
            content.clearColor = {c.x(), c.y(), c.z(), 1.0f};
            // The engine's view: the inverse of the camera's rigid world transform (scale left out).
            const osg::Quat r = world.getRotate();
            // For an unrotated camera at z = 10 the world origin lands at z = -10 in view space,
            // in front of a camera that looks down -z.
            content.view = osg::Matrixd::inverse(osg::Matrixd::rotate(r) * osg::Matrixd::translate(world.getTrans()));
            haveCamera = true;
        } else if (components.contains("Light") && !haveLight && components["Light"].value("type", 0) == 0) {
            // Lights shine along their local -z axis. An unrotated light shines towards (0, 0,
            // -1), so `towardsLight` becomes (0, 0, 1).
            const osg::Vec3 forward = world.getRotate() * osg::Vec3(0, 0, -1);
            content.towardsLight = -forward;
            content.towardsLight.normalize();
            const nlohmann::json& l = components["Light"];
            // The same range as `--shadow-size`, so either source gives a side that fits the short
            // used for the texture size in main.
            content.shadowResolution = std::clamp(l.value("shadowResolution", 2048), 64, 8192);
            content.cascadeCount = std::clamp(l.value("cascadeCount", 4), 1, 4);
            haveLight = true;
        }
    }
    if (!haveCamera) {
        error = path + " has no camera";
        return false;
    }
    return true;
}

/// Reads the scene; a field of the wrong type is an error naming the problem, not a crash.
bool loadScene(const std::string& path, SceneContent& content, std::string& error)
{
    // Typed reads in readScene throw on a mismatch, for example a string where a number is
    // expected. They are all caught here, so readScene needs no type check for each field.
    try {
        return readScene(path, content, error);
    } catch (const nlohmann::json::exception& failure) {
        error = path + " has a field of the wrong type: " + failure.what();
        return false;
    }
}

EGLDisplay g_display = EGL_NO_DISPLAY;

// Leaves the new context current on the calling thread. The viewer creates none of its own, so
// this has to succeed before main sets the viewer up and draws.
bool makeContext(std::string& error)
{
    g_display = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (g_display == EGL_NO_DISPLAY || !eglInitialize(g_display, &major, &minor)) {
        error = "no surfaceless EGL display";
        return false;
    }
    // Must come before eglCreateContext, since EGL creates OpenGL ES contexts unless told
    // otherwise.
    if (!eglBindAPI(EGL_OPENGL_API)) {
        error = "EGL cannot bind OpenGL";
        return false;
    }
    // OpenSceneGraph's GL2 build draws with the compatibility profile.
    const EGLint attributes[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT,
        EGL_NONE};
    // No surface is ever created, so there is no framebuffer configuration to choose; the FBO in
    // main fixes the formats instead.
    EGLContext context = eglCreateContext(g_display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (context == EGL_NO_CONTEXT || !eglMakeCurrent(g_display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
        error = "no OpenGL compatibility context";
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    using namespace PeerArguments;
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // A value option in last place fails its own branch and falls through to the "--" test,
        // which prints the usage. A second scene path ends there too.
        const bool hasValue = i + 1 < argc;
        if (arg == "--size" && hasValue) {
            if (!parseSize(argv[++i], options.width, options.height))
                return usage();
        } else if (arg == "--frames" && hasValue) {
            if (!parseInt(argv[++i], 1, 100000, options.frames))
                return usage();
        } else if (arg == "--shadow-size" && hasValue) {
            if (!parseInt(argv[++i], 64, 8192, options.shadowSize))
                return usage();
        } else if (arg == "--shadow-maps" && hasValue) {
            if (!parseInt(argv[++i], 1, 2, options.shadowMaps))
                return usage();
        } else if (arg == "--no-shadows") {
            options.shadows = false;
        } else if (arg == "--out" && hasValue) {
            options.out = argv[++i];
        } else if (arg.rfind("--", 0) == 0 || !options.scene.empty()) {
            return usage();
        } else {
            options.scene = arg;
        }
    }
    if (options.scene.empty() || options.width == 0)
        return usage();

    SceneContent content;
    std::string error;
    // The scene is read first, so a bad document is reported without touching EGL, and `error`
    // holds the first failure.
    if (!loadScene(options.scene, content, error) || !makeContext(error)) {
        std::fprintf(stderr, "peer_render: %s\n", error.c_str());
        return 1;
    }
    // Command-line values win over the scene's; zero means the flag was not given.
    if (options.shadowSize == 0)
        options.shadowSize = content.shadowResolution;
    // The view-dependent shadow map takes at most two maps per light.
    if (options.shadowMaps == 0)
        options.shadowMaps = std::min(content.cascadeCount, 2);

    // One sun: OSG light 0 as a direction (w = 0) towards the light, white, with a quarter ambient.
    auto light = new osg::Light(0);
    light->setPosition(osg::Vec4(content.towardsLight, 0.0f));
    light->setDiffuse({1, 1, 1, 1});
    light->setSpecular({0, 0, 0, 1});
    light->setAmbient({0.25f, 0.25f, 0.25f, 1});
    auto lightSource = new osg::LightSource;
    lightSource->setLight(light);

    osg::ref_ptr<osgShadow::ShadowedScene> shadowed = new osgShadow::ShadowedScene;
    osgShadow::ShadowSettings* settings = shadowed->getShadowSettings();
    settings->setReceivesShadowTraversalMask(kReceivesShadows);
    settings->setCastsShadowTraversalMask(kCastsShadows);
    const auto side = static_cast<short>(options.shadowSize);
    settings->setTextureSize({side, side});
    settings->setNumShadowMapsPerLight(static_cast<unsigned>(options.shadowMaps));
    settings->setMultipleShadowMapHint(osgShadow::ShadowSettings::CASCADED);
    settings->setLightNum(0);
    // Without a technique ShadowedScene draws its children like a plain group, so both modes share
    // the same graph, light and state.
    if (options.shadows)
        shadowed->setShadowTechnique(new osgShadow::ViewDependentShadowMap);
    shadowed->addChild(lightSource);
    shadowed->addChild(content.root);
    shadowed->getOrCreateStateSet()->setMode(GL_LIGHTING, osg::StateAttribute::ON);
    shadowed->getOrCreateStateSet()->setMode(GL_LIGHT0, osg::StateAttribute::ON);
    // Relies on the outward winding that addFace produces.
    shadowed->getOrCreateStateSet()->setMode(GL_CULL_FACE, osg::StateAttribute::ON);

    osgViewer::Viewer viewer;
    // Cull and draw must run on this thread, because the EGL context is current here and nowhere
    // else.
    viewer.setThreadingModel(osgViewer::Viewer::SingleThreaded);
    // Makes the viewer draw with the context that is already current instead of opening a window.
    viewer.setUpViewerAsEmbeddedInWindow(0, 0, options.width, options.height);
    // Turns off the viewer's default headlight, so the scene's sun is the sole light.
    viewer.setLightingMode(osg::View::NO_LIGHT);
    viewer.setSceneData(shadowed);
    osg::Camera* camera = viewer.getCamera();
    camera->setClearColor(content.clearColor);
    // OSG would otherwise fit the clip planes to the visible geometry and override the scene's
    // near and far distances.
    camera->setComputeNearFarMode(osg::CullSettings::DO_NOT_COMPUTE_NEAR_FAR);
    // The cast keeps the aspect ratio fractional: 1920x1080 gives 1.778, where integer division
    // would give 1.
    camera->setProjectionMatrixAsPerspective(content.fovDegrees,
        static_cast<double>(options.width) / options.height, content.nearClip, content.farClip);
    camera->setViewMatrix(content.view);
    // No default framebuffer on a surfaceless context: draw into an FBO of the view's size.
    auto colour = new osg::Texture2D;
    colour->setTextureSize(options.width, options.height);
    colour->setInternalFormat(GL_RGBA8);
    camera->setRenderTargetImplementation(osg::Camera::FRAME_BUFFER_OBJECT);
    camera->attach(osg::Camera::COLOR_BUFFER, colour);
    camera->attach(osg::Camera::DEPTH_BUFFER, GL_DEPTH_COMPONENT24);
    osg::ref_ptr<osg::Image> image;
    // OSG copies the colour buffer into this image while drawing, so after the loop it holds the
    // last frame. With `--out` that copy is part of the measured time.
    if (!options.out.empty()) {
        image = new osg::Image;
        image->allocateImage(options.width, options.height, 1, GL_RGBA, GL_UNSIGNED_BYTE);
        camera->attach(osg::Camera::COLOR_BUFFER, image.get());
    }
    viewer.realize();

    std::vector<double> times;
    times.reserve(static_cast<size_t>(options.frames));
    // The viewer may finish early, so the report uses the number of recorded times, not the number
    // requested.
    for (int i = 0; i < options.frames && !viewer.done(); ++i) {
        const auto start = std::chrono::steady_clock::now();
        viewer.frame();
        // Without this wait the clock could stop while commands are still queued, and their cost
        // would spill into the next frame's time.
        glFinish();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    if (times.empty()) {
        std::fputs("peer_render: no frame was drawn\n", stderr);
        return 1;
    }
    // The first frames, which also upload buffers and compile shaders, are kept; the median is
    // barely moved by a few slow ones.
    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    // An even count takes the upper of the two middle values: with 60 frames, index 30, the 31st
    // smallest. The empty case has already returned above.
    const double median = sorted[sorted.size() / 2];
    // Printed before the image is written, so a failed write still leaves the measurement. Both
    // shadow figures read 0 with `--no-shadows`.
    std::printf("peer meshes=%zu size=%dx%d shadowMaps=%d shadowSize=%d frames=%zu median=%.3f\n", content.meshes,
        options.width, options.height, options.shadows ? options.shadowMaps : 0,
        options.shadows ? options.shadowSize : 0, times.size(), median);
    if (image) {
        // OSG picks the image format from the file name's extension, so an extension without a
        // matching plugin fails here.
        if (!osgDB::writeImageFile(*image, options.out)) {
            std::fprintf(stderr, "peer_render: cannot write %s\n", options.out.c_str());
            return 1;
        }
    }
    return 0;
}
