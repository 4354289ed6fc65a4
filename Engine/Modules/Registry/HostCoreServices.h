#pragma once

/// The host's core tables ("Solvarin.Host", "Solvarin.World", "Solvarin.Physics", "Solvarin.Time",
/// "Solvarin.Assets", "Solvarin.ProjectServices", "Solvarin.GameplayNoise" version 1), defined beside
/// their slots. Constant tables that live for the process.
namespace Solvarin::Modules::Registry {

const void* hostTable();
const void* worldTable();
const void* physicsTable();
const void* timeTable();
const void* assetsTable();
const void* projectServicesTable();
const void* gameplayNoiseTable();

} // namespace Solvarin::Modules::Registry
