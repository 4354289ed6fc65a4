// UI documents: markup read as a whole document and as a fragment set as inner markup.
#include "FuzzTargets.h"

#include "UI/Document/Document.h"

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

} // namespace
} // namespace Solvarin::Fuzz
