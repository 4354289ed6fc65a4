#pragma once

#include "Modules/Host/ModuleHost.h"

#include <map>
#include <string>

#include <nlohmann/json_fwd.hpp>

/// The "models" that game modules declare in the project file, as the project load reads them.
namespace Solvarin::Modules::Host {

/// The declared models by id.
using ModelMap = std::map<std::string, ModuleHost::ModelAsset>;

/// Reads the "models" of every entry of a "gameModules" array into `out`.
/// False with the reason in `error` for a malformed declaration ("models
/// must be an array: ", "Invalid model ID or scale: ", "Model must be
/// project-relative", "Model path escapes project", "Duplicate model ID: ").
/// Anything but an array declares no models. May throw what the JSON
/// reader throws for values of the wrong type.
bool readModelDeclarations(const nlohmann::json& gameModules, ModelMap& out, std::string& error);

} // namespace Solvarin::Modules::Host
