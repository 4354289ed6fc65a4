#!/usr/bin/env python3
"""scripts/mutate on the fixture project in tests/fixtures/mutate: one mutant caught, one survived, one build
failure, the file restored byte for byte, the sites kept to rule code with --rules, and its refusals of bad
input, those that need no build before any build.

Usage: mutate_selftest.py <checkout root> <scratch folder>
"""
import fcntl
import importlib.machinery
import importlib.util
import os
import shutil
import subprocess
import sys

ROOT = os.path.abspath(sys.argv[1])
SCRATCH = os.path.abspath(sys.argv[2])
MUTATE = os.path.join(ROOT, "scripts", "mutate")
FIXTURE = os.path.join(ROOT, "tests", "fixtures", "mutate")
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL: " + message)


def sh(command, cwd):
    subprocess.run(command, cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def make_repo(name, broken=False):
    repo = os.path.join(SCRATCH, name)
    shutil.rmtree(repo, ignore_errors=True)
    shutil.copytree(FIXTURE, repo)
    if broken:
        with open(os.path.join(repo, "RulesTest.cpp"), "a", encoding="utf-8") as handle:
            handle.write("this does not compile\n")
    sh(["git", "init", "-q"], repo)
    sh(["git", "-c", "user.name=t", "-c", "user.email=t@t", "add", "-A"], repo)
    sh(["git", "-c", "user.name=t", "-c", "user.email=t@t", "commit", "-qm", "fixture"], repo)
    return repo


def mutate(repo, *args, work="mw"):
    env = dict(os.environ, SOLVARIN_JOBS="2")
    result = subprocess.run([sys.executable, MUTATE, *args, "--repo", repo, "--work", os.path.join(repo, work)],
                            cwd=repo, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env,
                            timeout=600)
    return result.returncode, result.stdout.splitlines(), result.stderr.strip().splitlines()


os.makedirs(SCRATCH, exist_ok=True)
repo = make_repo("repo")
with open(os.path.join(repo, "Rules.cpp"), "rb") as handle:
    original = handle.read()

code, out, err = mutate(repo, "Rules.cpp", "-L", "unit")
print("\n".join(out))
check(code == 0, f"a full run exits 0, not {code}: {err}")
expected = [
    "mutant Rules.cpp:4 relational build-failed",
    "mutant Rules.cpp:9 relational caught rules_unit",
    "mutant Rules.cpp:15 relational survived",
    "score 1/2",
    "rules Rules.cpp 3/3 planted in rule code",
]
check(out == expected, f"the lines are {out}, expected {expected}")
with open(os.path.join(repo, "mw", "checkout", "Rules.cpp"), "rb") as handle:
    check(handle.read() == original, "the mutated checkout's Rules.cpp is restored byte for byte")
with open(os.path.join(repo, "Rules.cpp"), "rb") as handle:
    check(handle.read() == original, "the developer's Rules.cpp is untouched")
status = subprocess.run(["git", "status", "--porcelain", "--", "Rules.cpp", "RulesTest.cpp", "CMakeLists.txt"],
                        cwd=repo, stdout=subprocess.PIPE, text=True).stdout
check(status == "", f"git status shows no change to the sources, not {status!r}")

# The first build limited to the test program gives the same mutants and leaves the file as it was.
code, out, err = mutate(repo, "Rules.cpp", "-L", "unit", "--build", "rules_test")
check(code == 0 and out == expected, f"--build rules_test: the lines are {out} ({code} {err}), expected {expected}")
with open(os.path.join(repo, "mw", "checkout", "Rules.cpp"), "rb") as handle:
    check(handle.read() == original, "after --build the mutated checkout's Rules.cpp is restored byte for byte")

# A skip list beside a copy of the tool: an entry with the site's change marks that site alone equivalent.
tool = os.path.join(SCRATCH, "tool")
os.makedirs(tool, exist_ok=True)
shutil.copy(MUTATE, os.path.join(tool, "mutate"))
with open(os.path.join(tool, "mutate.skip"), "w", encoding="utf-8") as handle:
    handle.write("Rules.cpp | relational >= -> <= | return age >= kAdultAge; | not this change\n"
                 "Rules.cpp | relational < -> <= | return count < kSmallLimit; | the fixture's equivalent\n")
env = dict(os.environ, SOLVARIN_JOBS="2")
result = subprocess.run([sys.executable, os.path.join(tool, "mutate"), "Rules.cpp", "-L", "unit", "--repo", repo,
                         "--work", os.path.join(repo, "mw")], cwd=repo, stdout=subprocess.PIPE,
                        stderr=subprocess.PIPE, text=True, env=env, timeout=600)
skipped = expected[:2] + ["mutant Rules.cpp:15 relational equivalent (the fixture's equivalent)", "score 1/1",
                          expected[-1]]
check(result.returncode == 0 and result.stdout.splitlines() == skipped,
      f"with a skip list the lines are {result.stdout.splitlines()}, expected {skipped}")

# A skipped line's text may hold pipes of its own.
loader = importlib.machinery.SourceFileLoader("mutate_tool", MUTATE)
tool_module = importlib.util.module_from_spec(importlib.util.spec_from_loader(loader.name, loader))
loader.exec_module(tool_module)
tool_module.SKIP_FILE = os.path.join(tool, "mutate.skip")
with open(tool_module.SKIP_FILE, "w", encoding="utf-8") as handle:
    handle.write("Rules.cpp | guard | if (a || b) | a reason\n")
check(tool_module.read_skips("Rules.cpp") == [["Rules.cpp", "guard", "if (a || b)", "a reason"]],
      f"a skip entry with pipes in its text reads as {tool_module.read_skips('Rules.cpp')}")

# A second run in a folder another run holds is refused.
with open(os.path.join(repo, "mw", "lock"), "w") as held:
    fcntl.flock(held, fcntl.LOCK_EX)
    code, out, err = mutate(repo, "Rules.cpp", "-L", "unit")
    check(code == 2 and len(err) == 1 and "in use by another run" in err[0],
          f"a folder in use: exit 2 with one line, not {code} {err}")
# A fresh work folder that builds only the named program gives the same lines.
code, out, err = mutate(repo, "Rules.cpp", "-L", "unit", "--programs", "rules_test", work="mw-programs")
check(code == 0 and out == expected, f"with --programs: {code} {out} {err}")

# --rules with a line range: the two rule sites of the range, the score and the count planted in rules.
code, out, err = mutate(repo, "Rules.cpp", "-L", "unit", "--rules", "--lines", "6-16")
ranged = expected[1:3] + ["score 1/2", "rules Rules.cpp 2/2 planted in rule code"]
check(code == 0 and out == ranged, f"--rules --lines 6-16: {code} {out} {err}, expected {ranged}")

# Rule code leaves out main, option parsing and usage printing, wherever they sit.
cli = make_repo("cli")
with open(os.path.join(cli, "Cli.cpp"), "w", encoding="utf-8") as handle:
    handle.write("""#include <cstdio>
#include <cstring>

static int parseOptions(int count, char** words)
{
    return count > 2 ? 1 : 0;
}

static void printUsage()
{
    std::fputs(count > 0 ? "a" : "b", stderr);
}

// The rule: a job count below one runs one job.
static int jobsFor(int asked, const char* flag)
{
    if (std::strcmp(flag, "--jobs") != 0) return 0;
    return asked < 1 ? 1 : asked;
}

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    return jobsFor(argc > 3 ? 4 : 1, argv[1]) == 0;
}
""")
with open(os.path.join(cli, "OnlyMain.cpp"), "w", encoding="utf-8") as handle:
    handle.write("int main(int argc, char**)\n{\n    return argc > 1 ? 1 : 0;\n}\n")
sh(["git", "-c", "user.name=t", "-c", "user.email=t@t", "add", "-A"], cli)
sh(["git", "-c", "user.name=t", "-c", "user.email=t@t", "commit", "-qm", "cli"], cli)
code, out, err = mutate(cli, "Cli.cpp", "-L", "unit", "--rules", "--list")
lines_listed = sorted({line.split()[1] for line in out if line.startswith("site ")})
check(code == 0 and lines_listed == ["Cli.cpp:18"] and out[-1] == "rules Cli.cpp 4/4 planted in rule code",
      f"--rules --list keeps the rule's line alone: {code} {out} {err}")
code, out, err = mutate(cli, "Cli.cpp", "-L", "unit", "--list")
check(code == 0 and out[-1].startswith("rules Cli.cpp 4/") and not out[-1].startswith("rules Cli.cpp 4/4 "),
      f"without --rules every site is listed and the count says how many sit in rules: {out[-1:]} {err}")

# Comments and docstrings are prose no test can catch: no site sits in them, in C++ or in Python (a .py file or
# a script that names Python on its first line); Python's main and its `__main__` block are no rule code.
notes = make_repo("notes")
NOTES_CPP = """// Counts below 3 are small: 4 > 3.
/* A block comment: 5 >= 4
   and 6 == 6 across lines. */
/// Returns true when count < 2.
static bool small(int count, const char* note)
{
    if (note[0] == '/' && note != \"// 7 > 6\") return false; // 8 < 9 after code
    return count < 2 && note; /* 3 */
}
"""
NOTES_PY = '''#!/usr/bin/env python3
"""Counts jobs.

Exits 0 when count < 3, and 1 otherwise: 'a > b'.
"""
import sys

LIMIT = 3  # at most 4 jobs, as 5 would be > 4


def small(count):
    \'\'\'A count below 2 is small; 7 > 6 "here".\'\'\'
    text = "# 9 > 8 \\" it's" + r'\\\\' + str(count > 1)  # 10 > 9
    return count < 2 and text


def main(argv):
    count = len(argv)
    return 0 if small(count) else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
'''
for name, text in (("Notes.cpp", NOTES_CPP), ("notes.py", NOTES_PY), ("notes", NOTES_PY)):
    with open(os.path.join(notes, name), "w", encoding="utf-8") as handle:
        handle.write(text)
sh(["git", "-c", "user.name=t", "-c", "user.email=t@t", "add", "-A"], notes)
sh(["git", "-c", "user.name=t", "-c", "user.email=t@t", "commit", "-qm", "notes"], notes)
python_sites = ["8 literal 3 -> 4", "13 relational > -> >=", "13 literal 1 -> 2", "14 relational < -> <=",
                "14 literal 2 -> 3", "19 literal 0 -> 1", "19 literal 1 -> 2", "22 relational == -> !=",
                "23 literal 1 -> 2"]
listed_cases = [
    ("Notes.cpp", (), ["7 literal 0 -> 1", "7 relational == -> !=", "7 logical && -> ||", "7 relational != -> ==",
                       "7 return-bool false -> true", "8 relational < -> <=", "8 literal 2 -> 3",
                       "8 logical && -> ||"], None),
    ("notes.py", (), python_sites, "rules notes.py 5/9 planted in rule code"),
    ("notes.py", ("--rules",), python_sites[:5], "rules notes.py 5/5 planted in rule code"),
    ("notes", ("--rules",), python_sites[:5], "rules notes 5/5 planted in rule code"),
]
for name, extra, sites, rules in listed_cases:
    code, out, err = mutate(notes, name, "-L", "unit", "--list", "--max", "0", *extra)
    listed = [line.split(":", 1)[1] for line in out if line.startswith("site ")]
    check(code == 0 and listed == sites and (rules is None or out[-1] == rules),
          f"{name} {extra}: sites {listed} and {out[-1:]} ({code} {err}), expected {sites} and {rules}")

# A selection of Python checks runs no built program: after the first build of the programs named, the mutants
# build nothing (ninja given no target would build the whole tree, the program no test runs included).
checks = make_repo("python")
with open(os.path.join(checks, "limit.py"), "w", encoding="utf-8") as handle:
    handle.write("def small(count):\n    return count < 3\n")
with open(os.path.join(checks, "check_limit.py"), "w", encoding="utf-8") as handle:
    handle.write("import sys\nsys.path.insert(0, sys.argv[1])\nimport limit\n"
                 "sys.exit(0 if limit.small(2) and not limit.small(3) else 1)\n")
with open(os.path.join(checks, "Unrun.cpp"), "w", encoding="utf-8") as handle:
    handle.write("int main() { return 0; }\n")
with open(os.path.join(checks, "CMakeLists.txt"), "a", encoding="utf-8") as handle:
    handle.write(f"add_executable(unrun Unrun.cpp)\n"
                 f"add_test(NAME limit_check COMMAND {sys.executable} ${{CMAKE_SOURCE_DIR}}/check_limit.py "
                 f"${{CMAKE_SOURCE_DIR}})\n")
sh(["git", "-c", "user.name=t", "-c", "user.email=t@t", "add", "-A"], checks)
sh(["git", "-c", "user.name=t", "-c", "user.email=t@t", "commit", "-qm", "python check"], checks)
code, out, err = mutate(checks, "limit.py", "-R", "^limit_check$", "--programs", "rules_test")
python_lines = ["mutant limit.py:2 relational caught limit_check", "mutant limit.py:2 literal caught limit_check",
                "score 2/2", "rules limit.py 2/2 planted in rule code"]
check(code == 0 and out == python_lines, f"a Python check with --programs: {code} {out} {err}, expected {python_lines}")
check(os.path.exists(os.path.join(checks, "mw", "checkout", "build", "rules_test")), "the program named was built")
check(not os.path.exists(os.path.join(checks, "mw", "checkout", "build", "unrun")),
      "an empty target list built the program no selected test runs")

# Bad input: one line naming the problem, exit 2, nothing changed; those that need no build refused before
# any folder is built (a work folder of their own shows it).
cases = [
    (repo, ("Missing.cpp", "-L", "unit"), "Missing.cpp: no such file"),
    (repo, ("Rules.cpp", "-L", "nolabel"), "the label nolabel names no test"),
    (repo, ("Rules.cpp", "-L", "unit", "--lines", "10-17"), "lie outside Rules.cpp, which has 16 lines"),
    (repo, ("Rules.cpp", "-L", "unit", "--line", "0"), "line 0 lies outside"),
    (repo, ("Rules.cpp", "-L", "unit", "--lines", "5-3"), "'5-3' is no line range"),
    (repo, ("Rules.cpp", "-L", "unit", "--lines", "1-3"), "no mutation sites for lines 1-3"),
    (cli, ("OnlyMain.cpp", "-L", "unit", "--rules"), "OnlyMain.cpp has no mutation sites in rule code"),
    (cli, ("Cli.cpp", "-L", "unit", "--rules", "--lines", "21-26"), "no mutation sites in rule code for lines 21-26"),
]
for number, (where, args, phrase) in enumerate(cases):
    work = f"mw-bad-{number}"
    code, out, err = mutate(where, *args, work=work)
    check(code == 2 and len(err) == 1 and phrase in err[0], f"{args}: exit 2 with one line naming '{phrase}', "
          f"not {code} {err}")
    built = os.path.join(where, work, "checkout", "build", "rules_test")
    check(not os.path.exists(built), f"{args}: refused before anything was built")

broken = make_repo("broken", broken=True)
code, out, err = mutate(broken, "Rules.cpp", "-L", "unit")
check(code == 2 and len(err) == 1 and "does not build" in err[0],
      f"a build folder that does not build: exit 2 with one line, not {code} {err}")
with open(os.path.join(repo, "Rules.cpp"), "rb") as handle:
    check(handle.read() == original, "a refused run leaves the file as it was")

print(f"{len(failures)} check(s) failed" if failures else "mutate self-test passed")
sys.exit(1 if failures else 0)
