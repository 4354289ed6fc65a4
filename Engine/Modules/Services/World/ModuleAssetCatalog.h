#pragma once

struct SVAssetCatalogService;

/// The asset-catalog service over the catalog the project load keeps (`ModuleAssets`).
namespace Solvarin::Modules::World {

/// "Solvarin.AssetCatalog" version 1: look-ups in the owner's project catalog.
const SVAssetCatalogService* assetCatalogApi();

} // namespace Solvarin::Modules::World
