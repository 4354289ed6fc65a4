#include "DemoUI.h"

#include "UI/Document/Document.h"
#include "UI/Document/DocumentContext.h"
#include "UI/Document/DocumentFileInterface.h"
#include "UI/Document/LayoutBox.h"
#include "UI/Document/RuntimeUIFonts.h"
#include "UI/RuntimeUIDocument.h"
#include "UI/RuntimeUISystem.h"

#include "Assets/PngWriter.h"
#include "Assets/Project.h"
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/GPU/CommandQueue.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/RenderCommandEncoder.h"
#include "Rendering/GPU/RenderPassDescriptor.h"
#include "Rendering/GPU/Texture.h"
#include "Rendering/Memory/GpuMemorySnapshot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr const char* kUiUsage = "usage: SolvarinDemo ui <project folder> <document> --size WxH --dump"
                                 " [--show <id>]... [--class <id>:<class>]... [--lang en|tr] [--out FILE.png [--memory]]\n";

bool parseSide(const std::string& text, int& out)
{
    if (text.empty() || text.size() > 5 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    out = std::stoi(text);
    return out >= 1 && out <= 16384;
}

// The project document rules: relative, exactly ".rml", no ".." component.
std::string documentProblem(const std::string& document)
{
    const std::filesystem::path path(document);
    if (document.empty())
        return "no document named";
    if (path.has_root_path())
        return "the document " + document + " is absolute; name it relative to the project folder";
    if (path.extension() != ".rml")
        return "the document " + document + " is not an .rml file";
    for (const auto& part : path)
        if (part == "..")
            return "the document " + document + " leads outside the project";
    return {};
}

std::string collapsed(const std::string& text)
{
    std::string out;
    bool space = false;
    for (const char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
            space = !out.empty();
            continue;
        }
        if (space)
            out += ' ';
        space = false;
        out += c;
    }
    return out;
}

void dump(const Solvarin::Element& element, size_t depth)
{
    // Iterative, so a deep document cannot exhaust the stack.
    struct Visit {
        const Solvarin::Element* element;
        size_t depth;
    };
    std::vector<Visit> stack {{&element, depth}};
    while (!stack.empty()) {
        const Visit visit = stack.back();
        stack.pop_back();
        const Solvarin::Element& e = *visit.element;
        std::string line(visit.depth * 2, ' ');
        line += e.tag();
        if (const std::string id = e.id(); !id.empty())
            line += "#" + id;
        for (const std::string& name : e.classes())
            line += "." + name;
        const Solvarin::LayoutRect box = e.borderBox();
        const auto whole = [](float v) { return std::to_string(static_cast<long long>(std::lround(v))); };
        line += " " + whole(box.x) + " " + whole(box.y) + " " + whole(box.width) + " " + whole(box.height);
        if (!e.isVisible())
            line += " hidden";
        std::string own;
        for (size_t i = 0; i < e.childCount(); ++i)
            if (e.child(i)->isText())
                own += e.child(i)->text();
        if (const std::string text = collapsed(own); !text.empty())
            line += " \"" + text + "\"";
        std::printf("%s\n", line.c_str());
        for (size_t i = e.childCount(); i-- > 0;)
            if (!e.child(i)->isText())
                stack.push_back({e.child(i), visit.depth + 1});
    }
}

// One frame of the runtime UI on that document over an opaque (20, 20, 24) target, published as a PNG.
int drawRuntimeUI(const std::filesystem::path& folder, const std::string& document, int width, int height,
    const std::vector<std::pair<std::string, std::string>>& classes, bool turkish, const std::string& out,
    bool memory, bool dumping)
{
    using namespace Solvarin;
    const auto device = GPU::Device::createSystemDefaultDevice();
    if (!device) {
        std::fputs("SolvarinDemo: no GPU device\n", stderr);
        return 1;
    }
    auto project = std::make_shared<Project>();
    project->rootPath = folder.string();
    project->projectFilePath = (folder / "Project.sproj").string();
    project->assetsPath = (folder / "Assets").string();
    project->settings.runtimePresentation.uiDocument = document;
    RuntimeUISystem::setProjectSource([project] { return RuntimeUISystem::ProjectView {project, project->assetsPath}; });
    int status = 0;
    {
        RuntimeUISystem ui {std::make_unique<RuntimeUISystem::Impl>()};
        RuntimeUISystem::Impl& impl = *ui.getImplementation();
        if (!ui.initialize(device.get()) || !ui.getImplementation()->document) {
            std::fprintf(stderr, "SolvarinDemo: the runtime UI did not load %s\n", document.c_str());
            status = 1;
        }
        Document* loaded = status == 0 ? ui.getImplementation()->document : nullptr;
        for (size_t i = 0; loaded && i < classes.size(); ++i) {
            Element* element = loaded->elementById(classes[i].first);
            if (!element) {
                std::fprintf(stderr, "SolvarinDemo: the document has no element %s\n", classes[i].first.c_str());
                status = 1;
                break;
            }
            element->setClass(classes[i].second, true);
        }
        if (status == 0 && turkish) {
            RuntimeUISystem::Impl& current = *ui.getImplementation();
            current.translations.translateTextNodes(loaded, true);
            current.translations.turkish = true;
        }
        (void)impl;
        if (status == 0) {
            auto desc = GPU::TextureDescriptor::texture2D(
                GPU::PixelFormat::RGBA8Unorm, static_cast<uint32_t>(width), static_cast<uint32_t>(height), false);
            desc.usage = GPU::TextureUsage::RenderTarget | GPU::TextureUsage::ShaderRead;
            const auto target = device->newTexture(desc);
            const auto queue = device->newCommandQueue();
            if (!target || !queue) {
                std::fputs("SolvarinDemo: cannot make the UI target\n", stderr);
                status = 1;
            } else {
                auto commandBuffer = queue->commandBuffer();
                GPU::RenderPassDescriptor clear;
                clear.colorAttachments[0].texture = target;
                clear.colorAttachments[0].loadAction = GPU::LoadAction::Clear;
                clear.colorAttachments[0].clearColor = {20 / 255.0, 20 / 255.0, 24 / 255.0, 1};
                if (auto* encoder = commandBuffer->renderCommandEncoder(clear))
                    encoder->endEncoding();
                ui.render(commandBuffer.get(), target.get(), static_cast<uint32_t>(width), static_cast<uint32_t>(height));
                commandBuffer->commit();
                commandBuffer->waitUntilCompleted();
                std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
                const bool read = target->getBytes(pixels.data(), static_cast<size_t>(width) * 4,
                    GPU::Region::make2D(0, 0, static_cast<uint32_t>(width), static_cast<uint32_t>(height)), 0);
                if (!read || !WriteRGBA8PNG(out, pixels.data(), width, height)) {
                    std::fprintf(stderr, "SolvarinDemo: cannot write %s\n", out.c_str());
                    status = 1;
                }
            }
        }
        if (status == 0 && memory) {
            GpuMemorySnapshot snapshot(device.get());
            ui.collectGpuMemory(snapshot);
            const auto report = snapshot.finish();
            for (const auto& entry : report["resources"])
                std::printf("%s '%s'\n", entry["category"].get<std::string>().c_str(),
                    entry["name"].get<std::string>().c_str());
            std::printf("%s\n", report["runtime_ui"].dump().c_str());
        }
        if (status == 0 && dumping) {
            std::printf("dp-ratio %.6f\n", ui.getImplementation()->contextSize.pixelRatio);
            dump(*loaded, 0);
        }
        ui.shutdown();
    }
    RuntimeUISystem::setProjectSource(nullptr);
    return status;
}

} // namespace

int uiDump(int argc, char** argv)
{
    int width = 0, height = 0;
    bool sized = false, dumping = false, turkish = false, languageGiven = false, memory = false;
    std::string out;
    std::vector<std::pair<std::string, std::string>> classes;
    for (int i = 4; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--show" && i + 1 < argc) {
            classes.emplace_back(argv[++i], "visible");
            continue;
        }
        if (arg == "--class" && i + 1 < argc) {
            const std::string value = argv[++i];
            const size_t colon = value.find(':');
            if (colon == std::string::npos || colon == 0 || colon + 1 == value.size()) {
                std::fputs(kUiUsage, stderr);
                return 2;
            }
            classes.emplace_back(value.substr(0, colon), value.substr(colon + 1));
            continue;
        }
        if (arg == "--out" && i + 1 < argc && out.empty()) {
            out = argv[++i];
            if (out.empty()) {
                std::fputs(kUiUsage, stderr);
                return 2;
            }
            continue;
        }
        if (arg == "--memory" && !memory) {
            memory = true;
            continue;
        }
        if (arg == "--lang" && i + 1 < argc && !languageGiven) {
            const std::string value = argv[++i];
            if (value != "en" && value != "tr") {
                std::fputs(kUiUsage, stderr);
                return 2;
            }
            turkish = value == "tr";
            languageGiven = true;
            continue;
        }
        if (arg == "--size" && i + 1 < argc && !sized) {
            const std::string value = argv[++i];
            const size_t x = value.find('x');
            if (x == std::string::npos || !parseSide(value.substr(0, x), width) || !parseSide(value.substr(x + 1), height)) {
                std::fputs(kUiUsage, stderr);
                return 2;
            }
            sized = true;
        } else if (arg == "--dump" && !dumping) {
            dumping = true;
        } else {
            std::fputs(kUiUsage, stderr);
            return 2;
        }
    }
    if (argc < 4 || !sized || (!dumping && out.empty()) || (memory && out.empty())) {
        std::fputs(kUiUsage, stderr);
        return 2;
    }
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path project = fs::weakly_canonical(fs::absolute(argv[2], ec), ec);
    if (ec || !fs::is_directory(project)) {
        std::fprintf(stderr, "SolvarinDemo: no project folder at %s\n", argv[2]);
        return 1;
    }
    const std::string document = argv[3];
    if (const std::string problem = documentProblem(document); !problem.empty()) {
        std::fprintf(stderr, "SolvarinDemo: %s\n", problem.c_str());
        return 1;
    }
    const fs::path path = (project / document).lexically_normal();
    if (!fs::is_regular_file(path)) {
        std::fprintf(stderr, "SolvarinDemo: no document at %s\n", path.string().c_str());
        return 1;
    }

    if (!out.empty())
        return drawRuntimeUI(project, document, width, height, classes, turkish, out, memory, dumping);

    // The file interface keeps the document and what it links inside the project.
    Solvarin::DocumentFileInterface files {{project.string()}};
    const float ratio = std::clamp(std::min(height / 1080.0f, width / 1920.0f), 0.75f, 3.0f);
    Solvarin::DocumentContext context(files, width, height, ratio);
    Solvarin::registerRuntimeUIFonts(context.fonts(), Solvarin::findRuntimeUIAssetFolder());
    const auto loaded = context.loadDocument(path.string());
    if (!loaded) {
        std::fprintf(stderr, "SolvarinDemo: %s\n", loaded.error().c_str());
        return 1;
    }
    for (const auto& [id, name] : classes) {
        Solvarin::Element* element = (*loaded)->elementById(id);
        if (!element) {
            std::fprintf(stderr, "SolvarinDemo: the document has no element %s\n", id.c_str());
            return 1;
        }
        element->setClass(name, true);
    }
    if (turkish) {
        // The language control's switch: the document's English texts become the table's Turkish ones.
        Solvarin::RuntimeUITranslations table;
        table.load(path, std::cerr);
        table.translateTextNodes(*loaded, true);
    }
    (*loaded)->show();
    context.update();
    std::printf("dp-ratio %.6f\n", ratio);
    dump(**loaded, 0);
    return 0;
}
