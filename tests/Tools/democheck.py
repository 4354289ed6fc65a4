"""What the demo checks share: running a program with its output captured as text, picking the lines a command
prints, and collecting what a check finds wrong into its report and exit status."""
import subprocess


def run(args, timeout=600, **options):
    """The finished process of the command line `args`, standard output and error captured as text."""
    return subprocess.run(args, capture_output=True, text=True, timeout=timeout, **options)


def lines_with(text, *prefixes):
    """The lines of `text` that start with one of `prefixes`."""
    return [line for line in text.splitlines() if line.startswith(prefixes)]


def split_shots(stdout, word="shot"):
    """`play`'s output outside the dumps of its `--shot`s (word "dump": its `--dump-at`s), and each one's dump by
    its frame count."""
    rest, shots, inside = [], {}, None
    for line in stdout.splitlines():
        if inside is None and line.startswith(word + " ") and line != word + " end":
            inside = int(line.split()[1])
            shots[inside] = []
        elif inside is not None and line == word + " end":
            inside = None
        else:
            (rest if inside is None else shots[inside]).append(line)
    return "\n".join(rest), {frames: "\n".join(lines) for frames, lines in shots.items()}


class Failures(list):
    """The messages of what a check found wrong, in the order found."""

    def check(self, condition, message):
        """Records `message` unless `condition` holds; gives back the condition."""
        if not condition:
            self.append(message)
        return condition

    def check_exits(self, cases, timeout=600):
        """Runs each (command line, exit status) of `cases` and records each that exits otherwise."""
        for args, code in cases:
            got = run(args, timeout=timeout).returncode
            self.check(got == code, f"{' '.join(args[1:])}: exit {got}, expected {code}")


def report(failures, *details):
    """The check's exit status: 0 when nothing failed; else 1 after printing the failures, one a line, and then
    each of `details` (such as the output the failures were found in)."""
    if not failures:
        return 0
    print("\n".join(failures))
    for detail in details:
        print(detail)
    return 1
