#include "Core/Time.h"

namespace Solvarin {

float Time::s_DeltaTime = 0.0f;
float Time::s_UnscaledDeltaTime = 0.0f;
float Time::s_Time = 0.0f;
float Time::s_UnscaledTime = 0.0f;
uint64_t Time::s_FrameCount = 0;
bool Time::s_Paused = false;
float Time::s_TimeScale = 1.0f;
float Time::s_FixedDeltaTime = 1.0f / 60.0f;

} // namespace Solvarin
