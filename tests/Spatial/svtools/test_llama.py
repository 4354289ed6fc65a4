"""Starting llama-server through svtools, with the fake llama-server standing in."""
import json
import os
import tempfile
import unittest
from unittest import mock

from svtools import chat, llama

FAKE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "Support", "fake_llama_server")


class LlamaServerTest(unittest.TestCase):
    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.folder = folder.name
        self.model = os.path.join(self.folder, "weights.gguf")
        open(self.model, "wb").close()

    def test_serves_the_fake_model(self):
        log = os.path.join(self.folder, "requests.jsonl")
        script = json.dumps([{"reply": "text", "content": "{\"action\": \"wait\"}"}])
        with mock.patch.dict(os.environ, {"SOLVARIN_FAKE_LLAMA_SCRIPT": script, "SOLVARIN_FAKE_LLAMA_LOG": log}):
            with llama.LlamaServer(FAKE, self.model, extra_arguments=["-c", "4096"]) as server:
                client = chat.ChatClient(server.endpoint, "weights")
                self.assertEqual(client.complete_json([{"role": "user", "content": "x"}]), {"action": "wait"})
        with open(log, encoding="utf-8") as stream:
            posts = [json.loads(line) for line in stream if '"POST"' in line]
        self.assertEqual([p["path"] for p in posts], ["/v1/chat/completions"])

    def test_refusals(self):
        with self.assertRaises(llama.LlamaServerError) as caught:
            llama.LlamaServer(FAKE, os.path.join(self.folder, "missing.gguf"))
        self.assertIn("model weights not found", str(caught.exception))
        # Past the launcher's own check, the server refuses a projector it cannot load and exits before
        # it is ready.
        with mock.patch.object(llama.os.path, "isfile", return_value=True):
            with self.assertRaises(llama.LlamaServerError) as caught:
                llama.LlamaServer(FAKE, self.model, mmproj=os.path.join(self.folder, "proj.gguf"))
        self.assertIn("exited with status 1", str(caught.exception))


if __name__ == "__main__":
    unittest.main()
