// What the player does in module documents: action and raw input events queued per document, and the
// host's key and text input handed to the focused module document once a frame.

#include "UI/ModuleServices/ModuleUI.h"

#include "Modules/Host/ModuleHost.h"
#include "Modules/Host/ModuleOwner.h"
#include "Modules/Host/ModuleSlot.h"
#include "Scene/InputManager.h"
#include "UI/Document/Document.h"
#include "UI/Document/DocumentContext.h"
#include "UI/ModuleServices/ModuleUIState.h"

#include <array>
#include <cstring>
#include <limits>
#include <string>

namespace Solvarin {

using Modules::Host::run;
using namespace ModuleUIState;

namespace {

// The position of a name is its bit: index i stands for 1 << i, so "mousedown" is 1, "mousescroll"
// at index 5 is 32 and "keydown" at index 6 is 64. The bit constants below and the literals 1, 2
// and 32 in Record::processEvent depend on this order, and so do the masks that modules pass in.
constexpr std::array<const char*, kInputKinds> kInputTypes {
    "mousedown", "mouseup", "mousemove", "mouseover", "mouseout", "mousescroll", "keydown", "keyup", "textinput"};
constexpr uint32_t kKeyDownBit = 64, kKeyUpBit = 128, kTextBit = 256;
// Limit on host input waiting for processInput, shared by all documents; the queues inside a
// record have their own limit, kQueueLimit.
constexpr size_t kMaxPending = 256;

// Engine keys 0 to 47, in module key order (1 to 48), onto the document engine's key identifiers.
struct KeyMapping {
    KeyCode engine;
    uint8_t identifier;
};
// The index carries meaning: a module sees the position plus one, so A at index 1 is module key 2.
// Moving or inserting an entry changes the key numbers that modules receive.
constexpr std::array<KeyMapping, 48> kKeys {{
    {KeyCode::W, 34}, {KeyCode::A, 12}, {KeyCode::S, 30}, {KeyCode::D, 15}, {KeyCode::Q, 28}, {KeyCode::E, 16},
    {KeyCode::F, 17}, {KeyCode::R, 29}, {KeyCode::Space, 1}, {KeyCode::Shift, 138}, {KeyCode::Control, 140},
    {KeyCode::Escape, 81}, {KeyCode::I, 20}, {KeyCode::Z, 37}, {KeyCode::X, 35}, {KeyCode::C, 14},
    {KeyCode::V, 33}, {KeyCode::B, 13}, {KeyCode::G, 18}, {KeyCode::H, 19}, {KeyCode::N, 25}, {KeyCode::J, 21},
    {KeyCode::M, 24}, {KeyCode::T, 31}, {KeyCode::Y, 36}, {KeyCode::U, 32}, {KeyCode::Alt, 142},
    {KeyCode::Command, 175}, {KeyCode::Tab, 70}, {KeyCode::Enter, 72}, {KeyCode::Backspace, 69},
    {KeyCode::LeftBracket, 45}, {KeyCode::RightBracket, 47}, {KeyCode::Up, 91}, {KeyCode::Down, 93},
    {KeyCode::Left, 90}, {KeyCode::Right, 92}, {KeyCode::F4, 110}, {KeyCode::Num0, 2}, {KeyCode::Num1, 3},
    {KeyCode::Num2, 4}, {KeyCode::Num3, 5}, {KeyCode::Num4, 6}, {KeyCode::Num5, 7}, {KeyCode::Num6, 8},
    {KeyCode::Num7, 9}, {KeyCode::Num8, 10}, {KeyCode::Num9, 11},
}};

// Zero means no mapping. Input uses key 0 to mark text, so the table has to cover each key that
// keyInput lets through, or the key press would be handled as text input.
uint8_t identifierOf(KeyCode key)
{
    for (const KeyMapping& mapping : kKeys) {
        if (mapping.engine == key)
            return mapping.identifier;
    }
    return 0;
}

// The reverse direction, for events on their way to a module: identifier 12 is found at index 1
// and gives 2. An identifier outside the table gives 0.
uint32_t moduleKeyOf(long long identifier)
{
    for (size_t i = 0; i < kKeys.size(); ++i) {
        if (kKeys[i].identifier == identifier)
            return uint32_t(i + 1);
    }
    return 0;
}

void raise(uint32_t& count)
{
    // Saturates at the maximum, because wrapping to 0 would read as "nothing lost" in the poll
    // functions.
    if (count != std::numeric_limits<uint32_t>::max())
        ++count;
}

// Cut at the limit; true when something was left out.
template <size_t N>
bool copy(char (&field)[N], std::string_view text)
{
    // One byte of the field is kept for the terminator, so a text of exactly N - 1 bytes still
    // fits whole and does not count as cut.
    const size_t n = std::min(text.size(), N - 1);
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
    return n < text.size();
}

// Cut at the limit, then back to a character boundary of UTF-8.
template <size_t N>
bool inputCopy(char (&field)[N], std::string_view text)
{
    size_t n = std::min(text.size(), N - 1);
    if (n < text.size()) {
        // text[n] is the first byte left out; while it is a continuation byte, the cut lies inside
        // a character. With N = 4 and "abé" (4 bytes), n starts at 3, text[3] is the second byte
        // of é, n drops to 2, where the lead byte stands, and "ab" is kept.
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            --n;
    }
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
    return n < text.size();
}

// From the target up to the document element, the first element carrying `attribute`.
Element* marked(Element* target, Document* document, std::string_view attribute)
{
    for (Element* element = target; element; element = element->parent()) {
        if (element->hasAttribute(attribute))
            return element;
        // Tested after the attribute, so a mark on the document element itself still counts, while
        // nothing above it is looked at.
        if (element == document)
            return nullptr;
    }
    return nullptr;
}

// Checked when the event arrives, before anything is queued, for action and raw input events
// alike.
bool eligible(const Record& record)
{
    return record.shown && record.element->isVisible() && Modules::Host::writableOwner(record.owner);
}

uint32_t modifiersOf(const Event& event)
{
    // The order fixes the bits a module reads: ctrl 1, shift 2, alt 4, meta 8, then the three lock
    // keys 16, 32 and 64. Ctrl with alt gives 5.
    static constexpr std::array<const char*, 7> kNames {"ctrl_key", "shift_key", "alt_key", "meta_key",
        "caps_lock_key", "num_lock_key", "scroll_lock_key"};
    uint32_t bits = 0;
    for (size_t i = 0; i < kNames.size(); ++i) {
        if (event.parameterInt(kNames[i], 0) != 0)
            bits |= 1u << i;
    }
    return bits;
}

void enqueue(Input input)
{
    State& s = state();
    // textInput passes on the result of focusedDocument unchecked, so text typed with no module
    // document in focus ends here.
    if (input.document == 0)
        return;
    // When the queue is full the new input is dropped and the loss is charged to the document it
    // was meant for, so its module learns of it at the next poll.
    if (s.pending.size() >= kMaxPending) {
        if (Record* record = find(input.document)) {
            raise(record->lostActions);
            // An undelivered key could also have set off an action, so lostActions rises in each
            // case, but lostInputs rises just when the mask asks for this kind.
            const uint32_t kind = input.key == 0 ? kTextBit : input.down ? kKeyDownBit : kKeyUpBit;
            if (record->inputMask & kind)
                raise(record->lostInputs);
        }
        return;
    }
    s.pending.push_back(std::move(input));
}

int32_t setInputMask(uint64_t owner, uint64_t document, uint32_t mask)
{
    return run<int32_t>(0, [&]() -> int32_t {
        Record* record = ownedDocument(owner, document);
        // The nine kinds use bits 0 to 8, so 511 selects all of them and 512 is the first value
        // with an unknown bit.
        if (!record || mask >= 512)
            return 0;
        // Listeners change just when the mask goes between zero and nonzero. Going from 1 to 3
        // leaves them in place, since processEvent filters by mask.
        if ((mask != 0) != record->inputListening)
            setInputListening(*record, mask != 0);
        record->inputMask = mask;
        // Events gathered under the previous mask are dropped together with their loss count, even
        // if the same mask is set again.
        record->inputs.clear();
        record->lostInputs = 0;
        return 1;
    });
}

// Returns 1 with an event, 0 when nothing waits, and -1 for a null event pointer or a document
// that is not the owner's.
int32_t pollInput(uint64_t owner, uint64_t document, SVUIInputEvent* event)
{
    return run<int32_t>(-1, [&]() -> int32_t {
        Record* record = event ? ownedDocument(owner, document) : nullptr;
        if (!record)
            return -1;
        // A loss is reported ahead of the queued events, in one event carrying the total, and the
        // count then restarts at zero. The queued events follow on later calls.
        if (record->lostInputs != 0) {
            event->kind = SV_UI_INPUT_LOST;
            event->lost = record->lostInputs;
            event->button = -1;
            record->lostInputs = 0;
            return 1;
        }
        if (record->inputs.empty())
            return 0;
        *event = record->inputs.front();
        record->inputs.pop_front();
        return 1;
    }, event);
}

} // namespace

// The record is the listener for both groups of events. A type found among the raw input names
// goes to inputs; one that is not found is an action event and goes to actions.
void Record::processEvent(Event& event)
{
    const std::string& type = event.type();
    uint32_t bit = 0;
    for (size_t i = 0; i < kInputTypes.size(); ++i) {
        if (type == kInputTypes[i])
            bit = 1u << i;
    }
    if (bit == 0) {
        if (!eligible(*this))
            return;
        Element* action = marked(event.target(), element, "data-action");
        if (!action)
            return;
        // A full queue keeps its older events and drops the new one.
        if (actions.size() >= kQueueLimit) {
            raise(lostActions);
            return;
        }
        SVUIEvent record {};
        // Whatever is neither click nor change becomes a submit, which relies on the record
        // listening to just those three types besides the raw ones.
        record.kind = type == "click" ? SV_UI_EVENT_CLICK : type == "change" ? SV_UI_EVENT_CHANGE : SV_UI_EVENT_SUBMIT;
        bool cut = copy(record.action, action->attributeOr("data-action"));
        cut |= copy(record.elementId, action->id());
        // A value sent with the event wins over the element's data-value attribute, which serves
        // events that carry none.
        const std::string* value = event.parameter("value");
        cut |= copy(record.value, value ? *value : action->attributeOr("data-value"));
        record.truncated = cut ? 1 : 0;
        actions.push_back(record);
        return;
    }
    // All nine types are listened to once the mask is nonzero, so unwanted kinds are filtered
    // here. With mask 65 (mousedown and keydown), a mousemove has bit 4, 4 & 65 is 0, and it is
    // dropped.
    if (!(inputMask & bit) || !eligible(*this))
        return;
    Element* input = marked(event.target(), element, "data-input");
    if (!input)
        return;
    if (inputs.size() >= kQueueLimit) {
        raise(lostInputs);
        return;
    }
    SVUIInputEvent record {};
    record.kind = bit;
    // Stays -1 for each kind other than mousedown and mouseup, so that button 0 can't be mistaken
    // for "no button".
    record.button = -1;
    bool cut = inputCopy(record.input, input->attributeOr("data-input"));
    // elementId names the element that carries data-input, while targetId below names the element
    // actually hit, which may be a descendant of it.
    cut |= inputCopy(record.elementId, input->id());
    cut |= inputCopy(record.targetId, event.target() ? event.target()->id() : std::string());
    record.modifiers = modifiersOf(event);
    if (bit == kKeyDownBit || bit == kKeyUpBit) {
        record.key = moduleKeyOf(event.parameterInt("key_identifier", 0));
    } else if (bit == kTextBit) {
        const std::string* text = event.parameter("text");
        cut |= inputCopy(record.text, text ? std::string_view(*text) : std::string_view());
    } else {
        record.mouseX = event.parameterFloat("mouse_x", 0.0f);
        record.mouseY = event.parameterFloat("mouse_y", 0.0f);
        // Bits 1 and 2 are mousedown and mouseup; bit 32 further down is mousescroll.
        if (bit == 1 || bit == 2)
            record.button = int32_t(event.parameterInt("button", -1));
        if (bit == 32) {
            record.wheelX = event.parameterFloat("wheel_delta_x", 0.0f);
            record.wheelY = event.parameterFloat("wheel_delta_y", 0.0f);
        }
    }
    record.truncated = cut ? 1 : 0;
    inputs.push_back(record);
}

namespace ModuleUIState {

// Adding and removing must name the same type, listener and capture flag to match up. The current
// state is not checked here, so callers compare inputListening first.
void setInputListening(Record& record, bool listening)
{
    for (const char* type : kInputTypes) {
        if (listening)
            record.element->addEventListener(type, &record, true);
        else
            record.element->removeEventListener(type, &record, true);
    }
    record.inputListening = listening;
}

// The element was given the record's address as listener, so this has to run while both still
// exist. The action listeners use the non-capture phase, hence false.
void detachListeners(Record& record)
{
    if (record.inputListening)
        setInputListening(record, false);
    for (const char* type : {"click", "change", "submit"})
        record.element->removeEventListener(type, &record, false);
}

// Follows the same protocol as pollInput (1, 0 or -1, losses first), but access is decided by the
// calling library instead of an owner.
int32_t pollEvent(uint64_t document, SVUIEvent* event)
{
    return run<int32_t>(-1, [&]() -> int32_t {
        Record* record = event ? findForCaller(document) : nullptr;
        if (!record)
            return -1;
        if (record->lostActions != 0) {
            event->kind = SV_UI_EVENT_LOST;
            event->lost = record->lostActions;
            record->lostActions = 0;
            return 1;
        }
        if (record->actions.empty())
            return 0;
        *event = record->actions.front();
        record->actions.pop_front();
        return 1;
    }, event);
}

} // namespace ModuleUIState

// Zero means no module document has the focus; record ids start at 1, so it can't clash with one.
// A focused element in a document without a record also gives 0.
uint64_t ModuleUI::focusedDocument()
{
    State& s = state();
    if (!s.context || !hasModal())
        return 0;
    const Element* focus = s.context->focusElement();
    if (!focus)
        return 0;
    const Document* owner = focus->ownerDocument();
    for (const auto& [id, record] : s.documents) {
        if (record->element == owner)
            return id;
    }
    return 0;
}

// These are the flags that processKeyDown and processKeyUp take, not the bits modifiersOf hands to
// modules.
uint32_t ModuleUI::heldModifiers(const InputManager& input)
{
    uint32_t modifiers = 0;
    if (input.isKeyPressed(KeyCode::Control))
        modifiers |= DocumentContext::Control;
    if (input.isKeyPressed(KeyCode::Shift))
        modifiers |= DocumentContext::Shift;
    if (input.isKeyPressed(KeyCode::Alt))
        modifiers |= DocumentContext::Alt;
    if (input.isKeyPressed(KeyCode::Command))
        modifiers |= DocumentContext::Meta;
    return modifiers;
}

void ModuleUI::keyInput(KeyCode key, bool pressed)
{
    // Keys above 47 have no entry in kKeys. The queue has no lock, so calls from other threads are
    // turned away.
    if (static_cast<uint32_t>(key) > 47 || !ModuleHost::onOwnerThread())
        return;
    const uint64_t focused = focusedDocument();
    if (focused == 0)
        return;
    // The target document and the held modifiers are captured now, as they may have changed by the
    // time processInput runs.
    enqueue({focused, identifierOf(key), heldModifiers(InputManager::getInstance()), pressed, {}});
}

void ModuleUI::textInput(const char* text)
{
    if (!text || !ModuleHost::onOwnerThread())
        return;
    // Key 0 marks the entry as text. The characters are copied into the entry, so the caller's
    // buffer need not outlive the call.
    enqueue({focusedDocument(), 0, 0, false, text});
}

void ModuleUI::processInput(InputManager&)
{
    State& s = state();
    // With no modal document nothing can be delivered, and clearing the queue keeps old keys from
    // reaching a document opened later.
    if (!s.context || !hasModal()) {
        s.pending.clear();
        return;
    }
    std::vector<Input> taken;
    // Handlers run during delivery may queue more input. Taking the queue first leaves this loop's
    // vector untouched and puts such input off to the next frame.
    taken.swap(s.pending);
    for (const Input& input : taken) {
        // A document closed or unfocused since the key arrived does not get it.
        if (!s.context || !find(input.document) || focusedDocument() != input.document)
            continue;
        if (input.key == 0)
            s.context->processTextInput(input.text);
        else if (input.down)
            s.context->processKeyDown(input.key, int(input.modifiers));
        else
            s.context->processKeyUp(input.key, int(input.modifiers));
    }
}

uint64_t ModuleUI::pendingInputCount()
{
    return state().pending.size();
}

const SVUIInputService* ModuleUI::inputs()
{
    static const SVUIInputService table {sizeof(SVUIInputService), 1, setInputMask, pollInput};
    return &table;
}

} // namespace Solvarin
