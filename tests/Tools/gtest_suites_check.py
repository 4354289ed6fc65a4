#!/usr/bin/env python3
"""cmake/GTestSuites.cmake's CTest tests judged by CTest: a suite whose every case skipped itself counts as
skipped; one whose every case failed, or that mixes skipped and failed cases, counts as failed (gtest prints
"[  PASSED  ] 0 tests." for all three, and a skip match would override the exit code).

Usage: gtest_suites_check.py <checkout root> <scratch folder>
"""
import os
import re
import shutil
import subprocess
import sys

ROOT = os.path.abspath(sys.argv[1])
SCRATCH = os.path.abspath(sys.argv[2])

# The summaries gtest writes for each kind of suite, with what a program may print after main returns.
SUMMARY = {
    "AllSkipped": ("[  PASSED  ] 0 tests.\n[  SKIPPED ] 2 tests, listed below:\n[  SKIPPED ] AllSkipped.A\n"
                   "[  SKIPPED ] AllSkipped.B\nScene destroyed: Main\n", 0),
    "OneSkipped": ("[  PASSED  ] 0 tests.\n[  SKIPPED ] 1 test, listed below:\n[  SKIPPED ] OneSkipped.A\n", 0),
    "AllFailed": ("[  PASSED  ] 0 tests.\n[  FAILED  ] 1 test, listed below:\n[  FAILED  ] AllFailed.A\n\n"
                  " 1 FAILED TEST\n", 1),
    "SkippedAndFailed": ("[  PASSED  ] 0 tests.\n[  SKIPPED ] 1 test, listed below:\n[  SKIPPED ] SkippedAndFailed.A\n"
                         "[  FAILED  ] 1 test, listed below:\n[  FAILED  ] SkippedAndFailed.B\n\n 1 FAILED TEST\n", 1),
    "Passed": ("[  PASSED  ] 1 test.\n", 0),
    "SkippedAndPassed": ("[  PASSED  ] 1 test.\n[  SKIPPED ] 1 test, listed below:\n[  SKIPPED ] SkippedAndPassed.A\n", 0),
}
EXPECTED = {"AllSkipped": "Skipped", "OneSkipped": "Skipped", "AllFailed": "Failed", "SkippedAndFailed": "Failed",
            "Passed": "Passed", "SkippedAndPassed": "Passed"}

shutil.rmtree(SCRATCH, ignore_errors=True)
os.makedirs(SCRATCH)
program = os.path.join(SCRATCH, "fake_tests")
with open(program, "w", encoding="utf-8") as handle:
    handle.write(f"""#!{sys.executable}
import sys
summary = {SUMMARY!r}
if sys.argv[1] == "--gtest_list_tests":
    for suite in summary:
        print(suite + ".")
        print("  A")
    sys.exit(0)
text, code = summary[sys.argv[1][len("--gtest_filter="):-2]]
sys.stdout.write("[==========] 1 test from 1 test suite ran. (0 ms total)\\n" + text)
sys.exit(code)
""")
os.chmod(program, 0o755)
tests_file = os.path.join(SCRATCH, "fake_tests.cmake")
with open(os.path.join(SCRATCH, "CTestTestfile.cmake"), "w", encoding="utf-8") as handle:
    handle.write(f"""include([==[{os.path.join(ROOT, "cmake", "GTestSuites.cmake")}]==])
set(TEST_EXECUTABLE [==[{program}]==])
set(TEST_WORKING_DIR [==[{SCRATCH}]==])
set(TEST_PROPERTIES [==[LABELS;check]==])
set(CTEST_FILE [==[{tests_file}]==])
solvarin_gtest_suites()
include([==[{tests_file}]==])
""")
result = subprocess.run(["ctest"], cwd=SCRATCH, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                        timeout=120)
found = dict(re.findall(r"Test +#\d+: (\w+) \.+ *\**(Passed|Failed|Skipped)", result.stdout))
failures = [f"{suite}: {found.get(suite, 'not run')}, expected {status}" for suite, status in EXPECTED.items()
            if found.get(suite) != status]
for line in failures:
    print("FAIL: " + line)
if failures:
    print(result.stdout)
print(f"{len(failures)} check(s) failed" if failures else "gtest suites check passed")
sys.exit(1 if failures else 0)
