/*
 * Checks the audio bank slots, and the event and file checks that go with them, first with a
 * loaded project and then with none. The fixture writes a project to a temporary folder and loads
 * it into GameModules, which keeps it until TearDown clears it. Its tests run with and without the
 * declaration: the answers of allows, allowsScene and studioEvent flip with it, while those for
 * listing and files stay the same. Slots are reached through a service table and take the frame's
 * handle as owner; the last test builds its own scope and frame.
 */
#include "Audio/AudioSystem.h"
#include "Modules/Host/GameModules.h"
#include "Modules/Services/Audio/ModuleAudioAccess.h"
#include "Modules/Host/ModuleAudioBanks.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Modules/SlotFrame.h"

#include "Support/ModuleFixtures.h"
#include "Support/TempFolder.h"
#include "Modules/Services/Audio/ModuleAudioBankServices.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using nlohmann::json;
using namespace Solvarin;

namespace {

const SVAudioBanksService& banks()
{
    return SlotFrame::service<SVAudioBanksService>("Solvarin.AudioBanks", 1);
}

} // namespace

// A project whose one module entry declares "audioBanks" (null counts) or not, and an owner in a scene of it.
class AudioBanksTest : public testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        // The project file must exist and the module entry must be complete before loadProject
        // reads them; the owner comes last, so that it is created with the project in place.
        writeFile(project / "Project.sproj", "{}");
        json entry = SolvarinTest::fixtureModuleEntry(project.path(), "Fixture");
        // Assigning nullptr stores the key with a JSON null, which differs from a missing key:
        // presence alone makes the declaration.
        if (GetParam())
            entry["audioBanks"] = nullptr;
        std::string error;
        ASSERT_TRUE(GameModules::loadProject(project.path().string(), json::array({entry}), error)) << error;
        frame = std::make_unique<SlotFrame::Owner>();
    }
    void TearDown() override
    {
        // Teardown runs in reverse of SetUp, so the owner is gone before the project is cleared.
        // If the load assertion failed, frame is still null and reset does nothing.
        frame.reset();
        GameModules::clear();
    }

    ModuleHost::ExecutionScope executing;
    TempFolder project;
    std::unique_ptr<SlotFrame::Owner> frame;
};

TEST_P(AudioBanksTest, CatalogStateAndStudioPermissionFollowTheDeclaration)
{
    const bool declared = GetParam();
    SVAudioBankCatalogState state;
    // The 0xAB fill makes a field that the slot leaves unwritten show up as a wrong value instead
    // of a lucky zero.
    std::memset(&state, 0xAB, sizeof state);
    ASSERT_EQ(banks().readBankCatalogState(frame->handle, &state), 1);
    EXPECT_EQ(state.declared, declared ? 1u : 0u);
    EXPECT_EQ(state.active, 0u);
    EXPECT_EQ(state.loadedBanks, 0u);
    EXPECT_EQ(state.bankCount, 0u);
    EXPECT_EQ(state.reserved, 0u);
    EXPECT_EQ(state.revision, 1u);
    EXPECT_STREQ(state.message, "Catalog is not active");
    const std::string message = "Catalog is not active";
    // The text has 21 characters, so the scan starts at index 21, the terminator, and requires
    // zeros to the end of the array. A plain string copy would leave 0xAB bytes after the
    // terminator and fail here.
    for (size_t i = message.size(); i < sizeof state.message; ++i)
        ASSERT_EQ(state.message[i], 0) << i;

    // A declared catalog never loads a bank, so it permits no studio event at all.
    for (const std::string event : {"event:/Music/Theme", "", "anything"}) {
        SCOPED_TRACE(event);
        EXPECT_EQ(ModuleAudioBanks::allows(frame->handle, event), !declared);
        EXPECT_EQ(ModuleAudioBanks::allowsScene(&frame->scene, event), !declared);
        // Owner 0 is refused even when nothing is declared, so the permission needs a real owner
        // as well as a permitting project.
        EXPECT_FALSE(ModuleAudioBanks::allows(0, event));
    }
}

TEST_P(AudioBanksTest, ListingAndBankStateAnswerTheEmptyList)
{
    // A null item array is fine with capacity 0, the way to ask for the count alone, but is
    // refused with capacity 4. A null count is refused in any case.
    const struct {
        bool items;
        size_t capacity;
        bool count;
        int32_t result;
    } listCases[] = {
        {false, 0, true, 1},
        {false, 4, true, -1},
        {true, 0, true, 1},
        {true, 4, true, 1},
        {false, 0, false, -1},
    };
    SVAudioBankInfo items[4];
    for (const auto& c : listCases) {
        SCOPED_TRACE(std::to_string(c.items) + " capacity " + std::to_string(c.capacity));
        // The 99 must be overwritten with 0 even by the refused call in the second row, so a
        // caller never reads a stale count.
        size_t count = 99;
        EXPECT_EQ(banks().listBanks(
                      frame->handle, c.items ? items : nullptr, c.capacity, c.count ? &count : nullptr),
            c.result);
        if (c.count) {
            EXPECT_EQ(count, 0u);
        }
    }

    const std::string longest(127, 'b'), tooLong(128, 'b');
    for (const char* name : {longest.c_str(), tooLong.c_str(), "", static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(name ? std::to_string(std::strlen(name)) : "null");
        SVAudioBankState state;
        std::memset(&state, 0xAB, sizeof state);
        EXPECT_EQ(banks().readBankState(frame->handle, name, &state), 0);
        // The OR is zero only if all three fields are zero, so one check shows that the 0xAB fill
        // was cleared for each name, the null one included.
        EXPECT_EQ(state.loaded | state.loading | state.reserved, 0u);
    }
    EXPECT_EQ(banks().readBankState(frame->handle, "bank", nullptr), 0);
}

TEST_P(AudioBanksTest, SlotsRefuseOwnersTheFrameRefuses)
{
    std::vector<uint8_t> state(sizeof(SVAudioBankCatalogState));
    const SVAudioBanksService& table = banks();
    const std::vector<SlotFrame::Case> cases = {
        {"readBankCatalogState",
            [&](uint64_t owner, uint64_t) {
                return table.readBankCatalogState(
                           owner, reinterpret_cast<SVAudioBankCatalogState*>(state.data()))
                    == 1;
            },
            false, false, &state, false,
            [&](uint64_t owner) { return table.readBankCatalogState(owner, nullptr) == 1; }},
        {"listBanks",
            [&](uint64_t owner, uint64_t) {
                // With no items and capacity 0 the arguments are valid, so a result other than 1
                // comes from the owner.
                size_t count = 7;
                return table.listBanks(owner, nullptr, 0, &count) == 1;
            }},
    };
    SlotFrame::check(cases, frame->world());
}

TEST_P(AudioBanksTest, SourcesPlayPermittedEventsAndFilesOfTheProject)
{
    const bool declared = GetParam();
    // The prefix takes 7 bytes and the filler 4089, which makes exactly 4096; one more byte gives
    // 4097 and is refused with or without a declaration.
    const std::string longest = "event:/" + std::string(4096 - 7, 'a'), tooLongEvent = longest + "a";
    const struct {
        const char* event;
        bool accepted;
    } events[] = {
        {"event:/Hum", !declared},
        {longest.c_str(), !declared},
        {tooLongEvent.c_str(), false},
        {"event:", false},
        {"Event:/Hum", false},
        {"Sounds/hum.wav", false},
        {nullptr, false},
    };
    for (const auto& c : events) {
        SCOPED_TRACE(c.event ? std::string(c.event).substr(0, 24) : "(null)");
        std::string out = "kept";
        EXPECT_EQ(Modules::Audio::studioEvent(frame->handle, c.event, out), c.accepted);
        // The string is built from c.event only for accepted rows, so the null row never reaches
        // that constructor. Refused rows must leave the output as it was.
        EXPECT_EQ(out, c.accepted ? std::string(c.event) : "kept");
    }

    // Four bytes are no playable sound, so the accepted row depends on the file being there, not
    // on decoding it.
    writeFile(project / "Sounds/hum.wav", "RIFF");
    const std::string tooLong(4097, 'a');
    const struct {
        const char* path;
        bool accepted;
    } files[] = {
        {"Sounds/hum.wav", true},
        {"Sounds/missing.wav", false},
        {"Sounds", false},
        {"../outside.wav", false},
        {"/etc/hostname", false},
        {tooLong.c_str(), false},
        {nullptr, false},
    };
    for (const auto& c : files) {
        SCOPED_TRACE(c.path ? std::string(c.path).substr(0, 24) : "(null)");
        std::string out = "kept";
        EXPECT_EQ(Modules::Audio::projectSoundFile(frame->handle, c.path, out), c.accepted);
        if (c.accepted) {
            // This compares the files themselves rather than the spelling of the paths, so a
            // resolved link in the temporary folder's path does no harm.
            EXPECT_TRUE(std::filesystem::equivalent(out, project / "Sounds/hum.wav"));
            EXPECT_TRUE(std::filesystem::path(out).is_absolute());
        } else {
            EXPECT_EQ(out, "kept");
        }
    }
    std::string out;
    EXPECT_FALSE(Modules::Audio::projectSoundFile(0, "Sounds/hum.wav", out));
    EXPECT_FALSE(Modules::Audio::studioEvent(0, "event:/Hum", out));
}

INSTANTIATE_TEST_SUITE_P(Declared, AudioBanksTest, testing::Bool());

TEST(AudioBanks, WithoutAProjectThereIsNoCatalogAndEveryEventMayPlay)
{
    ModuleHost::ExecutionScope executing;
    // Clears any project left by an earlier test in the same process. Unlike an undeclared
    // catalog, which still answers 1, a missing project makes the state slot answer 0 and the
    // listing -1.
    GameModules::clear();
    SlotFrame::Owner frame;
    SVAudioBankCatalogState state;
    EXPECT_EQ(banks().readBankCatalogState(frame.handle, &state), 0);
    size_t count = 3;
    EXPECT_EQ(banks().listBanks(frame.handle, nullptr, 0, &count), -1);
    EXPECT_EQ(count, 0u);
    EXPECT_TRUE(ModuleAudioBanks::allows(frame.handle, "event:/Any"));
    EXPECT_TRUE(ModuleAudioBanks::allowsScene(&frame.scene, "event:/Any"));
    EXPECT_EQ(AudioSystem::getInstance().getStudioBankRevision(), 1u);
}
