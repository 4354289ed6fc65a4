"""Documents read from disk stop at 512 levels of nesting: the depth as measured on the bytes, the action
contract's reader on each side of the limit, and each shared reader's line naming its file."""
import json
import os
import shutil
import tempfile
import unittest

from svtools import benchmark, customtask, documents, vision
from svtools.contract import ToolFailure

HERE = os.path.dirname(os.path.abspath(__file__))
DISPATCH = os.path.normpath(os.path.join(HERE, "..", "..", "..", "tools", "DadevudOzuru", "examples", "dispatch"))


def nested(levels):
    """A JSON object whose deepest value sits `levels` arrays and objects down (the object itself is one)."""
    return '{"padding": ' + "[" * (levels - 1) + "]" * (levels - 1) + "}"


class DepthTest(unittest.TestCase):
    def test_brackets_are_counted_outside_strings_only(self):
        cases = [
            ("1", 0), ("[]", 1), ('{"a": {"b": [1, {}]}}', 4),
            ('["[[[", "{{"]', 1), (r'["\"[[", [[]]]', 3), (r'["\\", [[]]]', 3),
            ('[["\u00e9[["]]', 2), ('"unterminated [[[[', 0),
        ]
        for text, depth in cases:
            with self.subTest(text):
                self.assertEqual(documents.depth(text), depth)
                self.assertEqual(documents.depth(text.encode("utf-8")), depth)

    def test_the_limit_is_512_levels(self):
        self.assertEqual(documents.loads(nested(512), "x"), json.loads(nested(512)))
        with self.assertRaises(documents.TooDeep) as refused:
            documents.loads(nested(513), "the file x")
        self.assertEqual(str(refused.exception), "the file x nests deeper than 512 levels")
        # 4 MiB of brackets is refused by its depth, not by the decoder reaching Python's recursion limit.
        with self.assertRaises(documents.TooDeep):
            documents.loads(b"[" * (2 << 20) + b"]" * (2 << 20), "x")

    def test_the_limit_holds_in_every_encoding_the_decoder_reads(self):
        # The decoder takes UTF-16 and UTF-32 by their first bytes. There "\u0122" holds a quote byte, which
        # read as UTF-8 would end the string early and hide every bracket after it inside a string.
        def deep(levels):
            return '{"note": "\u0122", "padding": ' + "[" * (levels - 1) + "]" * (levels - 1) + "}"
        for encoding in ("utf-8", "utf-8-sig", "utf-16", "utf-16-le", "utf-16-be", "utf-32", "utf-32-le",
                         "utf-32-be"):
            with self.subTest(encoding):
                self.assertEqual(documents.depth(deep(513).encode(encoding)), 513)
                self.assertEqual(documents.loads(deep(512).encode(encoding), "x"), json.loads(deep(512)))
                with self.assertRaises(documents.TooDeep) as refused:
                    documents.loads(deep(2000).encode(encoding), "the file x")
                self.assertEqual(str(refused.exception), "the file x nests deeper than 512 levels")
        with self.assertRaises(UnicodeDecodeError):
            documents.loads(b'["\xff"]', "x")


class ReadersTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="documents-test-")
        self.addCleanup(shutil.rmtree, self.folder, True)

    def bundle(self, levels):
        bundle = os.path.join(self.folder, "bundle-%d" % levels)
        shutil.copytree(DISPATCH, bundle)
        with open(os.path.join(bundle, "task.json"), encoding="utf-8") as stream:
            task = json.load(stream)
        task["padding"] = json.loads(nested(levels))["padding"]
        with open(os.path.join(bundle, "task.json"), "w", encoding="utf-8") as stream:
            json.dump(task, stream)
        return bundle

    def test_the_action_contract_takes_512_levels_and_refuses_513(self):
        self.assertEqual(customtask.Contract(self.bundle(512)).id, "dispatch")
        with self.assertRaises(ToolFailure) as refused:
            customtask.Contract(self.bundle(513))
        self.assertEqual(str(refused.exception), "task.json nests deeper than 512 levels")

    def test_each_shared_reader_names_its_file(self):
        path = os.path.join(self.folder, "deep.json")
        with open(path, "w", encoding="utf-8") as stream:
            stream.write(nested(513))
        cases = [
            ("custom task", lambda: customtask.read_json(path, 1 << 20, "report.json"), ToolFailure,
             "report.json nests deeper than 512 levels"),
            ("benchmark", lambda: benchmark.read_json(path), benchmark.BenchmarkError,
             "%s nests deeper than 512 levels" % path),
            ("vision", lambda: vision._read_json(path, 1 << 20, "run.json"), vision.VisionError,
             "the recording's run.json nests deeper than 512 levels"),
        ]
        for name, read, error, line in cases:
            with self.subTest(name):
                with self.assertRaises(error) as refused:
                    read()
                self.assertEqual(str(refused.exception), line)


if __name__ == "__main__":
    unittest.main()
