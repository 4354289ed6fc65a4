"""scripts/build-cost on small build folders: the ranking and sums, steps counted once, later runs
superseding earlier ones, unity batches named by their sources, torn or foreign lines skipped and counted,
and a folder without a log."""
import json
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "build-cost")


def run(folder):
    return subprocess.run([sys.executable, SCRIPT, folder], capture_output=True, text=True)


def make_folder(root, log_lines, compiles=(), rules=""):
    build = os.path.join(root, "build")
    os.makedirs(build)
    with open(os.path.join(build, ".ninja_log"), "w") as f:
        f.write("# ninja log v5\n")
        f.writelines(line + "\n" for line in log_lines)
    with open(os.path.join(build, "CMakeCache.txt"), "w") as f:
        f.write(f"CMAKE_HOME_DIRECTORY:INTERNAL={root}\n")
    entries = [{"directory": build, "file": os.path.join(root, src),
                "command": f"/usr/bin/c++ -O2 -o {obj} -c {os.path.join(root, src)}"} for obj, src in compiles]
    with open(os.path.join(build, "compile_commands.json"), "w") as f:
        json.dump(entries, f)
    with open(os.path.join(build, "build.ninja"), "w") as f:
        f.write(rules)
    return build


class BuildCostTest(unittest.TestCase):
    def test_ranks_targets_folders_and_sources(self):
        with tempfile.TemporaryDirectory() as root:
            core = "Engine/CMakeFiles/Core.dir/Core/Log.cpp.o"
            core2 = "Engine/CMakeFiles/Core.dir/Core/Time.cpp.o"
            test = "tests/CMakeFiles/test_Core.dir/Core/LogTest.cpp.o"
            build = make_folder(root, [
                f"0\t4000\t0\t{core}\taa",
                f"0\t1500\t0\t{core2}\tab",
                f"100\t9100\t0\t{test}\tac",
                # a step that was run again: only the later run counts
                f"9100\t9300\t0\tbin/test_Core\tad",
                f"20000\t20500\t0\tbin/test_Core\tae",
                # one custom step with two outputs counts once
                f"0\t3000\t0\tgen/a.h\taf",
                f"0\t3000\t0\tgen/b.h\taf",
            ], compiles=[(core, "Engine/Core/Log.cpp"), (core2, "Engine/Core/Time.cpp"),
                         (test, "tests/Core/LogTest.cpp")],
                rules="build bin/test_Core: CXX_EXECUTABLE_LINKER__test_Core_RelWithDebInfo x.o\n"
                      "build gen/a.h gen/b.h: CUSTOM_COMMAND__Shaders_RelWithDebInfo in\n")
            result = run(build)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual(result.stdout.splitlines(), [
                "target test_Core 9.5",
                "target Core 5.5",
                "target Shaders 3.0",
                "folder tests 9.5",
                "folder Engine 5.5",
                "folder (other) 3.0",
                "source tests/Core/LogTest.cpp 9.0",
                "source Engine/Core/Log.cpp 4.0",
                "source Engine/Core/Time.cpp 1.5",
                "total 18.0 steps 5",
            ])
            self.assertEqual(result.stderr, "")

    def test_unity_batches_count_for_their_sources_folder(self):
        with tempfile.TemporaryDirectory() as root:
            unity = "tests/CMakeFiles/test_Core.dir/Unity/unity_0_cxx.cxx"
            single = "tests/CMakeFiles/test_Core.dir/Unity/unity_1_cxx.cxx"
            build = make_folder(root, [f"0\t6000\t0\t{unity}.o\t1a", f"0\t2000\t0\t{single}.o\t1b"])
            for name, joined in ((unity, ["LogTest.cpp", "TimeTest.cpp", "UUIDTest.cpp"]), (single, ["ZTest.cpp"])):
                os.makedirs(os.path.dirname(os.path.join(build, name)), exist_ok=True)
                with open(os.path.join(build, name), "w") as f:
                    f.writelines(f'#include "{os.path.join(root, "tests/Core", j)}"\n' for j in joined)
            with open(os.path.join(build, "compile_commands.json"), "w") as f:
                json.dump([{"directory": build, "file": os.path.join(build, name),
                            "command": f"c++ -o {name}.o -c {os.path.join(build, name)}"}
                           for name in (unity, single)], f)
            result = run(build)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual([line for line in result.stdout.splitlines() if not line.startswith("target")], [
                "folder tests 8.0",
                "source tests/Core/LogTest.cpp+2 6.0",
                "source tests/Core/ZTest.cpp 2.0",
                "total 8.0 steps 2",
            ])

    def test_torn_and_foreign_lines_are_skipped_and_counted(self):
        with tempfile.TemporaryDirectory() as root:
            build = make_folder(root, [
                "0\t1000\t0\tbin/a\t1f",
                "12\t",                           # torn by a stopped build
                "garbage line from another tool",
                "5\t3\t0\tbin/backwards\t2f",     # ends before it starts
                "x\t10\t0\tbin/nan\t3f",
                "0\t2000\t0\tbin/b\tnothex",
                "0\t500\t0\tbin/c\t4f",
            ])
            with open(os.path.join(build, ".ninja_log"), "ab") as f:
                f.write(b"0\t10\t0\tbin/\xff\xfe\t5f\n0\t70")  # not UTF-8, then a last line cut off
            result = run(build)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual(result.stdout.splitlines()[-1], "total 1.5 steps 2")
            self.assertIn("target a 1.0", result.stdout)
            self.assertIn("skipped 7 torn or foreign lines", result.stderr)

    def test_folder_without_log(self):
        with tempfile.TemporaryDirectory() as root:
            result = run(root)
            self.assertEqual(result.returncode, 1)
            self.assertEqual(result.stdout, "")
            self.assertEqual(result.stderr.strip(), f"scripts/build-cost: no .ninja_log in {root}")


if __name__ == "__main__":
    unittest.main()
