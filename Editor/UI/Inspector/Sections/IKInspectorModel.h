#pragma once

#include "UI/Inspector/InspectorReadback.h"
#include "UI/State/EditorServices.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Solvarin {

class EditorState;

/// The two-bone IK inspector's state and writes for one entity: reads the "ik" section when shown and every
/// 0.8 s while on screen, and sends the whole first-chain record (eight keys, never the second chain's) on
/// every edit. Without a constraint only "Add IK Constraint" is offered. Main thread; the editor outlives it.
class IKInspectorModel {
public:
    static constexpr double kRefreshSeconds = 0.8;

    IKInspectorModel(EditorState& editor, std::string entityUUID);
    ~IKInspectorModel();
    IKInspectorModel(const IKInspectorModel&) = delete;
    IKInspectorModel& operator=(const IKInspectorModel&) = delete;

    const std::string& entityUUID() const { return m_uuid; }

    bool hasIK = false;
    std::string rootBone;
    std::string midBone;
    std::string endBone;
    /// Three entries; the vector rows edit them in place.
    std::vector<float> target {0, 0, 0};
    std::string targetEntityUUID;
    std::vector<float> targetOffset {0, 0, 0};
    bool targetInWorld = true;
    float weight = 1.0f;

    /// Called after an answer was applied.
    std::function<void()> onChanged;

    /// On screen: one read now and one per tick of the 0.8 s timer.
    void shown();
    /// Off screen: the timer stops.
    void hidden();
    /// One read; its answer is dropped when a write was sent after it was asked, so it never brings back
    /// values from before an edit.
    void refreshIK();
    /// One "ik" section answer: its "info" record, field by field where the value has the field's kind.
    void apply(const nlohmann::json& answer);
    /// The eight keys of the first chain, from the fields.
    nlohmann::json record() const;
    /// Sends `record()`; the answer is ignored and nothing is re-read.
    void pushIK();
    /// Creates the constraint with the fields' values, then reads it back.
    void addIK();

    // Edits; each sets its field and sends the whole record.
    void setRootBone(const std::string& text);
    void setMidBone(const std::string& text);
    void setEndBone(const std::string& text);
    void setTargetEntityUUID(const std::string& text);
    /// The first selected entity, or "" when nothing is selected.
    void useSelectedTarget();
    void setTargetInWorld(bool on);
    void setWeight(float value);

private:
    EditorState& m_editor;
    std::string m_uuid;
    InspectorReadback m_readback;
    EditorScheduler::TimerId m_timer = 0;
    /// Counts the writes; an answer to a read asked before the latest write is stale and dropped.
    uint64_t m_writes = 0;
};

} // namespace Solvarin
