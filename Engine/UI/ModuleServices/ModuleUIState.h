#pragma once

// What the module UI units share: the process-wide state, the per-document record and the lookups.

#include "Modules/SDK/SolvarinModule.h"
#include "UI/Document/DocumentFileInterface.h"
#include "UI/Document/Event.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Solvarin {

class Document;
class DocumentContext;
class Element;
class Entity;
class ModuleLibrary;

namespace ModuleUIState {

constexpr size_t kQueueLimit = 256;
constexpr size_t kMaxIdBytes = 1024;
constexpr uint32_t kInputKinds = 9;

/// One module document: its owner, the library whose code opened it, its element in the context, and
/// its queues. Listens to its own element.
struct Record final : EventListener {
    uint64_t id = 0;
    uint64_t owner = 0;
    /// The module library that opened it (null for engine code); only that library's calls reach it.
    const ModuleLibrary* library = nullptr;
    /// The module component type whose code opened it, empty for engine code.
    std::string opener;
    Document* element = nullptr;
    bool shown = false;
    bool modal = false;
    uint32_t layer = 0;
    std::deque<SVUIEvent> actions;
    uint32_t lostActions = 0;
    uint32_t inputMask = 0;
    uint32_t lostInputs = 0;
    bool inputListening = false;
    std::deque<SVUIInputEvent> inputs;

    void processEvent(Event& event) override;
};

/// Host input waiting for the next frame.
struct Input {
    uint64_t document = 0;
    /// Key identifier, 0 for text.
    uint8_t key = 0;
    uint32_t modifiers = 0;
    bool down = false;
    std::string text;
};

struct VisibilityInput {
    std::string field;
    uint64_t sequence = 0;
};

struct State {
    DocumentContext* context = nullptr;
    uint64_t gameplayScene = 0;
    bool gameplayVisible = false;
    std::string localeClass = "solvarin-locale-en";
    std::map<std::pair<uint64_t, uint64_t>, VisibilityInput> visibilityInputs;
    uint64_t sequence = 0;
    bool notifying = false;
    std::map<uint64_t, std::unique_ptr<Record>> documents;
    uint64_t nextId = 1;
    DocumentFileInterface files;
    std::vector<Input> pending;
};

State& state();

/// The library whose code makes the current call (null outside module code or without the call guard).
const ModuleLibrary* callingLibrary();
/// The component type of the module code making the current call, empty when none.
std::string callingComponent();
/// Scene execution thread, a bound context, a document of that id; else null.
Record* find(uint64_t documentId);
/// `find`, and the document was opened by the calling library's code.
Record* findForCaller(uint64_t documentId);
/// The owner passes owner resolution and the document is its own.
Record* ownedDocument(uint64_t owner, uint64_t documentId);
/// An element of the document by id (1 to 1024 bytes) inside the document's tree.
Element* elementOf(Record& record, const char* id);
/// `ownedDocument`, then `elementOf`.
Element* ownedElement(uint64_t owner, uint64_t documentId, const char* id);
/// Visible by the layer rule now.
bool shouldBeVisible(const Record& record);
/// Shows or hides the element to match the rule; hiding empties both queues.
void syncVisibility(Record& record);
/// Closes the document and drops its record.
void destroy(uint64_t documentId);
/// The owner's project root first (relative sources resolve there), then the runtime UI's roots.
std::vector<std::string> rootsFor(uint64_t owner, const std::vector<std::string>& runtimeRoots);
/// Removes every listener the record installed on its element.
void detachListeners(Record& record);
/// Installs or removes the nine raw-input capture listeners.
void setInputListening(Record& record, bool listening);
/// The gameplay flag as an owner's entity sees it.
bool gameplayVisibleFor(const Entity* entity);
/// Drops visibility inputs whose owner or component is gone; the notification pass.
void pruneVisibilityInputs();
void notifyVisibilityInputs();
void forgetVisibilityInputs(uint64_t owner);

} // namespace ModuleUIState
} // namespace Solvarin
