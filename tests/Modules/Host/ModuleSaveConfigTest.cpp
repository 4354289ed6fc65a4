/*
 * Runs ModuleSaveConfig::prepare on temporary project folders and checks the identity, save
 * directory and project root that come back. The first two tests go through identityOf, which
 * flattens a configuration, a null result and an exception into one string, so a single table can
 * expect any of the three. The last test keeps the project file fixed and varies three environment
 * variables instead.
 */
#include "Modules/Host/ModuleSaveConfig.h"

#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

using namespace Solvarin;
namespace fs = std::filesystem;

namespace {

// The identity prepare settles on, "null" without a configuration, or the thrown message.
std::string identityOf(const TempFolder& project)
{
    try {
        const auto config = ModuleSaveConfig::prepare(project.path().string());
        // The word null cannot be mistaken for a saveIdentity, because one without a dot is
        // rejected, as the table below checks.
        return config ? config->identity : "null";
    } catch (const std::exception& e) {
        return std::string("throws: ") + e.what();
    }
}

} // namespace

TEST(ModuleSavesConfigTest, IdentityRules)
{
    const std::string invalid = "throws: Save identity must be a lowercase namespaced project ID";
    // Two characters plus 158 make 160, the longest identity accepted.
    const std::string longest = "a." + std::string(158, 'b');
    // saveIdentity wins over bundleIdentifier, and the two fail differently: com.Solvarin.game
    // throws as a saveIdentity, but as a bundleIdentifier it only yields no configuration. A JSON
    // array also gives null, while a numeric saveIdentity lets the JSON library's own exception
    // through, so that row depends on the library's exact wording.
    const struct {
        const char* project;
        std::string identity;
    } cases[] = {
        {R"({"saveIdentity": "com.solvarin.game"})", "com.solvarin.game"},
        {R"({"saveIdentity": "com.solvarin.game", "bundleIdentifier": "org.other"})", "com.solvarin.game"},
        {R"({"bundleIdentifier": "org.other_game-2"})", "org.other_game-2"},
        {R"({"saveIdentity": "com.Solvarin.game"})", invalid},
        {R"({"bundleIdentifier": "com.Solvarin.game"})", "null"},
        {R"({"saveIdentity": "nodot"})", invalid},
        {R"({"saveIdentity": "com..game"})", invalid},
        {R"({"saveIdentity": "com.game."})", invalid},
        {R"({"saveIdentity": "1com.game"})", invalid},
        {R"({"saveIdentity": ""})", invalid},
        // The ends of each allowed range, and the character just past each.
        {R"({"saveIdentity": "z0.az9"})", "z0.az9"},
        {R"({"saveIdentity": "{a.b"})", invalid},
        {R"({"saveIdentity": "a.b/"})", invalid},
        {R"({"saveIdentity": "a.b:"})", invalid},
        {R"({"saveIdentity": "a.b`"})", invalid},
        {R"({"saveIdentity": "a.b{"})", invalid},
        {R"({})", "null"},
        {R"([1, 2])", "null"},
        {R"({"saveIdentity": 3})",
            "throws: [json.exception.type_error.302] type must be string, but is number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.project);
        TempFolder project;
        writeFile(project / "Project.sproj", c.project);
        EXPECT_EQ(identityOf(project), c.identity);
    }
    // The second pass appends one c to reach 161 characters, so the pair pins the limit from both
    // sides.
    for (const size_t length : {longest.size(), longest.size() + 1}) {
        SCOPED_TRACE(length);
        TempFolder project;
        const std::string id = longest + std::string(length - longest.size(), 'c');
        writeFile(project / "Project.sproj", R"({"saveIdentity": ")" + id + "\"}");
        EXPECT_EQ(identityOf(project), length <= 160 ? id : invalid);
    }
    // A folder with no project file is not an error; it gives no configuration.
    TempFolder empty;
    EXPECT_EQ(identityOf(empty), "null");
}

TEST(ModuleSavesConfigTest, ProjectFileSizeLimit)
{
    for (const uintmax_t size : {uintmax_t(16) << 20, (uintmax_t(16) << 20) + 1}) {
        SCOPED_TRACE(size);
        TempFolder project;
        const std::string head = R"({"saveIdentity": "com.solvarin.game"})";
        {
            // The inner block closes the stream, which flushes the padding to disk before prepare
            // looks at the file.
            std::ofstream out(project / "Project.sproj", std::ios::binary);
            // Trailing spaces are legal JSON whitespace, so they change the size and not the
            // content. At exactly 16777216 bytes the file is still accepted; one more space makes
            // prepare throw.
            out << head << std::string(size - head.size(), ' ');
        }
        EXPECT_EQ(identityOf(project),
            size > (uintmax_t(16) << 20) ? "throws: Project manifest exceeds save identity limit: "
                    + (project / "Project.sproj") + " is above the limit of 16777216 bytes"
                                         : "com.solvarin.game");
    }
}

TEST(ModuleSavesConfigTest, SaveRootFallsBackThroughTheEnvironment)
{
    TempFolder project;
    TempFolder saves;
    writeFile(project / "Project.sproj", R"({"saveIdentity": "com.solvarin.game"})");
    // The expected paths are built from the canonical form, since a temporary folder may sit
    // behind a symlink. The rows below borrow this string's buffer through c_str, so it must
    // outlive them.
    const std::string base = fs::weakly_canonical(saves.path()).string();
    // Each row moves one source further down: SOLVARIN_SAVE_ROOT, XDG_DATA_HOME, HOME, then the
    // system's temporary folder. Only the first is used as it stands, with just the identity
    // appended; the others get Solvarin/Saves in between.
    const struct {
        const char* saveRoot;
        const char* dataHome;
        const char* home;
        std::string directory;
    } cases[] = {
        {base.c_str(), "/elsewhere", "/nowhere", base + "/com.solvarin.game"},
        {"", base.c_str(), "/nowhere", base + "/Solvarin/Saves/com.solvarin.game"},
        {nullptr, "", base.c_str(), base + "/.local/share/Solvarin/Saves/com.solvarin.game"},
        {nullptr, nullptr, nullptr,
            fs::weakly_canonical(fs::temp_directory_path() / "Solvarin/Saves/com.solvarin.game").string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.directory);
        // All three variables are set for every row, before prepare runs, so the machine's own
        // values cannot decide the result.
        ScopedEnv saveRoot("SOLVARIN_SAVE_ROOT", c.saveRoot);
        ScopedEnv dataHome("XDG_DATA_HOME", c.dataHome);
        ScopedEnv home("HOME", c.home);
        const auto config = ModuleSaveConfig::prepare(project.path().string());
        ASSERT_TRUE(config);
        EXPECT_EQ(config->saveDirectory, c.directory);
        EXPECT_EQ(config->projectRoot, fs::weakly_canonical(project.path()).string());
    }
}
