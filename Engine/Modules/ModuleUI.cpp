/*
 * Tracks the open module UI documents in opening order and buffers key and text input while one
 * has focus. Opening a document focuses it, and the take functions hand over the buffered input
 * and leave the buffers empty. All state sits in one unlocked static, which ties it to the owner
 * thread.
 */
#include "Modules/ModuleUI.h"

#include "Scene/InputManager.h"
#include "Modules/ModuleHost.h"

#include <algorithm>

namespace Solvarin {
namespace {

struct UIState {
    std::vector<ModuleUI::Document> documents;
    uint64_t nextId = 1;
    uint64_t focused = 0;
    std::vector<ModuleUI::KeyEvent> keys;
    std::string text;
};

UIState& state()
{
    static UIState s;
    return s;
}

// The pointer holds only until a document is opened or closed, as both can move the vector's
// elements.
ModuleUI::Document* find(uint64_t id)
{
    for (auto& d : state().documents) {
        if (d.id == id)
            return &d;
    }
    return nullptr;
}

} // namespace

uint64_t ModuleUI::openDocument(uint64_t owner, bool modal)
{
    Document d;
    d.id = state().nextId++;
    d.owner = owner;
    d.modal = modal;
    state().documents.push_back(d);
    state().focused = d.id;
    return d.id;
}

void ModuleUI::closeDocument(uint64_t id)
{
    auto& docs = state().documents;
    docs.erase(
        std::remove_if(docs.begin(), docs.end(), [id](const Document& d) { return d.id == id; }), docs.end());
    // Focus falls back to the most recently opened document left. Queued input is dropped so that
    // it does not reach that one.
    if (state().focused == id) {
        state().focused = docs.empty() ? 0 : docs.back().id;
        state().keys.clear();
        state().text.clear();
    }
}

void ModuleUI::setRootVisible(uint64_t id, bool visible)
{
    if (Document* d = find(id))
        d->rootVisible = visible;
}

uint64_t ModuleUI::focusedDocument()
{
    return state().focused;
}

bool ModuleUI::hasModal(uint64_t owner)
{
    for (const Document& d : state().documents) {
        if (d.modal && d.rootVisible && (owner == 0 || d.owner == owner))
            return true;
    }
    return false;
}

void ModuleUI::keyInput(KeyCode key, bool pressed)
{
    const auto code = static_cast<uint32_t>(key);
    if (code > 47 || !ModuleHost::onOwnerThread() || state().focused == 0)
        return;
    state().keys.push_back({code, pressed});
}

void ModuleUI::textInput(const char* text)
{
    if (!text || !ModuleHost::onOwnerThread() || state().focused == 0)
        return;
    state().text += text;
}

std::vector<ModuleUI::KeyEvent> ModuleUI::takeKeyEvents()
{
    std::vector<KeyEvent> out;
    out.swap(state().keys);
    return out;
}

std::string ModuleUI::takeText()
{
    std::string out;
    out.swap(state().text);
    return out;
}

void ModuleUI::clear()
{
    // Ids start at 1 again, so none may be kept across a clear.
    state() = UIState {};
}

} // namespace Solvarin
