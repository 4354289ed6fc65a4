#pragma once

/// `SolvarinDemo import-volume <project folder> <source> [--name N] [--resolution N] [--fps F] [--single]
/// [--first N] [--count N] [--stride N]`: imports a VDB file or sequence (or a ".svol" effect) into the
/// project's Assets/Volumes through the volume cooker and prints the cooker's log and the imported manifest.
/// Exit 0, 1 with the importer's message on standard error, 2 with the usage for bad arguments.
int importVolumeCommand(int argc, char** argv);

/// `SolvarinDemo volume-info <project folder> <manifest>`: loads a volume effect, decodes every frame
/// through the decode pool and prints its rate, frame count, resolution and each frame's bricks, resident
/// bytes and emission. Exit 0, 1 with the message of a load or decode error, 2 with the usage.
int volumeInfoCommand(int argc, char** argv);

extern const char* const kImportVolumeUsage;
extern const char* const kVolumeInfoUsage;
