#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Solvarin {

enum class KeyCode : uint32_t;

/// Game-module UI documents as the engine sees them: which are open, modal and
/// visible, which has focus, and the key and text input queued for it. Owner
/// (scene execution) thread only.
class ModuleUI {
public:
    /// One open document.
    struct Document {
        uint64_t id = 0;
        /// Module entity handle of the owner.
        uint64_t owner = 0;
        bool modal = false;
        bool rootVisible = true;
    };
    /// One queued key event.
    struct KeyEvent {
        uint32_t key = 0;
        bool pressed = false;
    };

    /// Opens a document and returns its id (never 0); it takes the focus.
    static uint64_t openDocument(uint64_t owner, bool modal);
    static void closeDocument(uint64_t id);
    static void setRootVisible(uint64_t id, bool visible);
    /// Focused document id, 0 when none.
    static uint64_t focusedDocument();
    /// Owner 0: any open, modal, visible document; else only that owner's.
    static bool hasModal(uint64_t owner);
    /// Queued for the focused document: keys 0 to 47 only, owner thread only.
    static void keyInput(KeyCode key, bool pressed);
    /// Queued for the focused document; null or another thread is ignored.
    static void textInput(const char* text);
    /// Takes the queued key events / text of the focused document.
    static std::vector<KeyEvent> takeKeyEvents();
    static std::string takeText();
    /// Closes every document and drops queued input.
    static void clear();
    /// The constant "Solvarin.Cinematic" version 1 table / the version 2 table, built on first use.
    static const void* cinematic();
    static const void* cinematicV2();
};

} // namespace Solvarin
