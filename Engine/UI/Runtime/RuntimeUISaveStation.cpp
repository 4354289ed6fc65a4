// The save station: a world device of kind 4 opens the list of the three save slots, on which the player saves
// into a slot (asking the device first, and confirming before a save is overwritten).
#include "UI/Runtime/RuntimeUIState.h"

#include "Modules/Components/GameComponent.h"
#include "Modules/Host/GameModules.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "UI/Document/Element.h"
#include "UI/Runtime/RuntimeScreen.h"

#include <cstdio>
#include <cstring>

namespace Solvarin {
namespace {

// The device event that asks for a save.
constexpr uint32_t kSaveStationSaveEvent = 5;

// A null element is skipped, so a document that lacks one of the optional parts can still be
// shown.
void saveStationClass(Element* element, const char* name, bool on)
{
    if (element)
        element->setClass(name, on);
}

void saveStationMarkup(Element* element, const std::string& markup)
{
    if (element)
        (void)element->setInnerMarkup(markup);
}

// A device info's title (its label): up to the first terminator, within its buffer.
std::string saveStationTitle(const SVWorldDeviceInfo& info)
{
    // strnlen stops at the buffer size, so a label that fills the buffer without a terminator is
    // still read within bounds.
    return std::string(info.label, strnlen(info.label, sizeof info.label));
}

} // namespace

// Fills in the save list and makes it the current screen. Without the root element nothing
// changes, and currentScreen keeps its value.
void RuntimeUIState::showRadioSave(const SVWorldDeviceInfo& info)
{
    Element* root = element("radio-save");
    if (!root)
        return;
    // Both confirmations are dropped on opening, so an overwrite or delete begun on an earlier
    // visit cannot be completed by one press now.
    radioSaveOverwritePending = false;
    radioSaveDeleteArmed = false;
    saveStationMarkup(element("radio-save-title"), "SAVE GAME");
    saveStationMarkup(element("radio-save-subtitle"), "SELECT A SLOT TO RECORD YOUR PROGRESS");
    saveStationMarkup(element("radio-save-location-label"), "LOCATION");
    const std::string title = saveStationTitle(info);
    // The label is inserted as markup and has to be escaped. An empty title skips the translation
    // lookup.
    saveStationMarkup(element("radio-save-station"), EscapeRml(title.empty() ? title : translations.localize(title)));
    saveStationMarkup(element("radio-save-controls"),
        "<span class=\"keycap\">ARROWS</span> SELECT <span class=\"control-gap\"></span> <span "
        "class=\"keycap\">F</span> SAVE <span class=\"control-gap\"></span> <span class=\"keycap\">BACKSPACE</span> "
        "DELETE <span class=\"control-gap\"></span> <span class=\"keycap\">ESC</span> CLOSE");
    updateSaveSlotDisplay();
    selectRadioSaveSlot(0);
    saveStationClass(root, "visible", true);
    saveStationClass(element("prompt"), "visible", false);
    currentScreen = static_cast<int32_t>(RuntimeScreen::SaveStation);
}

// Saves into the selected slot in up to two presses. An empty slot is saved on the first; an
// occupied one sets radioSaveOverwritePending and returns, and the next press finds the flag set
// and goes on.
void RuntimeUIState::confirmRadioSaveSlot()
{
    GameComponent* device = worldDeviceOpen() ? GameModules::device(openDevice, false) : nullptr;
    Entity* entity = device ? device->getEntity() : nullptr;
    Scene* scene = entity ? entity->getScene() : nullptr;
    if (!device || openDeviceInfo.kind != 4 || !scene)
        return;
    // Removals and creations the save or the device ask for wait until the save is done.
    Scene::IterationScope iteration(*scene);
    // The title is copied before the device runs its action, so a change to openDeviceInfo during
    // that call does not alter the recorded location.
    const std::string location = saveStationTitle(openDeviceInfo);
    Element* status = element("radio-save-status");
    // Pressing save withdraws a pending delete.
    radioSaveDeleteArmed = false;
    saveStationClass(element("radio-save-delete"), "armed", false);
    const int slot = radioSaveSelection;
    const std::string label = saveSlotNumber(slot);
    if (RuntimeUISystem::saveSlotMetadata(slot).exists && !radioSaveOverwritePending) {
        radioSaveOverwritePending = true;
        saveStationClass(status, "unavailable", false);
        const std::string ask = translations.turkish ? "YUVA " + label + " \xC3\x9C" "ZER\xC4\xB0NE YAZILSIN MI?  /  "
                                                     : "OVERWRITE SLOT " + label + "?  /  ";
        saveStationMarkup(status, ask + translations.localize("PRESS F AGAIN TO CONFIRM"));
        playClick(1.0f);
        return;
    }
    // Cleared before the device is asked, so after a refusal or a failed save an occupied slot
    // needs confirming again.
    radioSaveOverwritePending = false;
    SVWorldDeviceResult result;
    // Zeroed so that accepted reads as 0, a refusal, unless the device sets it.
    std::memset(&result, 0, sizeof result);
    // The device must handle the event, accept it, and still be what openDevice resolves to
    // afterwards, since its action may have closed or replaced it. The order matters: the last
    // test is meaningful only after the action has run.
    const bool allowed = device->deviceAction({kSaveStationSaveEvent, -1, ""}, result) && result.accepted != 0
        && GameModules::device(openDevice, false) == device;
    if (!allowed)
        return;
    std::string error;
    const bool saved = RuntimeUISystem::saveSlot(slot, scene, location, playTime, error);
    saveStationClass(status, "unavailable", !saved);
    // The slot list and the main menu are refreshed on success alone; after a failure the player
    // gets a general message and the detailed reason goes to stderr.
    if (saved) {
        saveStationMarkup(status, translations.turkish ? "\xC4\xB0LERLEME KAYDED\xC4\xB0LD\xC4\xB0  /  YUVA " + label
                                                       : "PROGRESS SAVED  /  SLOT " + label);
        updateSaveSlotDisplay();
        refreshMainMenuSaveState();
    } else {
        saveStationMarkup(status, translations.localize("SAVE FAILED / DATA WAS NOT CHANGED"));
        std::fprintf(stderr, "[SaveGame] %s\n", error.c_str());
        std::fflush(stderr);
    }
    playClick(1.0f);
}

} // namespace Solvarin
