"""The launch contract's pieces: arguments, endings and their statuses, the output folder, reports."""
import contextlib
import io
import json
import os
import tempfile
import unittest
from unittest import mock

import svtools
from svtools import contract, report


class FailureLineTest(unittest.TestCase):
    def test_line(self):
        cases = [
            ("benchmark", "no suite", "Spatial benchmark failed: no suite"),
            ("benchmark", "two\nlines\u2028and\rmore", "Spatial benchmark failed: two lines and more"),
            ("custom task", "", "Spatial custom task failed: no reason given"),
        ]
        for tool, reason, line in cases:
            with self.subTest(reason=reason):
                self.assertEqual(svtools.failure_line(tool, reason), line)


class ArgumentsTest(unittest.TestCase):
    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.folder = folder.name
        self.files = {}
        for name in ("suite.json", "libSolvarinSpatial.so", "libSolvarinRuntime.so", "SolvarinShaders.metallib"):
            self.files[name] = os.path.join(self.folder, name)
            open(self.files[name], "w").close()

    def launch_arguments(self):
        f = self.files
        return ["--suite", f["suite.json"], "--library", f["libSolvarinSpatial.so"],
                "--renderer", f["libSolvarinRuntime.so"], "--metallib", f["SolvarinShaders.metallib"],
                "--output", os.path.join(self.folder, "out")]

    def test_parses_the_launch_frames_order(self):
        parser = svtools.argument_parser("benchmark", suite=True)
        parser.add_argument("--output", required=True)
        arguments = parser.parse_args(self.launch_arguments())
        svtools.check_inputs(arguments)
        self.assertEqual(arguments.metallib, self.files["SolvarinShaders.metallib"])
        self.assertEqual(arguments.output, os.path.join(self.folder, "out"))

    def test_library_alone_for_the_experiment_tool(self):
        parser = svtools.argument_parser("experiment", renderer=False)
        arguments = parser.parse_args(["--library", self.files["libSolvarinSpatial.so"]])
        self.assertFalse(hasattr(arguments, "renderer"))

    def test_usage_error_ends_with_the_failure_line(self):
        parser = svtools.argument_parser("benchmark")
        stderr = io.StringIO()
        with contextlib.redirect_stderr(stderr), self.assertRaises(SystemExit) as ending:
            parser.parse_args(["--library", "x"])
        self.assertEqual(ending.exception.code, contract.EXIT_FAILED)
        self.assertTrue(stderr.getvalue().splitlines()[-1].startswith("Spatial benchmark failed: "))

    def test_missing_input_file(self):
        parser = svtools.argument_parser("benchmark")
        arguments = parser.parse_args(["--library", os.path.join(self.folder, "gone.so"),
                                       "--renderer", self.files["libSolvarinRuntime.so"],
                                       "--metallib", self.files["SolvarinShaders.metallib"]])
        with self.assertRaises(svtools.ToolFailure) as caught:
            svtools.check_inputs(arguments)
        self.assertIn("--library", str(caught.exception))

    def test_output_folder_must_be_new(self):
        folder = svtools.create_output_folder(os.path.join(self.folder, "a", "out"))
        self.assertTrue(os.path.isdir(folder))
        os.symlink(self.folder, os.path.join(self.folder, "link"))
        for existing in (folder, self.files["suite.json"], os.path.join(self.folder, "link")):
            with self.subTest(existing=existing), self.assertRaises(svtools.ToolFailure):
                svtools.create_output_folder(existing)


class ModelArgumentsTest(unittest.TestCase):
    TOKEN = "sk-argument-token-91"

    def parse(self, argv):
        parser = svtools.argument_parser("visual memory", renderer=False)
        svtools.add_model_arguments(parser)
        return parser.parse_args(["--library", "lib.so"] + argv)

    def test_token_only_through_its_variable(self):
        arguments = self.parse(["--endpoint", "https://api.example.test/v1/chat/completions", "--model-id", "m",
                                "--endpoint-profile", "gemini", "--token-env", "SOLVARIN_EDITOR_MEMORY_TOKEN"])
        with mock.patch.dict(os.environ, {"SOLVARIN_EDITOR_MEMORY_TOKEN": self.TOKEN}):
            client = svtools.model_from_arguments(arguments)
        self.assertEqual((client.profile, client.model_id), ("gemini", "m"))
        cases = [
            (["--endpoint", "http://192.0.2.7/v1", "--model-id", "m", "--token-env", "T"], {"T": self.TOKEN},
             svtools.TOKEN_NEEDS_HTTPS),
            (["--endpoint", "https://h.test/v1", "--model-id", "m", "--token-env", "T"], {},
             "The token variable T is not set."),
            (["--endpoint", "http://192.0.2.7/v1", "--model-id", " "], {}, "The model identifier is empty."),
        ]
        for argv, environment, reason in cases:
            with self.subTest(reason=reason), mock.patch.dict(os.environ, environment, clear=True):
                with self.assertRaises(svtools.ToolFailure) as caught:
                    svtools.model_from_arguments(self.parse(argv))
                self.assertEqual(str(caught.exception), reason)

    def test_model_list_variable(self):
        parser = svtools.argument_parser("instruction", renderer=False)
        svtools.add_model_list_argument(parser)
        arguments = parser.parse_args(["--library", "lib.so", "--models-env", "SOLVARIN_EDITOR_INSTRUCTION_MODELS"])
        listing = json.dumps({"models": [{"id": "model-1", "endpoint": "https://h.test/v1", "model_id": "a"}]})
        with mock.patch.dict(os.environ, {"SOLVARIN_EDITOR_INSTRUCTION_MODELS": listing}):
            self.assertEqual([i for i, _ in svtools.models_from_arguments(arguments)], ["model-1"])
        with mock.patch.dict(os.environ, {}, clear=True):
            with self.assertRaises(svtools.ToolFailure) as caught:
                svtools.models_from_arguments(arguments)
        self.assertEqual(str(caught.exception),
                         "the model list variable SOLVARIN_EDITOR_INSTRUCTION_MODELS is not set")


class EndingTest(unittest.TestCase):
    def test_statuses_and_lines(self):
        def raising(error):
            def main(_argv):
                raise error
            return main

        cases = [
            (lambda _argv: None, 0, ""),
            (lambda _argv: 1, 1, ""),
            (raising(svtools.CompletedWithErrors("2 of 3 trials failed")), 1, ""),
            (raising(svtools.ToolFailure("suite has no tasks")), 2, "Spatial probe failed: suite has no tasks\n"),
            (raising(ValueError("bad\nvalue")), 2, "Spatial probe failed: ValueError: bad value\n"),
            (raising(KeyboardInterrupt()), 130, "Spatial probe failed: interrupted\n"),
            (raising(SystemExit(2)), 2, ""),
        ]
        for main, status, line in cases:
            with self.subTest(status=status, line=line):
                stderr, stdout = io.StringIO(), io.StringIO()
                with contextlib.redirect_stderr(stderr), contextlib.redirect_stdout(stdout):
                    self.assertEqual(svtools.run("probe", main, []), status)
                self.assertEqual(stderr.getvalue(), line)


class ReportTest(unittest.TestCase):
    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.folder = folder.name
        self.path = os.path.join(self.folder, "report.json")

    def test_sorted_pretty_json(self):
        svtools.write_json(self.path, {"b": 1, "a": [1, "é"]})
        with open(self.path, encoding="utf-8") as stream:
            self.assertEqual(stream.read(), '{\n  "a": [\n    1,\n    "é"\n  ],\n  "b": 1\n}\n')
        with self.assertRaises(ValueError):
            svtools.write_json(self.path, {"a": float("nan")})

    def test_failed_publish_keeps_the_old_file(self):
        svtools.write_text(self.path, "old")
        with mock.patch("os.replace", side_effect=OSError("disk full")), self.assertRaises(OSError):
            report.write_text(self.path, "new")
        with open(self.path) as stream:
            self.assertEqual(stream.read(), "old")
        self.assertEqual(os.listdir(self.folder), ["report.json"])


if __name__ == "__main__":
    unittest.main()
