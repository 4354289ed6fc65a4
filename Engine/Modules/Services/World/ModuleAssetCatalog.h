#pragma once

struct SVAssetCatalogService;

/// The asset-catalog service over the catalog the project load keeps; the design names its accessor with
/// the catalog's namespace.
namespace Solvarin::ModuleAssets {

/// "Solvarin.AssetCatalog" version 1: look-ups in the owner's project catalog.
const SVAssetCatalogService* api();

} // namespace Solvarin::ModuleAssets
