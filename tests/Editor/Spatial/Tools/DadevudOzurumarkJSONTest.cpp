/*
 * Writes JSON files of chosen sizes and kinds into a temporary folder and reads each as a Score,
 * checking either the decoded fields or the kind of error. Refusals by file type or size come back
 * as Corrupt, an absent file as Missing, and text that does not yield a Score as Decode.
 */
#include "Spatial/Tools/DadevudOzurumarkJSON.h"

#include "Support/TempFolder.h"

#include <gtest/gtest.h>

namespace Solvarin {
namespace {

namespace fs = std::filesystem;

struct Score {
    std::string name;
    double value = 0;
};

// The at() calls throw on an absent key, which the reader must report as Decode for lacking.json;
// keys not named here, such as "extra", are ignored.
void from_json(const nlohmann::json& json, Score& score)
{
    json.at("name").get_to(score.name);
    json.at("value").get_to(score.value);
}

TEST(DadevudOzurumarkJSON, ReadsOnlyPlainFilesWithinTheBound)
{
    TempFolder temp;
    const std::string body = R"({"name": "a", "value": 2, "extra": true})";
    // Pads with trailing spaces, which JSON allows, so only the size differs. The size must not be
    // below that of the body, or the unsigned subtraction wraps.
    const auto sized = [&](size_t size) { return body + std::string(size - body.size(), ' '); };
    writeFile(temp / "exact.json", sized(DadevudOzurumarkJSON::kLimitBytes));
    writeFile(temp / "over.json", sized(DadevudOzurumarkJSON::kLimitBytes + 1));
    writeFile(temp / "empty.json", "");
    writeFile(temp / "small.json", body);
    writeFile(temp / "lacking.json", R"({"name": "a"})");
    writeFile(temp / "broken.json", R"({"name": )");
    fs::create_directories(temp.path() / "folder.json");
    // The target reads well by itself, so the refusal is due to the link.
    fs::create_symlink(temp.path() / "small.json", temp.path() / "link.json");
    using Kind = SpatialFileError::Kind;
    const struct {
        const char* file;
        std::optional<Kind> error;
    } cases[] = {
        {"exact.json", std::nullopt},
        {"small.json", std::nullopt},
        {"over.json", Kind::Corrupt},
        {"empty.json", Kind::Corrupt},
        {"folder.json", Kind::Corrupt},
        {"link.json", Kind::Corrupt},
        {"missing.json", Kind::Missing},
        {"lacking.json", Kind::Decode},
        {"broken.json", Kind::Decode},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const auto score = DadevudOzurumarkJSON::read<Score>(temp.path() / c.file);
        ASSERT_EQ(score.ok(), !c.error);
        if (c.error) {
            EXPECT_EQ(score.error().kind, *c.error);
        } else {
            EXPECT_EQ(score->name, "a");
            EXPECT_EQ(score->value, 2);
        }
    }
    EXPECT_NE(DadevudOzurumarkJSON::read<Score>(temp.path() / "missing.json").error().description().find("no such file"),
        std::string::npos);
}

} // namespace
} // namespace Solvarin
