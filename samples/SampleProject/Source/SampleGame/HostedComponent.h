#pragma once
// What the SampleGame components that count frames share: the host table, their entity and the update count.

#include "ComponentDescriptor.h"

#include <cstdint>
#include <new>
#include <string>

namespace SampleGame {

/// The base of a counting component's instance; `frame` is the number of updates before the current one,
/// so the first update is frame 0, as the demo's frames count.
struct HostedComponent {
    const SVHostAPI* host = nullptr;
    uint64_t entity = 0;
    uint64_t frame = 0;

    /// Version `version` of the host service `name`, or null.
    template <class Table>
    const Table* service(const char* name, uint32_t version = 1) const
    {
        return host ? static_cast<const Table*>(host->queryService(name, version)) : nullptr;
    }
    void log(const std::string& line) const
    {
        if (host)
            host->log(0, line.c_str());
    }
};

/// A new `T`, keeping the host table when it is complete; null when out of memory.
template <class T>
void* createHosted(const void* hostAPI, uint64_t entity)
{
    auto* instance = new (std::nothrow) T();
    const auto* host = static_cast<const SVHostAPI*>(hostAPI);
    if (instance && host && host->size >= sizeof(SVHostAPI) && host->log && host->queryService) {
        instance->host = host;
        instance->entity = entity;
    }
    return instance;
}

template <class T>
void destroyHosted(void* instance)
{
    delete static_cast<T*>(instance);
}

/// Runs `T::step` with the instance's frame number, then counts the frame; nothing without a host.
template <class T>
void updateHosted(void* instance, float)
{
    auto* component = static_cast<T*>(instance);
    if (!component->host)
        return;
    component->step();
    ++component->frame;
}

/// The descriptor of a counting component: created, updated and destroyed through the templates above.
template <class T>
SVComponentDescriptor hostedDescriptor(const char* id, const char* name)
{
    return updatingDescriptor(id, name, &createHosted<T>, &destroyHosted<T>, &updateHosted<T>);
}

} // namespace SampleGame
