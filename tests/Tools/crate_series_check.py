"""bench/crate_series.py writes a project the demo renders: the 100-crate scene of a fresh series folder."""
import os
import sys
import tempfile

import democheck


def main() -> int:
    demo, script, sample = sys.argv[1], sys.argv[2], sys.argv[3]
    with tempfile.TemporaryDirectory() as folder:
        out = os.path.join(folder, "crates")
        wrote = democheck.run([sys.executable, script, out, "--sample", sample, "--counts", "100"], timeout=None)
        if wrote.returncode != 0:
            print(f"crate_series: exit {wrote.returncode}, {wrote.stderr}")
            return 1
        png = os.path.join(folder, "crates100.png")
        rendered = democheck.run([demo, "render", out, "Scenes/Crates100.sscene", "--size", "160x90", "--out", png],
                                 timeout=None)
        if rendered.returncode != 0 or not os.path.isfile(png) or os.path.islink(os.path.join(out, "Assets")):
            print(f"render of the series: exit {rendered.returncode}, {rendered.stderr}")
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
