/*
 * Turns the sound names in the project's presentation settings into file paths with volumes, and
 * tells whether such a file exists. bind passes each name through projectAudioPath, and a refused
 * name is stored as an empty path, which hasCue later reports as absent. Existence is checked when
 * hasCue is called, not while binding.
 */
#include "UI/Runtime/RuntimeUIAudioCues.h"

#include "Assets/PakArchive.h"
#include "Assets/Project.h"

#include <system_error>

namespace Solvarin {

namespace fs = std::filesystem;

fs::path projectAudioPath(const std::string& assetFolder, const std::string& path)
{
    if (assetFolder.empty() || path.empty())
        return {};
    const fs::path relative(path);
    if (relative.has_root_path())
        return {};
    // Any ".." part is refused, even in "a/../b.wav", which would stay inside the folder.
    for (const auto& component : relative)
        if (component == "..")
            return {};
    return (fs::path(assetFolder) / relative).lexically_normal();
}

bool RuntimeUIAudioCues::bind(const std::shared_ptr<Project>& project, const std::string& assetFolder)
{
    if (m_bound && assetFolder == m_assetFolder) {
        const std::shared_ptr<Project> bound = m_project.lock();
        // A re-opened project is a new object even with the same folder, so it rebinds.
        if (bound ? bound == project : !project)
            return false;
    }
    m_bound = true;
    m_project = project;
    m_assetFolder = assetFolder;
    // Per-project playback state starts over with the new cues; -1 stands for no page turn yet.
    prewarmed = false;
    lastPageTurn = -1;

    static const ProjectSettings::RuntimePresentation kDefaults {};
    const auto& presentation = project ? project->settings.runtimePresentation : kDefaults;
    m_click = {projectAudioPath(assetFolder, presentation.click.file).string(), presentation.click.volume};
    // Refused names keep their slot, so the list matches the settings one for one.
    m_pageTurns.clear();
    for (const auto& sound : presentation.pageTurns)
        m_pageTurns.push_back({projectAudioPath(assetFolder, sound.file).string(), sound.volume});
    return true;
}

bool RuntimeUIAudioCues::hasCue(const Sound& cue)
{
    if (cue.path.empty())
        return false;
    std::error_code ec;
    if (fs::is_regular_file(cue.path, ec))
        return true;
    return PakArchive::contains(cue.path);
}

} // namespace Solvarin
