#pragma once

#include "Gameplay/Player/FirstPersonController.h"

#include <utility>

namespace Solvarin::Testing {

/// Sets the process-wide equipment policy lookup for one scope. Whatever it holds when the scope ends (a
/// test may set it meanwhile) is replaced by the lookup it held before, so the module services' start-up
/// lookup outlives the test.
class ScopedPolicyResolver {
public:
    explicit ScopedPolicyResolver(FirstPersonController::PolicyResolver resolver)
        : m_previous(FirstPersonController::setEquipmentPolicyResolver(std::move(resolver)))
    {
    }
    ~ScopedPolicyResolver() { FirstPersonController::setEquipmentPolicyResolver(std::move(m_previous)); }
    ScopedPolicyResolver(const ScopedPolicyResolver&) = delete;
    ScopedPolicyResolver& operator=(const ScopedPolicyResolver&) = delete;

private:
    FirstPersonController::PolicyResolver m_previous;
};

} // namespace Solvarin::Testing
