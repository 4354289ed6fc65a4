/*
 * Clears the shared main light pointer when that light dies.
 */
#include "Scene/Components/Light.h"

namespace Solvarin {

Light* Light::s_MainLight = nullptr;

Light::~Light()
{
    if (s_MainLight == this)
        s_MainLight = nullptr;
}

} // namespace Solvarin
