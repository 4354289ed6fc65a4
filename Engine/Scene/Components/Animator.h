#pragma once

#include "Core/Component.h"

namespace Solvarin {

/// State-machine animation component.
class Animator : public Component {
    SOLVARIN_COMPONENT_TYPE(Animator)

public:
    Animator() = default;
};

} // namespace Solvarin
