#include "SampleKit.h"
#include "SampleWriters.h"

#include "Assets/Volumes/VolumeFormat.h"
#include "Assets/Volumes/VolumeFrameBuilder.h"
#include "Core/Base64.h"
#include "Core/Math/Quaternion.h"
#include "Core/Math/Vector3.h"

#include <stb_image_write.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace SampleKit {

using namespace Solvarin;

// The inventory's key icon: 64 x 32, a brass key on a clear ground.
bool writeKeyIconPng(const SampleContext&, const fs::path& target)
{
    constexpr int width = 64, height = 32;
    std::vector<uint8_t> pixels(width * height * 4, 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int dx = x - 14, dy = y - 16;
            const bool ring = dx * dx + dy * dy <= 121 && dx * dx + dy * dy >= 25;
            const bool shaft = x >= 24 && x < 60 && y >= 14 && y < 19;
            const bool tooth
                = (x >= 48 && x < 52 && y >= 19 && y < 26) || (x >= 55 && x < 59 && y >= 19 && y < 24);
            if (ring || shaft || tooth) {
                uint8_t* p = &pixels[(y * width + x) * 4];
                p[0] = 214;
                p[1] = 170;
                p[2] = 60;
                p[3] = 255;
            }
        }
    }
    return publish(target, [&](const std::string& path) {
        return stbi_write_png(path.c_str(), width, height, 4, pixels.data(), width * 4) != 0;
    });
}

// The board puzzle's knight: a dark red silhouette (head, mane and base) on a transparent 32 x 32 square.
bool writeKnightPng(const SampleContext&, const fs::path& target)
{
    constexpr int size = 32;
    std::vector<uint8_t> pixels(size * size * 4, 0);
    const auto fill = [&](int x0, int y0, int x1, int y1) {
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                uint8_t* p = &pixels[(y * size + x) * 4];
                p[0] = 150;
                p[1] = 24;
                p[2] = 30;
                p[3] = 255;
            }
        }
    };
    fill(6, 26, 26, 30); // base
    fill(10, 14, 22, 26); // body
    fill(10, 6, 24, 14); // head
    fill(20, 10, 28, 14); // muzzle
    fill(10, 3, 14, 6); // ear
    return publish(target, [&](const std::string& path) {
        return stbi_write_png(path.c_str(), size, size, 4, pixels.data(), size * 4) != 0;
    });
}

bool writeCheckerPng(const SampleContext&, const fs::path& target)
{
    constexpr int size = 16;
    std::vector<uint8_t> pixels(size * size * 3);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const bool light = ((x / 4) + (y / 4)) % 2 == 0;
            uint8_t* p = &pixels[(y * size + x) * 3];
            p[0] = light ? 230 : 40;
            p[1] = light ? 200 : 90;
            p[2] = light ? 120 : 160;
        }
    }
    return publish(target, [&](const std::string& path) {
        return stbi_write_png(path.c_str(), size, size, 3, pixels.data(), size * 3) != 0;
    });
}

bool writeSkyHdr(const SampleContext&, const fs::path& target)
{
    constexpr int width = 8, height = 4;
    std::vector<float> pixels(width * height * 3);
    for (int y = 0; y < height; ++y) {
        const float t = static_cast<float>(y) / (height - 1);
        for (int x = 0; x < width; ++x) {
            float* p = &pixels[(y * width + x) * 3];
            p[0] = 0.4f + 1.6f * (1 - t);
            p[1] = 0.6f + 1.4f * (1 - t);
            p[2] = 1.0f + 2.0f * (1 - t);
        }
    }
    return publish(target, [&](const std::string& path) {
        return stbi_write_hdr(path.c_str(), width, height, 3, pixels.data()) != 0;
    });
}

std::string cubeObj()
{
    return "# Unit crate\n"
           "o Crate\n"
           "v -0.5 -0.5 -0.5\nv 0.5 -0.5 -0.5\nv 0.5 0.5 -0.5\nv -0.5 0.5 -0.5\n"
           "v -0.5 -0.5 0.5\nv 0.5 -0.5 0.5\nv 0.5 0.5 0.5\nv -0.5 0.5 0.5\n"
           "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
           "vn 0 0 -1\nvn 0 0 1\nvn -1 0 0\nvn 1 0 0\nvn 0 -1 0\nvn 0 1 0\n"
           "f 1/1/1 4/4/1 3/3/1 2/2/1\n"
           "f 5/1/2 6/2/2 7/3/2 8/4/2\n"
           "f 1/1/3 5/2/3 8/3/3 4/4/3\n"
           "f 2/1/4 3/4/4 7/3/4 6/2/4\n"
           "f 1/1/5 2/2/5 6/3/5 5/4/5\n"
           "f 4/1/6 8/2/6 7/3/6 3/4/6\n";
}

namespace {

void put16(std::string& out, uint16_t v)
{
    out.append({static_cast<char>(v & 0xff), static_cast<char>(v >> 8)});
}

void put32(std::string& out, uint32_t v)
{
    put16(out, static_cast<uint16_t>(v & 0xffff));
    put16(out, static_cast<uint16_t>(v >> 16));
}

// A 16-bit mono PCM WAV file of `data` (little-endian samples) at `rate` Hz.
std::string monoWav(uint32_t rate, const std::string& data)
{
    std::string wav = "RIFF";
    put32(wav, 36 + static_cast<uint32_t>(data.size()));
    wav += "WAVEfmt ";
    put32(wav, 16);
    put16(wav, 1);
    put16(wav, 1);
    put32(wav, rate);
    put32(wav, rate * 2);
    put16(wav, 2);
    put16(wav, 16);
    wav += "data";
    put32(wav, static_cast<uint32_t>(data.size()));
    return wav + data;
}

} // namespace

// 0.1 s of a 440 Hz tone, 16-bit mono PCM at 22050 Hz.
std::string blipWav()
{
    constexpr uint32_t rate = 22050, count = rate / 10;
    std::string data;
    for (uint32_t i = 0; i < count; ++i) {
        const double fade = 1.0 - static_cast<double>(i) / count;
        const double s = std::sin(2.0 * 3.14159265358979 * 440.0 * i / rate) * fade * 0.5;
        put16(data, static_cast<uint16_t>(static_cast<int16_t>(s * 32767.0)));
    }
    return monoWav(rate, data);
}

// A short high tick, 16-bit mono PCM at 22050 Hz.
std::string clickWav()
{
    constexpr uint32_t rate = 22050, count = rate / 40;
    std::string data;
    for (uint32_t i = 0; i < count; ++i) {
        const double fade = 1.0 - static_cast<double>(i) / count;
        const double s = std::sin(2.0 * 3.14159265358979 * 1800.0 * i / rate) * fade * fade * 0.4;
        put16(data, static_cast<uint16_t>(static_cast<int16_t>(s * 32767.0)));
    }
    return monoWav(rate, data);
}

namespace {

// The rig of the physics inspector's sample: a three-bone arm along +X ("Shoulder" at the origin, "Elbow"
// and "Hand" one unit apart) skinning a strip of six vertices, with the clips "Idle" (still) and "Wave" (the
// elbow swings up a quarter turn and back).
struct ArmRig {
    /// Vertex i sits at x = i / 2, below or above the arm, and follows bone i / 2.
    static Math::Vector3 position(int i) { return {float(i / 2), i % 2 ? 0.1f : -0.1f, 0.0f}; }
    static constexpr std::array<uint16_t, 12> indices {0, 2, 1, 1, 2, 3, 2, 4, 3, 3, 4, 5};
    static constexpr float waveAngle = 1.5707964f;
};

// The arm as a glTF 2.0 file with its buffer embedded: one skinned mesh node, the bone chain and two clips.
// A glTF buffer under construction: every accessor gets its own 4-byte aligned view.
struct GltfBuffer {
    std::string buffer;
    std::string views;
    std::string accessors;
    int count = 0;

    int add(
        const std::string& bytes, int componentType, int elements, const char* type, const std::string& extra)
    {
        while (buffer.size() % 4)
            buffer += '\0';
        views += std::string(count ? "," : "") + "{\"buffer\":0,\"byteOffset\":"
            + std::to_string(buffer.size()) + ",\"byteLength\":" + std::to_string(bytes.size()) + "}";
        accessors += std::string(count ? "," : "") + "{\"bufferView\":" + std::to_string(count)
            + ",\"componentType\":" + std::to_string(componentType) + ",\"count\":" + std::to_string(elements)
            + ",\"type\":\"" + type + "\"" + extra + "}";
        buffer += bytes;
        return count++;
    }

    static std::string floats(std::initializer_list<float> values)
    {
        std::string out;
        for (float v : values)
            out.append(reinterpret_cast<const char*>(&v), sizeof v);
        return out;
    }

    /// The "buffers", "bufferViews" and "accessors" members, the buffer embedded.
    std::string tail() const
    {
        return "\"buffers\":[{\"byteLength\":" + std::to_string(buffer.size())
            + ",\"uri\":\"data:application/octet-stream;base64," + base64(buffer) + "\"}],"
            + "\"bufferViews\":[" + views + "],\"accessors\":[" + accessors + "]}\n";
    }
};

// One clip rotating nodes through three keys at 0, 0.5 and 1 s: a sampler and a channel per (node, output).
std::string gltfClip(const char* name, int times, const std::vector<std::pair<int, int>>& tracks)
{
    std::string samplers, channels;
    for (size_t i = 0; i < tracks.size(); ++i) {
        const std::string comma = i ? "," : "";
        samplers += comma + "{\"input\":" + std::to_string(times)
            + ",\"output\":" + std::to_string(tracks[i].second) + ",\"interpolation\":\"LINEAR\"}";
        channels += comma + "{\"sampler\":" + std::to_string(i)
            + ",\"target\":{\"node\":" + std::to_string(tracks[i].first) + ",\"path\":\"rotation\"}}";
    }
    return std::string("{\"name\":\"") + name + "\",\"samplers\":[" + samplers + "],\"channels\":[" + channels
        + "]}";
}

// The accessors of an arm's skinned mesh.
struct ArmMesh {
    int position, joint, weight, index;
};

// An arm as a glTF document around its mesh: the "Arm" mesh node skinned to the bone chain "Shoulder",
// "Elbow" and "Hand" one unit apart along +X, their inverse binds and the clip "Wave" (the elbow swings up a
// quarter turn and back), after "Idle" (still) when `idle`.
std::string armDocument(GltfBuffer& gltf, const ArmMesh& mesh, bool idle)
{
    const auto floats = GltfBuffer::floats;
    std::string inverseBinds;
    for (int b = 0; b < 3; ++b)
        inverseBinds += floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -float(b), 0, 0, 1});
    const int inverseBind = gltf.add(inverseBinds, 5126, 3, "MAT4", "");
    const int times = gltf.add(floats({0, 0.5f, 1}), 5126, 3, "SCALAR", ",\"min\":[0],\"max\":[1]");
    const float s = std::sin(ArmRig::waveAngle / 2), c = std::cos(ArmRig::waveAngle / 2);
    const int still = idle ? gltf.add(floats({0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1}), 5126, 3, "VEC4", "") : -1;
    const int wave = gltf.add(floats({0, 0, 0, 1, 0, 0, s, c, 0, 0, 0, 1}), 5126, 3, "VEC4", "");
    const std::string clips = (idle ? gltfClip("Idle", times, {{1, still}}) + "," : std::string())
        + gltfClip("Wave", times, {{2, wave}});
    return std::string(
               "{\"asset\":{\"version\":\"2.0\",\"generator\":\"sample_project_writer\"},\"scene\":0,")
        + "\"scenes\":[{\"nodes\":[0,1]}],\"nodes\":[{\"name\":\"Arm\",\"mesh\":0,\"skin\":0},"
        + "{\"name\":\"Shoulder\",\"children\":[2]},{\"name\":\"Elbow\",\"translation\":[1,0,0],\"children\":"
          "[3]},"
        + "{\"name\":\"Hand\",\"translation\":[1,0,0]}],"
        + "\"meshes\":[{\"name\":\"Arm\",\"primitives\":[{\"attributes\":{\"POSITION\":"
        + std::to_string(mesh.position) + ",\"JOINTS_0\":" + std::to_string(mesh.joint)
        + ",\"WEIGHTS_0\":" + std::to_string(mesh.weight) + "},\"indices\":" + std::to_string(mesh.index)
        + "}]}]," + "\"skins\":[{\"joints\":[1,2,3],\"skeleton\":1,\"inverseBindMatrices\":"
        + std::to_string(inverseBind) + "}],\"animations\":[" + clips + "]," + gltf.tail();
}

} // namespace

// The physics inspector's rig (see `ArmRig`) as a glTF 2.0 file with its buffer embedded.
std::string armGltf()
{
    GltfBuffer gltf;
    const auto floats = GltfBuffer::floats;
    std::string positions, joints, weights, indices;
    for (int i = 0; i < 6; ++i) {
        const auto p = ArmRig::position(i);
        positions += floats({p.x, p.y, p.z});
        joints += std::string {char(i / 2), 0, 0, 0};
        weights += floats({1, 0, 0, 0});
    }
    for (uint16_t index : ArmRig::indices)
        indices.append(reinterpret_cast<const char*>(&index), sizeof index);
    const int position = gltf.add(positions, 5126, 6, "VEC3", ",\"min\":[0,-0.1,0],\"max\":[2,0.1,0]");
    const int joint = gltf.add(joints, 5121, 6, "VEC4", "");
    const int weight = gltf.add(weights, 5126, 6, "VEC4", "");
    const int index = gltf.add(indices, 5123, 12, "SCALAR", "");
    return armDocument(gltf, {position, joint, weight, index}, true);
}

namespace {

// The module motion sample's arm: two bones along +X, "Shoulder" at the origin skinning the upper arm and
// "Elbow" one unit on skinning the forearm, with the unweighted joint "Hand" at the tip as the end of its IK
// chain. The mesh is a square tube of six rings of four vertices (24), the clip "Wave" (1 s) swings the elbow
// up a quarter turn and back.
struct MotionArm {
    static constexpr int rings = 6;
    /// Ring r sits at x = 0, 0.5, 1 on the upper arm and 1, 1.5, 2 on the forearm, following bone r / 3.
    static float ringX(int r) { return r < 3 ? 0.5f * float(r) : 0.5f * float(r - 1); }
    static Math::Vector3 position(int i)
    {
        const float y = (i % 4) / 2 ? 0.08f : -0.08f;
        const float z = (i % 4 == 1 || i % 4 == 2) ? 0.08f : -0.08f;
        return {ringX(i / 4), y, z};
    }
};

} // namespace

std::string motionArmGltf()
{
    GltfBuffer gltf;
    const auto floats = GltfBuffer::floats;
    std::string positions, joints, weights, indices;
    constexpr int vertexCount = MotionArm::rings * 4;
    for (int i = 0; i < vertexCount; ++i) {
        const auto p = MotionArm::position(i);
        positions += floats({p.x, p.y, p.z});
        joints += std::string {char(i / 4 < 3 ? 0 : 1), 0, 0, 0};
        weights += floats({1, 0, 0, 0});
    }
    // Four quads between each pair of neighbouring rings of a segment.
    int indexCount = 0;
    for (int r = 0; r + 1 < MotionArm::rings; ++r) {
        if (r == 2)
            continue;
        for (int side = 0; side < 4; ++side) {
            const auto a = uint16_t(r * 4 + side), b = uint16_t(r * 4 + (side + 1) % 4);
            const auto c = uint16_t(a + 4), d = uint16_t(b + 4);
            for (uint16_t index : {a, c, b, b, c, d})
                indices.append(reinterpret_cast<const char*>(&index), sizeof index);
            indexCount += 6;
        }
    }
    const int position
        = gltf.add(positions, 5126, vertexCount, "VEC3", ",\"min\":[0,-0.08,-0.08],\"max\":[2,0.08,0.08]");
    const int joint = gltf.add(joints, 5121, vertexCount, "VEC4", "");
    const int weight = gltf.add(weights, 5126, vertexCount, "VEC4", "");
    const int index = gltf.add(indices, 5123, indexCount, "SCALAR", "");
    return armDocument(gltf, {position, joint, weight, index}, false);
}

namespace {

// The creature sample's humanoid: sixteen "mixamorig:" bones standing 1.8 m tall facing -Z (its left at
// -X), one box per trunk and leg segment whose vertices at the joint end lean on the parent bone, each arm
// one closed tube from shoulder to fingertips (so a cut at the elbow or wrist opens one boundary loop), and
// eleven short clips turning bones through three keys: one bone each, the idle the spine and both arms, the
// walk both legs and both arms.
struct HumanoidBone {
    const char* name;
    int parent;
    Math::Vector3 position; // in the bind pose
};

const std::array<HumanoidBone, 16> kHumanoidBones {{
    {"Hips", -1, {0, 1.0f, 0}},
    {"Spine", 0, {0, 1.12f, 0}},
    {"Spine2", 1, {0, 1.38f, 0}},
    {"Head", 2, {0, 1.6f, 0}},
    {"LeftArm", 2, {-0.2f, 1.45f, 0}},
    {"LeftForeArm", 4, {-0.48f, 1.45f, 0}},
    {"LeftHand", 5, {-0.74f, 1.45f, 0}},
    {"RightArm", 2, {0.2f, 1.45f, 0}},
    {"RightForeArm", 7, {0.48f, 1.45f, 0}},
    {"RightHand", 8, {0.74f, 1.45f, 0}},
    {"LeftUpLeg", 0, {-0.1f, 0.95f, 0}},
    {"LeftLeg", 10, {-0.1f, 0.5f, 0}},
    {"LeftFoot", 11, {-0.1f, 0.08f, 0}},
    {"RightUpLeg", 0, {0.1f, 0.95f, 0}},
    {"RightLeg", 13, {0.1f, 0.5f, 0}},
    {"RightFoot", 14, {0.1f, 0.08f, 0}},
}};

} // namespace

std::string humanoidGltf()
{
    using Math::Vector3;
    GltfBuffer gltf;
    const auto floats = GltfBuffer::floats;
    // Each bone's box runs from the bone to its end point, `half` thick across.
    struct Segment {
        int bone;
        Vector3 end;
        float half;
    };
    const std::array<Segment, 16> segments {{
        {0, {0, 1.12f, 0}, 0.16f},
        {1, {0, 1.38f, 0}, 0.15f},
        {2, {0, 1.52f, 0}, 0.18f},
        {3, {0, 1.82f, 0}, 0.11f},
        {4, {-0.48f, 1.45f, 0}, 0.06f},
        {5, {-0.74f, 1.45f, 0}, 0.05f},
        {6, {-0.86f, 1.45f, 0}, 0.04f},
        {7, {0.48f, 1.45f, 0}, 0.06f},
        {8, {0.74f, 1.45f, 0}, 0.05f},
        {9, {0.86f, 1.45f, 0}, 0.04f},
        {10, {-0.1f, 0.5f, 0}, 0.08f},
        {11, {-0.1f, 0.08f, 0}, 0.06f},
        {12, {-0.1f, 0.02f, -0.18f}, 0.05f},
        {13, {0.1f, 0.5f, 0}, 0.08f},
        {14, {0.1f, 0.08f, 0}, 0.06f},
        {15, {0.1f, 0.02f, -0.18f}, 0.05f},
    }};
    std::string positions, joints, weights, indices;
    int vertexCount = 0, indexCount = 0;
    Vector3 lowest(1e9f, 1e9f, 1e9f), highest(-1e9f, -1e9f, -1e9f);
    auto addVertex = [&](const Vector3& p, int boneA, int boneB, float weightA) {
        lowest = Vector3(std::min(lowest.x, p.x), std::min(lowest.y, p.y), std::min(lowest.z, p.z));
        highest = Vector3(std::max(highest.x, p.x), std::max(highest.y, p.y), std::max(highest.z, p.z));
        positions += floats({p.x, p.y, p.z});
        joints += std::string {char(boneA), char(boneB), 0, 0};
        weights += floats({weightA, 1 - weightA, 0, 0});
        return vertexCount++;
    };
    auto addIndex = [&](int vertex) {
        const auto index = static_cast<uint16_t>(vertex);
        indices.append(reinterpret_cast<const char*>(&index), sizeof index);
        ++indexCount;
    };
    // Each arm is one tube along X through four square rings (shoulder, elbow, wrist, fingertips) sharing
    // their corners, capped at both ends. A joint's ring leans half on each bone it joins, the shoulder's on
    // the upper spine, so a cut through the arm leaves the body one open ring to cap.
    auto isArm = [](int bone) { return bone >= 4 && bone <= 9; };
    for (const int arm : {4, 7}) {
        struct Ring {
            float x, half;
            int boneA, boneB;
            float weightA;
        };
        const float side = kHumanoidBones[arm].position.x < 0 ? -1.0f : 1.0f;
        const std::array<Ring, 4> rings {{
            {kHumanoidBones[arm].position.x, 0.06f, arm, 2, 0.5f},
            {kHumanoidBones[arm + 1].position.x, 0.055f, arm, arm + 1, 0.5f},
            {kHumanoidBones[arm + 2].position.x, 0.045f, arm + 1, arm + 2, 0.5f},
            {segments[arm + 2].end.x, 0.04f, arm + 2, 0, 1.0f},
        }};
        const float y = kHumanoidBones[arm].position.y;
        std::array<std::array<int, 4>, 4> corners {};
        std::array<Vector3, 16> at {};
        for (size_t r = 0; r < rings.size(); ++r) {
            const Ring& ring = rings[r];
            const std::array<std::pair<float, float>, 4> square {{{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}};
            for (size_t c = 0; c < 4; ++c) {
                const Vector3 p(ring.x, y + square[c].first * ring.half, square[c].second * ring.half);
                corners[r][c] = addVertex(p, ring.boneA, ring.boneB, ring.weightA);
                at[r * 4 + c] = p;
            }
        }
        // Wound so each face turns away from the tube's inside.
        auto triangle = [&](int ra, int ca, int rb, int cb, int rc, int cc, const Vector3& outward) {
            const Vector3 a = at[ra * 4 + ca], b = at[rb * 4 + cb], c = at[rc * 4 + cc];
            const bool flip = (b - a).cross(c - a).dot(outward) < 0;
            addIndex(corners[ra][ca]);
            addIndex(flip ? corners[rc][cc] : corners[rb][cb]);
            addIndex(flip ? corners[rb][cb] : corners[rc][cc]);
        };
        for (int r = 0; r + 1 < 4; ++r) {
            for (int c = 0; c < 4; ++c) {
                const int n = (c + 1) % 4;
                const Vector3 mid = (at[r * 4 + c] + at[r * 4 + n]) * 0.5f;
                const Vector3 outward(0, mid.y - y, mid.z);
                triangle(r, c, r, n, r + 1, n, outward);
                triangle(r, c, r + 1, n, r + 1, c, outward);
            }
        }
        triangle(0, 0, 0, 1, 0, 2, Vector3(-side, 0, 0));
        triangle(0, 0, 0, 2, 0, 3, Vector3(-side, 0, 0));
        triangle(3, 0, 3, 1, 3, 2, Vector3(side, 0, 0));
        triangle(3, 0, 3, 2, 3, 3, Vector3(side, 0, 0));
    }
    for (const Segment& segment : segments) {
        if (isArm(segment.bone))
            continue;
        const HumanoidBone& bone = kHumanoidBones[segment.bone];
        const Vector3 a = bone.position;
        const Vector3 lo(std::min(a.x, segment.end.x) - segment.half,
            std::min(a.y, segment.end.y) - segment.half, std::min(a.z, segment.end.z) - segment.half);
        const Vector3 hi(std::max(a.x, segment.end.x) + segment.half,
            std::max(a.y, segment.end.y) + segment.half, std::max(a.z, segment.end.z) + segment.half);
        const int first = vertexCount;
        for (int corner = 0; corner < 8; ++corner) {
            const Vector3 p(
                (corner & 1) ? hi.x : lo.x, (corner & 2) ? hi.y : lo.y, (corner & 4) ? hi.z : lo.z);
            // The corners nearer the joint than the far end blend with the parent bone.
            const bool atJoint = (p - a).lengthSquared() < (p - segment.end).lengthSquared();
            const bool blend = atJoint && bone.parent >= 0;
            addVertex(p, segment.bone, blend ? bone.parent : 0, blend ? 0.7f : 1.0f);
        }
        static constexpr std::array<uint16_t, 36> box {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
            2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
        for (uint16_t corner : box)
            addIndex(first + corner);
    }
    // As the engine writes a float into its documents: the shortest text that reads back to it exactly.
    auto number = [](float v) { return nlohmann::json(v).dump(); };
    const int position = gltf.add(positions, 5126, vertexCount, "VEC3",
        ",\"min\":[" + number(lowest.x) + "," + number(lowest.y) + "," + number(lowest.z) + "],\"max\":["
            + number(highest.x) + "," + number(highest.y) + "," + number(highest.z) + "]");
    const int joint = gltf.add(joints, 5121, vertexCount, "VEC4", "");
    const int weight = gltf.add(weights, 5126, vertexCount, "VEC4", "");
    const int index = gltf.add(indices, 5123, indexCount, "SCALAR", "");
    std::string inverseBinds, nodes = "{\"name\":\"Humanoid\",\"mesh\":0,\"skin\":0}", skinJoints;
    for (size_t b = 0; b < kHumanoidBones.size(); ++b) {
        const HumanoidBone& bone = kHumanoidBones[b];
        const Vector3 p = bone.position;
        inverseBinds += floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -p.x, -p.y, -p.z, 1});
        const Vector3 local = bone.parent >= 0 ? p - kHumanoidBones[bone.parent].position : p;
        std::string children;
        for (size_t c = 0; c < kHumanoidBones.size(); ++c) {
            if (kHumanoidBones[c].parent == int(b))
                children += std::string(children.empty() ? "" : ",") + std::to_string(c + 1);
        }
        nodes += std::string(",{\"name\":\"mixamorig:") + bone.name + "\",\"translation\":[" + number(local.x)
            + "," + number(local.y) + "," + number(local.z) + "]"
            + (children.empty() ? "" : ",\"children\":[" + children + "]") + "}";
        skinJoints += std::string(b ? "," : "") + std::to_string(b + 1);
    }
    const int inverseBind = gltf.add(inverseBinds, 5126, int(kHumanoidBones.size()), "MAT4", "");
    const int times = gltf.add(floats({0, 0.5f, 1}), 5126, 3, "SCALAR", ",\"min\":[0],\"max\":[1]");
    // A bone turning about an axis through the angles of its three keys, after a fixed turn `restAngle` about
    // `restAxis` (none when 0).
    struct Track {
        int bone;
        Vector3 axis;
        std::array<float, 3> angles;
        Vector3 restAxis {};
        float restAngle = 0;
    };
    struct Clip {
        const char* name;
        std::vector<Track> tracks;
    };
    // The walk's thighs swing in opposite phase, the knee of the leg behind bends, and the arms hang
    // lowered and swing against the legs: a stride seen from the side, the arms seen from behind too.
    constexpr float thigh = 0.4f, bent = -0.5f, straight = -0.08f, swing = 0.35f, lowered = 1.2f, hanging = 1.4f;
    constexpr float runThigh = 0.7f, folded = -1.3f, ahead = -0.35f, runSwing = 0.6f, elbow = 1.2f;
    constexpr float lean = 0.15f;
    const Vector3 x {1, 0, 0}, y {0, 1, 0}, z {0, 0, 1};
    const std::array<Clip, 11> clips {{
        // The idle breathes in the spine, the arms hanging at the sides (the bind pose holds them straight out).
        {"Idle", {{1, x, {0, 0.05f, 0}}, {4, x, {0, 0.04f, 0}, z, hanging}, {7, x, {0, -0.04f, 0}, z, -hanging}}},
        {"Walking",
            {{10, x, {thigh, -thigh, thigh}}, {13, x, {-thigh, thigh, -thigh}},
                {11, x, {straight, bent, straight}}, {14, x, {bent, straight, bent}},
                {4, x, {-swing, swing, -swing}, z, lowered}, {7, x, {swing, -swing, swing}, z, -lowered}}},
        // The run strides longer than the walk, the knee behind folded and the one ahead bent a little, the
        // spine leans into it, and the arms hang bent at the elbow (the forearms forward) and swing against
        // the legs.
        {"Running",
            {{13, x, {-runThigh, runThigh, -runThigh}}, {10, x, {runThigh, -runThigh, runThigh}},
                {11, x, {ahead, folded, ahead}}, {14, x, {folded, ahead, folded}},
                {4, x, {-runSwing, runSwing, -runSwing}, z, lowered},
                {7, x, {runSwing, -runSwing, runSwing}, z, -lowered},
                {5, y, {-elbow, -elbow, -elbow}}, {8, y, {elbow, elbow, elbow}},
                {1, x, {-lean, -lean, -lean}}}},
        {"Standing Melee Attack Horizontal", {{7, y, {0, 1.2f, 0}}}},
        {"Standing React Large Left", {{2, z, {0, 0.4f, 0}}}},
        {"Getting Up", {{0, x, {-1.4f, -0.7f, 0}}}},
        {"Death", {{0, x, {0, 0.75f, 1.5f}}}},
        {"Crawl", {{1, x, {0.8f, 0.6f, 0.8f}}}},
        // The pouncer's leap: crouch, flight and landing.
        {"Pounce Crouch", {{1, x, {0, 0.35f, 0.5f}}}},
        {"Pounce Flight", {{10, x, {0.6f, 0.8f, 0.6f}}}},
        {"Pounce Land", {{1, x, {0.5f, 0.3f, 0}}}},
    }};
    auto keys = [&](const Track& track) {
        std::string out;
        for (float angle : track.angles) {
            const float s = std::sin(angle / 2);
            const Math::Quaternion turn(
                track.axis.x * s, track.axis.y * s, track.axis.z * s, std::cos(angle / 2));
            // Without a rest turn the key stays the bare quaternion: a product with identity turns -0 into 0.
            if (track.restAngle == 0) {
                out += floats({turn.x, turn.y, turn.z, turn.w});
                continue;
            }
            const float r = std::sin(track.restAngle / 2);
            const Math::Quaternion q = turn
                * Math::Quaternion(track.restAxis.x * r, track.restAxis.y * r, track.restAxis.z * r,
                    std::cos(track.restAngle / 2));
            out += floats({q.x, q.y, q.z, q.w});
        }
        return gltf.add(out, 5126, 3, "VEC4", "");
    };
    // Each clip's first track takes its place in clip order and the further tracks follow them all, so the
    // one-track clips keep their accessors.
    std::vector<std::vector<std::pair<int, int>>> outputs(clips.size());
    for (size_t c = 0; c < clips.size(); ++c)
        outputs[c].push_back({clips[c].tracks.front().bone + 1, keys(clips[c].tracks.front())});
    for (size_t c = 0; c < clips.size(); ++c) {
        for (size_t t = 1; t < clips[c].tracks.size(); ++t)
            outputs[c].push_back({clips[c].tracks[t].bone + 1, keys(clips[c].tracks[t])});
    }
    std::string animations;
    for (size_t c = 0; c < clips.size(); ++c)
        animations += std::string(c ? "," : "") + gltfClip(clips[c].name, times, outputs[c]);
    return std::string(
               "{\"asset\":{\"version\":\"2.0\",\"generator\":\"sample_project_writer\"},\"scene\":0,")
        + "\"scenes\":[{\"nodes\":[0,1]}],\"nodes\":[" + nodes + "],"
        + "\"meshes\":[{\"name\":\"Humanoid\",\"primitives\":[{\"attributes\":{\"POSITION\":"
        + std::to_string(position) + ",\"JOINTS_0\":" + std::to_string(joint)
        + ",\"WEIGHTS_0\":" + std::to_string(weight) + "},\"indices\":" + std::to_string(index)
        + ",\"material\":0}]}],"
        // A dielectric skin: glTF's default material is fully metallic, black without reflections.
        + "\"materials\":[{\"name\":\"Humanoid Skin\",\"pbrMetallicRoughness\":{"
        + "\"baseColorFactor\":[0.72,0.55,0.44,1],\"metallicFactor\":0,\"roughnessFactor\":0.8}}],"
        + "\"skins\":[{\"joints\":[" + skinJoints + "],\"skeleton\":1,\"inverseBindMatrices\":"
        + std::to_string(inverseBind) + "}],\"animations\":[" + animations + "]," + gltf.tail();
}

// A small cooked plume: a rising column of smoke over a flickering flame at its base, 24 frames at 24 fps
// in a 2 x 3 x 2 m box, written through the volume frame format (no OpenVDB needed): the manifest at `path`,
// its frames in "frames" beside it.
bool writeVolumePlume(const SampleContext&, const fs::path& path)
{
    const fs::path folder = path.parent_path();
    constexpr uint32_t rx = 32, ry = 48, rz = 32, frames = 24;
    nlohmann::json records = nlohmann::json::array();
    for (uint32_t f = 0; f < frames; ++f) {
        const float phase = 6.2831853f * static_cast<float>(f) / frames;
        std::vector<uint16_t> dense(size_t(rx) * ry * rz * 4, 0);
        for (uint32_t z = 0; z < rz; ++z)
            for (uint32_t y = 0; y < ry; ++y)
                for (uint32_t x = 0; x < rx; ++x) {
                    const float h = (y + 0.5f) / ry;
                    // The column sways and widens as it rises.
                    const float cx = 0.5f + 0.08f * std::sin(phase + h * 5.0f) * h;
                    const float cz = 0.5f + 0.06f * std::cos(phase * 2.0f + h * 4.0f) * h;
                    const float dx = (x + 0.5f) / rx - cx, dz = (z + 0.5f) / rz - cz;
                    const float radius = 0.2f + 0.26f * h;
                    const float r = std::sqrt(dx * dx + dz * dz) / radius;
                    if (r >= 1.0f || h > 0.92f)
                        continue;
                    const float billow = 0.75f + 0.25f * std::sin(h * 23.0f - phase * 3.0f + dx * 17.0f);
                    const float density = (1.0f - r * r) * billow * std::min(1.0f, (0.92f - h) * 6.0f) * 0.9f;
                    const float flame = std::max(0.0f, 1.0f - h / (0.3f + 0.05f * std::sin(phase * 3.0f)))
                        * (1.0f - r) * 1.5f;
                    uint16_t* v = &dense[((size_t(z) * ry + y) * rx + x) * 4];
                    v[0] = VolumeFormat::floatToHalf(density);
                    v[1] = VolumeFormat::floatToHalf(flame);
                    v[2] = VolumeFormat::floatToHalf(std::min(1.0f, flame));
                }
        std::vector<uint8_t> file;
        std::string error;
        const std::string name = "frames/Plume_" + std::to_string(f) + ".svf";
        if (!VolumeFrameBuilder::build(rx, ry, rz, dense, true, file, error)
            || !writeText(folder / name, std::string(file.begin(), file.end())))
            return false;
        VolumeFormat::Header header;
        VolumeFormat::decodeHeader(file.data(), file.size(), header);
        records.push_back({{"file", name}, {"emission", 0.75 + 0.25 * std::sin(phase * 3.0)},
            {"residentBytes", header.payloadBytes}, {"bricks", header.activeBrickCount}});
    }
    const nlohmann::json manifest = {{"format", "SolvarinVolume"}, {"version", 1}, {"fps", 24},
        {"boundsMin", {-1, 0, -1}}, {"boundsMax", {1, 3, 1}}, {"resolution", {rx, ry, rz}},
        {"sourceOrigin", {0, 0, 0}}, {"frames", records}};
    return writeText(path, manifest.dump(2) + "\n");
}

} // namespace SampleKit
