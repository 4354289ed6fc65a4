// The save station: a world device of kind 4 opens the list of the three save slots, on which the player saves
// into a slot (asking the device first, and confirming before a save is overwritten). The slot list is load
// game's too.
#include "UI/Runtime/Screens/SaveStationScreen.h"
#include "UI/Runtime/RuntimeUIElements.h"

#include "Modules/Components/GameComponent.h"
#include "Modules/Host/GameModules.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "UI/Document/Element.h"
#include "UI/Runtime/RuntimeScreen.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

namespace Solvarin {
namespace {

// The device event that asks for a save.
constexpr uint32_t kSaveStationSaveEvent = 5;

// A missing element is skipped, so callers can pass lookups straight in.
void saveStationMarkup(Element* element, const std::string& markup)
{
    if (element)
        (void)element->setInnerMarkup(markup);
}

// The class is set or removed on each call, so an earlier warning's look does not stay on a later
// message.
void saveStationStatus(Element* status, bool unavailable, const std::string& markup)
{
    setElementClass(status, "unavailable", unavailable);
    saveStationMarkup(status, markup);
}

void saveStationSaveError(const std::string& error)
{
    std::fprintf(stderr, "[SaveGame] %s\n", error.c_str());
    std::fflush(stderr);
}

// A device info's title (its label): up to the first terminator, within its buffer.
std::string saveStationTitle(const SVWorldDeviceInfo& info)
{
    // The bounded length keeps the read inside the buffer even when the label fills it without a
    // terminator.
    return std::string(info.label, strnlen(info.label, sizeof info.label));
}

} // namespace

void SaveStationScreen::showRadioSave(const SVWorldDeviceInfo& info)
{
    Element* root = element("radio-save");
    if (!root)
        return;
    // Cleared here because selectRadioSaveSlot drops these only when the selection changes. With
    // slot 0 still selected from the last visit, an old question would otherwise count as already
    // asked.
    radioSaveOverwritePending = false;
    radioSaveDeleteArmed = false;
    saveStationMarkup(element("radio-save-title"), "SAVE GAME");
    saveStationMarkup(element("radio-save-subtitle"), "SELECT A SLOT TO RECORD YOUR PROGRESS");
    saveStationMarkup(element("radio-save-location-label"), "LOCATION");
    const std::string title = saveStationTitle(info);
    // The title is device data, so it is escaped before it goes in as markup.
    saveStationMarkup(element("radio-save-station"), EscapeRml(title.empty() ? title : translations.localize(title)));
    saveStationMarkup(element("radio-save-controls"),
        "<span class=\"keycap\">ARROWS</span> SELECT <span class=\"control-gap\"></span> <span "
        "class=\"keycap\">F</span> SAVE <span class=\"control-gap\"></span> <span class=\"keycap\">BACKSPACE</span> "
        "DELETE <span class=\"control-gap\"></span> <span class=\"keycap\">ESC</span> CLOSE");
    updateSaveSlotDisplay();
    selectRadioSaveSlot(0);
    setElementClass(root, "visible", true);
    setElementClass(element("prompt"), "visible", false);
    currentScreen = static_cast<int32_t>(RuntimeScreen::SaveStation);
}

// Saving takes one press for a slot without a save and two for an existing one: the first press
// only sets radioSaveOverwritePending and asks. The device is consulted after that, and the slot
// is written only if it accepts.
void SaveStationScreen::confirmRadioSaveSlot()
{
    GameComponent* device = worldDeviceOpen() ? GameModules::device(openDevice, false) : nullptr;
    Entity* entity = device ? device->getEntity() : nullptr;
    Scene* scene = entity ? entity->getScene() : nullptr;
    // Nothing is changed unless a kind 4 device is open and its entity is in a scene; the save
    // needs that scene.
    if (!device || openDeviceInfo.kind != 4 || !scene)
        return;
    // Removals and creations the save or the device ask for wait until the save is done.
    Scene::IterationScope iteration(*scene);
    const std::string location = saveStationTitle(openDeviceInfo);
    Element* status = element("radio-save-status");
    // A save press withdraws a pending delete, just as deleteRadioSaveSlot withdraws a pending
    // overwrite, so the two questions are never open together.
    radioSaveDeleteArmed = false;
    setElementClass(element("radio-save-delete"), "armed", false);
    const int slot = radioSaveSelection;
    const std::string label = saveSlotNumber(slot);
    if (RuntimeUISystem::saveSlotMetadata(slot).exists && !radioSaveOverwritePending) {
        radioSaveOverwritePending = true;
        setElementClass(status, "unavailable", false);
        const std::string ask = translations.turkish ? "YUVA " + label + " \xC3\x9C" "ZER\xC4\xB0NE YAZILSIN MI?  /  "
                                                     : "OVERWRITE SLOT " + label + "?  /  ";
        saveStationMarkup(status, ask + translations.localize("PRESS F AGAIN TO CONFIRM"));
        playClick(1.0f);
        return;
    }
    // Used up before the device is asked, so a refused or failed save over an existing slot has to
    // be confirmed again.
    radioSaveOverwritePending = false;
    SVWorldDeviceResult result;
    std::memset(&result, 0, sizeof result);
    // The device is looked up again after its action, since handling the event may have closed or
    // replaced it. Only the same live device, with a nonzero `accepted`, lets the save go on.
    const bool allowed = device->deviceAction({kSaveStationSaveEvent, -1, ""}, result) && result.accepted != 0
        && GameModules::device(openDevice, false) == device;
    if (!allowed)
        return;
    std::string error;
    // The location is stored untranslated. The cards and the status line translate it when they
    // show it, so an old save follows the current language.
    const bool saved = RuntimeUISystem::saveSlot(slot, scene, location, playTime, error);
    setElementClass(status, "unavailable", !saved);
    if (saved) {
        saveStationMarkup(status, translations.turkish ? "\xC4\xB0LERLEME KAYDED\xC4\xB0LD\xC4\xB0  /  YUVA " + label
                                                       : "PROGRESS SAVED  /  SLOT " + label);
        // The cards and the main menu show slot metadata that this save has just changed.
        updateSaveSlotDisplay();
        refreshMainMenuSaveState();
    } else {
        saveStationMarkup(status, translations.localize("SAVE FAILED / DATA WAS NOT CHANGED"));
        std::fprintf(stderr, "[SaveGame] %s\n", error.c_str());
        std::fflush(stderr);
    }
    playClick(1.0f);
}

// Save slot list ------------------------------------------------------------------------------------------------

std::string SaveStationScreen::saveSlotNumber(int slot)
{
    // Slots count from 0 but are shown from 1: slot 8 gives "09" and slot 9 gives "10".
    return (slot < 9 ? "0" : "") + std::to_string(slot + 1);
}

std::string SaveStationScreen::formatSavePlayTime(double seconds)
{
    // The comparisons also fail for NaN, so NaN, negative, infinite and huge values all become 0.
    // Converting a double outside the range of long long would be undefined.
    const auto whole = static_cast<long long>(seconds > 0.0 && seconds < 9.0e15 ? seconds : 0.0);
    char text[48];
    // 3725.9 seconds is cut to 3725 and gives "01:02:05". Hours do not wrap: 360000 seconds gives
    // "100:00:00".
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
    return text;
}

// Rebuilds the three cards from the slots' current metadata. A slot is shown as saved, damaged or
// empty, in that order of preference, and a missing card element is skipped.
void SaveStationScreen::updateSaveSlotDisplay()
{
    SaveSlotView slots[3];
    for (int i = 0; i < 3; ++i)
        slots[i] = RuntimeUISystem::saveSlotMetadata(i);
    for (int i = 0; i < 3; ++i) {
        Element* card = element("radio-save-slot-" + std::to_string(i));
        if (!card)
            continue;
        const SaveSlotView& slot = slots[i];
        std::string markup = "<span class=\"radio-save-slot-index\">0" + std::to_string(i + 1)
            + "</span><span class=\"radio-save-slot-label\">SAVE SLOT</span>";
        if (slot.exists) {
            // The time is read from characters 11 to 15, so a shorter stamp gets a fixed text;
            // substr would throw if it started past the end. "YYYY-MM-DDThh:mm:ssZ" becomes
            // "YYYY-MM-DD  hh:mm UTC".
            const std::string date = slot.savedAtUTC.size() <= 15
                ? std::string("SAVE DATA")
                : slot.savedAtUTC.substr(0, 10) + "  " + slot.savedAtUTC.substr(11, 5) + " UTC";
            // The location comes from the save data and may hold markup characters, so it is
            // escaped after translation.
            markup += "<span class=\"radio-save-slot-name\">"
                + EscapeRml(slot.location.empty() ? slot.location : translations.localize(slot.location))
                + "</span><span class=\"radio-save-slot-meta\">" + EscapeRml(date) + "  /  "
                + EscapeRml(formatSavePlayTime(slot.playTimeSeconds)) + (slot.fromBackup ? "  /  BACKUP" : "")
                + "</span>";
        } else if (!slot.damage.empty()) {
            markup += "<span class=\"radio-save-slot-name\">DAMAGED</span><span "
                      "class=\"radio-save-slot-meta\">SAVE DATA COULD NOT BE LOADED</span>";
        } else {
            markup += "<span class=\"radio-save-slot-name\">EMPTY</span><span "
                      "class=\"radio-save-slot-meta\">NO SAVE DATA</span>";
        }
        markup += "<span class=\"radio-save-slot-mark\">&gt;</span>";
        // The same cards again would be parsed and restyled for nothing.
        if (card->innerMarkup() != markup)
            (void)card->setInnerMarkup(markup);
        // "empty" needs an empty damage text and "damaged" a filled one, so a card never has both.
        card->setClass("empty", !slot.exists && slot.damage.empty());
        card->setClass("damaged", !slot.damage.empty());
    }
}

void SaveStationScreen::selectRadioSaveSlot(int slot)
{
    // Wraps in both directions: 3 becomes 0, and -1 becomes 2. The added 3 is needed because %
    // keeps the sign of a negative number.
    const int s = ((slot % 3) + 3) % 3;
    // Moving to another slot withdraws open questions, so a second press can only confirm the slot
    // that was asked about. Choosing the same slot again keeps them.
    if (s != radioSaveSelection) {
        radioSaveOverwritePending = false;
        radioSaveDeleteArmed = false;
    }
    radioSaveSelection = s;
    for (int i = 0; i < 3; ++i)
        setElementClass(element("radio-save-slot-" + std::to_string(i)), "selected", i == s);
    if (Element* status = element("radio-save-status")) {
        const SaveSlotView meta = RuntimeUISystem::saveSlotMetadata(s);
        std::string text = translations.localize("SLOT") + " " + saveSlotNumber(s);
        if (meta.exists)
            text += "  /  " + EscapeRml(meta.location.empty() ? meta.location : translations.localize(meta.location))
                + "  /  " + EscapeRml(formatSavePlayTime(meta.playTimeSeconds));
        else if (!meta.damage.empty())
            text += "  /  " + translations.localize("SAVE DATA COULD NOT BE LOADED");
        else
            text += "  /  " + translations.localize("EMPTY");
        // This replaces whatever the status line showed, including a question or the result of a
        // save.
        saveStationStatus(status, false, text);
    }
    if (Element* remove = element("radio-save-delete")) {
        const SaveSlotView slotView = RuntimeUISystem::saveSlotMetadata(s);
        // A damaged slot counts as present here, so its files can still be deleted.
        const bool exists = slotView.exists || !slotView.damage.empty();
        (void)remove->setInnerMarkup(translations.localize("DELETE"));
        remove->setClass("disabled", !exists);
        remove->setClass("armed", exists && radioSaveDeleteArmed);
    }
}

// Succeeds only when none of the slot's three files is left. It stops at the first failure, and
// files removed before that stay removed.
bool SaveStationScreen::deleteSaveSlotFiles(int slot, std::string& error)
{
    if (slot < 0 || slot > 2) {
        error = "Invalid save slot";
        return false;
    }
    namespace fs = std::filesystem;
    const fs::path file = RuntimeUISystem::saveSlotPath(slot, false);
    const fs::path backup = RuntimeUISystem::saveSlotPath(slot, true);
    if (file.empty() || backup.empty()) {
        error = "Cannot inspect save slot";
        return false;
    }
    fs::path temporary = file;
    // Appends to the whole file name without a separator, so the temporary file lies beside the
    // save.
    temporary += ".tmp";
    std::error_code code;
    // symlink_status looks at the link itself, so a link whose target is gone still counts as a
    // file to remove.
    const fs::file_status fileStatus = fs::symlink_status(file, code);
    // With the main file gone, the backup decides: a slot that has only a backup is still deleted,
    // and one with neither is reported as empty.
    if (code || !fs::exists(fileStatus)) {
        std::error_code backupCode;
        const fs::file_status backupStatus = fs::symlink_status(backup, backupCode);
        if (backupCode && backupCode != std::errc::no_such_file_or_directory) {
            error = "Cannot inspect save slot";
            return false;
        }
        if (!fs::exists(backupStatus)) {
            error = "Save slot is empty";
            return false;
        }
    }
    // The main file goes last, so if a step fails, a main save that was there still is. Removing
    // it first could leave the slot with only its backup.
    for (const fs::path& path : {temporary, backup, file}) {
        std::error_code statusCode;
        const fs::file_status status = fs::symlink_status(path, statusCode);
        // A file that is not there is normal, as a slot need not have all three; any other error
        // stops the deletion.
        if (statusCode && statusCode != std::errc::no_such_file_or_directory) {
            error = "Cannot inspect save file";
            return false;
        }
        if (!fs::exists(status))
            continue;
        std::error_code removeCode;
        // remove returns false without an error code when the path no longer exists, so a file
        // that vanishes after the check above also counts as a failure.
        if (!fs::remove(path, removeCode) || removeCode) {
            error = "Cannot delete save file";
            return false;
        }
    }
    return true;
}

// Deleting takes two presses on the same slot: the first arms and asks, the second removes the
// files. An empty slot only gets a message and is disarmed.
void SaveStationScreen::deleteRadioSaveSlot()
{
    const int s = radioSaveSelection;
    Element* status = element("radio-save-status");
    Element* remove = element("radio-save-delete");
    const std::string label = saveSlotNumber(s);
    // A damaged slot's files can go too.
    const SaveSlotView view = RuntimeUISystem::saveSlotMetadata(s);
    if (!view.exists && view.damage.empty()) {
        radioSaveDeleteArmed = false;
        setElementClass(remove, "disabled", true);
        setElementClass(remove, "armed", false);
        saveStationStatus(status, true, translations.localize("THIS SLOT IS EMPTY"));
        playClick(1.0f);
        return;
    }
    if (!radioSaveDeleteArmed) {
        radioSaveOverwritePending = false;
        radioSaveDeleteArmed = true;
        setElementClass(remove, "armed", true);
        saveStationStatus(status, true,
            translations.localize("DELETE SLOT") + " " + label + "?  /  "
                + translations.localize("PRESS DELETE AGAIN TO CONFIRM"));
        playClick(1.0f);
        return;
    }
    radioSaveDeleteArmed = false;
    std::string error;
    const bool deleted = deleteSaveSlotFiles(s, error);
    // Done after a failure too, because some of the slot's files may already be gone.
    updateSaveSlotDisplay();
    refreshMainMenuSaveState();
    setElementClass(remove, "armed", false);
    // After a success nothing is left to delete; after a failure the button stays usable for
    // another try.
    setElementClass(remove, "disabled", deleted);
    if (deleted) {
        saveStationStatus(status, false,
            translations.localize("SAVE DELETED") + "  /  " + translations.localize("SLOT") + " " + label);
    } else {
        saveStationStatus(status, true, translations.localize("SAVE COULD NOT BE DELETED"));
        saveStationSaveError(error);
    }
    playClick(1.0f);
}

void SaveStationScreen::closeRadioSave()
{
    closeWorldDevice();
    setElementClass(element("radio-save"), "visible", false);
    // Neither question outlives the screen.
    radioSaveOverwritePending = false;
    radioSaveDeleteArmed = false;
    currentScreen = static_cast<int32_t>(RuntimeScreen::None);
}

void SaveStationScreen::saveStationInput(Scene*, const ScreenKeys& keys)
{
    // The scene is not needed here: confirmRadioSaveSlot finds it through the open device's
    // entity.
    slotListInput(keys, false);
}

} // namespace Solvarin
