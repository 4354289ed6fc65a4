// filament_peer_render: the physically based peer of scripts/bench-peer. Draws a scene document's cube and plane
// mesh renderers with metallic-roughness materials, its main camera, one directional light with cascaded shadow
// maps of the light's resolution, cascade count and splits, a spherical-harmonics ambient light and a
// sky through Filament 1.9, off-screen (a headless GLX swap chain, so it needs an X display: Xvfb), and prints
// the median frame time.
//
//   filament_peer_render <scene.sscene> --size WxH [--frames N] [--no-shadows] [--post] [--material FILE]
//                        [--out FILE]
//
// A frame is beginFrame, render, a read-back of the whole picture, endFrame and flushAndWait, so it holds the
// CPU and the rasterizer's work as the engine's cpu + gpu figure does. Filament keeps no shadow cache: with
// shadows on it draws every cascade of the sun each frame. Entities with a RotationAnimation turn along their
// track at 60 frames a second, as the engine's play mode turns them. `--post` turns on the comparable post
// chain (tone mapping, FXAA, dithering and screen-space ambient occlusion); without it nothing runs after the
// main pass, as the engine's `--peer-features`.
// nlohmann first: Filament defines an assert_invariant macro, a method name in nlohmann's headers.
#include "PeerArguments.h"

#include <nlohmann/json.hpp>

#include <backend/PixelBufferDescriptor.h>
#include <filament/Camera.h>
#include <filament/Engine.h>
#include <filament/IndexBuffer.h>
#include <filament/IndirectLight.h>
#include <filament/LightManager.h>
#include <filament/Material.h>
#include <filament/MaterialInstance.h>
#include <filament/RenderableManager.h>
#include <filament/Renderer.h>
#include <filament/Scene.h>
#include <filament/Skybox.h>
#include <filament/SwapChain.h>
#include <filament/TransformManager.h>
#include <filament/VertexBuffer.h>
#include <filament/View.h>
#include <filament/Viewport.h>
#include <math/mat3.h>
#include <math/mat4.h>
#include <math/quat.h>
#include <utils/Entity.h>
#include <utils/EntityManager.h>


#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace filament::math;
using Json = nlohmann::json;

// Runs in two stages: the scene JSON is first reduced to plain values, then those values are
// turned into Filament objects, drawn in a timed loop and torn down. The reading helpers replace
// missing or malformed numbers with defaults, and what they can't absorb ends the program with a
// message before the engine is created. Matrices stay in double precision until they are handed to
// Filament. Each mesh keeps its parent matrix apart from its own transform, so the frame loop can
// swap in an animated rotation and rebuild the world matrix. Buffers lent to Filament belong to
// main and outlive the driver's use of them.
struct Options {
    std::string scene;
    int width = 0, height = 0;
    int frames = 60;
    bool shadows = true;
    bool post = false;
    std::string material;
    std::string out;
};

// Exit code 2 marks a bad command line; failures after the arguments are accepted return 1, so a
// calling script can tell the two apart.
int usage()
{
    std::fputs("usage: filament_peer_render <scene.sscene> --size WxH [--frames N] [--no-shadows] [--post] "
               "[--material FILE] [--out FILE]\n",
        stderr);
    return 2;
}

// A missing field arrives here as a null Json and takes the fallback, as do strings and non-finite
// numbers. Later range checks therefore never meet a NaN read from the document.
double number(const Json& value, double fallback)
{
    return value.is_number() && std::isfinite(value.get<double>()) ? value.get<double>() : fallback;
}

// An array shorter than three elements gives the whole fallback, while a bad element in a long
// enough array is replaced on its own: [2, "x", 4] with fallback (1, 1, 1) reads as (2, 1, 4).
double3 vec3(const Json& value, const double3& fallback)
{
    if (!value.is_array() || value.size() < 3)
        return fallback;
    return {number(value[0], fallback.x), number(value[1], fallback.y), number(value[2], fallback.z)};
}

/// Scene rotations are (x, y, z, w); a degenerate one reads as no rotation.
quat quatOf(const Json& value)
{
    if (!value.is_array() || value.size() < 4)
        return quat(1, 0, 0, 0);
    // The quat constructor takes w first, so the document's fourth element leads. Dividing by the
    // length matters because matrixOf expects a pure rotation; the length test keeps an all-zero
    // quaternion from dividing by zero.
    const quat q(number(value[3], 1), number(value[0], 0), number(value[1], 0), number(value[2], 0));
    const double len = length(q);
    return len > 1e-12 ? q / len : quat(1, 0, 0, 0);
}

// The defaults form the identity transform, which is what an entity without a usable Transform
// gets.
struct Local {
    double3 position {0, 0, 0}, scale {1, 1, 1};
    quat rotation {1, 0, 0, 0};
};

// Each part falls back separately, so a Transform holding just a position keeps unit scale and no
// rotation.
Local localOf(const Json& transform)
{
    Local local;
    if (!transform.is_object())
        return local;
    local.position = vec3(transform.value("position", Json()), {0, 0, 0});
    local.scale = vec3(transform.value("scale", Json()), {1, 1, 1});
    local.rotation = quatOf(transform.value("rotation", Json()));
    return local;
}

/// Translate, then rotate, then scale, applied to column vectors.
mat4 matrixOf(const Local& local)
{
    return mat4::translation(local.position) * mat4(local.rotation) * mat4::scaling(local.scale);
}

// Time is in seconds from the start of the track. trackOf admits no negative times and hands over
// normalised rotations.
struct RotationKey {
    double time = 0;
    quat rotation;
};

/// A looping track of rotation keys, sorted by time, sampled with a normalised lerp on the shorter arc.
quat sampleTrack(const std::vector<RotationKey>& keys, double time)
{
    // The caller must pass at least one key, since front and back are read unchecked. A single
    // key, or a last key at time 0, has no period to loop over; returning here also keeps fmod
    // from dividing by zero.
    if (keys.size() == 1 || keys.back().time <= 0)
        return keys.front().rotation;
    // The last key's time is the loop period. With keys at 0, 1 and 2 seconds, time 2.5 wraps to
    // 0.5, the search stays on the first pair and t becomes 0.5.
    time = std::fmod(time, keys.back().time);
    size_t next = 1;
    while (next + 1 < keys.size() && keys[next].time < time)
        ++next;
    const RotationKey& a = keys[next - 1];
    const RotationKey& b = keys[next];
    const double span = b.time - a.time;
    // The clamp holds the first key's rotation when the track starts later than 0 and the wrapped
    // time falls before it. Two keys at the same time have no span, so the later one is taken.
    const double t = span > 0 ? std::clamp((time - a.time) / span, 0.0, 1.0) : 1.0;
    // A quaternion and its negation are the same rotation. Flipping the target when the dot
    // product is negative makes the blend take the shorter way round, and keeps the sum well away
    // from zero length before the division below.
    const quat target = dot(a.rotation, b.rotation) < 0 ? -b.rotation : b.rotation;
    const quat mixed = a.rotation * (1 - t) + target * t;
    return mixed / length(mixed);
}

// One interleaved layout for both attributes; buildMesh passes the offsets and stride of this
// struct to Filament, so a changed field needs its attribute declaration changed too.
struct Vertex {
    float3 position;
    float4 tangents;
};

// Appends a quad whose centre vector doubles as its normal direction, which works because the
// meshes are centred on the origin. The half-edges a and b must satisfy a x b pointing along
// centre: the triangles 0-1-2 and 0-2-3 then wind counter-clockwise seen from outside. For the +X
// face, Y x Z gives +X.
void addFace(std::vector<Vertex>& v, std::vector<uint16_t>& i, const float3& centre, const float3& a,
    const float3& b)
{
    const auto base = static_cast<uint16_t>(v.size());
    const float3 n = normalize(centre);
    const float3 t = normalize(a);
    // Filament takes the normal and tangent packed together as one quaternion, so the four corners
    // share a single frame and the face shades flat.
    const float4 frame = mat3f::packTangentFrame(mat3f(t, cross(n, t), n)).xyzw;
    for (const float3& corner : {centre - a - b, centre + a - b, centre + a + b, centre - a + b})
        v.push_back({corner, frame});
    for (uint16_t k : {0, 1, 2, 0, 2, 3})
        i.push_back(static_cast<uint16_t>(base + k));
}

// The vertex and index vectors live beside the GPU handles because Filament is given pointers to
// them, not copies. A Mesh must stay in place, with its vectors unchanged, until the driver has
// read the data.
struct Mesh {
    filament::VertexBuffer* vertices = nullptr;
    filament::IndexBuffer* indices = nullptr;
    filament::Box box;
    std::vector<Vertex> vertexData;
    std::vector<uint16_t> indexData;
};

/// The engine's unit cube (24 vertices, 12 triangles) or its 10 x 10 m plane (4 vertices, 2 triangles).
void buildMesh(filament::Engine& engine, bool plane, Mesh& mesh)
{
    if (plane) {
        // The tiny height gives addFace a vector it can normalise to straight up; a centre of
        // exactly zero has no direction. The loop below then puts the corners back at y = 0.
        addFace(mesh.vertexData, mesh.indexData, {0, 1e-6f, 0}, {0, 0, 5}, {5, 0, 0});
        for (auto& p : mesh.vertexData)
            p.position.y = 0.0f;
        // The box is a centre and half extents, so 5 covers the 10 m side. The thin but non-zero
        // height keeps the bounds from being completely flat.
        mesh.box = {{0, 0, 0}, {5, 0.01f, 5}};
    } else {
        const float h = 0.5f;
        // In each of the six calls the order of the two half-edges is chosen so that their cross
        // product faces outward; swapping a pair would turn that face inside out.
        addFace(mesh.vertexData, mesh.indexData, {h, 0, 0}, {0, h, 0}, {0, 0, h});
        addFace(mesh.vertexData, mesh.indexData, {-h, 0, 0}, {0, 0, h}, {0, h, 0});
        addFace(mesh.vertexData, mesh.indexData, {0, h, 0}, {0, 0, h}, {h, 0, 0});
        addFace(mesh.vertexData, mesh.indexData, {0, -h, 0}, {h, 0, 0}, {0, 0, h});
        addFace(mesh.vertexData, mesh.indexData, {0, 0, h}, {h, 0, 0}, {0, h, 0});
        addFace(mesh.vertexData, mesh.indexData, {0, 0, -h}, {0, h, 0}, {h, 0, 0});
        mesh.box = {{0, 0, 0}, {h, h, h}};
    }
    using filament::VertexAttribute;
    using Attribute = filament::VertexBuffer::AttributeType;
    mesh.vertices = filament::VertexBuffer::Builder()
                        .vertexCount(static_cast<uint32_t>(mesh.vertexData.size()))
                        .bufferCount(1)
                        .attribute(VertexAttribute::POSITION, 0, Attribute::FLOAT3, offsetof(Vertex, position),
                            sizeof(Vertex))
                        .attribute(VertexAttribute::TANGENTS, 0, Attribute::FLOAT4, offsetof(Vertex, tangents),
                            sizeof(Vertex))
                        .build(engine);
    // The descriptor carries no release callback, so nothing signals when the driver has finished
    // with the memory; the arrays simply stay alive in the Mesh.
    mesh.vertices->setBufferAt(engine, 0,
        {mesh.vertexData.data(), mesh.vertexData.size() * sizeof(Vertex)});
    mesh.indices = filament::IndexBuffer::Builder()
                       .indexCount(static_cast<uint32_t>(mesh.indexData.size()))
                       .bufferType(filament::IndexBuffer::IndexType::USHORT)
                       .build(engine);
    mesh.indices->setBuffer(engine, {mesh.indexData.data(), mesh.indexData.size() * sizeof(uint16_t)});
}

// The world matrix is parentWorld times the matrix of local. The parent part is worked out once at
// load, and an empty track means the mesh stands still.
struct MeshEntry {
    bool plane = false;
    double3 albedo {0.8, 0.8, 0.8};
    double metallic = 0.0, roughness = 0.5;
    bool castShadows = true, receiveShadows = true;
    mat4 parentWorld;
    Local local;
    std::vector<RotationKey> track;
};

// The defaults stand for whatever the document leaves out. Without a light, haveLight stays false
// and main builds no sun; a missing camera is instead an error in readScene. skipped counts active
// mesh renderers whose primitive is neither Cube nor Plane.
struct SceneContent {
    std::vector<MeshEntry> meshes;
    mat4 cameraWorld;
    double fovDegrees = 60.0, nearClip = 0.1, farClip = 1000.0;
    double3 clearColor {0.1, 0.1, 0.15};
    bool haveLight = false;
    double3 lightForward {0, -1, 0};
    double3 lightColour {1, 1, 1};
    double lightIntensity = 1.0;
    bool lightShadows = true;
    int shadowResolution = 2048, cascadeCount = 4;
    /// Where the first three cascades end, as fractions of the shadowed range; 0 for Filament's own.
    double cascadeSplits[3] = {0, 0, 0};
    double3 ambient {0.25, 0.25, 0.25};
    size_t skipped = 0;
};

std::vector<RotationKey> trackOf(const Json& animation)
{
    std::vector<RotationKey> keys;
    const Json& list = animation.is_object() ? animation.value("keys", Json::array()) : Json::array();
    if (!list.is_array())
        return keys;
    for (const Json& key : list) {
        if (!key.is_object())
            continue;
        // The fallback of -1 makes a key with no usable time look negative, so the test below
        // drops it along with truly negative ones.
        const double time = number(key.value("time", Json()), -1);
        if (time >= 0)
            keys.push_back({time, quatOf(key.value("rotation", Json()))});
    }
    // sampleTrack searches forward and needs rising times. The stable sort leaves keys with equal
    // times in document order, so the one written later is the one a zero-length span lands on.
    std::stable_sort(keys.begin(), keys.end(), [](const RotationKey& a, const RotationKey& b) {
        return a.time < b.time;
    });
    return keys;
}

bool readScene(const std::string& path, SceneContent& content, std::string& error)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "cannot read " + path;
        return false;
    }
    std::stringstream text;
    text << file.rdbuf();
    // Parsing with exceptions turned off yields a discarded value for bad JSON, which the next
    // test reports as not a scene document.
    const Json document = Json::parse(text.str(), nullptr, false);
    if (document.is_discarded() || !document.is_object() || !document.contains("entities")
        || !document["entities"].is_array()) {
        error = path + " is not a scene document";
        return false;
    }
    const Json& entities = document["entities"];
    // The map points into document, which must stay unchanged while the map is in use. If two
    // entities share a uuid, the later one wins.
    std::map<std::string, const Json*> byUuid;
    for (const auto& entity : entities)
        if (entity.is_object() && entity.contains("uuid") && entity["uuid"].is_string())
            byUuid[entity["uuid"].get<std::string>()] = &entity;
    // The explicit reference return type avoids copying an entity's components at every call. The
    // static empty object gives entities without components something to refer to that outlives
    // the call.
    const auto components = [](const Json& entity) -> const Json& {
        static const Json empty = Json::object();
        const auto found = entity.find("components");
        return found != entity.end() && found->is_object() ? *found : empty;
    };
    const auto parentOf = [&](const Json& entity) -> const Json* {
        const auto parent = entity.find("parent");
        if (parent == entity.end() || !parent->is_string())
            return nullptr;
        const auto next = byUuid.find(parent->get<std::string>());
        return next == byUuid.end() ? nullptr : next->second;
    };
    // Walks from the entity towards the root, multiplying each ancestor on the left: for a child
    // of B, itself a child of A, the result is A * B. The entity's own transform is not included,
    // and a missing parent leaves the identity.
    const auto parentWorld = [&](const Json& entity) {
        mat4 world;
        const Json* e = parentOf(entity);
        // Bounded walk: a parent cycle in the document cannot hang the peer.
        for (size_t depth = 0; e && depth < entities.size(); ++depth) {
            world = matrixOf(localOf(components(*e).value("Transform", Json::object()))) * world;
            e = parentOf(*e);
        }
        return world;
    };

    const Json& environment = document.value("sceneSettings", Json::object()).value("environment", Json::object());
    if (environment.is_object()) {
        // Colour and intensity are folded into one value, so main can give the ambient light
        // intensity 1. An environment naming neither gives 1 x 0.25 per channel, the same as the
        // default in SceneContent.
        const double intensity = number(environment.value("ambientIntensity", Json()), 0.25);
        content.ambient = vec3(environment.value("ambientColor", Json()), {1, 1, 1}) * intensity;
    }

    bool haveCamera = false;
    for (const auto& entity : entities) {
        if (!entity.is_object() || !entity.value("active", true))
            continue;
        const Json& c = components(entity);
        const Local local = localOf(c.value("Transform", Json::object()));
        // An entity takes one role, tested in the order mesh, camera, light, so a mesh renderer
        // carrying a Light component adds no light. The contains tests must come first, because
        // indexing a const Json by an absent key is not allowed.
        if (c.contains("MeshRenderer") && c.contains("PrimitiveMesh") && c["PrimitiveMesh"].is_object()
            && c["MeshRenderer"].is_object()) {
            const std::string type = c["PrimitiveMesh"].value("type", "");
            if (type != "Cube" && type != "Plane") {
                ++content.skipped;
                continue;
            }
            const Json& renderer = c["MeshRenderer"];
            MeshEntry mesh;
            mesh.plane = type == "Plane";
            const Json& list = renderer.value("materials", Json::array());
            // Just the first material is read, since both primitives are drawn as a single part.
            // An entry without one keeps the MeshEntry defaults.
            if (list.is_array() && !list.empty() && list[0].is_object()) {
                mesh.albedo = vec3(list[0].value("albedo", Json()), mesh.albedo);
                mesh.metallic = std::clamp(number(list[0].value("metallic", Json()), 0.0), 0.0, 1.0);
                mesh.roughness = std::clamp(number(list[0].value("roughness", Json()), 0.5), 0.0, 1.0);
            }
            mesh.castShadows = renderer.value("castShadows", true);
            mesh.receiveShadows = renderer.value("receiveShadows", true);
            mesh.parentWorld = parentWorld(entity);
            mesh.local = local;
            if (c.contains("RotationAnimation"))
                mesh.track = trackOf(c["RotationAnimation"]);
            content.meshes.push_back(std::move(mesh));
        } else if (c.contains("Camera") && c["Camera"].is_object() && !haveCamera) {
            const Json& camera = c["Camera"];
            // The document stores the field of view in radians and Filament wants degrees; the
            // fallback 1.0471975 is a third of pi, which comes out as 60 degrees.
            content.fovDegrees = number(camera.value("fov", Json()), 1.0471975) * 180.0 / M_PI;
            content.nearClip = number(camera.value("nearClip", Json()), 0.1);
            content.farClip = number(camera.value("farClip", Json()), 1000.0);
            content.clearColor = vec3(camera.value("clearColor", Json()), content.clearColor);
            // The camera's rigid world transform: scale left out, as the engine's view does.
            Local rigid = local;
            rigid.scale = {1, 1, 1};
            content.cameraWorld = parentWorld(entity) * matrixOf(rigid);
            haveCamera = true;
        } else if (c.contains("Light") && c["Light"].is_object() && !content.haveLight
            && c["Light"].value("type", 0) == 0) {
            const mat4 world = parentWorld(entity) * matrixOf(local);
            // Lights shine along their local -Z axis. The zero w component leaves translation out,
            // and a transform that collapses the vector, such as zero scale, falls back to
            // straight down instead of normalising nothing.
            const double3 forward = (world * double4(0, 0, -1, 0)).xyz;
            content.lightForward = length(forward) > 1e-9 ? normalize(forward) : double3(0, -1, 0);
            const Json& l = c["Light"];
            content.lightColour = vec3(l.value("color", Json()), {1, 1, 1});
            content.lightIntensity = std::max(0.0, number(l.value("intensity", Json()), 1.0));
            content.lightShadows = l.value("castsShadows", true);
            content.shadowResolution = std::clamp(l.value("shadowResolution", 2048), 64, 8192);
            content.cascadeCount = std::clamp(l.value("cascadeCount", 4), 1, 4);
            const Json& splits = l.value("cascadeSplits", Json::array());
            // Only rising splits inside (0, 1) are taken; otherwise Filament places the cascades itself.
            bool rising = splits.is_array() && splits.size() + 1 >= static_cast<size_t>(content.cascadeCount);
            // A count of n cascades needs n - 1 splits. Each is compared with the one stored just
            // before it: 0.1, 0.3, 0.6 passes for four cascades, while 0.1, 0.05 fails at the
            // second and ends the loop.
            for (int k = 0; rising && k + 1 < content.cascadeCount; ++k) {
                const double split = number(splits[static_cast<size_t>(k)], -1);
                rising = split > (k ? content.cascadeSplits[k - 1] : 0.0) && split < 1.0;
                content.cascadeSplits[k] = split;
            }
            // A failed list may already have stored some splits, so all three are cleared. main
            // reads a zero first split as a request for Filament's own placement.
            if (!rising)
                std::fill(std::begin(content.cascadeSplits), std::end(content.cascadeSplits), 0.0);
            content.haveLight = true;
        }
    }
    if (!haveCamera) {
        error = path + " has no camera";
        return false;
    }
    // These limits are what a perspective projection needs: an angle strictly between 0 and 180
    // degrees, a near plane in front of the eye and a far plane beyond it.
    if (content.fovDegrees <= 0 || content.fovDegrees >= 180 || content.nearClip <= 0
        || content.farClip <= content.nearClip) {
        error = path + " has a camera with a bad field of view or clip range";
        return false;
    }
    return true;
}

/// Reads the scene; a field of the wrong type is an error naming the problem, not a crash.
bool loadScene(const std::string& path, SceneContent& content, std::string& error)
{
    // number and vec3 absorb wrong types, but the typed reads, such as the active flag or
    // cascadeCount, throw when the field holds something else. On failure content may be partly
    // filled and must not be used.
    try {
        return readScene(path, content, error);
    } catch (const Json::exception& failure) {
        error = path + " has a field of the wrong type: " + failure.what();
        return false;
    }
}

std::string besideProgram(const char* name)
{
    char self[4096];
    // readlink adds no terminating zero, so the string is built from the returned length. If the
    // link can't be read, the bare name is returned and resolves against the working directory.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return name;
    std::string path(self, static_cast<size_t>(n));
    return path.substr(0, path.rfind('/') + 1) + name;
}

bool readFile(const std::string& path, std::vector<char>& bytes)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    // An empty file counts as a failure, so main never passes a zero-length package to the
    // material builder.
    return !bytes.empty();
}

/// Writes the read-back picture as a binary PPM through a temporary file.
bool writePpm(const std::string& path, const std::vector<uint8_t>& rgba, int width, int height)
{
    const std::string temporary = path + ".tmp";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        if (!file)
            return false;
        file << "P6\n" << width << ' ' << height << "\n255\n";
        // The picture has four bytes per pixel and PPM has three, so each write takes the first
        // three and steps over alpha. Rows go out in the order they were read back.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                file.write(reinterpret_cast<const char*>(&rgba[(static_cast<size_t>(y) * width + x) * 4]), 3);
        // Earlier write errors stay set on the stream, so this one check covers the whole picture.
        // The enclosing block closes the file before the rename, and the target path is replaced
        // only once the data is complete.
        if (!file.flush())
            return false;
    }
    return std::rename(temporary.c_str(), path.c_str()) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    using namespace PeerArguments;
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        // An option that lacks its value fails its own test and falls through to the branch for
        // unknown options, which prints the usage text. A second scene path ends there too.
        if (arg == "--size" && hasValue) {
            if (!parseSize(argv[++i], options.width, options.height))
                return usage();
        } else if (arg == "--frames" && hasValue) {
            // The lower bound of 1 guarantees at least one measured frame, which the median at the
            // end relies on.
            if (!parseInt(argv[++i], 1, 100000, options.frames))
                return usage();
        } else if (arg == "--no-shadows") {
            options.shadows = false;
        } else if (arg == "--post") {
            options.post = true;
        } else if (arg == "--material" && hasValue) {
            options.material = argv[++i];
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
    if (options.material.empty())
        options.material = besideProgram("FilamentPeerLit.filamat");

    SceneContent content;
    std::string error;
    if (!loadScene(options.scene, content, error)) {
        std::fprintf(stderr, "filament_peer_render: %s\n", error.c_str());
        return 1;
    }
    std::vector<char> materialBytes;
    if (!readFile(options.material, materialBytes)) {
        std::fprintf(stderr, "filament_peer_render: cannot read the material %s\n", options.material.c_str());
        return 1;
    }
    if (!std::getenv("DISPLAY")) {
        std::fputs("filament_peer_render: no X display (DISPLAY is unset): run it under Xvfb\n", stderr);
        return 1;
    }

    using namespace filament;
    Engine* engine = Engine::create(Engine::Backend::OPENGL);
    if (!engine) {
        std::fputs("filament_peer_render: Filament found no OpenGL context\n", stderr);
        return 1;
    }
    // The readable flag is needed because each frame's picture is read back from this swap chain.
    SwapChain* swapChain = engine->createSwapChain(static_cast<uint32_t>(options.width),
        static_cast<uint32_t>(options.height), SwapChain::CONFIG_READABLE);
    Renderer* renderer = engine->createRenderer();
    Scene* scene = engine->createScene();
    View* view = engine->createView();
    utils::EntityManager& entities = utils::EntityManager::get();
    const utils::Entity cameraEntity = entities.create();
    Camera* camera = engine->createCamera(cameraEntity);

    Material* material = Material::Builder().package(materialBytes.data(), materialBytes.size()).build(*engine);
    if (!swapChain || !renderer || !material) {
        std::fputs("filament_peer_render: Filament could not make its swap chain, renderer or material\n", stderr);
        return 1;
    }

    // All renderables share these two meshes, so a scene with thousands of cubes uploads a single
    // set of cube vertices.
    Mesh cube, plane;
    buildMesh(*engine, false, cube);
    buildMesh(*engine, true, plane);
    std::map<std::string, MaterialInstance*> instances;
    std::vector<utils::Entity> renderables;
    std::vector<size_t> animated;
    TransformManager& transforms = engine->getTransformManager();
    for (size_t k = 0; k < content.meshes.size(); ++k) {
        const MeshEntry& entry = content.meshes[k];
        char key[96];
        std::snprintf(key, sizeof key, "%.4f %.4f %.4f %.4f %.4f", entry.albedo.x, entry.albedo.y, entry.albedo.z,
            entry.metallic, entry.roughness);
        // The key is the material's values printed to four decimals, so meshes that agree that far
        // share an instance. The reference is to the map's own slot, which starts out null for a
        // new key; assigning through it below stores the instance for later meshes.
        MaterialInstance*& instance = instances[key];
        if (!instance) {
            instance = material->createInstance();
            instance->setParameter("baseColor", float3(entry.albedo));
            instance->setParameter("metallic", static_cast<float>(entry.metallic));
            instance->setParameter("roughness", static_cast<float>(entry.roughness));
        }
        const Mesh& mesh = entry.plane ? plane : cube;
        const utils::Entity renderable = entities.create();
        RenderableManager::Builder(1)
            .boundingBox(mesh.box)
            .material(0, instance)
            .geometry(0, RenderableManager::PrimitiveType::TRIANGLES, mesh.vertices, mesh.indices)
            .castShadows(entry.castShadows)
            .receiveShadows(entry.receiveShadows)
            .culling(true)
            .build(*engine, renderable);
        // No Filament parent is set: the document's hierarchy is already multiplied into this
        // matrix, and the frame loop must write the full world matrix as well.
        transforms.create(renderable, {}, mat4f(entry.parentWorld * matrixOf(entry.local)));
        scene->addEntity(renderable);
        renderables.push_back(renderable);
        // Each renderable queues driver commands; Filament's command stream is a few megabytes, so a document
        // of thousands of meshes is handed over in runs instead of overflowing it.
        if (renderables.size() % 512 == 0)
            engine->flushAndWait();
        // The index serves both content.meshes and renderables, which stay in step because each
        // mesh adds exactly one renderable.
        if (!entry.track.empty())
            animated.push_back(k);
    }

    // Shadows need the command line, a light and that light's own flag to agree. The same result
    // drives the light, the view and the figures printed at the end.
    const bool shadows = options.shadows && content.haveLight && content.lightShadows;
    const utils::Entity sun = entities.create();
    if (content.haveLight) {
        LightManager::ShadowOptions shadowOptions;
        shadowOptions.mapSize = static_cast<uint32_t>(content.shadowResolution);
        shadowOptions.shadowCascades = static_cast<uint8_t>(content.cascadeCount);
        if (content.cascadeSplits[0] > 0)
            for (int k = 0; k + 1 < content.cascadeCount; ++k)
                shadowOptions.cascadeSplitPositions[k] = static_cast<float>(content.cascadeSplits[k]);
        // shadowFar stays 0 (the camera's far plane): set to the light's far plane, Filament 1.9 drew no sun
        // shadow at all on the sample here.
        LightManager::Builder(LightManager::Type::DIRECTIONAL)
            .direction(float3(content.lightForward))
            .color(float3(content.lightColour))
            .intensity(static_cast<float>(content.lightIntensity))
            .castShadows(shadows)
            .shadowOptions(shadowOptions)
            .build(*engine, sun);
        scene->addEntity(sun);
    }
    // A constant ambient as a one-band spherical harmonic (the SH basis's DC term folds in 1 / pi).
    const float3 ambient[1] = {float3(content.ambient)};
    IndirectLight* ambientLight = IndirectLight::Builder().irradiance(1, ambient).intensity(1.0f).build(*engine);
    scene->setIndirectLight(ambientLight);
    Skybox* sky = Skybox::Builder().color(float4(float3(content.clearColor), 1.0f)).build(*engine);
    scene->setSkybox(sky);

    // Exposure 1: the scene's light intensities are taken as they are written.
    camera->setExposure(1.0f);
    // The cast keeps the aspect ratio from being an integer division, which would turn 1280 / 720
    // into 1.
    camera->setProjection(content.fovDegrees, static_cast<double>(options.width) / options.height, content.nearClip,
        content.farClip);
    camera->setModelMatrix(mat4f(content.cameraWorld));
    view->setScene(scene);
    view->setCamera(camera);
    view->setViewport({0, 0, static_cast<uint32_t>(options.width), static_cast<uint32_t>(options.height)});
    view->setShadowingEnabled(shadows);
    view->setPostProcessingEnabled(options.post);
    if (options.post) {
        View::AmbientOcclusionOptions occlusion;
        occlusion.enabled = true;
        view->setAmbientOcclusionOptions(occlusion);
    }

    // Widening before the multiplication keeps large sizes from overflowing int. At 1280 x 720
    // this is 3,686,400 bytes, reused by every frame.
    std::vector<uint8_t> pixels(static_cast<size_t>(options.width) * options.height * 4);
    std::vector<double> times;
    times.reserve(static_cast<size_t>(options.frames));
    for (int i = 0; i < options.frames; ++i) {
        const auto start = std::chrono::steady_clock::now();
        for (size_t k : animated) {
            const MeshEntry& entry = content.meshes[k];
            Local local = entry.local;
            // Time comes from the frame number, not the clock, so frame 30 shows the pose at 0.5
            // seconds however fast the machine is, and runs draw the same pictures. Position and
            // scale keep their document values.
            local.rotation = sampleTrack(entry.track, i / 60.0);
            transforms.setTransform(transforms.getInstance(renderables[k]), mat4f(entry.parentWorld * matrixOf(local)));
        }
        // Headless swap chains never fall behind a display: a frame the renderer skips is drawn all the same.
        renderer->beginFrame(swapChain);
        renderer->render(view);
        // The read-back is queued here, between render and endFrame, and fills pixels later. The
        // buffer must therefore not be touched until flushAndWait returns.
        renderer->readPixels(0u, 0u, static_cast<uint32_t>(options.width), static_cast<uint32_t>(options.height),
            backend::PixelBufferDescriptor(pixels.data(), pixels.size(), backend::PixelDataFormat::RGBA,
                backend::PixelDataType::UBYTE));
        renderer->endFrame();
        // Waits for the driver to carry out the queued work, so the time taken below covers
        // drawing and the copy, and the next frame can reuse the pixel buffer.
        engine->flushAndWait();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }

    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    // For an even count this is the upper of the two middle values: 60 frames give index 30, the
    // 31st fastest. Slow first frames are included but hardly move a median.
    const double median = sorted[sorted.size() / 2];
    std::printf("peer meshes=%zu skipped=%zu size=%dx%d cascades=%d shadowSize=%d moving=%zu frames=%zu "
                "median=%.3f\n",
        content.meshes.size(), content.skipped, options.width, options.height, shadows ? content.cascadeCount : 0,
        shadows ? content.shadowResolution : 0, animated.size(), times.size(), median);
    std::fflush(stdout);

    bool written = true;
    // The pixels still hold the last frame drawn. The result is kept until after teardown, so a
    // failed write still releases the engine's objects, and the timing line is already out.
    if (!options.out.empty())
        written = writePpm(options.out, pixels, options.width, options.height);

    engine->destroy(sky);
    engine->destroy(ambientLight);
    engine->destroy(sun);
    // Users go before what they use: renderables before their material instances, instances before
    // the material, and the vertex and index buffers once nothing draws from them.
    for (const utils::Entity renderable : renderables)
        engine->destroy(renderable);
    for (auto& [key, instance] : instances)
        engine->destroy(instance);
    engine->destroy(material);
    for (Mesh* mesh : {&cube, &plane}) {
        engine->destroy(mesh->vertices);
        engine->destroy(mesh->indices);
    }
    engine->destroyCameraComponent(cameraEntity);
    engine->destroy(view);
    engine->destroy(scene);
    engine->destroy(renderer);
    engine->destroy(swapChain);
    // The engine goes last, since the calls above all need it.
    Engine::destroy(&engine);
    if (!written) {
        std::fprintf(stderr, "filament_peer_render: cannot write %s\n", options.out.c_str());
        return 1;
    }
    return 0;
}
