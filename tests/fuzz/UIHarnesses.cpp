// UI documents: markup read as a whole document and as a fragment set as inner markup; a document with
// its style sheet styled and laid out at two sizes.
#include "FuzzTargets.h"

#include "UI/Document/Document.h"
#include "UI/Document/DocumentContext.h"
#include "UI/Document/DocumentFileInterface.h"
#include "UI/Document/LayoutBox.h"
#include "UI/Runtime/RuntimeUISettingsFile.h"
#include "Scene/SceneSettings.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Solvarin::Fuzz {
namespace {

// Every element read goes through the element operations a document's user calls, with a
// listener on the way that removes the element an event reaches: none may fault.
void exercise(Document& document)
{
    std::vector<Element*> all;
    std::vector<Element*> pending {&document};
    while (!pending.empty()) {
        Element* element = pending.back();
        pending.pop_back();
        all.push_back(element);
        for (size_t i = 0; i < element->childCount(); ++i)
            pending.push_back(element->child(i));
    }
    for (Element* element : all) {
        for (const std::string& name : element->classes())
            require(element->hasClass(name), "markup", "a listed class is not found");
        element->setClass("fuzz", !element->hasClass("fuzz"));
        (void)element->value();
        element->setChecked(true);
        element->focus();
    }
    CallbackEventListener remover([](Event& event) {
        Element* current = event.currentElement();
        if (current->parent() && event.phase() == EventPhase::Bubble)
            current->parent()->removeChild(current);
    });
    document.addEventListener("click", &remover, true);
    for (size_t i = 0; i < all.size() && i < 64; ++i)
        all[i]->addEventListener("click", &remover);
    // One dispatch only: its removals leave `all` dangling.
    all.back()->dispatchEvent("click");
}

int markup(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    MarkupLimits limits;
    limits.maxDepth = 64;
    limits.maxNodes = 4096;
    auto document = Document::parse(text, {}, nullptr, limits);
    if (document) {
        const std::string written = (*document)->innerMarkup();
        require((*document)->setInnerMarkup(written).ok(), "markup", "a document's written body does not read back");
        require((*document)->innerMarkup() == written, "markup", "a document's body changes on a second round");
    }
    Document holder;
    if (!holder.setInnerMarkup(text))
        return 0;
    // What a fragment writes must read back to the same markup.
    const std::string written = holder.innerMarkup();
    Document again;
    require(again.setInnerMarkup(written).ok(), "markup", "written markup does not read back");
    require(again.innerMarkup() == written, "markup", "written markup changes on a second round");
    exercise(again);
    return 0;
}

SOLVARIN_FUZZ_TARGET("markup", markup);

// A ui_document input: markup, then optionally a NUL and the text of the sheet "sheet.rcss" beside it
// (linked as <link type="text/rcss" href="sheet.rcss"/>), then optionally a NUL, a count, a space and a
// fragment: the fragment written that many times (up to 100,000) is set as the inner markup of the element
// of id "repeat", else of the body, so a seed of a few bytes stands for a long list.
struct UIDocumentInput {
    std::string_view markup, sheet, fragment;
    size_t repeat = 0;
};

UIDocumentInput splitUIDocumentInput(std::string_view input)
{
    UIDocumentInput out;
    const size_t sheetAt = input.find('\0');
    out.markup = input.substr(0, sheetAt);
    if (sheetAt == std::string_view::npos)
        return out;
    const std::string_view rest = input.substr(sheetAt + 1);
    const size_t repeatAt = rest.find('\0');
    out.sheet = rest.substr(0, repeatAt);
    if (repeatAt == std::string_view::npos)
        return out;
    std::string_view tail = rest.substr(repeatAt + 1);
    size_t digits = 0;
    while (digits < tail.size() && digits < 6 && tail[digits] >= '0' && tail[digits] <= '9') {
        out.repeat = out.repeat * 10 + static_cast<size_t>(tail[digits] - '0');
        ++digits;
    }
    if (digits < tail.size() && tail[digits] == ' ')
        ++digits;
    out.fragment = tail.substr(digits);
    out.repeat = std::min<size_t>(out.repeat, 100000);
    return out;
}

// Every box in tree order: border box, scroll extent and text runs, bit for bit.
void collectLaidOut(const Element& element, std::vector<uint32_t>& values, std::string& text)
{
    const ElementLayoutState* st = element.layoutStateIfAny();
    if (st) {
        const LayoutRect box = element.borderBox();
        for (const float v : {box.x, box.y, box.width, box.height, st->scrollWidth, st->scrollHeight})
            values.push_back(std::bit_cast<uint32_t>(v));
        for (const TextRun& run : st->runs) {
            for (const float v : {run.x, run.y, run.width, run.height, run.baseline})
                values.push_back(std::bit_cast<uint32_t>(v));
            text += run.text;
            text += '\0';
        }
    }
    values.push_back(static_cast<uint32_t>(element.childCount()));
    for (size_t i = 0; i < element.childCount(); ++i)
        collectLaidOut(*element.child(i), values, text);
}

std::pair<std::vector<uint32_t>, std::string> laidOut(const Document& document)
{
    std::pair<std::vector<uint32_t>, std::string> out;
    collectLaidOut(document, out.first, out.second);
    return out;
}

// Loaded, shown and laid out at 800 x 600, then at 320 x 960, then afresh in place: each layout kept
// across the resize must be what a document loaded at 320 x 960 gets.
int uiDocument(const uint8_t* data, size_t size)
{
    const UIDocumentInput input = splitUIDocumentInput(std::string_view(reinterpret_cast<const char*>(data), size));
    const std::filesystem::path folder = freshFolder("ui_document");
    if (!writeText(folder / "sheet.rcss", std::string(input.sheet)))
        return 0;
    std::string repeated;
    if (input.repeat > 0 && !input.fragment.empty()) {
        const size_t times = std::min(input.repeat, (size_t(4) << 20) / input.fragment.size());
        repeated.reserve(times * input.fragment.size());
        for (size_t i = 0; i < times; ++i)
            repeated += input.fragment;
    }
    DocumentFileInterface files({folder.string()});
    MarkupLimits limits;
    limits.maxDepth = 64;
    limits.maxNodes = 1u << 17;
    const auto load = [&]() -> std::unique_ptr<Document> {
        auto document = Document::parse(input.markup, (folder / "fuzz.rml").string(), &files, limits);
        if (!document)
            return nullptr;
        if (!repeated.empty()) {
            Element* target = (*document)->elementById("repeat");
            (void)(target ? target : document->get())->setInnerMarkup(repeated);
        }
        return std::move(*document);
    };

    auto first = load();
    if (!first)
        return 0;
    DocumentContext kept(files, 800, 600);
    Document* document = kept.adoptDocument(std::move(first));
    document->show();
    kept.update();
    (void)kept.elementAtPoint(400, 300);
    kept.setDimensions(320, 960);
    kept.update();
    const auto keptBoxes = laidOut(*document);

    DocumentContext fresh(files, 320, 960);
    Document* again = fresh.adoptDocument(load());
    require(again != nullptr, "ui_document", "a document that loaded once does not load again");
    again->show();
    fresh.update();
    require(laidOut(*again) == keptBoxes, "ui_document", "boxes kept across a resize differ from a fresh layout");
    kept.invalidateAll();
    kept.update();
    require(laidOut(*document) == keptBoxes, "ui_document", "a layout afresh in place differs from the kept one");
    return 0;
}

SOLVARIN_FUZZ_TARGET("ui_document", uiDocument);

// The runtime UI's settings file: a text read whole is written and read back to the same text.
int runtimeSettings(const uint8_t* data, size_t size)
{
    RuntimeSettingsValues values;
    SceneSettings graphics;
    if (readRuntimeSettings(std::string_view(reinterpret_cast<const char*>(data), size), values, graphics))
        return 0;
    const std::string written = runtimeSettingsText(values, graphics);
    RuntimeSettingsValues againValues;
    SceneSettings againGraphics;
    const std::optional<std::string> problem = readRuntimeSettings(written, againValues, againGraphics);
    require(!problem, "runtime_settings", "a written file is refused: " + problem.value_or(""));
    require(runtimeSettingsText(againValues, againGraphics) == written, "runtime_settings",
        "a written file reads back differently");
    return 0;
}

SOLVARIN_FUZZ_TARGET("runtime_settings", runtimeSettings);

} // namespace
} // namespace Solvarin::Fuzz
