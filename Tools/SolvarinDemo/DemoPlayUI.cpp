#include "DemoPlayUI.h"

#include "DemoArguments.h"
#include "DemoPicture.h"
#include "DemoUIDump.h"

#include "Assets/Images/PngWriter.h"
#include "Assets/Project.h"
#include "Core/EnvironmentSwitches.h"
#include "Rendering/Frame/FrameDriver.h"
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/GPU/Presentation/PresentationLayer.h"
#include "Rendering/Renderer.h"
#include "Rendering/Targets/RenderSurfaceLayer.h"
#include "Runtime/Engine.h"
#include "Runtime/ProjectManager.h"
#include "Scene/InputManager.h"
#include "UI/Document/Document.h"
#include "UI/Document/Element.h"
#include "UI/Runtime/RuntimeScreen.h"
#include "UI/Runtime/RuntimeUISystem.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {

bool playUISize(const std::string& text, int& width, int& height)
{
    const size_t x = text.find('x');
    long w = 0, h = 0;
    if (x == std::string::npos || !SolvarinDemo::parseDigits(text.substr(0, x), 0, 16384, w)
        || !SolvarinDemo::parseDigits(text.substr(x + 1), 0, 16384, h)
        || w < 1 || h < 1)
        return false;
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
}

// "<frame>:<x>,<y>"
bool playUIClick(const std::string& text, DemoPlayUIOptions::Click& click)
{
    const size_t colon = text.find(':');
    const size_t comma = text.find(',');
    long x = 0, y = 0;
    if (colon == std::string::npos || comma == std::string::npos || comma < colon
        || !SolvarinDemo::parseDigits(text.substr(0, colon), 0, 100000000, click.frame)
        || !SolvarinDemo::parseDigits(text.substr(colon + 1, comma - colon - 1), 0, 16383, x)
        || !SolvarinDemo::parseDigits(text.substr(comma + 1), 0, 16383, y))
        return false;
    click.x = static_cast<int>(x);
    click.y = static_cast<int>(y);
    return true;
}

Solvarin::RuntimeUISystem* playUI()
{
    Solvarin::RuntimeUISystem* ui = Solvarin::Engine::getInstance().getRuntimeUI();
    return ui && ui->isInitialized() && ui->getImplementation() ? ui : nullptr;
}

template <class Visit> void playUIWalk(Solvarin::Element& root, Visit visit)
{
    // Iterative, so a deep document cannot exhaust the stack.
    struct Entry {
        Solvarin::Element* element;
        size_t depth;
    };
    std::vector<Entry> stack {{&root, 0}};
    while (!stack.empty()) {
        const Entry entry = stack.back();
        stack.pop_back();
        visit(*entry.element, entry.depth);
        for (size_t i = entry.element->childCount(); i-- > 0;)
            if (!entry.element->child(i)->isText())
                stack.push_back({entry.element->child(i), entry.depth + 1});
    }
}

// Shown on screen: the element and every ancestor visible, their styles included.
bool playUIShown(const Solvarin::Element& element)
{
    for (const Solvarin::Element* e = &element; e; e = e->parent())
        if (!e->isVisible())
            return false;
    return true;
}

// A container whose children the screens generate without ids.
bool playUIGeneratedContainer(const std::string& id)
{
    return id == "document-body" || id == "item-grid" || id == "chess-board" || id == "chess-piece-strip"
        || id.rfind("radio-save-slot-", 0) == 0;
}

} // namespace

int DemoPlayUIOptions::take(int argc, char** argv, int i)
{
    const std::string flag = argv[i];
    if (flag == "--ui") {
        ui = true;
        return 1;
    }
    if (flag == "--ui-trace" || flag == "--ui-dump" || flag == "--layout-only") {
        bool& set = flag == "--ui-trace" ? trace : flag == "--ui-dump" ? dump : layoutOnly;
        if (set)
            return -1;
        set = ui = true;
        return 1;
    }
    if (flag != "--out" && flag != "--click" && flag != "--size" && flag != "--shot" && flag != "--dump-at")
        return 0;
    if (i + 1 >= argc)
        return -1;
    const std::string value = argv[i + 1];
    if (flag == "--out") {
        if (!out.empty() || value.empty())
            return -1;
        out = value;
        ui = true;
    } else if (flag == "--click") {
        if (!playUIClick(value, clicks.emplace_back()))
            return -1;
        ui = true;
    } else if (flag == "--dump-at") {
        long at = 0;
        if (!SolvarinDemo::parseDigits(value, 1, 1000000, at)
            || std::find(dumpsAt.begin(), dumpsAt.end(), at) != dumpsAt.end())
            return -1;
        dumpsAt.push_back(at);
        ui = true;
    } else if (flag == "--shot") {
        // "<frames>:<file>", at most one shot after any number of frames.
        const size_t colon = value.find(':');
        Shot shot;
        if (colon == std::string::npos || colon + 1 == value.size()
            || !SolvarinDemo::parseDigits(value.substr(0, colon), 1, 1000000, shot.frames)
            || std::any_of(shots.begin(), shots.end(), [&](const Shot& s) { return s.frames == shot.frames; }))
            return -1;
        shot.out = value.substr(colon + 1);
        shots.push_back(std::move(shot));
        ui = true;
    } else {
        if (sized || !playUISize(value, width, height))
            return -1;
        sized = true;
    }
    return 2;
}

bool DemoPlayUIOptions::valid(long frames) const
{
    return std::all_of(clicks.begin(), clicks.end(), [&](const Click& c) { return c.x < width && c.y < height; })
        && std::all_of(shots.begin(), shots.end(), [&](const Shot& s) { return s.frames < frames; })
        && std::all_of(dumpsAt.begin(), dumpsAt.end(), [&](long at) { return at < frames; })
        && (!layoutOnly || (out.empty() && shots.empty()));
}

DemoPlayUI::DemoPlayUI(DemoPlayUIOptions options)
    : m_options(std::move(options))
{
}

DemoPlayUI::~DemoPlayUI()
{
    if (m_layer)
        Solvarin::Engine::getInstance().clearGameMetalLayer(m_layer.get());
}

bool DemoPlayUI::start()
{
    using namespace Solvarin;
    const std::shared_ptr<Project> project = ProjectManager::getInstance().getCurrentProject();
    if (!project || project->settings.runtimePresentation.uiDocument.empty()) {
        std::fputs("SolvarinDemo: the project has no runtime UI document\n", stderr);
        return false;
    }
    RuntimeUISystem* ui = playUI();
    Renderer* renderer = Engine::getInstance().getRenderer();
    if (!ui || !ui->document() || !renderer || !renderer->hasRuntimeUIOverlayCallback()) {
        std::fprintf(stderr, "SolvarinDemo: the runtime UI did not load %s\n",
            project->settings.runtimePresentation.uiDocument.c_str());
        return false;
    }
    m_screen = ui->currentScreen();
    playUIWalk(*ui->document(), [&](Element& element, size_t) {
        const std::string id = element.id();
        const std::string suffix = "-status";
        if (id == "prompt-text" || (id.size() > suffix.size() && id.compare(id.size() - suffix.size(), suffix.size(), suffix) == 0))
            m_traced.push_back({&element, {}});
    });
    m_layer = std::make_shared<RenderSurfaceLayer>();
    Engine& engine = Engine::getInstance();
    engine.setGameMetalLayer(m_layer);
    engine.resizeGame(static_cast<float>(m_options.width), static_cast<float>(m_options.height));
    return true;
}

void DemoPlayUI::beforeUpdate(long frame)
{
    Solvarin::Engine& engine = Solvarin::Engine::getInstance();
    // Pressed and released in the click's own frame: its update sees the button go down and come up.
    for (const auto& click : m_options.clicks)
        if (click.frame == frame) {
            engine.handleMousePosition(static_cast<float>(click.x), static_cast<float>(click.y));
            Solvarin::InputManager::getInstance().tapMouseButton(Solvarin::MouseButton::Left);
        }
}

void DemoPlayUI::afterUpdate(long frame)
{
    Solvarin::Engine& engine = Solvarin::Engine::getInstance();
    if (m_options.layoutOnly) {
        // Where the drawn frame would size the UI to its target, after the same update.
        if (Solvarin::RuntimeUISystem* shown = playUI())
            shown->layOut(static_cast<uint32_t>(m_options.width), static_cast<uint32_t>(m_options.height));
    } else {
        engine.render();
        // Each frame is drawn however loaded the machine is: its drawable is back before the next frame asks
        // for one, which the presentation layer would otherwise give up on after a second and skip that frame.
        if (Solvarin::Renderer* renderer = engine.getRenderer())
            SolvarinDemo::waitForFramesInFlight(*renderer);
    }
    const Solvarin::RuntimeUISystem* ui = playUI();
    if (!ui || !m_options.trace)
        return;
    if (ui->currentScreen() != m_screen) {
        m_screen = ui->currentScreen();
        std::printf("frame %ld screen %s\n", frame, Solvarin::runtimeScreenName(m_screen));
    }
    for (Traced& traced : m_traced) {
        if (!playUIShown(*traced.element))
            continue;
        std::string text = SolvarinDemo::uiOwnText(*traced.element);
        if (text == traced.text)
            continue;
        traced.text = std::move(text);
        std::printf("frame %ld #%s \"%s\"\n", frame, traced.element->id().c_str(), traced.text.c_str());
    }
}

void DemoPlayUI::afterFrame(long frame)
{
    for (const DemoPlayUIOptions::Shot& shot : m_options.shots) {
        if (shot.frames != frame + 1)
            continue;
        if (!publish(shot.out))
            m_shotFailed = true;
        if (m_options.dump) {
            std::printf("shot %ld %s\n", shot.frames, shot.out.c_str());
            printDump();
            std::printf("shot end\n");
        }
    }
    if (std::find(m_options.dumpsAt.begin(), m_options.dumpsAt.end(), frame + 1) != m_options.dumpsAt.end()) {
        std::printf("dump %ld\n", frame + 1);
        printDump();
        std::printf("dump end\n");
    }
}

bool DemoPlayUI::publish(const std::string& path)
{
    using namespace Solvarin;
    Renderer* renderer = Engine::getInstance().getRenderer();
    if (!renderer || !m_layer)
        return true;
    SolvarinDemo::waitForFramesInFlight(*renderer);
    const std::optional<GPU::PresentationLayer::Image> image = m_layer->presentationLayer()->copyLastPresentedImage();
    const auto width = static_cast<uint32_t>(m_options.width), height = static_cast<uint32_t>(m_options.height);
    if (!image || image->width != width || image->height != height) {
        std::fputs("SolvarinDemo: the engine presented no UI frame\n", stderr);
        return false;
    }
    if (!SolvarinDemo::writePng(path, *image)) {
        std::fprintf(stderr, "SolvarinDemo: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

void DemoPlayUI::printDump()
{
    using namespace Solvarin;
    const RuntimeUISystem* ui = playUI();
    if (!ui)
        return;
    std::printf("screen %d %s\n", ui->currentScreen(), runtimeScreenName(ui->currentScreen()));
    std::printf("cursor %s\n", ui->cursorFree() ? "free" : "captured");
    for (const char* name :
        {"SOLVARIN_RUNTIME_FRONTEND", "SOLVARIN_RUNTIME_FRONTEND_FRAME_READY", "SOLVARIN_RUNTIME_CURSOR_FREE"}) {
        const auto value = EnvironmentSwitches::valueOf(name);
        std::printf("flag %s %s\n", name, value ? value->c_str() : "unset");
    }
    if (ui->document())
        playUIWalk(*ui->document(), [](Element& element, size_t depth) {
            // Generated markup (the item grid's slot parts, the reader's body blocks, the save cards'
            // columns, the chess board's cells and loose pieces) carries no ids; it is listed under its
            // container.
            bool inBody = false;
            for (const Element* at = element.parent(); at && !inBody; at = at->parent())
                inBody = playUIGeneratedContainer(at->id());
            if ((!element.id().empty() || inBody) && playUIShown(element))
                std::printf("%s\n", SolvarinDemo::uiDumpLine(element, depth).c_str());
        });
}

bool DemoPlayUI::finish()
{
    std::fflush(stdout);
    const bool ok = (m_options.out.empty() || publish(m_options.out)) && !m_shotFailed;
    if (m_options.dump)
        printDump();
    std::fflush(stdout);
    return ok;
}
