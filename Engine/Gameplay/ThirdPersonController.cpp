#include "Gameplay/ThirdPersonController.h"

namespace Solvarin {

ThirdPersonController::ThirdPersonController(uint64_t ownerHandle, uint64_t driverHandle,
    const SVThirdPersonDriverSettings* /*settings*/, bool enabled)
    : m_ownerHandle(ownerHandle)
    , m_driverHandle(driverHandle)
{
    if (!enabled)
        setEnabled(false);
}

} // namespace Solvarin
