#pragma once

namespace Solvarin {

/// Makes a write past the process's file-size limit (`ulimit -f`, RLIMIT_FSIZE) fail with EFBIG ("File too large")
/// instead of ending the process by SIGXFSZ, so the writer reports it, removes its temporary file and leaves the
/// file it would have replaced as it was. Process-wide: the programs that write files (the player, the editor,
/// the demo) call it first thing in `main`; a library never does.
void ignoreFileSizeSignal();

} // namespace Solvarin
