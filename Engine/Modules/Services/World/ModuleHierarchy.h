#pragma once

struct SVHierarchyService;
struct SVTransformMatricesService;
struct SVTransformEditsService;
struct SVTransformPosesService;
struct SVTransformWritesService;
struct SVLocalRotationsService;
struct SVLocalPositionsService;

/// Module access to the entity tree of the owner's scene: listing, identity, names, tags, layers,
/// flags and matrices, and writes of names, tags, layers and transforms. Constant tables that live
/// for the process; every slot answers only on the scene execution thread.
/// Defined in `ModuleHierarchyServices.cpp` beside this header.
namespace Solvarin::ModuleHierarchy {

/// "Solvarin.Hierarchy" version 1.
const SVHierarchyService* api();
/// "Solvarin.TransformMatrices" version 1.
const SVTransformMatricesService* matrices();
/// "Solvarin.TransformEdits" version 1.
const SVTransformEditsService* edits();
/// "Solvarin.TransformPoses" version 1.
const SVTransformPosesService* poses();
/// "Solvarin.TransformWrites" version 1.
const SVTransformWritesService* writes();
/// "Solvarin.LocalRotations" version 1.
const SVLocalRotationsService* localRotations();
/// "Solvarin.LocalPositions" version 1.
const SVLocalPositionsService* localPositions();

} // namespace Solvarin::ModuleHierarchy
