#pragma once

#include "Rendering/GPU/PresentationLayer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Solvarin {
class Element;
}

/// `SolvarinDemo ui <project folder> <document> --size WxH --dump`: lays out a
/// project's UI document headless and prints its boxes; with `--out FILE.png`
/// it starts the engine with its runtime UI on the document and publishes one
/// game frame with the UI drawn over it. Exit 0, 1 for a bad document or a
/// failed frame, 2 with the usage for bad arguments.
int uiDump(int argc, char** argv);

/// The text nodes directly below `element`, white space collapsed.
std::string uiOwnText(const Solvarin::Element& element);
/// One line of `ui --dump` for the element at that depth: tag, id, classes, border box, "hidden", own text.
std::string uiDumpLine(const Solvarin::Element& element, size_t depth);
/// A presented picture's pixels as RGBA rows.
std::vector<uint8_t> uiRgbaRows(const Solvarin::GPU::PresentationLayer::Image& image);
