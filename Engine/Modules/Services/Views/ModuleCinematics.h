#pragma once

namespace Solvarin::ModuleWorldFacilities {

/// The constant "Solvarin.CinematicFrames" version 1 table.
const void* cinematicFrames();

} // namespace Solvarin::ModuleWorldFacilities

namespace Solvarin::Modules::Views {

/// The constant "Solvarin.Cinematic" version 1 table / the version 2 table, built on first use.
const void* cinematic();
const void* cinematicV2();

} // namespace Solvarin::Modules::Views
