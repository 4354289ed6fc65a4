#pragma once

#include "UI/Runtime/RuntimeUIState.h"
#include "UI/Runtime/Screens/RuntimeInventory.h"

#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace Solvarin {

class Component;
class Element;
class Entity;
class InventoryView;
class Transform;
namespace SDK {
struct InventoryRecord;
}

/// The inventory family: the inventory screen (items, documents and map pages) with its item actions, the
/// quick-use drawer, the pickup and item inspection with its 3-D preview, and the document reader and journal.
struct InventoryScreen : virtual RuntimeUIState {
    /// The pickup under inspection is still there to be taken.
    virtual bool collectibleResolves() const;
    virtual void closePickupInspection(bool take);
    virtual void closeDocumentInspection(bool read);
    /// The preview's step of the frame (turn and zoom).
    virtual void rotatePreview(const InputManager& input);
    void openInventory(Scene* scene) override;
    /// The inventory's bindings of the frame: modes, pages and the same frame's navigation.
    virtual void inventoryInput(const InputManager& input);
    /// The examined item is no longer in the inventory.
    virtual bool inventoryInspectionItemGone();
    virtual void closeInventoryInspection();
    /// The camera glide and the drawer's slide, once per frame while quick use is open.
    virtual void updateDoorFocus();
    virtual void closeQuickUse(bool used);
    virtual void selectQuickUseItem(int index);
    virtual void confirmQuickUseItem();
    virtual void closeDocument();
    void showInspection(uint64_t entity, uint64_t component, uint64_t actor) override;
    void showDocumentInspection(uint64_t entity, uint64_t component, uint64_t actor) override;
    void showWorldDocument(uint64_t entity, uint64_t component, uint64_t actor) override;
    void showQuickUse(uint64_t entity, uint64_t component, uint64_t actor, const float point[3]) override;
    void checkQuickUse(Scene* scene) override;
    void checkInventory() override;
    void checkDocumentInspection() override;
    void pickupInspectionInput(Scene* scene, const ScreenKeys& keys) override;
    void documentInspectionInput(Scene* scene, const ScreenKeys& keys) override;
    void inventoryScreenInput(Scene* scene, const ScreenKeys& keys) override;
    void inventoryInspectionInput(Scene* scene, const ScreenKeys& keys) override;
    void quickUseInput(Scene* scene, const ScreenKeys& keys) override;
    void documentReaderInput(Scene* scene, const ScreenKeys& keys) override;

    // Quick use.
    int32_t quickUseSelection = 0;
    SVComponentHandle quickUseTarget {};
    uint64_t quickUseActor = 0;
    Math::Vector3 quickUseHit {};
    SVComponentHandle quickUseInventory {};
    uint64_t quickUseCameraEntity = 0, quickUseCameraComponent = 0;
    std::vector<std::string> quickUseEntries;
    /// The grid element and the markup last written into it: an unchanged grid is not parsed again.
    const Element* quickUseGridElement = nullptr;
    std::string quickUseGridMarkup;
    /// The camera's glide toward the target; the camera is found again by `quickUseCameraEntity`.
    struct QuickUseGlide {
        bool active = false;
        Math::Vector3 startPosition, targetPosition;
        Math::Quaternion startRotation, targetRotation;
        float elapsed = 0.0f;
    } quickUseGlide;
    /// Rebuilds the entries (with `rebuild`) and redraws the page of four holding the selection.
    void refreshQuickUseGrid(bool rebuild);
    /// The camera recorded at opening can still be moved.
    bool itemUseCameraLive() const;
    void releaseItemUseCamera() override;
    void forgetQuickUse() override;
    void forgetPickupInspection() override;
    /// (display key, identifier) pairs in display order: byte-wise by key, a prefix first.
    static void sortQuickUseEntries(std::vector<std::pair<std::string, std::string>>& keyed);

    // Inventory screen (items, documents and map pages), item actions, inspection and documents.
    /// The open inventory: its view (resolved again through `inventoryComponent` before use), the owner
    /// entity and its handle. None of it owned; cleared when the screen closes.
    InventoryView* inventoryView = nullptr;
    Entity* inventoryOwner = nullptr;
    SVComponentHandle inventoryComponent {};
    uint64_t inventoryOwnerHandle = 0;
    InventoryPage inventoryPage = InventoryPage::Items;
    /// Item id per slot in the view's order; empty for an empty slot.
    std::vector<std::string> inventorySlots;
    /// The grid element last written and its markup.
    std::pair<const Element*, std::string> itemGridWritten;
    int32_t selectedSlot = -1;
    int32_t selectedDocument = -1;
    InventoryItemMode itemMode = InventoryItemMode::Browse;
    std::vector<ItemAction> itemActions;
    int32_t selectedAction = -1;
    std::string movingItemId;
    int32_t moveOriginSlot = -1;
    /// The open inventory's view while it still resolves to the one opened; else null.
    InventoryView* liveInventoryView() const;
    /// The actor of the open inventory: the owner's handle, else that of the view's entity.
    uint64_t inventoryActorHandle() const;
    void closeInventory();
    void setInventoryPage(InventoryPage page, bool playSound);
    void cycleInventoryPage(int direction);
    void refreshItemGrid(bool reloadSlots);
    /// The slot markup of `inventorySlots` with the selection and the carried item marked.
    std::string itemGridMarkup(InventoryView& view) const;
    void selectItem(int index, bool);
    void updateItemDetails();
    /// The selected slot's item id; empty when the selection is out of range.
    std::string selectedItemId() const;
    /// Project policies of the open inventory; each leaves the UI state unchanged.
    bool canAttachInventoryItem(const std::string& itemId);
    virtual const void* itemUsePolicy();
    virtual const void* inventoryAttachmentPolicy();
    /// The discard query (action 1) for the item.
    virtual bool itemDiscardable(const std::string& itemId);
    /// The first active player's `Health` (a first- or third-person controller's entity, then its ancestors)
    /// as its component; null when none.
    static Component* findPlayerHealth(Scene* scene);
    /// Writes the icon markup of an item into the box (`maxWidth` x `maxHeight` dp at `left`, `top`).
    void appendItemIcon(std::ostream& out, const std::string& itemId, const SDK::InventoryRecord* record,
        const std::string& imageClass, float maxWidth, float maxHeight, int left, int top) const;
    /// The same against an asset folder: an icon outside it, or whose file is missing, takes a glyph and is
    /// never opened.
    static void appendItemIcon(std::ostream& out, const std::string& assetFolder, const std::string& itemId,
        const SDK::InventoryRecord* record, const std::string& imageClass, float maxWidth, float maxHeight,
        int left, int top);
    /// Keycap and separator markup of the control lines.
    static std::string keycapMarkup(const std::string& label, const std::string& word);
    /// The gamepad was the last device used (read from this frame's input; keyboard without one).
    bool gamepadHints() const;
    bool playStationGlyphs() const;

    void openItemActionMenu();
    void refreshItemActionMenu();
    void selectItemAction(int delta);
    void executeSelectedItemAction();
    void executeItemAction(ItemAction action);
    void closeItemActionMenu();
    void beginMoveSelectedItem();
    void cancelMoveItem();
    void commitMoveItem();
    void beginDiscardConfirmation();
    void cancelDiscardConfirmation();
    void confirmDiscardItem();
    /// The open inventory still shows the same view, its component is there and its entity is live.
    bool inventoryStillCurrent(InventoryView* view) const;

    // Inspection and 3-D preview.
    SVComponentHandle inspectedCollectible {};
    uint64_t inspectingActor = 0;
    uint64_t previewEntity = 0;
    uint64_t previewCamera = 0;
    Math::Vector3 savedPosition {0.0f, 0.0f, 0.0f};
    Math::Quaternion savedRotation = Math::Quaternion::Identity;
    Math::Vector3 savedScale {1.0f, 1.0f, 1.0f};
    bool savedActive = false;
    float previewDistance = 0.72f, previewTargetDistance = 0.72f;
    float previewMinDistance = 0.3456f, previewMaxDistance = 1.26f;
    ViewmodelAccess::Suppression modelPreviewSuppression;
    /// Starts the preview of `entity` in front of the main camera; false when it cannot.
    bool beginPreview(Entity* entity, float);
    /// The preview's step with explicit input and unscaled time.
    void rotatePreview(const InputManager& input, float dt);
    void endPreview() override;
    bool previewActive() const { return previewEntity != 0; }
    /// Puts the previewed entity `distance` in front of the camera.
    static void placePreview(Transform& entity, const Transform& camera, float distance);

    // Documents, reader and journal.
    SVComponentHandle inspectedDocument {};
    uint64_t documentReaderActor = 0;
    bool readerFromJournal = false;
    std::string readerDocumentId;
    /// Draws the page-turn cue; seeded from the steady clock.
    std::mt19937 random {static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count())};
    void populateDocument(const std::string& title, const std::string& subtitle, const std::string& body);
    void refreshDocumentList();
    void selectDocument(int index, bool);
    void openSelectedJournalDocument();
    /// The journal's entry count: the module journal's when the view's entity has one, else the view's own.
    size_t documentCount(InventoryView& view) const;
    /// Plays a page-turn cue, never the one played last when there are two or more.
    virtual void playPageTurn();
    /// The page-turn cue index chosen from candidates (in list order) with a draw.
    static int32_t choosePageTurn(const std::vector<int32_t>& candidates, int32_t last, std::mt19937& random);
    void clearInventoryBindings() override;
    /// The player's inventory the scene work binds, and the icons it queued for decoding.
    struct PlayerInventoryBinding {
        Scene* scene = nullptr;
        SVComponentHandle inventory {};
        uint64_t player = 0;
        std::set<std::string> queuedIcons;
        std::set<std::string> warmedSounds;
    } playerInventory;
    void bindPlayerInventory(Scene* scene) override;
    void installInventoryListeners() override;
    void updateInventoryControls() override;
};

} // namespace Solvarin
