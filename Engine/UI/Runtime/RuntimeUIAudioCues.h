#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace Solvarin {

class Project;

/// The absolute file of a sound named relative to `assetFolder`; empty when
/// either is empty, the path is absolute or has a ".." component.
std::filesystem::path projectAudioPath(const std::string& assetFolder, const std::string& path);

/// The UI's click and page-turn cues, resolved against the open project's
/// asset folder and bound again whenever the project or that folder changes.
class RuntimeUIAudioCues {
public:
    struct Sound {
        std::string path;
        float volume = 1.0f;
    };

    /// Brings the cues up to date with `project` (may be null) and the audio
    /// asset folder; cheap when neither changed. True when it rebound.
    bool bind(const std::shared_ptr<Project>& project, const std::string& assetFolder);
    /// Whether the cue's file is a regular file on disk or a content pak entry.
    static bool hasCue(const Sound& cue);

    const Sound& click() const { return m_click; }
    const std::vector<Sound>& pageTurns() const { return m_pageTurns; }
    bool prewarmed = false;
    int32_t lastPageTurn = -1;

private:
    std::weak_ptr<Project> m_project;
    std::string m_assetFolder;
    bool m_bound = false;
    Sound m_click;
    std::vector<Sound> m_pageTurns;
};

} // namespace Solvarin
