/*
 * Checks how the bridge reads and writes audio sources, reverb zones and decals as JSON
 * dictionaries, including clamping, ignored values and dirty marks. The fixtures build on one
 * another: the base starts the engine and scene, EffectsBridgeTest adds the entity, and
 * DecalBridgeTest gives it a decal. Most rules are tested with tables of one write and one key to
 * read back, applied in order to the same component. Queued work has to be waited for before its
 * effect is checked, and section replies also need the main queue pumped.
 */
#include "BridgeFixture.h"

#include "Assets/Images/PngWriter.h"
#include "Host/MainQueue.h"
#include "Rendering/Renderer.h"
#include "Rendering/Textures/Texture2D.h"
#include "Scene/Components/Audio/AudioReverbZone.h"
#include "Scene/Components/Audio/AudioSource.h"
#include "Scene/Components/Effects/Decal.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Support/JsonExpect.h"

#include <cmath>
#include <fstream>
#include <limits>
#include <memory>
#include <vector>

using namespace Solvarin;
using nlohmann::json;

namespace {

/// The audio and decal dictionaries on the fixture's scene, with one bare entity "Speaker".
class EffectsBridgeTest : public BridgeEditingTest {
protected:
    // The base goes first because it creates the scene used here. A skip inside it returns from
    // the base function alone, so it has to be asked for again before the scene is touched.
    void SetUp() override
    {
        BridgeEditingTest::SetUp();
        if (IsSkipped())
            return;
        bridge.performSync([&] {
            speaker = scene()->createEntity("Speaker");
            uuid = speaker->getUUID().toString();
        });
    }

    bool dirty() { return bridge.getEditorHistoryState()["dirty"].get<bool>(); }
    // Saving is what clears the flag, so a later dirty() speaks only of what happened after this
    // call.
    void markClean()
    {
        ASSERT_TRUE(bridge.saveSceneAtPath((folder.path() / "s.sscene").string()));
        ASSERT_FALSE(dirty());
    }
    /// The section's reply, through the main queue the bridge completes on.
    json readSection(const std::string& section)
    {
        json answer;
        bool done = false;
        // The callback writes to locals by reference, so it has to run before this function
        // returns.
        bridge.readInspectorForEntity(uuid, section, [&](json reply) {
            answer = std::move(reply);
            done = true;
        });
        // The empty job waits until the queued read is through; pump() then runs its completion on
        // this thread. Pumping first could find nothing in the queue and leave done false.
        bridge.performSync([] {});
        MainQueue::pump();
        EXPECT_TRUE(done) << "no answer for " << section;
        return answer;
    }
    /// A small PNG under the test folder.
    std::string png(const std::string& name)
    {
        // Four by four pixels of four bytes, 64 bytes in all, each set to 200.
        const std::vector<uint8_t> pixels(4 * 4 * 4, 200);
        const std::string path = (folder.path() / name).string();
        EXPECT_TRUE(WriteRGBA8PNG(path, pixels.data(), 4, 4));
        return path;
    }

    void TearDown() override
    {
        // Completions still waiting are dropped before the shutdown, so none can run later with
        // references into a finished test.
        MainQueue::discardPending();
        BridgeEditingTest::TearDown();
    }

    // Owned by the scene; the tests use it inside performSync.
    Entity* speaker = nullptr;
    std::string uuid;
};

// One write and the value a single key must then read. Rows share a component and run in order, so
// a write that is ignored expects what an earlier row left behind; moving a row can change the
// expected values after it.
struct EffectWriteCase {
    const char* name;
    json write;
    const char* key;
    json expected;
};

/// The effects' float fields round-trip within this.
constexpr double kEffectTolerance = 1e-5;
// A json value in memory can hold infinity although JSON text cannot, which lets the tables send a
// non-finite number.
constexpr double kEffectInf = std::numeric_limits<double>::infinity();

TEST_F(EffectsBridgeTest, AudioSourceReadsItsThirteenKeysAndAWriteAddsTheSource)
{
    EXPECT_EQ(bridge.getAudioSourceInfo(uuid), json::object());
    markClean();
    EXPECT_FALSE(bridge.setAudioSourceInfo(kUnknownUuid, json::object()));
    EXPECT_TRUE(dirty()) << "the dirty mark comes before the lookup";
    // A write that is not an object is refused before a source is added, as the empty reply after
    // it shows.
    EXPECT_FALSE(bridge.setAudioSourceInfo(uuid, json::array()));
    EXPECT_EQ(bridge.getAudioSourceInfo(uuid), json::object());

    // The entity has no source yet, so this write creates one; the keys it does not name show the
    // defaults.
    EXPECT_TRUE(bridge.setAudioSourceInfo(uuid, {{"volume", 0.5}}));
    const json info = bridge.getAudioSourceInfo(uuid);
    const json expected = {{"sourceType", "File"}, {"filePath", ""}, {"eventPath", ""}, {"volume", 0.5},
        {"pitch", 1.0}, {"looping", false}, {"playOnStart", false}, {"spatial", true}, {"bus", "SFX"},
        {"stream", false}, {"minDistance", 1.0}, {"maxDistance", 50.0}, {"rolloff", 1.0}};
    // The exact size together with the check for all 13 expected keys also rules out an unexpected
    // one.
    ASSERT_EQ(info.size(), 13u) << info;
    for (const auto& [key, value] : expected.items()) {
        SCOPED_TRACE(key);
        ASSERT_TRUE(info.contains(key));
        expectJsonNear(info[key], value, kEffectTolerance);
    }
}

TEST_F(EffectsBridgeTest, AudioSourceWritesAreClampedAndIgnoreOtherKinds)
{
    ASSERT_TRUE(bridge.addAudioSource(uuid));
    // Names match in any letter case, but a blank inside one makes the type fall back to File. A
    // value of the wrong kind is ignored while an unknown name is not: a numeric bus keeps Master
    // from the row before, and "Radio" sets SFX. Volume -1 is raised to 0, and the text and
    // infinity after it leave that 0. A number does count for looping, where 1 turns it on.
    const EffectWriteCase cases[] = {
        {"event type in small letters", {{"sourceType", "studioevent"}}, "sourceType", "StudioEvent"},
        {"event type in capitals", {{"sourceType", "STUDIOEVENT"}}, "sourceType", "StudioEvent"},
        {"a blank between the words", {{"sourceType", "Studio Event"}}, "sourceType", "File"},
        {"type as a number", {{"sourceType", 1}}, "sourceType", "File"},
        {"voice in capitals", {{"bus", "VOICE"}}, "bus", "Vocal"},
        {"ambient", {{"bus", "Ambient"}}, "bus", "Ambience"},
        {"master", {{"bus", "master"}}, "bus", "Master"},
        {"bus as a number", {{"bus", 3}}, "bus", "Master"},
        {"unknown bus", {{"bus", "Radio"}}, "bus", "SFX"},
        {"negative volume", {{"volume", -1}}, "volume", 0.0},
        {"volume as text", {{"volume", "loud"}}, "volume", 0.0},
        {"volume not finite", {{"volume", kEffectInf}}, "volume", 0.0},
        {"zero pitch", {{"pitch", 0}}, "pitch", 0.01},
        {"negative rolloff", {{"rolloff", -3}}, "rolloff", 0.0},
        {"loop as a number", {{"looping", 1}}, "looping", true},
        {"loop as text", {{"looping", "yes"}}, "looping", true},
        {"play on start", {{"playOnStart", true}}, "playOnStart", true},
        {"file path", {{"filePath", "Assets/Audio/Blip.wav"}}, "filePath", "Assets/Audio/Blip.wav"},
        {"file path as a number", {{"filePath", 4}}, "filePath", "Assets/Audio/Blip.wav"},
        {"event path", {{"eventPath", "event:/Door/Open"}}, "eventPath", "event:/Door/Open"},
    };
    for (const EffectWriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(bridge.setAudioSourceInfo(uuid, c.write));
        expectJsonNear(bridge.getAudioSourceInfo(uuid)[c.key], c.expected, kEffectTolerance);
    }
}

TEST_F(EffectsBridgeTest, AudioDistancesKeepTheirOrder)
{
    ASSERT_TRUE(bridge.addAudioSource(uuid));
    // After the first row the pair is 100 and 100, and each later row starts from what the one
    // before left. Writing minimum 1 with maximum 0.5 must end at 1 and 1: the new minimum has to
    // be in force before the maximum is checked, or the maximum would stop at the old 100. The
    // last row raises a minimum of 0 to 0.01.
    const struct {
        const char* name;
        json write;
        double min, max;
    } cases[] = {
        // From the defaults, minimum 1 and maximum 50.
        {"a minimum past the maximum raises it", {{"minDistance", 100}}, 100, 100},
        {"a maximum under the minimum stops at it", {{"minDistance", 1}, {"maxDistance", 0.5}}, 1, 1},
        {"the minimum first in one write", {{"maxDistance", 5}, {"minDistance", 10}}, 10, 10},
        {"the floor of the minimum", {{"minDistance", 0}, {"maxDistance", 20}}, 0.01, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(bridge.setAudioSourceInfo(uuid, c.write));
        const json info = bridge.getAudioSourceInfo(uuid);
        EXPECT_NEAR(info["minDistance"].get<double>(), c.min, 1e-5);
        EXPECT_NEAR(info["maxDistance"].get<double>(), c.max, 1e-5);
    }
}

TEST_F(EffectsBridgeTest, StudioBanksAreAbsentAndTheirHooksStillRun)
{
    ASSERT_TRUE(bridge.setAudioSourceInfo(uuid, {{"sourceType", "StudioEvent"}, {"eventPath", "event:/A"}}));
    // With no studio banks loaded, the list of events is empty and a reload answers false.
    EXPECT_TRUE(bridge.getFMODStudioEventPaths().empty());
    EXPECT_FALSE(bridge.reloadFMODStudioBanks());
    // The source is untouched by the hooks.
    EXPECT_EQ(bridge.getAudioSourceInfo(uuid)["eventPath"], "event:/A");

    const json audio = readSection("audio");
    // The section reply wraps the same 13-key dictionary and adds the event list and the entity's
    // UUID.
    EXPECT_EQ(audio["info"].size(), 13u) << audio;
    EXPECT_EQ(audio["events"], json::array());
    EXPECT_EQ(audio["entityUUID"], uuid);
}

TEST_F(EffectsBridgeTest, ReverbZoneWritesFloorAndClampAndLeaveTheWeight)
{
    EXPECT_EQ(bridge.getAudioReverbZoneInfo(uuid), json::object());
    EXPECT_EQ(readSection("reverb")["info"], json::object());
    EXPECT_FALSE(bridge.setAudioReverbZoneInfo(kUnknownUuid, json::object()));
    // Writing one key creates the zone, so the other values read next are its defaults.
    EXPECT_TRUE(bridge.setAudioReverbZoneInfo(uuid, {{"snapshotPath", "snapshot:/Hall"}}));
    const json first = bridge.getAudioReverbZoneInfo(uuid);
    ASSERT_EQ(first.size(), 7u) << first;
    expectJsonNear(first["size"], json::array({8, 3, 8}), kEffectTolerance);
    expectJsonNear(first["blendDistance"], 1.5, kEffectTolerance);
    expectJsonNear(first["fadeTime"], 0.45, kEffectTolerance);
    EXPECT_EQ(first["priority"], 0);

    // Size needs three usable numbers: {0, 2, 0} becomes {0.05, 2, 0.05}, a fourth number is
    // dropped, and two numbers or one bad element leave the whole size as it was. The centre has
    // no such floor. Priority is held between -100 and 100 and loses its fraction, so 7.6 becomes
    // 7; 1e12 does not fit an integer and leaves that 7. The weight can be read but a write to it
    // has no effect.
    const EffectWriteCase cases[] = {
        {"a zero axis", {{"size", {0, 2, 0}}}, "size", {0.05, 2, 0.05}},
        {"two numbers", {{"size", {1, 2}}}, "size", {0.05, 2, 0.05}},
        {"four numbers", {{"size", {4, 5, 6, 7}}}, "size", {4, 5, 6}},
        {"an element of text", {{"size", {1, "a", 1}}}, "size", {4, 5, 6}},
        {"a non-finite element", {{"size", {1, kEffectInf, 1}}}, "size", {4, 5, 6}},
        {"centre unclamped", {{"center", {-30, 0, 2}}}, "center", {-30, 0, 2}},
        {"negative blend", {{"blendDistance", -1}}, "blendDistance", 0.0},
        {"zero fade", {{"fadeTime", 0}}, "fadeTime", 0.01},
        {"priority above the range", {{"priority", 250}}, "priority", 100},
        {"priority below the range", {{"priority", -300}}, "priority", -100},
        {"priority 50 unchanged", {{"priority", 50}}, "priority", 50},
        {"fractional priority", {{"priority", 7.6}}, "priority", 7},
        {"priority past 32 bits", {{"priority", 1e12}}, "priority", 7},
        {"weight is not written", {{"weight", 0.75}}, "weight", 0.0},
        {"empty snapshot", {{"snapshotPath", ""}}, "snapshotPath", ""},
    };
    for (const EffectWriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(bridge.setAudioReverbZoneInfo(uuid, c.write));
        expectJsonNear(bridge.getAudioReverbZoneInfo(uuid)[c.key], c.expected, kEffectTolerance);
    }
    const json reverb = readSection("reverb");
    EXPECT_EQ(reverb["info"].size(), 7u);
    EXPECT_EQ(reverb["events"], json::array());
}

TEST_F(EffectsBridgeTest, ReverbZoneAddAndRemoveDirtyTheScene)
{
    EXPECT_FALSE(bridge.addAudioReverbZone(kUnknownUuid));
    markClean();
    EXPECT_TRUE(bridge.addAudioReverbZone(uuid));
    EXPECT_EQ(bridge.getEditorHistoryState()["undoLabel"], "Add Audio Reverb Zone");
    markClean();
    // Adding again still answers true, and it marks the scene dirty although the zone already
    // exists.
    EXPECT_TRUE(bridge.addAudioReverbZone(uuid));
    EXPECT_TRUE(dirty()) << "also when the zone was there";

    markClean();
    bridge.removeAudioReverbZone(uuid);
    // The removal gives no answer and is only queued, so this empty job waits for it before the
    // state is read.
    bridge.performSync([] {});
    EXPECT_EQ(bridge.getAudioReverbZoneInfo(uuid), json::object());
    EXPECT_TRUE(dirty());
    markClean();
    bridge.removeAudioReverbZone(uuid);
    bridge.performSync([] {});
    EXPECT_TRUE(dirty()) << "also when there was none";

    ASSERT_TRUE(bridge.addAudioSource(uuid));
    bridge.removeAudioSource(uuid);
    EXPECT_EQ(bridge.getAudioSourceInfo(uuid), json::object()) << "a later read sees the queued removal";
    EXPECT_EQ(readSection("audio")["info"], json::object());
}

// The same scene with a decal put straight on the entity, so tests can compare the component's own
// fields with the bridge's replies.
class DecalBridgeTest : public EffectsBridgeTest {
protected:
    void SetUp() override
    {
        EffectsBridgeTest::SetUp();
        // A skip in the base class does not stop this function, and speaker would still be null.
        if (IsSkipped())
            return;
        bridge.performSync([&] { decal = speaker->addComponent<Decal>(); });
    }
    // Owned by the entity, so it must not be used once the component has been removed.
    Decal* decal = nullptr;
};

TEST_F(DecalBridgeTest, DecalWritesTakeTheirRulesKeyByKey)
{
    EXPECT_EQ(bridge.getDecalInfo(uuid).size(), 9u);
    // Starting with alpha 0.25 makes the first row telling: a colour of three numbers must set
    // alpha to 1, not keep the old one.
    bridge.performSync([&] { decal->color = {0.2f, 0.2f, 0.2f, 0.25f}; });
    // A colour needs at least three numbers and uses at most four, without clamping; {0, 0} and
    // "red" keep the colour before them. Softness is held between 0 and 0.49, so 0.8 reads 0.49,
    // and opacity between 0 and 1. The infinite opacity is ignored rather than clamped: negative
    // infinity would otherwise give 0, not the 1 left by the row before. Tiling and offset need
    // two numbers and ignore extra ones. Texture paths cannot be set this way.
    const EffectWriteCase cases[] = {
        {"three colour elements set alpha 1", {{"color", {0.5, 0.25, 1}}}, "color", {0.5, 0.25, 1, 1}},
        {"two change nothing", {{"color", {0, 0}}}, "color", {0.5, 0.25, 1, 1}},
        {"four take their alpha", {{"color", {1, 1, 1, 0.5}}}, "color", {1, 1, 1, 0.5}},
        {"five take the first four", {{"color", {0, 0, 0, 0.2, 9}}}, "color", {0, 0, 0, 0.2}},
        {"colour unclamped", {{"color", {2, -1, 0.5}}}, "color", {2, -1, 0.5, 1}},
        {"a colour of text", {{"color", "red"}}, "color", {2, -1, 0.5, 1}},
        {"softness past its end", {{"softness", 0.8}}, "softness", 0.49},
        {"negative softness", {{"softness", -2}}, "softness", 0.0},
        {"negative opacity", {{"opacity", -1}}, "opacity", 0.0},
        {"opacity above 1", {{"opacity", 3}}, "opacity", 1.0},
        {"opacity not finite", {{"opacity", -kEffectInf}}, "opacity", 1.0},
        {"tiling", {{"tiling", {2, 3}}}, "tiling", {2, 3}},
        {"one tiling number", {{"tiling", {7}}}, "tiling", {2, 3}},
        {"offset from the first two", {{"offset", {0.5, -0.5, 4}}}, "offset", {0.5, -0.5}},
        {"paths are not written", {{"albedo", "/elsewhere.png"}}, "albedo", ""},
    };
    for (const EffectWriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(bridge.setDecalInfo(uuid, c.write));
        expectJsonNear(bridge.getDecalInfo(uuid)[c.key], c.expected, kEffectTolerance);
    }
    // Without a decal: false, after the dirty mark.
    bridge.performSync([&] { speaker->removeComponent(decal); });
    // The writes above left the scene dirty; saving makes sure the flag read below comes from the
    // failed write.
    markClean();
    EXPECT_FALSE(bridge.setDecalInfo(uuid, {{"opacity", 0.5}}));
    EXPECT_TRUE(dirty());
    EXPECT_EQ(bridge.getDecalInfo(uuid), json::object());
    EXPECT_EQ(readSection("decal")["info"], json::object());
}

TEST_F(DecalBridgeTest, TextureSlotsLoadClearAndKeepWhatFailed)
{
    bool loader = false;
    bridge.performSync([&] {
        loader = Engine::getInstance().getRenderer() && Engine::getInstance().getRenderer()->getTextureLoader();
    });
    // The skip stands outside the job because GTEST_SKIP returns only from the function it is in;
    // inside the lambda the test would carry on.
    if (!loader)
        GTEST_SKIP() << "no texture loader here";
    const std::string checker = png("Checker.png");

    EXPECT_FALSE(bridge.loadDecalTexture(uuid, "Albedo", checker)) << "slot names are exact";
    EXPECT_FALSE(bridge.loadDecalTexture(kUnknownUuid, "albedo", checker));
    markClean();
    // "texture" is a second name for the albedo slot, as the fields checked below show.
    ASSERT_TRUE(bridge.loadDecalTexture(uuid, "texture", checker));
    EXPECT_TRUE(dirty());
    bridge.performSync([&] {
        // Guards the dereference that follows; on failure it leaves the lambda, not the whole
        // test.
        ASSERT_TRUE(decal->albedoTexture);
        // Albedo holds colour and is loaded as sRGB. The normal map further down holds directions,
        // which an sRGB conversion would distort, so its flag must be 0.
        EXPECT_EQ(decal->albedoTexture->srgb, 1);
        EXPECT_EQ(decal->albedoPath, checker);
    });
    ASSERT_TRUE(bridge.loadDecalTexture(uuid, "normal", checker));
    bridge.performSync([&] { EXPECT_EQ(decal->normalTexture->srgb, 0); });
    EXPECT_EQ(bridge.getDecalInfo(uuid)["normal"], checker);

    // A file that does not load keeps the texture and its path.
    const std::string missing = (folder.path() / "missing.png").string();
    markClean();
    // Unlike setDecalInfo, a failed load leaves the scene clean.
    EXPECT_FALSE(bridge.loadDecalTexture(uuid, "normal", missing));
    EXPECT_FALSE(dirty());
    EXPECT_EQ(bridge.getDecalInfo(uuid)["normal"], checker);
    const std::string broken = (folder.path() / "broken.png").string();
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // load. This covers a file that exists but cannot be decoded, next to the missing one above.
    std::ofstream(broken) << "not a picture";
    EXPECT_FALSE(bridge.loadDecalTexture(uuid, "normal", broken));
    EXPECT_EQ(bridge.getDecalInfo(uuid)["normal"], checker);

    bridge.clearDecalTexture(uuid, "normal");
    // Slot names are exact here too: this one matches no slot, and the albedo texture must survive
    // both calls.
    bridge.clearDecalTexture(uuid, "Normal");
    const json info = bridge.getDecalInfo(uuid);
    EXPECT_EQ(info["normal"], "");
    EXPECT_EQ(info["albedo"], checker);
    EXPECT_TRUE(dirty());
    bridge.performSync([&] { EXPECT_FALSE(decal->normalTexture); });

    // A built-in texture reads as no path.
    bridge.performSync([&] {
        // The two slots reach a built-in path in different ways: the mask takes it from a texture
        // through the setter, while the orm slot has its path field set directly. Both must read
        // as an empty string.
        auto builtin = std::make_shared<Texture2D>();
        builtin->path = "builtin://white";
        decal->setMaskTexture(builtin);
        decal->ormPath = "builtin://black";
    });
    EXPECT_EQ(bridge.getDecalInfo(uuid)["mask"], "");
    EXPECT_EQ(bridge.getDecalInfo(uuid)["orm"], "");
}

} // namespace
