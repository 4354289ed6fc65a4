#pragma once

/// `SolvarinDemo ui <project folder> <document> --size WxH --dump`: lays out a
/// project's UI document headless and prints its boxes; with `--out FILE.png`
/// it starts the engine with its runtime UI on the document and publishes one
/// game frame with the UI drawn over it. Exit 0, 1 for a bad document or a
/// failed frame, 2 with the usage for bad arguments.
int uiDump(int argc, char** argv);
