#include "UI/Runtime/RuntimeUIAudioCues.h"
#include "UI/Runtime/RuntimeUIDocument.h"
#include "UI/Document/Document.h"

#include "Assets/Project.h"
#include "Support/SampleCopy.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <sstream>

using namespace Solvarin;

namespace {

const std::filesystem::path kCheckoutSample
    = std::filesystem::path(SOLVARIN_SOURCE_ROOT) / "samples" / "SampleProject";

} // namespace

// The sample's document carries the whole element contract, and its Turkish table covers every text it writes.
TEST(SampleRuntimeUI, DocumentHoldsEveryDrivenElementAndItsTranslations)
{
    // Loading a project makes the folders it lacks: a copy keeps the checkout's sample as cloned.
    TempFolder temp;
    const std::filesystem::path sample = temp.path() / "SampleProject";
    ASSERT_TRUE(copySampleProject(kCheckoutSample, sample));
    const auto project = Project::Load((sample / "Project.sproj").string());
    ASSERT_TRUE(project);
    EXPECT_FALSE(project->settings.runtimeFrontend);
    const std::filesystem::path documentPath
        = runtimeUIDocumentPath(sample, project->settings.runtimePresentation.uiDocument);
    ASSERT_EQ(documentPath, sample / "UI" / "Runtime.rml");
    RuntimeUIAudioCues cues;
    cues.bind(project, project->assetsPath);
    EXPECT_TRUE(RuntimeUIAudioCues::hasCue(cues.click())) << cues.click().path;

    auto parsed = Document::parse(readFile(documentPath.string()));
    ASSERT_TRUE(parsed) << parsed.error();
    Document& document = **parsed;
    std::vector<std::string> ids = runtimeUIElementIds();
    for (const char* id : {"chess-controls", "document-controls", "menu-controls", "quick-use-controls",
             "safe-controls", "prompt-key", "menu-entry-pulse", "settings-texture-hint"})
        ids.emplace_back(id);
    for (const char* key : {"resolution", "preset", "scale", "texture", "aniso", "msaa", "shadow", "shadowres",
             "ssrq", "fogq", "mouse-sens", "gamepad-sens", "language", "master", "music", "sfx"}) {
        ids.push_back(std::string("settings-") + key + "-down");
        ids.push_back(std::string("settings-") + key + "-up");
    }
    for (const auto& id : ids)
        EXPECT_NE(document.elementById(id), nullptr) << id;
    EXPECT_EQ(buildMenuEntries(document.elementById("runtime-main-menu")).size(), 5u);

    RuntimeUITranslations table;
    std::ostringstream errors;
    table.load(documentPath, errors);
    EXPECT_EQ(errors.str(), "");
    std::function<void(Element*)> visit = [&](Element* element) {
        if (element->isText()) {
            std::string text = element->text();
            text.erase(0, text.find_first_not_of(" \t\r\n"));
            text.erase(text.find_last_not_of(" \t\r\n") + 1);
            const bool words = std::any_of(text.begin(), text.end(), [](char c) { return std::isalpha(c) != 0; });
            if (words && text.size() > 1) {
                EXPECT_TRUE(table.translations.count(text)) << text;
            }
        }
        for (size_t i = 0; i < element->childCount(); ++i)
            visit(element->child(i));
    };
    visit(&document);
}
