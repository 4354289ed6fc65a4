/*
 * Checks the scene records of audio sources, water bodies, ambience and reverb zones, visibility
 * cells and portals. A parameterised fixture sends one entity with all six components through JSON
 * and MessagePack and compares the fields. A table of small cases then pins the reading rules:
 * each case prepares an entity, runs the four record readers over the same JSON and checks the
 * component. Further tests cover what the writers emit, the refusal to cook water without its
 * reflection, type errors, bus names and the mesh built from a shoreline.
 */
#include "Serialization/Records/AudioRecords.h"
#include "Serialization/Records/VisibilityRecords.h"
#include "Serialization/Records/WaterRecords.h"

#include "Scene/Components/Audio/AudioAmbienceZone.h"
#include "Scene/Components/Audio/AudioReverbZone.h"
#include "Scene/Components/Audio/AudioSource.h"
#include "Audio/AudioSystem.h"
#include "Scene/Entity.h"
#include "Rendering/Meshes/Mesh.h"
#include "Serialization/AssetReferences.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Components/Visibility/VisibilityCell.h"
#include "Scene/Components/Visibility/VisibilityPortal.h"
#include "Scene/Components/Effects/WaterBody.h"
#include "Scene/Scene.h"
#include "Serialization/SceneSerializer.h"
#include "Support/CapturedLog.h"

#include "Support/AssetProjectFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

using namespace Solvarin;
using namespace Solvarin::SceneSerialization;
using Math::Vector2;
using Math::Vector3;

namespace Solvarin::Math {
// Has to stay in the namespace of Vector3, because GoogleTest finds PrintTo through
// argument-dependent lookup. Without it a failed comparison would show the raw bytes of the vector
// instead of its coordinates.
void PrintTo(const Vector3& v, std::ostream* os)
{
    *os << "(" << v.x << ", " << v.y << ", " << v.z << ")";
}
void PrintTo(const Vector2& v, std::ostream* os)
{
    *os << "(" << v.x << ", " << v.y << ")";
}
} // namespace Solvarin::Math

namespace {

// Returns the first entity with that name, or null if there is none. The scene keeps ownership, so
// the pointer is good only as long as the entity lives there.
Entity* findEntity(Scene& scene, const std::string& name)
{
    for (const auto& entity : scene.getEntities())
        if (entity->getName() == name)
            return entity.get();
    return nullptr;
}

// One entity holding all six components with values other than the defaults.
class AudioWaterVisibilityRoundTrip : public AssetProjectTest, public ::testing::WithParamInterface<bool> {
protected:
    // The values have to lie inside the ranges the readers clamp to, or they would not come back
    // as set. Roughness 0.2 lies between 0.045 and 0.4, the wave scale 16 is below 32, the preload
    // depth 3 is below 4, and the reverb priority -7 is within 100 either way. Check the cases in
    // readCases() before changing a number here.
    void SetUp() override
    {
        AssetProjectTest::SetUp();
        std::filesystem::create_directories(asset("Sounds"));
        // The temporary stream closes at the end of the statement, so the file is on disk before
        // the scene is saved. The sky image below is not created, and its path still has to
        // survive the round trip.
        std::ofstream(asset("Sounds/wind.wav")) << "RIFF";
        sound = asset("Sounds/wind.wav");
        sky = asset("Sky/lake.hdr");

        Entity* e = scene.createEntity("Lake");
        auto* source = e->addComponent<AudioSource>();
        source->setSourceType(AudioSourceType::StudioEvent);
        source->setFilePath(sound);
        source->setEventPath("event:/Ambience/Wind");
        source->setVolume(0.25f);
        source->setPitch(1.5f);
        source->setLooping(true);
        source->playOnStart = true;
        source->setSpatial(false);
        source->setStreaming(true);
        source->setBus(AudioBus::Ambience);
        source->setSpatialRange(3.0f, 80.0f, 0.5f);

        auto* water = e->addComponent<WaterBody>();
        water->absorption = {0.1f, 0.2f, 0.3f};
        water->scattering = {0.01f, 0.02f, 0.03f};
        water->roughness = 0.2f;
        water->normalStrength = 0.1f;
        water->reflectionIntensity = 2.0f;
        water->reflectionRotation = 45.0f;
        water->reflectionBoxProjection = true;
        water->reflectionCaptureOffset = {1.0f, 2.0f, 3.0f};
        water->reflectionBoundsSize = {10.0f, 20.0f, 30.0f};
        water->maxDepth = 4.0f;
        water->ocean = true;
        water->oceanWaveScale = 16.0f;
        water->oceanWaveHeight = 12.0f;
        water->reflectionPath = sky;
        // Four corners are enough for a surface, so loading this component also builds a mesh.
        // With two points it would build none.
        water->shoreline = {{-2.0f, -2.0f}, {2.0f, -2.0f}, {2.0f, 2.0f}, {-2.0f, 2.0f}};

        auto* ambience = e->addComponent<AudioAmbienceZone>();
        ambience->size = {4.0f, 5.0f, 6.0f};
        ambience->center = {1.0f, 0.0f, -1.0f};
        ambience->blendDistance = 3.0f;
        ambience->fadeTime = 1.25f;
        ambience->maxVolume = 0.75f;
        // Each region is given as its centre followed by its size.
        ambience->additionalRegions = {{{5.0f, 0.0f, 5.0f}, {2.0f, 2.0f, 2.0f}}};

        auto* reverb = e->addComponent<AudioReverbZone>();
        reverb->snapshot = "snapshot:/Cave";
        reverb->setSize({10.0f, 4.0f, 12.0f});
        reverb->center = {0.0f, 2.0f, 0.0f};
        reverb->setBlendDistance(2.5f);
        reverb->setFadeTime(0.8f);
        reverb->setPriority(-7);

        auto* cell = e->addComponent<VisibilityCell>();
        cell->center = {1.0f, 1.5f, 2.0f};
        cell->size = {20.0f, 4.0f, 10.0f};
        cell->priority = 12;
        cell->alwaysVisible = true;
        cell->streamResources = false;
        cell->preloadDepth = 3;
        cell->unloadDelay = 30.0f;
        cell->reflectionCapturePositions = {{1.0f, 2.0f, 3.0f}, {-4.0f, 5.0f, -6.0f}};

        auto* portal = e->addComponent<VisibilityPortal>();
        portal->center = {0.0f, 1.25f, 5.0f};
        portal->size = {1.5f, 2.25f};
        portal->open = false;
        portal->twoSided = false;
        portal->autoLink = false;
        // The portal stores its cells and its blocker as text. No entities are created for them
        // here, and the text still has to come back as written.
        portal->cellA = "00000000000000a1";
        portal->cellB = "00000000000000b2";
        portal->blockerEntity = "Front Door";
        portal->autoLinkDistance = 1.25f;
        // Disables one component of the six, which shows that the enabled flag is stored and read
        // as well.
        reverb->setEnabled(false);
    }

    // Both variants start from the text the scene writer produces, and the binary one parses it
    // and encodes it again as MessagePack. A difference between the two runs therefore comes from
    // the encoding or the reading, not from the writer. An empty text counts as a failed save.
    bool roundTrip(Scene& loaded)
    {
        const std::string text = SceneSerializer::SerializeScene(&scene);
        if (text.empty())
            return false;
        if (!GetParam())
            return SceneSerializer::DeserializeScene(&loaded, text);
        return SceneSerializer::DeserializeSceneBinary(&loaded, json::to_msgpack(json::parse(text)), "");
    }

    Scene scene {"Lakeside"};
    std::string sound;
    std::string sky;
};

TEST_P(AudioWaterVisibilityRoundTrip, EveryFieldComesBack)
{
    Scene loaded("Loaded");
    ASSERT_TRUE(roundTrip(loaded));
    Entity* e = findEntity(loaded, "Lake");
    ASSERT_NE(e, nullptr);

    const auto* source = e->getComponent<AudioSource>();
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->sourceType, AudioSourceType::StudioEvent);
    // The file lies inside the project and is written as an asset reference, so this equality also
    // covers turning the reference back into the full path.
    EXPECT_EQ(source->filePath, sound);
    EXPECT_EQ(source->eventPath, "event:/Ambience/Wind");
    EXPECT_EQ(source->volume, 0.25f);
    EXPECT_EQ(source->pitch, 1.5f);
    EXPECT_TRUE(source->looping);
    EXPECT_TRUE(source->playOnStart);
    EXPECT_FALSE(source->spatial);
    EXPECT_TRUE(source->stream);
    EXPECT_EQ(source->bus, AudioBus::Ambience);
    EXPECT_EQ(source->minDistance, 3.0f);
    EXPECT_EQ(source->maxDistance, 80.0f);
    EXPECT_EQ(source->rolloff, 0.5f);

    const auto* water = e->getComponent<WaterBody>();
    ASSERT_NE(water, nullptr);
    EXPECT_EQ(water->absorption, Vector3(0.1f, 0.2f, 0.3f));
    EXPECT_EQ(water->scattering, Vector3(0.01f, 0.02f, 0.03f));
    EXPECT_EQ(water->roughness, 0.2f);
    EXPECT_EQ(water->normalStrength, 0.1f);
    EXPECT_EQ(water->reflectionIntensity, 2.0f);
    EXPECT_EQ(water->reflectionRotation, 45.0f);
    EXPECT_TRUE(water->reflectionBoxProjection);
    EXPECT_EQ(water->reflectionCaptureOffset, Vector3(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(water->reflectionBoundsSize, Vector3(10.0f, 20.0f, 30.0f));
    EXPECT_EQ(water->maxDepth, 4.0f);
    EXPECT_TRUE(water->ocean);
    EXPECT_EQ(water->oceanWaveScale, 16.0f);
    EXPECT_EQ(water->oceanWaveHeight, 12.0f);
    EXPECT_EQ(water->reflectionPath, sky);
    EXPECT_EQ(water->reflectionTexture, nullptr) << "no texture loader without an engine";
    EXPECT_EQ(water->shoreline, (std::vector<Vector2> {{-2, -2}, {2, -2}, {2, 2}, {-2, 2}}));
    // The fixture adds no MeshRenderer, so finding one here proves that reading the water record
    // built the surface and attached it.
    const auto* renderer = e->getComponent<MeshRenderer>();
    ASSERT_NE(renderer, nullptr) << "the shoreline builds the surface";
    ASSERT_NE(renderer->getMesh(), nullptr);
    EXPECT_EQ(renderer->getMesh()->name, WaterBody::kSurfaceMeshName);

    const auto* ambience = e->getComponent<AudioAmbienceZone>();
    ASSERT_NE(ambience, nullptr);
    EXPECT_EQ(ambience->size, Vector3(4.0f, 5.0f, 6.0f));
    EXPECT_EQ(ambience->center, Vector3(1.0f, 0.0f, -1.0f));
    EXPECT_EQ(ambience->blendDistance, 3.0f);
    EXPECT_EQ(ambience->fadeTime, 1.25f);
    EXPECT_EQ(ambience->maxVolume, 0.75f);
    ASSERT_EQ(ambience->additionalRegions.size(), 1u);
    EXPECT_EQ(ambience->additionalRegions[0].center, Vector3(5.0f, 0.0f, 5.0f));
    EXPECT_EQ(ambience->additionalRegions[0].size, Vector3(2.0f, 2.0f, 2.0f));

    const auto* reverb = e->getComponent<AudioReverbZone>();
    ASSERT_NE(reverb, nullptr);
    EXPECT_FALSE(reverb->isEnabled());
    EXPECT_EQ(reverb->snapshot, "snapshot:/Cave");
    EXPECT_EQ(reverb->size, Vector3(10.0f, 4.0f, 12.0f));
    EXPECT_EQ(reverb->center, Vector3(0.0f, 2.0f, 0.0f));
    EXPECT_EQ(reverb->blendDistance, 2.5f);
    EXPECT_EQ(reverb->fadeTime, 0.8f);
    EXPECT_EQ(reverb->priority, -7);

    const auto* cell = e->getComponent<VisibilityCell>();
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->center, Vector3(1.0f, 1.5f, 2.0f));
    EXPECT_EQ(cell->size, Vector3(20.0f, 4.0f, 10.0f));
    EXPECT_EQ(cell->priority, 12);
    EXPECT_TRUE(cell->alwaysVisible);
    EXPECT_FALSE(cell->streamResources);
    EXPECT_EQ(cell->preloadDepth, 3u);
    EXPECT_EQ(cell->unloadDelay, 30.0f);
    // The comparison covers order as well as values. Two positions stay below the three that the
    // reader accepts.
    EXPECT_EQ(cell->reflectionCapturePositions, (std::vector<Vector3> {{1, 2, 3}, {-4, 5, -6}}));

    const auto* portal = e->getComponent<VisibilityPortal>();
    ASSERT_NE(portal, nullptr);
    EXPECT_EQ(portal->center, Vector3(0.0f, 1.25f, 5.0f));
    EXPECT_EQ(portal->size, Vector2(1.5f, 2.25f));
    EXPECT_FALSE(portal->open);
    EXPECT_FALSE(portal->twoSided);
    EXPECT_FALSE(portal->autoLink);
    EXPECT_EQ(portal->cellA, "00000000000000a1");
    EXPECT_EQ(portal->cellB, "00000000000000b2");
    EXPECT_EQ(portal->blockerEntity, "Front Door");
    EXPECT_EQ(portal->autoLinkDistance, 1.25f);
}

INSTANTIATE_TEST_SUITE_P(Encodings, AudioWaterVisibilityRoundTrip, ::testing::Values(false, true),
    [](const auto& info) { return info.param ? "MessagePack" : "Json"; });

TEST_F(AssetProjectTest, WrittenRecordsUseNamesAndReferences)
{
    Scene scene("Refs");
    Entity* e = scene.createEntity("Speaker");
    auto* source = e->addComponent<AudioSource>();
    // Casts in a number that matches no bus, to see what name the writer gives it. The remaining
    // components keep their defaults.
    source->bus = AudioBus(7);
    e->addComponent<AudioAmbienceZone>();
    e->addComponent<VisibilityCell>();
    e->addComponent<WaterBody>();
    json components = json::object();
    WriteAudioSourceRecord(*e, components);
    WriteWaterBodyRecord(*e, components, {});
    WriteAudioZoneRecords(*e, components);
    WriteVisibilityRecords(*e, components);

    const json& audio = components["AudioSource"];
    EXPECT_EQ(audio["bus"], "SFX") << "an index past the list";
    EXPECT_EQ(audio["sourceType"], "File");
    EXPECT_FALSE(audio.contains("event"));
    EXPECT_FALSE(audio.contains("file"));
    // The two kinds of list differ when empty. The regions key is left out, which loses nothing
    // because the reader clears the regions when the key is absent, while the capture positions
    // are written as an empty array.
    EXPECT_FALSE(components["AudioAmbienceZone"].contains("additionalRegions"));
    EXPECT_EQ(components["VisibilityCell"]["reflectionCapturePositions"], json::array());
    // Pins the number of keys in a water record, so a key added to or removed from the writer has
    // to be matched here.
    EXPECT_EQ(components["WaterBody"].size(), 15u);
    // With no reflection path set the key is still there, as null, which the reader takes as an
    // order to clear the path. An absent key would leave an old path in place.
    EXPECT_TRUE(components["WaterBody"]["reflection"].is_null());

    // A file inside the project is written as an asset reference; one the
    // registry cannot reference keeps its text.
    std::ofstream(asset("hit.wav")) << "RIFF";
    source->setFilePath("hit.wav");
    const json ref = AudioSourceRecord(*source)["file"];
    ASSERT_TRUE(ref.is_object());
    EXPECT_EQ(ref.value("path", std::string()), "hit.wav");
    // The full path of the same file has to resolve to that file too, so both ways of naming it
    // lead to one asset.
    source->setFilePath(asset("hit.wav"));
    EXPECT_EQ(ResolveTextureEntryPath(AudioSourceRecord(*source)["file"]), asset("hit.wav"));
}

TEST_F(AssetProjectTest, CookingRefusesWaterWithoutItsReflection)
{
    Scene scene("Cook");
    Entity* e = scene.createEntity("Pond");
    e->addComponent<WaterBody>()->reflectionPath = asset("Sky/missing.hdr");

    try {
        // The exception has to come from this call. FAIL returns from the test if it does not, so
        // the later checks do not run after a cook that wrongly went through.
        WaterBodyRecord(*e->getComponent<WaterBody>(), "Pond", true);
        FAIL() << "a cooked water body needs its reflection";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()),
            "Water reflection failed to load; refusing to cook surface 'Pond': " + asset("Sky/missing.hdr"));
    }
    // The bytes entry point lets the refusal out to its caller.
    try {
        SceneSerializer::SerializeCookedRuntimeSceneBinary(&scene, true);
        ADD_FAILURE() << "the cooked bytes need the reflection too";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("refusing to cook surface 'Pond'"), std::string::npos);
    }

    // An ordinary save of the same scene does not need the image. It succeeds and keeps the path
    // of the missing file, so the reference is not lost while a scene is being edited.
    const json doc = json::parse(SceneSerializer::SerializeScene(&scene));
    const json& reflection = doc["entities"][0]["components"]["WaterBody"]["reflection"];
    EXPECT_EQ(ResolveTextureEntryPath(reflection), asset("Sky/missing.hdr"));
}

// Reader rules: each case applies `components` to an entity prepared by
// `prepare`, then checks the result.
struct ReadCase {
    // Doubles as the name of the generated test, so it has to be unique and made of letters,
    // digits or underscores.
    const char* name;
    json components;
    std::function<void(Entity&)> prepare;
    std::function<void(Entity&)> check;
};

// Dereferences without a null check, so a case may use it only for a component that its prepare
// step or its record creates.
template<typename T> T& get(Entity& e)
{
    return *e.getComponent<T>();
}

std::vector<ReadCase> readCases()
{
    // For cases that start from an entity without the component. The reader then adds it, and keys
    // missing from the record show the defaults.
    const auto none = [](Entity&) {};
    return {
        {"BusNamesIgnoreCaseAndNonStrings", {{"AudioSource", {{"bus", "VOICE"}}}}, none,
            [](Entity& e) { EXPECT_EQ(get<AudioSource>(e).bus, AudioBus::Vocal); }},
        {"BusNumberLeavesBus", {{"AudioSource", {{"bus", 3}}}},
            [](Entity& e) { e.addComponent<AudioSource>()->bus = AudioBus::UI; },
            [](Entity& e) { EXPECT_EQ(get<AudioSource>(e).bus, AudioBus::UI); }},
        {"SourceTypeIsExact", {{"AudioSource", {{"sourceType", "studioevent"}}}}, none,
            [](Entity& e) { EXPECT_EQ(get<AudioSource>(e).sourceType, AudioSourceType::File); }},
        {"AbsentSourceTypeResets", {{"AudioSource", json::object()}},
            [](Entity& e) { e.addComponent<AudioSource>()->sourceType = AudioSourceType::StudioEvent; },
            [](Entity& e) { EXPECT_EQ(get<AudioSource>(e).sourceType, AudioSourceType::File); }},
        {"DistancesStayOrdered", {{"AudioSource", {{"minDistance", 0}, {"maxDistance", -5}}}}, none,
            [](Entity& e) {
                // The minimum is raised from 0 to the floor of 0.01 first. The maximum of -5 is
                // then lifted to that minimum, so both end at 0.01.
                EXPECT_EQ(get<AudioSource>(e).minDistance, 0.01f);
                EXPECT_EQ(get<AudioSource>(e).maxDistance, 0.01f);
            }},
        {"MinimumRaisesStoredMaximum", {{"AudioSource", {{"minDistance", 20}}}},
            [](Entity& e) { e.addComponent<AudioSource>()->maxDistance = 10.0f; },
            [](Entity& e) {
                // The record names no maximum, but the stored 10 would lie below the new minimum
                // of 20, so it is raised along with it.
                EXPECT_EQ(get<AudioSource>(e).minDistance, 20.0f);
                EXPECT_EQ(get<AudioSource>(e).maxDistance, 20.0f);
            }},
        {"MixFloors", {{"AudioSource", {{"pitch", 0}, {"volume", -1}, {"rolloff", true}}}}, none,
            [](Entity& e) {
                // A pitch of 0 is lifted to 0.01, while volume may go down to exactly 0.
                EXPECT_EQ(get<AudioSource>(e).pitch, 0.01f);
                EXPECT_EQ(get<AudioSource>(e).volume, 0.0f);
                EXPECT_EQ(get<AudioSource>(e).rolloff, 1.0f) << "booleans read as numbers";
            }},
        {"EmptyFileTextClearsPath", {{"AudioSource", {{"file", ""}, {"event", 4}}}},
            [](Entity& e) {
                e.addComponent<AudioSource>()->filePath = "old.wav";
                e.getComponent<AudioSource>()->eventPath = "event:/Old";
            },
            [](Entity& e) {
                EXPECT_EQ(get<AudioSource>(e).filePath, "");
                // A number under "event" is ignored and the old path stays. The same record clears
                // the file path, so each key is handled by itself.
                EXPECT_EQ(get<AudioSource>(e).eventPath, "event:/Old");
            }},
        {"WaterClamps",
            {{"WaterBody",
                {{"roughness", 1}, {"normalStrength", 1}, {"maxDepth", 0}, {"oceanWaveScale", 100}}}},
            [](Entity& e) {
                auto* water = e.addComponent<WaterBody>();
                water->oceanWaveHeight = 20.0f;
                water->ocean = true;
                water->reflectionPath = "keep.hdr";
            },
            [](Entity& e) {
                const WaterBody& water = get<WaterBody>(e);
                // Each value sits past one end of its range and is moved to that end: roughness 1
                // to 0.4, normal strength 1 to 0.25, depth 0 to 0.05 and wave scale 100 to 32.
                EXPECT_EQ(water.roughness, 0.4f);
                EXPECT_EQ(water.normalStrength, 0.25f);
                EXPECT_EQ(water.maxDepth, 0.05f);
                EXPECT_EQ(water.oceanWaveScale, 32.0f);
                EXPECT_EQ(water.oceanWaveHeight, 6.0f) << "absent keys reset the ocean settings";
                EXPECT_FALSE(water.ocean);
                EXPECT_EQ(water.reflectionPath, "keep.hdr") << "absent reflection keeps the path";
            }},
        {"RoughnessFloor", {{"WaterBody", {{"roughness", 0}, {"reflection", nullptr}}}},
            [](Entity& e) { e.addComponent<WaterBody>()->reflectionPath = "old.hdr"; },
            [](Entity& e) {
                // The lower end of the same range: 0 becomes 0.045, so a water surface is never
                // read as perfectly smooth.
                EXPECT_EQ(get<WaterBody>(e).roughness, 0.045f);
                EXPECT_EQ(get<WaterBody>(e).reflectionPath, "") << "null clears the path";
            }},
        {"ShorelineSkipsMalformedPoints",
            {{"WaterBody", {{"shoreline", json::parse("[[0,0],[1,2,3],7,[4,5]]")}}}}, none,
            [](Entity& e) {
                // A point needs exactly two numbers. The triple and the bare 7 are dropped without
                // an error, and the points around them are kept in order.
                EXPECT_EQ(get<WaterBody>(e).shoreline, (std::vector<Vector2> {{0, 0}, {4, 5}}));
                EXPECT_EQ(e.getComponent<MeshRenderer>(), nullptr) << "two points build no surface";
            }},
        {"FlatPairIsNoPoint", {{"WaterBody", {{"shoreline", json::parse("[1,2]")}}}},
            [](Entity& e) {
                // Starts with a stored point to show that the list is replaced. The elements of
                // [1,2] are numbers and not pairs, so none of them counts as a point and the list
                // ends up empty.
                e.addComponent<WaterBody>()->shoreline = {{1, 1}};
            },
            [](Entity& e) { EXPECT_TRUE(get<WaterBody>(e).shoreline.empty()); }},
        {"RegionsCappedAndFloored",
            {{"AudioAmbienceZone",
                {{"additionalRegions", json::parse(R"([{"size":[0,-1,2]},{},3,{},{},{},{}])")}}}},
            none,
            [](Entity& e) {
                const auto& regions = get<AudioAmbienceZone>(e).additionalRegions;
                // The array has six objects and one number, and four regions are kept.
                ASSERT_EQ(regions.size(), 4u);
                // Sizes are floored here, not made positive: 0 and -1 both become 0.05, and 2
                // stays. An empty object gives a region of size 1 at the origin.
                EXPECT_EQ(regions[0].size, Vector3(0.05f, 0.05f, 2.0f));
                EXPECT_EQ(regions[1].size, Vector3(1.0f, 1.0f, 1.0f));
                EXPECT_EQ(regions[1].center, Vector3(0.0f, 0.0f, 0.0f));
            }},
        {"AbsentRegionsClear", {{"AudioAmbienceZone", {{"size", {0, 1, -2}}}}},
            [](Entity& e) { e.addComponent<AudioAmbienceZone>()->additionalRegions.resize(2); },
            [](Entity& e) {
                // Leaving the key out removes the two stored regions, unlike the capture positions
                // of a cell, which stay when their value is not an array.
                EXPECT_TRUE(get<AudioAmbienceZone>(e).additionalRegions.empty());
                EXPECT_EQ(get<AudioAmbienceZone>(e).size, Vector3(0.05f, 1.0f, 0.05f));
            }},
        {"PriorityClampedOnlyForReverb",
            {{"AudioReverbZone", {{"priority", 500}, {"fadeTime", 0}}},
                {"VisibilityCell", {{"priority", 500}}}},
            none,
            [](Entity& e) {
                // The reverb priority stops at 100, while the cell takes the same 500 unchanged.
                // The limit belongs to the reverb reader, not to priorities in general.
                EXPECT_EQ(get<AudioReverbZone>(e).priority, 100);
                EXPECT_EQ(get<AudioReverbZone>(e).fadeTime, 0.01f);
                EXPECT_EQ(get<VisibilityCell>(e).priority, 500);
            }},
        {"NegativePriority", {{"AudioReverbZone", {{"priority", -500}}}}, none,
            [](Entity& e) { EXPECT_EQ(get<AudioReverbZone>(e).priority, -100); }},
        // A fraction is cut before the clamp; a number no integer field holds keeps the field.
        {"FractionalPriorityIsCutThenClamped", {{"AudioReverbZone", {{"priority", -500.5}}}}, none,
            [](Entity& e) { EXPECT_EQ(get<AudioReverbZone>(e).priority, -100); }},
        {"HugePriorityKeepsTheField", {{"VisibilityCell", {{"priority", 1e20}}}}, none,
            [](Entity& e) { EXPECT_EQ(get<VisibilityCell>(e).priority, 0); }},
        {"CellSizeTakesMagnitudes",
            {{"VisibilityCell", {{"size", {-4, 2, 0}}, {"preloadDepth", 9}, {"unloadDelay", 0}}}}, none,
            [](Entity& e) {
                // A cell drops the sign before the floor applies: -4 becomes 4 and 0 becomes 0.05.
                // An ambience zone would turn the same -4 into 0.05.
                EXPECT_EQ(get<VisibilityCell>(e).size, Vector3(4.0f, 2.0f, 0.05f));
                EXPECT_EQ(get<VisibilityCell>(e).preloadDepth, 4u);
                EXPECT_EQ(get<VisibilityCell>(e).unloadDelay, 1.0f);
            }},
        {"UnloadDelayCeiling", {{"VisibilityCell", {{"unloadDelay", 500}}}}, none,
            [](Entity& e) { EXPECT_EQ(get<VisibilityCell>(e).unloadDelay, 120.0f); }},
        {"CapturePositionsFirstThree",
            {{"VisibilityCell",
                {{"reflectionCapturePositions", json::parse("[[1,2,3],7,[4,5,6],[7,8,9]]")}}}},
            none,
            [](Entity& e) {
                // The first three elements are taken by place. The bare 7 is not skipped but
                // becomes a position at the origin, and the fourth element is cut off.
                EXPECT_EQ(get<VisibilityCell>(e).reflectionCapturePositions,
                    (std::vector<Vector3> {{1, 2, 3}, {0, 0, 0}, {4, 5, 6}}));
            }},
        {"CapturePositionsKeptWhenNotArray", {{"VisibilityCell", {{"reflectionCapturePositions", 5}}}},
            [](Entity& e) {
                e.addComponent<VisibilityCell>()->reflectionCapturePositions = {{1, 1, 1}};
            },
            [](Entity& e) { EXPECT_EQ(get<VisibilityCell>(e).reflectionCapturePositions.size(), 1u); }},
        {"ShortPortalSizeKeepsCurrent", {{"VisibilityPortal", {{"size", {-3}}}}}, none,
            [](Entity& e) { EXPECT_EQ(get<VisibilityPortal>(e).size, Vector2(2.0f, 2.5f)); }},
        {"PortalSizeMagnitudes", {{"VisibilityPortal", {{"size", {-3, 0}}, {"autoLinkDistance", 10}}}}, none,
            [](Entity& e) {
                // Portal sizes follow the cell rule, so -3 becomes 3 and 0 becomes 0.05. The link
                // distance of 10 is capped at 3.
                EXPECT_EQ(get<VisibilityPortal>(e).size, Vector2(3.0f, 0.05f));
                EXPECT_EQ(get<VisibilityPortal>(e).autoLinkDistance, 3.0f);
            }},
    };
}

class ReaderRules : public ::testing::TestWithParam<ReadCase> { };

TEST_P(ReaderRules, Apply)
{
    // The order matters: prepare sets the old state, the readers apply the record over it, and
    // check looks at the outcome. The four readers get the same JSON and each picks out its own
    // keys, so a case can cover several components at once.
    const ReadCase& c = GetParam();
    Scene scene("Rules");
    Entity* e = scene.createEntity("E");
    c.prepare(*e);
    ReadAudioSourceRecord(*e, c.components);
    ReadWaterBodyRecord(*e, c.components, nullptr);
    ReadAudioZoneRecords(*e, c.components);
    ReadVisibilityRecords(*e, c.components);
    c.check(*e);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReaderRules, ::testing::ValuesIn(readCases()), [](const auto& info) { return info.param.name; });

TEST(AudioWaterVisibilityRecords, WrongKindsRaiseTheLibraryTypeError)
{
    // Documents whose values have the wrong JSON type. Numbers accept booleans, but a boolean does
    // not accept a number, so "looping": 1 is an error. The capture position list fails on its
    // fourth element, which shows that elements past the three that are kept are still
    // type-checked.
    const char* documents[] = {
        R"({"AudioSource": {"volume": "loud"}})",
        R"({"AudioSource": {"looping": 1}})",
        R"({"AudioSource": 5})",
        R"({"WaterBody": {"shoreline": [[0, "a"]]}})",
        R"({"WaterBody": {"absorption": [1, "x", 3]}})",
        R"({"AudioAmbienceZone": {"additionalRegions": [{"center": [1, 2, null]}]}})",
        R"({"AudioReverbZone": {"snapshot": 3}})",
        R"({"VisibilityCell": {"priority": "high"}})",
        R"({"VisibilityCell": {"reflectionCapturePositions": [[1, 2, 3], [1, 2, 3], [1, 2, 3], [1, "x", 3]]}})",
        R"({"VisibilityPortal": {"size": ["a", 1]}})",
        R"({"VisibilityPortal": {"cellA": 12}})",
    };
    for (const char* text : documents) {
        SCOPED_TRACE(text);
        Scene scene("Errors");
        // A new entity for each document, since a read that throws may leave components behind.
        Entity* e = scene.createEntity("E");
        const json components = json::parse(text);
        // Any of the four readers may throw; the readers before it have to pass over a key that is
        // not theirs.
        EXPECT_THROW(
            {
                ReadAudioSourceRecord(*e, components);
                ReadWaterBodyRecord(*e, components, nullptr);
                ReadAudioZoneRecords(*e, components);
                ReadVisibilityRecords(*e, components);
            },
            json::type_error);
    }

    Scene scene("Document");
    const std::string doc
        = R"({"entities": [{"uuid": "1", "name": "E", "components": {"VisibilityPortal": {"open": "yes"}}}]})";
    // The exception leaves DeserializeScene instead of turning into a false result, so callers
    // have to be ready for both.
    EXPECT_THROW(SceneSerializer::DeserializeScene(&scene, doc), json::type_error)
        << "the type error ends the document's reading";
}

TEST(AudioSystemBuses, NamesBothWays)
{
    // Names match without regard to case, and some buses have a second name: "AMBIENT" gives
    // Ambience, and "Voice" and "vocal" both give Vocal. Text that matches no bus gives SFX, not
    // an error.
    const std::pair<const char*, AudioBus> names[] = {{"master", AudioBus::Master},
        {"AMBIENT", AudioBus::Ambience}, {"Voice", AudioBus::Vocal}, {"vocal", AudioBus::Vocal},
        {"Music", AudioBus::Music}, {"ui", AudioBus::UI}, {"", AudioBus::SFX}, {"effects", AudioBus::SFX}};
    for (const auto& [name, bus] : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(AudioSystem::audioBusFromString(name), bus);
    }
    EXPECT_STREQ(AudioSystem::audioBusToString(AudioBus::Ambience), "Ambience");
    EXPECT_STREQ(AudioSystem::audioBusToString(AudioBus(6)), "SFX");
    // A negative value cannot index a list of names, and it still yields usable text.
    EXPECT_STREQ(AudioSystem::audioBusToString(AudioBus(-1)), "SFX");
}

TEST(WaterBodySurface, RingsAroundTheShoreline)
{
    Scene scene("Water");
    Entity* e = scene.createEntity("Pool");
    auto* water = e->addComponent<WaterBody>();
    // Two points enclose no area, so the call has to leave the entity without a renderer.
    water->shoreline = {{0, 0}, {1, 0}};
    water->ensureSurfaceMesh();
    EXPECT_EQ(e->getComponent<MeshRenderer>(), nullptr);

    water->shoreline = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    // Stands in for a surface with a single fan: one centre and four corners make 5 vertices, and
    // four triangles make 12 indices. These sizes fit the outline above, and ensureSurfaceMesh has
    // to replace such a mesh even though the entity already has one.
    auto fan = std::make_shared<Mesh>();
    fan->vertices.resize(5);
    fan->indices.resize(12);
    e->addComponent<MeshRenderer>()->setMesh(fan);
    water->ensureSurfaceMesh();
    const auto mesh = e->getComponent<MeshRenderer>()->getMesh();
    ASSERT_NE(mesh, fan) << "the single fan of this outline is replaced";
    // One centre vertex plus 32 rings of 4 points gives 1 + 32 * 4 = 129.
    EXPECT_EQ(mesh->vertices.size(), 129u);
    // The innermost ring closes with 4 triangles, which is 12 indices. The 31 bands between rings
    // have 4 quads of 6 indices each, 31 * 4 * 6 = 744, and together that is 756.
    EXPECT_EQ(mesh->indices.size(), 756u);
    EXPECT_TRUE(mesh->doubleSided);
    ASSERT_EQ(mesh->submeshes.size(), 1u);
    EXPECT_EQ(mesh->submeshes[0].indexCount, 756u);
    // Vertex 0 is the centre, so point k of ring r, both counted from 0, is at 1 + r * 4 + k. Ring
    // 31 is the outermost one, and its alpha is 0.
    EXPECT_EQ(mesh->vertices[31 * 4 + 1].color.w, 0.0f) << "the shore fades out";
    EXPECT_EQ(mesh->vertices[26 * 4 + 1].color.w, 1.0f);
    // The fade sets in between rings 26 and 27: ring 26 is still fully opaque, and ring 27 has
    // dropped to about 0.926.
    EXPECT_NEAR(mesh->vertices[27 * 4 + 1].color.w, 0.926f, 0.001f);
    // Point 2 of the outermost ring, which is the third shoreline corner. Its 2D coordinates (1,
    // 1) become x and z, and y stays 0.
    EXPECT_EQ(mesh->vertices[31 * 4 + 3].position, Vector3(1.0f, 0.0f, 1.0f));
    // An index past the last vertex would make the mesh unusable for drawing, and the counts above
    // would not reveal it.
    for (uint32_t index : mesh->indices)
        ASSERT_LT(index, mesh->vertices.size());

    // A second call with an unchanged outline has to keep the same mesh object, so repeated calls
    // do not rebuild it.
    water->ensureSurfaceMesh();
    EXPECT_EQ(e->getComponent<MeshRenderer>()->getMesh(), mesh) << "a built surface stays";
}

} // namespace
