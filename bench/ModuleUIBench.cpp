// "Solvarin.UI" setElementText through the registry's table, beside looking the element up by id in the same
// document and setting its inner markup to the escaped text. The text alternates, so both change the element.
#include "Modules/Host/GameModules.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "UI/Document/Document.h"
#include "UI/Document/DocumentContext.h"
#include "UI/Document/MarkupParser.h"
#include "UI/ModuleServices/ModuleUI.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace Solvarin;

namespace {

// Times a text change on one element of an open HUD document by two routes. Each benchmark builds
// its own Hud, which writes a small project to a temporary folder, loads it, opens the document
// and tears it all down on destruction. The loops then give the score element these two texts in
// turn; both hold angle brackets, so they must be escaped before they can stand as markup.
constexpr const char* kTexts[2] = {"Score 3 <of 10>", "Score 4 <of 10>"};

// A project holding one HUD document with a few dozen elements, the module UI bound to a context, and an
// owner whose document is open.
struct Hud {
    Hud()
    {
        ModuleUI::install();
        std::filesystem::create_directories(folder / "UI");
        // The stream is a temporary, closed at the end of this statement, so the whole file is
        // written before loadProject and openDocument run.
        std::ofstream(folder / "UI/Hud.rml") << "<rml><body><div id=\"top\">"
                                             << [] {
                                                    std::string rows;
                                                    for (int i = 0; i < 40; ++i)
                                                        rows += "<div id=\"row" + std::to_string(i) + "\">Row</div>";
                                                    return rows;
                                                }()
                                             << "</div><div id=\"score\">Score 0</div></body></rml>";
        std::string error;
        if (!GameModules::loadProject(folder.string(), nlohmann::json::array(), error))
            std::fprintf(stderr, "project: %s\n", error.c_str());
        ModuleHost::forgetScene(&scene);
        ModuleHost::bindScene(&scene);
        owner = handleFor(scene.createEntity("Owner"));
        // Bound before openDocument, so the document opens in this context, where the bare
        // benchmark fetches it as document 0.
        ModuleUI::bind(&context);
        document = ui.openDocument(owner, "UI/Hud.rml");
        if (document == 0)
            std::fprintf(stderr, "the HUD document did not open\n");
    }
    // This body runs while context and scene still exist, so the UI and the host let go of them
    // before the members are destroyed.
    ~Hud()
    {
        ModuleUI::shutdown();
        ModuleHost::forgetScene(&scene);
        GameModules::clear();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }

    ModuleHost::ExecutionScope scope;
    std::filesystem::path folder
        = std::filesystem::temp_directory_path() / ("solvarin-ui-bench-" + std::to_string(::getpid()));
    Scene scene {"ModuleUIBench"};
    DocumentContext context {*ModuleUI::fileInterface(), 320, 180};
    // A reference member is bound before the constructor body runs, so install is called here
    // first, through the comma operator, for the table to be there when it is queried.
    const SVUIService& ui
        = (ModuleUI::install(), *static_cast<const SVUIService*>(ModuleHost::queryService("Solvarin.UI", 1)));
    uint64_t owner = 0;
    uint64_t document = 0;
};

void BM_SetElementTextThroughTable(benchmark::State& state)
{
    Hud hud;
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(hud.ui.setElementText(hud.document, "score", kTexts[i++ & 1]));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SetElementTextThroughTable);

void BM_BareElementLookupAndInnerMarkup(benchmark::State& state)
{
    Hud hud;
    Document* document = hud.context.document(0);
    size_t i = 0;
    for (auto _ : state) {
        // Looked up anew in each iteration, since the table call is also given just the id.
        Element* element = document->elementById("score");
        benchmark::DoNotOptimize(element->setInnerMarkup(MarkupParser::escape(kTexts[i++ & 1])).ok());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_BareElementLookupAndInnerMarkup);

} // namespace

BENCHMARK_MAIN();
