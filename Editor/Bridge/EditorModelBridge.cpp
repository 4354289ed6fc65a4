#include "Bridge/EditorModelBridge.h"

#include "Assets/AssetDatabase.h"
#include "Assets/AssetRecord.h"
#include "Host/AppleEngineHost.h"

#include <nlohmann/json.hpp>

namespace Solvarin::EditorModelBridge {

namespace {

AppleEngineHost& host()
{
    return AppleEngineHost::shared();
}

} // namespace

nlohmann::json getAssetMetaAtPath(const std::string& path)
{
    if (path.empty())
        return nlohmann::json::object();
    return host().performSyncObject([&path] {
        AssetDatabase& registry = AssetDatabase::getInstance();
        AssetRecord record;
        if (!registry.getRecordForPath(path, record)) {
            registry.registerAsset(path);
            if (!registry.getRecordForPath(path, record))
                return nlohmann::json::object();
        }
        if (record.guid.empty())
            return nlohmann::json::object();
        return nlohmann::json {{"guid", record.guid}, {"type", record.type}};
    });
}

} // namespace Solvarin::EditorModelBridge
