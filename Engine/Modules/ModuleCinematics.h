#pragma once

namespace Solvarin::ModuleWorldFacilities {

/// The constant "Solvarin.CinematicFrames" version 1 table.
const void* cinematicFrames();

} // namespace Solvarin::ModuleWorldFacilities
