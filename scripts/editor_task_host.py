#!/usr/bin/env python3
"""Runs the editor's external tasks.

Usage: editor_task_host.py -- PROGRAM [ARGUMENT...]

Runs the command after "--" in the current folder and environment, passes its output through and exits
with its status; after an interrupt it exits with 130, after a terminate with 143.
"""
import os
import signal
import subprocess
import sys


def main(argv):
    if "--" not in argv:
        sys.stderr.write("editor_task_host: usage: editor_task_host.py -- PROGRAM [ARGUMENT...]\n")
        return 2
    command = argv[argv.index("--") + 1:]
    if not command:
        sys.stderr.write("editor_task_host: no command after --\n")
        return 2
    received = []
    children = []

    def forward(signum, _frame):
        received.append(signum)
        for child in children:
            try:
                os.killpg(child.pid, signum)
            except ProcessLookupError:
                pass

    # Handlers first, so a signal that arrives while the command starts is not lost.
    signal.signal(signal.SIGINT, forward)
    signal.signal(signal.SIGTERM, forward)
    if received:
        return 143 if signal.SIGTERM in received else 130

    def default_signals():
        signal.signal(signal.SIGINT, signal.SIG_DFL)
        signal.signal(signal.SIGTERM, signal.SIG_DFL)

    try:
        # The command shares our stdout and stderr, so its output streams through as it is written; it runs
        # in a session of its own so the whole group gets the forwarded signal.
        child = subprocess.Popen(command, start_new_session=True, preexec_fn=default_signals)
    except OSError as error:
        sys.stderr.write(f"editor_task_host: cannot start {command[0]}: {error.strerror}\n")
        return 127 if isinstance(error, FileNotFoundError) else 126
    children.append(child)
    if received:
        forward(received[-1], None)
    while True:
        try:
            status = child.wait()
            break
        except InterruptedError:
            continue
    if signal.SIGTERM in received:
        return 143
    if signal.SIGINT in received:
        return 130
    return status if status >= 0 else 128 - status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
