#pragma once

#include <cstdint>
#include <string>

struct SVGameplayVisibilityService;
struct SVUIContentService;
struct SVUIElementsService;
struct SVUIInputService;
struct SVUILayersService;
struct SVUIService;
struct SVUITreeService;
struct SVUIViewsService;

namespace Solvarin {

class DocumentContext;
class DocumentFileInterface;
class InputManager;
class Scene;
enum class KeyCode : uint32_t;

/// Game-module UI documents on the runtime UI's document context: the documents modules open from their
/// projects, their layers and visibility, the events and input they receive, and the gameplay visibility
/// inputs. One process-wide state, used on the scene execution thread.
class ModuleUI {
public:
    /// Installs the UI tables into the module service registry and the owner-forget hooks into the module
    /// host; once per process, later calls do nothing.
    static void install();

    /// Every file a document reads goes through this interface. The runtime UI's own folders are its
    /// roots; while a module's document loads, the module's project is allowed too.
    static DocumentFileInterface* fileInterface();
    /// `shutdown`, then stores the context (null leaves none bound).
    static void bind(DocumentContext* context);
    /// The bound context, null when none.
    static DocumentContext* context();
    /// Closes every document, drops pending host input, unbinds the context and clears the gameplay
    /// scene and flag. Visibility inputs, the locale and the id counter stay.
    static void shutdown();
    /// Closes the owner's documents and drops its visibility inputs.
    static void forgetOwner(uint64_t owner);
    /// A shown, modally shown and visible document exists (owner 0: of anyone; else of that owner).
    static bool hasModal(uint64_t owner = 0);
    /// Stores the scene whose gameplay UI may show (or not), resyncs gameplay-layer documents and writes
    /// the visibility inputs. Scene execution thread only.
    static void setGameplayVisibility(Scene* scene, bool visible);
    /// Every document's root carries "solvarin-locale-" + language. Null or off-thread does nothing.
    static void setLocale(const char* language);

    /// The module document holding the context's focus while a modal document is open; else 0.
    static uint64_t focusedDocument();
    /// The document context's modifier bits (Control, Shift, Alt, Meta) of the keys the input manager holds.
    static uint32_t heldModifiers(const InputManager& input);
    /// Host key input for the focused document (engine keys 0 to 47); scene execution thread only.
    static void keyInput(KeyCode key, bool pressed);
    /// Host text input for the focused document; null or off-thread is ignored.
    static void textInput(const char* text);
    /// Hands pending host input to the context while a modal document is open, else drops it.
    static void processInput(InputManager& input);
    /// Pending host input entries.
    static uint64_t pendingInputCount();

    /// Per open document, in id order, "document <id> owner <component> shown <0|1> modal <0|1>" and then
    /// "#<id> <text>" for each element of it that has an id (text on one line). The component is the module
    /// component type whose code opened it, else the owner entity's name.
    static std::string describeDocuments();

    static const SVUIService* api();
    static const SVUILayersService* layers();
    static const SVUIViewsService* views();
    static const SVUIContentService* content();
    static const SVUIElementsService* elements();
    static const SVUITreeService* trees();
    static const SVUIInputService* inputs();
    static const SVGameplayVisibilityService* gameplayVisibility();
};

} // namespace Solvarin
