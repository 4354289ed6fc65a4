/*
 * Turns the input device and the current cinematic into markup, classes and properties on the UI
 * document, and wires the document's elements to the screens' actions. A hint pass reduces the
 * input state to one mode number, builds the hint texts for it and writes them only when that
 * number differs from `hintMode`; captions are gated the same way by `appliedSubtitleRevision`.
 * Listener callbacks stay registered across screens, so they consult `currentScreen` or the
 * front-end state when they fire, or leave that check to the action they call. The document, its
 * elements and `menuItems` have to be in place before the listeners are installed.
 */
#include "UI/Runtime/RuntimeUIState.h"
#include "UI/Runtime/RuntimeUIElements.h"

#include "Modules/Services/Views/CinematicPresentation.h"
#include "Scene/InputManager.h"
#include "UI/Document/Document.h"
#include "UI/Document/Element.h"
#include "UI/Runtime/RuntimeScreen.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

namespace Solvarin {

namespace {

// The label goes into the markup unescaped, so it suits the fixed key names used here; text from a
// module or project goes through `textMarkup` instead.
std::string screensKeycap(const std::string& label)
{
    return "<span class=\"keycap\">" + label + "</span>";
}

const std::string kScreensGap = "<span class=\"control-gap\"></span>";
const std::string kScreensSpaces = "&#160;&#160;&#160;";

// The tables below fill this by position, so reordering the members silently swaps labels. The
// pointers refer to string literals and need no owner.
struct ScreensGlyphs {
    const char* confirm;
    const char* back;
    const char* view;
    const char* menu;
    const char* shoulders;
    const char* sustain;
    const char* touch;
};

// Family 1 selects the second table; every other value falls back to the generic one, so an
// unknown family still yields labels.
const ScreensGlyphs& screensGlyphs(int family)
{
    static const ScreensGlyphs generic {"A", "B", "VIEW", "MENU", "LB / RB", "LT", "RT"};
    static const ScreensGlyphs dualSense {"X", "O", "CREATE", "OPTIONS", "L1 / R1", "L2", "R2"};
    return family == 1 ? dualSense : generic;
}

// 0 for a negative or non-finite amount, else the amount (at most 1) in 0 to 255, halves away from zero.
long screensAlpha(float amount)
{
    if (!std::isfinite(amount) || amount < 0.0f)
        return 0;
    // Capping before the conversion keeps the result within a colour byte: 0.5 becomes 127.5 and
    // rounds to 128, and 3.0 gives 255.
    return std::lround(std::min(amount, 1.0f) * 255.0f);
}

// Infinity also becomes 0, so a broken cinematic value hides its layer rather than showing it at
// full strength.
float screensFinite(float value)
{
    return std::isfinite(value) ? value : 0.0f;
}

} // namespace

std::string RuntimeUIState::textMarkup(std::string_view text)
{
    std::string valid;
    // Each input byte adds at most one output byte, so this reservation is enough for the
    // validated text.
    valid.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // The lead byte's high bits give the sequence length. 0 marks a byte that cannot start a
        // sequence, such as a stray continuation byte.
        size_t length = byte < 0x80 ? 1 : (byte >> 5) == 0x6 ? 2 : (byte >> 4) == 0xE ? 3 : (byte >> 3) == 0x1E ? 4 : 0;
        // The length check comes before the loop reads ahead, so a sequence cut off by the end of
        // the text is never read past it.
        bool ok = length != 0 && i + length <= text.size();
        uint32_t code = length == 1 ? byte : length == 2 ? byte & 0x1F : length == 3 ? byte & 0x0F : byte & 0x07;
        for (size_t k = 1; ok && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            ok = (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are as broken as a bad byte.
        static const uint32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
        // `minimum` is indexed by sequence length. C0 80 decodes to 0, below the 0x80 a two-byte
        // form must reach, so it is refused although its bits are well formed.
        ok = ok && code >= minimum[length] && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF);
        if (ok) {
            valid.append(text.substr(i, length));
            i += length;
        } else {
            valid += '?';
            // Only one byte is skipped, so decoding resumes at the very next one and a valid
            // character after a broken lead byte survives: E2 followed by "A" gives "?A".
            ++i;
        }
    }
    return EscapeRml(valid);
}

// Control hints -------------------------------------------------------------------------------------------------

int32_t RuntimeUIState::inputHintMode(const InputManager& input)
{
    if (!input.isGamepadConnected())
        return 0;
    const int32_t family = input.getGamepadGlyphStyle() == GamepadGlyphStyle::PlayStation ? 1 : 0;
    // The family is part of the number, so a change of glyph style on a connected gamepad also
    // counts as a new mode: 10 to 11 in use, 20 to 21 while idle.
    return (input.isGamepadActive() ? 10 : 20) + family;
}

std::vector<std::pair<std::string, std::string>> RuntimeUIState::inputHintTexts(
    int32_t mode, int family, bool returnToPause)
{
    const ScreensGlyphs& g = screensGlyphs(family);
    const bool connected = mode != 0;
    // Modes 20 and 21 are connected but not `pad`: the title prompt then names the gamepad's
    // confirm button while the other device-dependent hints show keyboard keys.
    const bool pad = mode >= 10 && mode < 20;
    const auto K = screensKeycap;
    const std::string& G = kScreensGap;
    const std::string& N = kScreensSpaces;
    std::vector<std::pair<std::string, std::string>> out;
    out.emplace_back("menu-entry-prompt",
        std::string("<span id=\"menu-entry-pulse\"></span>") + (connected ? std::string("PRESS ") + g.confirm : "PRESS ANY BUTTON"));
    const std::string select = pad ? K("D-PAD / LS") : K("ARROWS");
    const std::string confirm = pad ? K(g.confirm) : K("ENTER");
    const std::string back = pad ? K(g.back) : K("ESC");
    const std::string menu = select + " SELECT " + N + " " + confirm + " CONFIRM";
    out.emplace_back("prompt-key", pad ? g.confirm : "F");
    out.emplace_back("menu-controls", menu);
    out.emplace_back("pause-controls",
        menu + " " + N + " " + (pad ? K(std::string(g.back) + " / " + g.menu) : K("ESC")) + " RESUME");
    out.emplace_back("pause-confirm-controls", back + " CANCEL " + N + " " + confirm + " CONFIRM");
    out.emplace_back("inventory-controls",
        pad ? K(g.view) + " CLOSE " + G + " " + K(g.shoulders) + " CHANGE TAB " + G + " D-PAD SELECT " + G + " "
                + K(g.confirm) + " ACTIONS"
            : K("I") + " CLOSE " + G + " " + K("A / D") + " CHANGE TAB " + G + " ARROWS SELECT " + G + " " + K("F")
                + " ACTIONS");
    out.emplace_back("quick-use-controls",
        back + " BACK " + G + (pad ? " D-PAD SELECT " : " ARROWS SELECT ") + G + " " + confirm + " USE");
    out.emplace_back("document-controls",
        (pad ? K("D-PAD / LS") : K("WHEEL / ARROWS")) + " SCROLL " + G + " " + back + " CLOSE");
    out.emplace_back("safe-controls",
        select + " SELECT " + G + " " + confirm + " ACTIVATE " + G + " " + back + " BACK");
    out.emplace_back("chess-controls",
        select + " MOVE CURSOR " + G + " " + (pad ? K(g.confirm) : K("F")) + " SELECT / PLACE " + G + " "
            + (pad ? K(g.shoulders) : K("A / D")) + " RESERVE PIECE " + G + " " + back + " CLOSE");
    out.emplace_back("piano-controls",
        pad ? K("D-PAD / LS") + " SELECT KEY " + G + " " + K(g.confirm) + " PLAY " + G + " " + K(g.sustain)
                + " SUSTAIN " + G + " " + K(g.touch) + " TOUCH " + G + " " + K(g.back) + " LEAVE"
            : K("Z-M / Q-U") + " PLAY " + G + " " + K("SPACE") + " SUSTAIN " + G + " " + K("[ / ]") + " KEY RANGE "
                + G + " " + K("ESC") + " LEAVE");
    // This choice is not part of the hint mode, so after `settingsReturnToPause` changes the text
    // is rewritten only once `hintMode` is invalidated or the device changes.
    const std::string destination = returnToPause ? "PAUSE MENU" : "MAIN MENU";
    out.emplace_back("settings-controls",
        pad ? K(std::string(g.back) + " / " + g.menu) + " RETURN TO " + destination + " " + G + " " + K(g.shoulders)
                + " TAB " + G + " D-PAD SELECT / ADJUST " + G + " " + K(g.confirm) + " ACTIVATE"
            : K("ESC") + " RETURN TO " + destination);
    out.emplace_back("controls-gamepad-title", family == 1 ? "DUALSENSE WIRELESS CONTROLLER" : "GAME CONTROLLER");
    static const char* const labels[] = {"MOVE / LOOK", "AIM / FIRE", "INTERACT / CONFIRM", "BACK / CANCEL",
        "RELOAD / LIGHT", "RUN / CROUCH", "JUMP", "INVENTORY / PAUSE"};
    static const char* const generic[] = {"LS / RS", "LT / RT", "A", "B", "X / Y", "L3 / R3", "RB", "VIEW / MENU"};
    static const char* const dualSense[]
        = {"LS / RS", "L2 / R2", "X", "O", "SQUARE / TRIANGLE", "L3 / R3", "R1", "CREATE / OPTIONS"};
    std::string map;
    // The label table and both glyph tables are parallel, and the bound is written out; a new row
    // needs an entry in all three and a larger bound.
    for (size_t i = 0; i < 8; ++i)
        map += std::string("<span>") + labels[i] + "</span><b>" + (family == 1 ? dualSense[i] : generic[i]) + "</b>";
    out.emplace_back("controls-gamepad-map", map);
    return out;
}

void RuntimeUIState::updateInputHints(const InputManager& input)
{
    const int32_t mode = inputHintMode(input);
    // Without a document the mode is left unrecorded, so the hints are still written once a
    // document exists.
    if (!document || mode == hintMode)
        return;
    hintMode = mode;
    const int family = input.getGamepadGlyphStyle() == GamepadGlyphStyle::PlayStation ? 1 : 0;
    for (const auto& [id, markup] : inputHintTexts(mode, family, settingsReturnToPause)) {
        if (Element* target = element(id))
            (void)target->setInnerMarkup(markup);
    }
    // Runs after the loop, which has just put the general inventory hint in place, so the
    // inventory screen has the last word on its own controls.
    if (currentScreen == static_cast<int32_t>(RuntimeScreen::Inventory))
        updateInventoryControls();
}

// Cinematic overlay ---------------------------------------------------------------------------------------------

double RuntimeUIState::uiElapsedTime() const
{
    if (!clockStart)
        return 0.0;
    // The steady clock keeps elapsed time from jumping when the system time is changed.
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - *clockStart).count();
}

void RuntimeUIState::updateCinematicOverlay()
{
    const CinematicPresentation& cinematic = CinematicPresentation::getInstance();
    // The caption is translated and laid out only on a new revision. A language switch alone does
    // not reach a caption already written until `appliedSubtitleRevision` stops matching.
    if (cinematic.revision != appliedSubtitleRevision) {
        appliedSubtitleRevision = cinematic.revision;
        if (Element* text = element("cinematic-subtitle-text")) {
            std::string subtitle = cinematic.caption;
            if (translations.turkish && !subtitle.empty())
                subtitle = translations.localize(subtitle);
            (void)text->setInnerMarkup(textMarkup(subtitle));
        }
    }
    const bool active = cinematic.active;
    const float fade = screensFinite(cinematic.fade);
    const float flash = screensFinite(cinematic.flash);
    if (Element* element = this->element("cinematic-fade")) {
        element->setClass("visible", active && fade > 0.001f);
        // Alpha is written on the 0 to 255 scale like the colour channels: a fade of 0.5 gives
        // "rgba(0, 0, 0, 128)".
        element->setProperty("background-color", "rgba(0, 0, 0, " + std::to_string(screensAlpha(fade)) + ")");
    }
    if (Element* element = this->element("cinematic-flash")) {
        element->setClass("visible", flash > 0.001f && active);
        element->setProperty("background-color",
            "rgba(" + std::to_string(cinematic.flashRed) + ", " + std::to_string(cinematic.flashGreen) + ", "
                + std::to_string(cinematic.flashBlue) + ", " + std::to_string(screensAlpha(flash)) + ")");
    }
    if (Element* element = this->element("cinematic-letterbox")) {
        // The finite check has to precede the clamp, because `std::clamp` lets NaN through and it
        // would end up in the opacity text. An inactive cinematic forces 0, which also hides the
        // bars.
        const float value = std::clamp(active ? screensFinite(cinematic.letterbox) : 0.0f, 0.0f, 1.0f);
        element->setClass("visible", value > 0.001f);
        element->setProperty("opacity", std::to_string(value));
    }
    // Evaluated on every call, outside the revision check, so switching subtitles on or off takes
    // effect without a new caption.
    setElementClass(element("cinematic-subtitle"), "visible",
        subtitlesEnabled && active && cinematic.captionShown && !cinematic.caption.empty());
}

// Element listeners ---------------------------------------------------------------------------------------------

void RuntimeUIState::listen(Element* element, const char* eventType, std::function<void(Event&)> callback)
{
    if (!element)
        return;
    // The element receives a raw pointer. Holding each listener by `unique_ptr` keeps its address
    // fixed while the vector grows, and the entry must stay as long as the element may dispatch to
    // it.
    listeners.push_back(std::make_unique<CallbackEventListener>(std::move(callback)));
    element->addEventListener(eventType, listeners.back().get(), false);
}

void RuntimeUIState::installListeners()
{
    installMenuListeners();
    // The save station and load game share the same slot cards, so the callbacks test the screen
    // at event time and ignore events while another one is open.
    const auto onSlotList = [this] {
        return currentScreen == static_cast<int32_t>(RuntimeScreen::SaveStation)
            || currentScreen == static_cast<int32_t>(RuntimeScreen::LoadGame);
    };
    listen(element("radio-save-delete"), "click", [this, onSlotList](Event&) {
        if (onSlotList())
            deleteRadioSaveSlot();
    });
    for (int32_t i = 0; i < 3; ++i) {
        Element* card = element("radio-save-slot-" + std::to_string(i));
        listen(card, "mouseover", [this, onSlotList, i](Event&) {
            if (onSlotList())
                selectRadioSaveSlot(i);
        });
        listen(card, "click", [this, onSlotList, i](Event&) {
            if (!onSlotList())
                return;
            // Selection comes first because `confirmRadioSaveSlot` takes no slot and relies on the
            // selection, whereas `queueLoadSlot` is given the index.
            selectRadioSaveSlot(i);
            if (currentScreen == static_cast<int32_t>(RuntimeScreen::SaveStation))
                confirmRadioSaveSlot();
            else
                queueLoadSlot(i);
        });
    }
    for (int32_t i = 0; i < static_cast<int32_t>(menuItems.size()); ++i) {
        listen(menuItems[i].button, "click", [this, i](Event&) { activateMainMenuItem(i); });
        listen(menuItems[i].button, "mouseover", [this, i](Event&) {
            // Hovering is ignored until the title prompt is answered and its fade clock reaches
            // 0.82 s, so a resting pointer cannot change the selection during the fade. The click
            // callback leaves its check to `activateMainMenuItem`.
            if (frontendEntryAcknowledged && frontendEntryClock >= 0.82f)
                selectMainMenuItem(i);
        });
    }
    installKeypadListeners();
    installPianoListeners();
    installSettingsListeners();
    installInventoryListeners();
}

// Climbs from the innermost element hit, so a click on a child inside "radio-save-slot-2" still
// yields 2 for the prefix "radio-save-slot-". The container's own id is never examined.
int32_t RuntimeUIState::elementIndex(const Event& event, const std::string& prefix, const Element* container)
{
    const Element* current = event.target();
    if (!current || current == container)
        return -1;
    while (current) {
        const std::string id = current->id();
        if (id.compare(0, prefix.size(), prefix) == 0 && id.size() >= prefix.size()) {
            // Held just past the int32 range, so a longer number is refused rather than wrapped.
            const std::optional<int64_t> value
                = elementIdNumber(id, prefix.size(), static_cast<int64_t>(std::numeric_limits<int32_t>::max()) + 2);
            // The first id with the prefix settles the result: if its number is missing or out of
            // range the answer is -1, and ancestors further up are not tried.
            if (!value || *value > std::numeric_limits<int32_t>::max()
                || *value < std::numeric_limits<int32_t>::min())
                return -1;
            return static_cast<int32_t>(*value);
        }
        current = current->parent();
        // With a null container this comparison matches above the root, so the climb covers the
        // whole tree and then ends with -1.
        if (current == container)
            return -1;
    }
    return -1;
}

} // namespace Solvarin
