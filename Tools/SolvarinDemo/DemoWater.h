#pragma once

/// `SolvarinDemo water <project folder> <scene path> <frames> <x,z>...`: plays the scene, asks about the
/// points through the module wave-query service on behalf of a demo entity, renders the frames at 64 x 64
/// off-screen and prints, per point, the water body covering it and its region sample, then the query's
/// serial, ready flag and result time and each point's wave sample. Exit 0, 1 when the project, the scene or
/// the renderer fails, 2 with the usage for bad arguments.
int waterCommand(int argc, char** argv);

extern const char* const kWaterUsage;
