/* The game-module boundary: every record and table the engine and a game module exchange, gathered
   from the core and one header per service family. Plain C (C11 and C++20), no engine include; a module
   includes this header alone. */
#ifndef SOLVARIN_MODULE_H
#define SOLVARIN_MODULE_H

#include "SolvarinModuleCore.h"
#include "SolvarinWorld.h"
#include "SolvarinPhysics.h"
#include "SolvarinAnimation.h"
#include "SolvarinAudio.h"
#include "SolvarinRendering.h"
#include "SolvarinRenderExtensions.h"
#include "SolvarinInteractions.h"
#include "SolvarinActors.h"
#include "SolvarinUI.h"
#include "SolvarinFirstPerson.h"
#include "SolvarinLegacyActors.h"

#endif /* SOLVARIN_MODULE_H */
