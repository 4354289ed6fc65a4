"""What every spatial tool keeps: the launch arguments, the output folder, the exit status and the
failure line the editor looks for.

A tool's command line is its script, the "--suite" pair when the operation includes the selected suite,
"--library", "--renderer" and "--metallib" with the spatial, runtime and shader library paths, then its
own arguments. Exit 0 means the reports are complete, 1 a report written with errors, anything else a
failure; a failing tool prints "Spatial <tool> failed: <reason>" as its last such line.
"""
import argparse
import os
import sys

from . import chat

EXIT_COMPLETE = 0
EXIT_COMPLETED_WITH_ERRORS = 1
EXIT_FAILED = 2
EXIT_INTERRUPTED = 130
EXIT_TERMINATED = 143


class ToolFailure(Exception):
    """Ends the tool with its failure line; the message is the reason."""


class CompletedWithErrors(Exception):
    """Ends the tool with status 1 after its report was written; the message is printed as a plain line."""


def failure_line(tool, reason):
    """The one line the editor shows for a failed run. Line breaks in the reason are folded into spaces,
    so the whole reason stays on that line."""
    folded = " ".join(str(reason).split())
    return "Spatial %s failed: %s" % (tool, folded or "no reason given")


class _Parser(argparse.ArgumentParser):
    def __init__(self, tool, **kwargs):
        super().__init__(**kwargs)
        self.tool = tool

    def error(self, message):
        # A usage error is a failure like any other, so the editor gets its line.
        self.print_usage(sys.stderr)
        sys.stderr.write(failure_line(self.tool, message) + "\n")
        sys.exit(EXIT_FAILED)


def argument_parser(tool, description=None, suite=False, renderer=True):
    """A parser holding the launch frame's arguments: "--suite" when `suite`, "--library", and, unless the
    tool is given the spatial library alone, "--renderer" and "--metallib". Tools add their own."""
    parser = _Parser(tool, prog=tool, description=description)
    if suite:
        parser.add_argument("--suite", required=True, help="the selected suite's suite.json")
    parser.add_argument("--library", required=True, help="libSolvarinSpatial")
    if renderer:
        parser.add_argument("--renderer", required=True, help="the running editor's libSolvarinRuntime")
        parser.add_argument("--metallib", required=True, help="the editor's packed shader library")
    return parser


def add_model_arguments(parser):
    """One model endpoint: "--endpoint", "--model-id", "--endpoint-profile" (built-in providers only) and
    "--token-env", the name of the variable holding the token (never the token itself)."""
    parser.add_argument("--endpoint", required=True)
    parser.add_argument("--model-id", required=True)
    parser.add_argument("--endpoint-profile", choices=chat.PROFILES)
    parser.add_argument("--token-env", default="")


def add_model_list_argument(parser):
    """"--models-env", the variable holding the editor's model list."""
    parser.add_argument("--models-env", required=True)


def model_from_arguments(arguments, timeout=chat.DEFAULT_TIMEOUT_SECONDS):
    """The client of `add_model_arguments`' options; ToolFailure when it cannot be made."""
    try:
        token = chat.token_from_environment(arguments.token_env)
        return chat.ChatClient(arguments.endpoint, arguments.model_id, token, arguments.endpoint_profile,
                               timeout=timeout)
    except chat.ChatError as error:
        raise ToolFailure(str(error)) from None


def models_from_arguments(arguments, timeout=chat.DEFAULT_TIMEOUT_SECONDS):
    """(id, client) pairs of the list named by "--models-env"; ToolFailure when it is unset or unusable."""
    if arguments.models_env not in os.environ:
        raise ToolFailure("the model list variable %s is not set" % arguments.models_env)
    try:
        return chat.models_from_environment(arguments.models_env, timeout=timeout)
    except chat.ChatError as error:
        raise ToolFailure(str(error)) from None


def check_inputs(arguments):
    """Refuses (ToolFailure) a library or suite argument that names no regular file."""
    for name in ("suite", "library", "renderer", "metallib"):
        value = getattr(arguments, name, None)
        if value is not None and not os.path.isfile(value):
            raise ToolFailure("--%s %s is not a file" % (name, value))


def create_output_folder(path):
    """Creates the output folder, which must be new (its parent may be created). Returns its absolute path."""
    folder = os.path.abspath(path)
    if os.path.lexists(folder):
        raise ToolFailure("output folder %s already exists" % folder)
    os.makedirs(os.path.dirname(folder), exist_ok=True)
    try:
        os.mkdir(folder)
    except FileExistsError:
        raise ToolFailure("output folder %s already exists" % folder) from None
    except OSError as error:
        raise ToolFailure("cannot create output folder %s: %s" % (folder, error.strerror)) from None
    return folder


def run(tool, main, argv=None):
    """Runs `main(argv)` and turns its ending into the tool's exit status; returns it. ToolFailure and any
    other error print the failure line (status 2); CompletedWithErrors gives 1; an interrupt 130."""
    try:
        status = main(sys.argv[1:] if argv is None else argv)
        return EXIT_COMPLETE if status is None else int(status)
    except CompletedWithErrors as ending:
        if str(ending):
            print(str(ending), flush=True)
        return EXIT_COMPLETED_WITH_ERRORS
    except KeyboardInterrupt:
        sys.stderr.write(failure_line(tool, "interrupted") + "\n")
        return EXIT_INTERRUPTED
    except SystemExit as ending:
        if ending.code is None:
            return EXIT_COMPLETE
        return ending.code if isinstance(ending.code, int) else EXIT_FAILED
    except ToolFailure as failure:
        sys.stderr.write(failure_line(tool, str(failure)) + "\n")
        return EXIT_FAILED
    except Exception as error:  # noqa: BLE001 - any fault of a tool still ends with its failure line
        sys.stderr.write(failure_line(tool, "%s: %s" % (type(error).__name__, error)) + "\n")
        return EXIT_FAILED
