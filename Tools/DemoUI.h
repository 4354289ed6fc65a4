#pragma once

/// `SolvarinDemo ui <project folder> <document> --size WxH --dump`: lays out a
/// project's UI document headless and prints its boxes. Exit 0, 1 for a bad
/// document, 2 with the usage for bad arguments.
int uiDump(int argc, char** argv);
