#pragma once
// The sample's devices in the world and the component that uses them at set frames.

#include "SolvarinModule.h"

namespace SampleGame {

/// "SampleGame.Keypad" (kind 1, code "1234", its denial text the scene field "denyMessage"),
/// "SampleGame.SaveRadio" (kind 4, allows saves), "SampleGame.Panel" (kind 2, two buttons), "SampleGame.Board"
/// (two loose knights, solved with a piece on E4), "SampleGame.Piano" (keys 60 to 64 locked).
SVComponentDescriptor keypadDescriptor();
SVComponentDescriptor saveRadioDescriptor();
SVComponentDescriptor panelDescriptor();
SVComponentDescriptor boardDescriptor();
SVComponentDescriptor pianoDescriptor();
/// "SampleGame.Operator": opens the keypad at frame 30 and the save radio at 100, asks for quick use at the door
/// at 160, the board at 200 and the piano at 300.
SVComponentDescriptor operatorDescriptor();
/// The device binding (describe and action) of the keypad, the save radio or the panel.
SVComponentBinding deviceBinding(const char* component);
/// The interactions of the board and the piano, which ask for their screens.
SVInteractionCapability boardInteraction();
SVInteractionCapability pianoInteraction();

} // namespace SampleGame
