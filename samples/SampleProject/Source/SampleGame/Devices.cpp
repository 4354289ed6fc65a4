// The sample's devices in the world: a keypad that wants "1234", a save radio, a two-button panel, a board
// puzzle with two loose pieces solved by a piece on E4, and a piano whose keys 60 to 64 are locked; and
// "SampleGame.Operator", which uses each of them at set frames. Every device logs the events it receives.
#include "Devices.h"

#include "HostedComponent.h"
#include "Interactions.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

namespace SampleGame {
namespace {

// Device event kinds as the host sends them.
constexpr uint32_t kPoll = 1, kPress = 2, kCode = 3, kClose = 4, kSave = 5;
// E4: file e (4) on rank 4 (row 3).
constexpr int32_t kE4 = 3 * 8 + 4;

// One type serves all five devices. denyMessage matters to the keypad and pieces to the board,
// where -1 means not yet on a square. step is empty, and deviceDescriptor registers no update.
struct Device : HostedComponent {
    std::string name;
    std::string denyMessage = "WRONG CODE";
    int32_t pieces[2] = {-1, -1};
    void step() {}
};

Device& device(void* instance) { return *static_cast<Device*>(instance); }

// The name is a template argument because a create callback has a fixed signature with no room for
// it. Each device thus gets its own function, and the name becomes the prefix of its log lines.
template <const char* Name>
void* createDevice(const void* host, uint64_t entity)
{
    auto* made = static_cast<Device*>(createHosted<Device>(host, entity));
    if (made)
        made->name = Name;
    return made;
}

// Fills the description shared by the keypad, the radio and the panel, which differ in kind,
// option count and label. A label too long for its buffer is cut, still with its terminator.
void describeAt(SVWorldDeviceInfo* out, uint32_t kind, uint32_t options, const char* label)
{
    out->kind = kind;
    out->optionCount = options;
    out->focusDistance = 1.2f;
    out->focusLookHeight = 0.0f;
    out->focusCameraHeight = 0.1f;
    std::snprintf(out->label, sizeof out->label, "%s", label);
}

// The code "1234" with value 0 on the keypad logs "Keypad: event 3 value 0 text '1234' granted". A
// null text prints as empty quotes, and an empty outcome adds neither word nor space.
void logEvent(const Device& d, const SVWorldDeviceEvent* event, const char* outcome)
{
    char line[400];
    std::snprintf(line, sizeof line, "%s: event %u value %d text '%s'%s%s", d.name.c_str(), event->kind,
        event->value, event->text ? event->text : "", outcome[0] ? " " : "", outcome);
    d.log(line);
}

int keypadInfo(void*, SVWorldDeviceInfo* out)
{
    describeAt(out, 1, 12, "Wall Safe");
    return 1;
}

// Grants "1234" and asks to close; anything else is refused with the scene's denial text.
int keypadAction(void* instance, const SVWorldDeviceEvent* event, SVWorldDeviceResult* out)
{
    Device& d = device(instance);
    // Holds for events other than a code, such as polls and presses; the code branch overwrites
    // it.
    out->accepted = 1;
    if (event->kind == kCode) {
        // A null text counts as a wrong code; the test must come first because strcmp may not be
        // given null. "1234" gives accepted 1 and finished 1, while "1235" gives 0 for both and
        // shows denyMessage.
        const bool granted = event->text && std::strcmp(event->text, "1234") == 0;
        // The screen reads a code that is not accepted as denied.
        out->accepted = granted ? 1 : 0;
        out->finished = granted ? 1 : 0;
        std::snprintf(out->message, sizeof out->message, "%s", granted ? "ACCESS GRANTED" : d.denyMessage.c_str());
        logEvent(d, event, granted ? "granted" : "denied");
        return 1;
    }
    // Polls are answered but kept out of the log.
    if (event->kind != kPoll)
        logEvent(d, event, "");
    return 1;
}

int radioInfo(void*, SVWorldDeviceInfo* out)
{
    describeAt(out, 4, 1, "Field Radio");
    return 1;
}

// Every save is allowed.
int radioAction(void* instance, const SVWorldDeviceEvent* event, SVWorldDeviceResult* out)
{
    out->accepted = 1;
    if (event->kind != kPoll)
        logEvent(device(instance), event, event->kind == kSave ? "save allowed" : "");
    return 1;
}

int panelInfo(void*, SVWorldDeviceInfo* out)
{
    describeAt(out, 2, 2, "Control Panel");
    return 1;
}

// Accepts whatever arrives. A press is logged with the word "pressed", other events without one,
// and polls not at all.
int panelAction(void* instance, const SVWorldDeviceEvent* event, SVWorldDeviceResult* out)
{
    out->accepted = 1;
    if (event->kind != kPoll)
        logEvent(device(instance), event, event->kind == kPress ? "pressed" : "");
    return 1;
}

// Two knights, movable and loose (kind bits 0 and 1); solved once one stands on E4.
int32_t boardDescribe(void* instance, uint64_t, SVBoardInfo* out)
{
    const Device& d = device(instance);
    out->pieceCount = 2;
    // Solved is worked out from the squares on each call and not stored, so moving the last knight
    // off E4 turns the mode back to 0.
    out->mode = (d.pieces[0] == kE4 || d.pieces[1] == kE4) ? 1 : 0;
    for (int i = 0; i < 2; ++i) {
        SVBoardPiece& piece = out->pieces[i];
        // Stays -1 until boardPlace first puts this knight somewhere.
        piece.square = d.pieces[i];
        piece.kind = 3; // movable and loose
        std::snprintf(piece.name, sizeof piece.name, "Knight %d", i + 1);
        std::snprintf(piece.label, sizeof piece.label, "N");
        std::snprintf(piece.assetPath, sizeof piece.assetPath, "Chess/knight.png");
    }
    return 1;
}

int32_t boardPlace(void* instance, uint64_t, uint32_t piece, uint32_t square, SVBoardPlacement* out)
{
    Device& d = device(instance);
    // Both numbers are unsigned, so the upper limits are enough to keep the index inside pieces
    // and the square on the board. A refusal returns 0 before anything is changed or written.
    if (piece > 1 || square > 63)
        return 0;
    d.pieces[piece] = static_cast<int32_t>(square);
    out->accepted = 1;
    // Speaks of this placement alone, while boardDescribe looks at both knights. Square 28 (row 3
    // times 8, plus file 4) is E4 and gives "SOLVED"; square 27 gives "PLACED".
    out->completed = static_cast<int32_t>(square) == kE4 ? 1 : 0;
    std::snprintf(out->message, sizeof out->message, "%s", out->completed ? "SOLVED" : "PLACED");
    d.log(d.name + ": place " + std::to_string(piece) + " on " + std::to_string(square));
    return 1;
}

// Keys 60 to 64 locked.
int pianoDescribe(void*, SVInstrumentInfo* out)
{
    out->level = 1.0f;
    out->rangeLow = 0.5f;
    out->rangeHigh = 1.5f;
    out->voices = 16;
    // The table starts at note 21, so notes 60 to 64 are entries 39 to 43. Entries for other notes
    // are left as the caller set them.
    for (int note = 60; note <= 64; ++note)
        out->keys[note - 21] = 1;
    return 1;
}
// Logs the note and leaves outcome at 0. The locks from pianoDescribe are not consulted here.
int32_t pianoNote(void* instance, int32_t note, int32_t* outcome)
{
    *outcome = 0;
    device(instance).log(device(instance).name + ": note " + std::to_string(note));
    return 1;
}
// The piano keeps no state between notes, so there is nothing to reset, just a line to log.
int32_t pianoEnd(void* instance)
{
    device(instance).log(device(instance).name + ": end");
    return 1;
}

// The board and the piano are used by hand: their interaction asks for their screens.
int describeUse(void*, const SVInteractionContext* context, SVInteractionInfo* out)
{
    return offerInteraction(context, 1.0f, "Use", out);
}
// The 5 here and the 6 in executePiano are the same screen kinds that the Operator passes to
// requestScreen for these two devices, so they have to change together.
int executeBoard(void*, const SVInteractionContext*, SVInteractionResult* out)
{
    return answerInteraction(5, "The board", out);
}
int executePiano(void*, const SVInteractionContext*, SVInteractionResult* out)
{
    return answerInteraction(6, "The piano", out);
}

// Lends a pointer into the device's own string, valid until the message is set again or the device
// is destroyed.
int getDenyMessage(const void* instance, SVValue* value)
{
    value->kind = SV_KIND_TEXT;
    value->text = static_cast<const Device*>(instance)->denyMessage.c_str();
    return 1;
}
int setDenyMessage(void* instance, const SVValue* value)
{
    // A null pointer may not be assigned to a std::string, so it is refused along with other
    // kinds, and the old message stays.
    if (value->kind != SV_KIND_TEXT || !value->text)
        return 0;
    device(instance).denyMessage = value->text;
    return 1;
}
const SVFieldDescriptor s_keypadFields[] = {
    {sizeof(SVFieldDescriptor), SV_KIND_TEXT, SV_FIELD_EDITABLE | SV_FIELD_SCENE, 0, "denyMessage", "Deny Message",
        &getDenyMessage, &setDenyMessage},
};

// Named arrays are needed because a string literal cannot be a template argument. They double as
// the names in the log.
constexpr char kKeypad[] = "Keypad", kRadio[] = "SaveRadio", kPanel[] = "Panel", kBoard[] = "Board",
               kPiano[] = "Piano";

// Builds the descriptor for all five devices. Creation through createHosted<Device> pairs with
// destroyHosted<Device>, and the null update means that no device is stepped each frame.
SVComponentDescriptor deviceDescriptor(const char* id, const char* name, SVComponentCreateFn create)
{
    SVComponentDescriptor d = updatingDescriptor(id, name, create, &destroyHosted<Device>, nullptr);
    return d;
}

// The operator: which device it uses at which frame, and how.
struct Operator : HostedComponent {
    SVComponentHandle self {};

    // Looks up the operator's own handle once and keeps it; a component value of 0 means not found
    // yet, so a failed lookup is tried again on the next call.
    bool findSelf()
    {
        const auto* components = service<SVComponentsService>("Solvarin.Components");
        return self.component != 0
            || (components && components->findComponentByType(entity, "SampleGame.Operator", &self) == 1);
    }

    // The component of type `type` on the entity named `name`.
    bool find(const char* name, const char* type, SVComponentHandle& out) const
    {
        const auto* components = service<SVComponentsService>("Solvarin.Components");
        const uint64_t found = host->findEntity(entity, name);
        // The tests run left to right, so neither a missing service nor an unknown entity name
        // reaches the lookup. Callers use out only when this returns true.
        return components && found != 0 && components->findComponentByType(found, type, &out) == 1;
    }

    void openDevice(const char* name, const char* type)
    {
        SVComponentHandle target {};
        const auto* devices = service<SVWorldDevicesService>("Solvarin.WorldDevices", 2);
        // A missing service or an unknown target is logged as 0, the same as an open that returned
        // 0. The script does not try again.
        const uint32_t opened = devices && find(name, type, target) ? devices->open(entity, target) : 0;
        log(std::string("Operator: open ") + name + " " + std::to_string(opened));
    }

    // A full-screen request for the target, as an interaction's presentation asks for it.
    void requestScreen(const char* name, const char* type, uint32_t kind)
    {
        SVComponentHandle target {};
        const auto* shown = service<SVInteractionPresentationService>("Solvarin.InteractionPresentation", 2);
        int32_t requested = 0;
        // Needs the operator's own handle as well as the target's, because the request is made in
        // the operator's name. If a part is missing, nothing is sent and 0 is logged.
        if (shown && findSelf() && find(name, type, target)) {
            SVInteractionModalRequest request {};
            request.kind = kind;
            request.targetEntity = target.entity;
            request.targetComponent = target.component;
            requested = shown->requestModal(self, &request);
        }
        log(std::string("Operator: request ") + name + " " + std::to_string(requested));
    }

    // Frames are counted on the host's clock: the component is not updated while a screen holds the game.
    uint64_t startCount = 0;
    bool started = false;
    int next = 0;

    // Counts frames since the start on the host's clock, or falls back to the component's own
    // frame when the clock cannot be read. The first successful reading sets the starting point:
    // with frame 3 and a host count of 500, startCount is 497, so a host count of 700 gives 203.
    uint64_t elapsedFrames()
    {
        const auto* time = service<SVTimeService>("Solvarin.Time");
        SVTimeState now {};
        if (!time || time->readTime(&now) != 1)
            return frame;
        if (!started) {
            started = true;
            startCount = now.frameCount - frame;
        }
        return now.frameCount - startCount;
    }

    // A restored clock counts on from `elapsed` at the next update, whatever the host's frame count is then.
    void resume(uint64_t elapsed)
    {
        // Clearing started makes the next elapsedFrames call set a new starting point from frame.
        // Restoring 160 at a host count of 20 wraps startCount below zero, yet at a host count of
        // 25 the unsigned subtraction gives 165.
        frame = elapsed;
        started = false;
    }

    // Performs at most one action per update. If the clock jumps from 90 to 250, the actions due
    // at 100, 160 and 200 follow in order on the next three updates.
    void step()
    {
        static constexpr uint64_t kAt[5] = {30, 100, 160, 200, 300};
        const uint64_t now = elapsedFrames();
        // Testing next first keeps the finished script, where next is 5, from reading past the end
        // of kAt.
        if (next >= 5 || now < kAt[next])
            return;
        // The step is counted before its action runs, so a device that fails to open is passed
        // over and not tried again.
        switch (next++) {
        case 0:
            openDevice("Keypad", "SampleGame.Keypad");
            break;
        case 1:
            openDevice("Save Radio", "SampleGame.SaveRadio");
            break;
        case 2:
            requestScreen("Door", "SampleGame.Door", 4);
            break;
        case 3:
            requestScreen("Board", "SampleGame.Board", 5);
            break;
        default:
            requestScreen("Piano", "SampleGame.Piano", 6);
            break;
        }
    }
};

} // namespace

SVComponentDescriptor keypadDescriptor()
{
    SVComponentDescriptor d = deviceDescriptor("SampleGame.Keypad", "Keypad", &createDevice<kKeypad>);
    // The keypad alone publishes a field, since no other device reads denyMessage.
    d.fieldCount = sizeof(s_keypadFields) / sizeof(s_keypadFields[0]);
    d.fields = s_keypadFields;
    return d;
}
SVComponentDescriptor saveRadioDescriptor()
{
    return deviceDescriptor("SampleGame.SaveRadio", "SaveRadio", &createDevice<kRadio>);
}
SVComponentDescriptor panelDescriptor()
{
    return deviceDescriptor("SampleGame.Panel", "Panel", &createDevice<kPanel>);
}
SVComponentDescriptor boardDescriptor()
{
    return deviceDescriptor("SampleGame.Board", "Board", &createDevice<kBoard>);
}
SVComponentDescriptor pianoDescriptor()
{
    return deviceDescriptor("SampleGame.Piano", "Piano", &createDevice<kPiano>);
}
// The script's place and clock go into checkpoints, so a loaded save goes on from where it was taken and does
// not open a device that was already used.
Operator& operatorOf(void* instance) { return *static_cast<Operator*>(instance); }
int getProgress(const void* instance, SVValue* value)
{
    value->kind = SV_KIND_INTEGER;
    value->integer = static_cast<const Operator*>(instance)->next;
    return 1;
}
int setProgress(void* instance, const SVValue* value)
{
    // next indexes kAt, so the range is checked here. 5 is allowed and means that the script has
    // finished.
    if (value->kind != SV_KIND_INTEGER || value->integer < 0 || value->integer > 5)
        return 0;
    operatorOf(instance).next = static_cast<int>(value->integer);
    return 1;
}
int getElapsed(const void* instance, SVValue* value)
{
    value->kind = SV_KIND_INTEGER;
    // Asks elapsedFrames instead of reading frame, so that time spent in a held screen counts too.
    // The const_cast is needed because the first call may set the starting point.
    value->integer = static_cast<int64_t>(operatorOf(const_cast<void*>(instance)).elapsedFrames());
    return 1;
}
int setElapsed(void* instance, const SVValue* value)
{
    // A negative value would turn into a huge unsigned count and make all remaining actions due at
    // once.
    if (value->kind != SV_KIND_INTEGER || value->integer < 0)
        return 0;
    operatorOf(instance).resume(static_cast<uint64_t>(value->integer));
    return 1;
}
// Both values are needed to go on correctly. With progress 2 and elapsed 130, the next action is
// the door's screen, due 30 frames later; with progress alone the clock would not match the
// script's place.
const SVFieldDescriptor s_operatorFields[] = {
    {sizeof(SVFieldDescriptor), SV_KIND_INTEGER, SV_FIELD_RUNTIME, 0, "progress", "Progress", &getProgress,
        &setProgress},
    {sizeof(SVFieldDescriptor), SV_KIND_INTEGER, SV_FIELD_RUNTIME, 0, "elapsed", "Elapsed frames", &getElapsed,
        &setElapsed},
};

SVComponentDescriptor operatorDescriptor()
{
    SVComponentDescriptor d = hostedDescriptor<Operator>("SampleGame.Operator", "Operator");
    d.fieldCount = sizeof(s_operatorFields) / sizeof(s_operatorFields[0]);
    d.fields = s_operatorFields;
    return d;
}

SVComponentBinding deviceBinding(const char* component)
{
    // Comparing through a std::string compares the text; two const char* would compare addresses.
    const std::string id(component);
    SVComponentBinding b {sizeof(SVComponentBinding), 0, component, nullptr, nullptr, nullptr, nullptr, nullptr};
    if (id == "SampleGame.Keypad") {
        // moduleFn casts the callback's type away, so the compiler does not check that describe
        // and action sit in the right members.
        b.deviceDescribe = moduleFn(&keypadInfo);
        b.deviceAction = moduleFn(&keypadAction);
    } else if (id == "SampleGame.SaveRadio") {
        b.deviceDescribe = moduleFn(&radioInfo);
        b.deviceAction = moduleFn(&radioAction);
    } else {
        // The panel is the fallback for any id not named above, so a new device needs its own
        // branch before this one.
        b.deviceDescribe = moduleFn(&panelInfo);
        b.deviceAction = moduleFn(&panelAction);
    }
    return b;
}

// Board and piano share describeUse and differ in the execute callback, which names the screen to
// open.
SVInteractionCapability boardInteraction()
{
    return {sizeof(SVInteractionCapability), 0, "SampleGame.Board", moduleFn(&describeUse), moduleFn(&executeBoard)};
}
SVInteractionCapability pianoInteraction()
{
    return {sizeof(SVInteractionCapability), 0, "SampleGame.Piano", moduleFn(&describeUse), moduleFn(&executePiano)};
}

} // namespace SampleGame

SV_MODULE_EXPORT const SVModuleCatalog* solvarin_boards_query(uint32_t version)
{
    // Static because the catalog keeps a pointer to this table, which must outlive the call. The
    // id ties the callbacks to the component from boardDescriptor, whose instances are Devices.
    static const SVBoardCapability boards[] = {
        {sizeof(SVBoardCapability), 0, "SampleGame.Board", &SampleGame::boardDescribe, &SampleGame::boardPlace}};
    static const SVModuleCatalog catalog {sizeof(SVModuleCatalog), 1, "SampleGame", 1, 0, boards};
    return version == 1 ? &catalog : nullptr;
}

SV_MODULE_EXPORT const SVModuleCatalog* solvarin_instruments_query(uint32_t version)
{
    // pianoNote and pianoEnd cast their instance to Device, so this id has to stay the one used in
    // pianoDescriptor.
    static const SVInstrumentCapability instruments[] = {{sizeof(SVInstrumentCapability), 0, "SampleGame.Piano",
        &SampleGame::pianoDescribe, &SampleGame::pianoNote, &SampleGame::pianoEnd}};
    static const SVModuleCatalog catalog {sizeof(SVModuleCatalog), 1, "SampleGame", 1, 0, instruments};
    return version == 1 ? &catalog : nullptr;
}
