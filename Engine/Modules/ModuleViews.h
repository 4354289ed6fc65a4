#pragma once

#include "Modules/SVValue.h"

#include <cstdint>

/// A game module's full-screen colour filter for one camera (72 bytes, little-endian, game-module ABI). The
/// renderer receives the fields from `luminanceWeights` on unchanged.
struct SVCameraFilter {
    /// Must be 72.
    uint32_t size;
    /// 0 or 1; a filter with 0 is stored but never applies.
    uint32_t enabled;
    float luminanceWeights[3];
    float luminanceExponent;
    float colorOffset[3];
    float colorScale[3];
    float blendAmount;
    float rangeLow;
    float rangeHigh;
    float boundLimit;
    float boundBias;
    float boundExtent;
};

static_assert(sizeof(SVCameraFilter) == 72, "module ABI: SVCameraFilter is 72 bytes");

/// A camera's filter as it is in effect now (120 bytes); the layout of the camera's filter slot.
struct SVCameraFilterState {
    /// The stored filter, or the default filter when the camera has none.
    SVCameraFilter filter;
    /// The component the filter belongs to; {0, 0} when none.
    SVComponentHandle source;
    /// The optional second component; {0, 0} when none.
    SVComponentHandle holder;
    /// 0 when the camera has no filter.
    uint64_t revision;
    /// 1 when the filter applies now; computed on every read, never stored.
    uint32_t active;
    uint32_t reserved;
};

static_assert(sizeof(SVCameraFilterState) == 120, "module ABI: SVCameraFilterState is 120 bytes");

namespace Solvarin {

class Camera;

/// The game modules' render and view services that the renderer reads.
namespace ModuleViews {

/// The filter a camera without one reports: disabled, BT.709 luma weights, no change.
SVCameraFilter defaultFilter();
/// True when every field of the record is in its range (a null record is not valid).
bool validFilter(const SVCameraFilter* filter);
/// The camera's filter block with `active` decided afresh: the camera, its entity, the filter's source and
/// (when given) holder components must all be alive, enabled and active. The defaults for a null camera or
/// one without a filter. Scene execution thread (module handles resolve only there).
SVCameraFilterState effectiveFilter(const Camera* camera);
/// What the frame encoding asks for the camera it renders (null admitted); the filter applies only when
/// `active` is 1.
SVCameraFilterState filterState(const Camera* camera);

} // namespace ModuleViews

} // namespace Solvarin
