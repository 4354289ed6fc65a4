#pragma once

#include "Assets/QualitySettingsRecord.h"

#include <string>
#include <vector>

namespace Solvarin {

/// Everything the project file holds besides the project's name, folders and
/// game-module list. The three tables start empty; `Project::Create` and
/// `Project::Load` fill them.
struct ProjectSettings {
    /// References the player's front end and heads-up display use.
    struct RuntimePresentation {
        /// A sound reference; an empty file means no sound.
        struct Sound {
            std::string file;
            /// 0 to 1 inclusive when read from a project file.
            float volume = 1.0f;
        };

        std::string uiDocument;
        std::vector<std::string> uiResources;
        Sound click;
        std::vector<Sound> pageTurns;
        std::string menuMusic;
        std::string hudOwner;
        std::string hudService;
        std::string recoveryOwner;
        std::string recoveryService;
        std::string newGameCue;
        std::string gameplayCamera;
        std::string menuCamera;
        std::string hiddenPlayer;
        std::vector<std::string> animatedEntities;
        std::string rainSurface;
        std::string weather;
        std::string weatherFocus;
        std::string rainAudio;
        std::string flame;
    };

    /// A named render quality profile.
    struct RenderProfile {
        std::string name;
        QualitySettingsRecord quality;
    };

    /// A named quality preset offered to players.
    struct QualityPreset {
        std::string name;
        QualitySettingsRecord quality;
    };

    /// One row of the action-to-input table.
    struct InputBinding {
        std::string action;
        /// Key name as the input manager names keys ("W", "Space"); empty for none.
        std::string key;
        std::string mouseButton;
        float scale = 1.0f;
        bool invert = false;
    };

    std::string defaultRenderProfile = "High";
    std::string buildTarget = "macOS";
    /// Empty: the writer uses the project name.
    std::string productName;
    /// Empty: the writer derives one from the project name.
    std::string bundleIdentifier;
    /// Empty: the writer uses `bundleIdentifier`.
    std::string saveIdentity;
    /// Written only when not empty.
    std::string saveDirectoryName;
    std::string startupScene;
    bool runtimeFrontend = true;
    /// Never left empty by the reader.
    std::vector<std::string> assetPaths = {"Assets"};
    RuntimePresentation runtimePresentation;
    std::vector<RenderProfile> renderProfiles;
    std::vector<QualityPreset> qualityPresets;
    std::vector<InputBinding> inputBindings;
};

/// One key of the "runtimePresentation" object and the string it carries.
struct PresentationStringField {
    const char* key;
    std::string ProjectSettings::RuntimePresentation::*member;
};

/// The fifteen plain string fields of `RuntimePresentation`, in file order;
/// reader and writer walk this table.
extern const PresentationStringField presentationStrings[15];

/// Weakly canonical form of `path`; its lexical normal form when the file
/// system refuses. Never throws.
std::string NormalizePath(const std::string& path);

/// `base` joined with `relative` (an absolute `relative` replaces `base`), made
/// lexically normal. No file-system access.
std::string JoinPath(const std::string& base, const std::string& relative);

/// Reverse-DNS identifier component of `text`: lower-case letters and digits
/// kept, "-" and "_" become ".", everything else dropped, outer dots trimmed;
/// "game" when nothing is left.
std::string SanitizeIdentifierComponent(const std::string& text);

/// The engine's bundle identifier prefix followed by the sanitised name.
std::string DeriveBundleIdentifier(const std::string& name);

/// The built-in tables: "Low", "Medium", "High", "Ultra".
std::vector<ProjectSettings::RenderProfile> DefaultRenderProfiles();
std::vector<ProjectSettings::QualityPreset> DefaultQualityPresets();
/// Seven WASD/EQ/Space bindings, "MoveForward" first.
std::vector<ProjectSettings::InputBinding> DefaultInputBindings();

} // namespace Solvarin
