#pragma once

// The material library the OBJ import tests write beside their models.

namespace Solvarin::Testing {

/// An OBJ material library with a grey "Stone" and a green "Moss".
inline constexpr const char* kMtl = "newmtl Stone\nKd 0.5 0.5 0.5\nnewmtl Moss\nKd 0 1 0\n";

} // namespace Solvarin::Testing
