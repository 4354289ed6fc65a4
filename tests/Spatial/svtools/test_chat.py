"""The model client against the fake chat-completions server: answers, failures and the token rules."""
import json
import os
import unittest
from unittest import mock

from fake_model_server import FakeModelServer
from svtools import chat

TOKEN = "sk-test-secret-7f3a"


class EndpointRuleTest(unittest.TestCase):
    def test_token_needs_https_or_loopback(self):
        cases = [
            # endpoint, token, refusal (None: accepted)
            ("https://api.example.test/v1/chat/completions", TOKEN, None),
            ("http://127.0.0.1:8080/v1/chat/completions", TOKEN, None),
            ("http://[::1]:8080/v1/chat/completions", TOKEN, None),
            ("http://localhost:8080/v1/chat/completions", TOKEN, None),
            ("http://LocalHost/v1/chat/completions", TOKEN, None),
            ("http://192.0.2.7:8080/v1/chat/completions", TOKEN, chat.TOKEN_NEEDS_HTTPS),
            ("http://127.0.0.2/v1/chat/completions", TOKEN, chat.TOKEN_NEEDS_HTTPS),
            ("http://localhost.example.test/v1/chat/completions", TOKEN, chat.TOKEN_NEEDS_HTTPS),
            ("http://192.0.2.7:8080/v1/chat/completions", " ", chat.TOKEN_NEEDS_HTTPS),
            ("http://192.0.2.7:8080/v1/chat/completions", "", None),
            ("file:///etc/passwd", "", "Use an http or https model endpoint."),
            ("ftp://192.0.2.7/x", "", "Use an http or https model endpoint."),
            ("https:///v1/chat/completions", TOKEN, "Use an http or https model endpoint."),
        ]
        for endpoint, token, refusal in cases:
            with self.subTest(endpoint=endpoint, token=bool(token)):
                # The refusal comes from the constructor: nothing is ever opened.
                with mock.patch("urllib.request.OpenerDirector.open", side_effect=AssertionError("connected")):
                    if refusal is None:
                        chat.ChatClient(endpoint, "model", token)
                    else:
                        with self.assertRaises(chat.ChatError) as caught:
                            chat.ChatClient(endpoint, "model", token)
                        self.assertEqual(str(caught.exception), refusal)
                        self.assertNotIn(TOKEN, str(caught.exception))


class FakeServerTest(unittest.TestCase):
    def serve(self, script):
        server = FakeModelServer(script).start()
        self.addCleanup(server.stop)
        return server

    def test_answers_and_request(self):
        action = {"action": "impulse", "entity_id": 3, "x": 0.5, "y": 0.0, "z": -1.0}
        server = self.serve([{"reply": "action", "action": action}])
        client = chat.ChatClient(server.url, "  fake-model\n", TOKEN, "openai", "json_schema")
        schema = {"type": "object"}
        self.assertEqual(client.complete_json([{"role": "user", "content": "go"}], schema), action)
        (request,) = server.requests
        self.assertEqual(request["headers"]["authorization"], "Bearer " + TOKEN)
        self.assertEqual(request["body"]["model"], "fake-model")
        self.assertEqual(request["body"]["response_format"]["json_schema"]["schema"], schema)

    def test_no_token_no_header_and_no_schema_unless_asked(self):
        server = self.serve([{"reply": "text", "content": "hello"}])
        client = chat.ChatClient(server.url, "m")
        self.assertEqual(client.complete([{"role": "user", "content": "x"}], {"type": "object"}), "hello")
        self.assertNotIn("authorization", server.requests[0]["headers"])
        self.assertNotIn("response_format", server.requests[0]["body"])

    def test_failures_name_the_status_only(self):
        cases = [
            ({"reply": "status", "status": 401}, "the model endpoint answered HTTP 401", 401),
            ({"reply": "status", "status": 429}, "the model endpoint answered HTTP 429", 429),
            ({"reply": "status", "status": 500}, "the model endpoint answered HTTP 500", 500),
            ({"reply": "malformed"}, "the model endpoint's answer is not valid JSON", None),
            ({"reply": "drop"}, "the model endpoint closed the connection without an answer", None),
            ({"reply": "text", "content": "not json"}, "the model's answer is not JSON", None),
            ({"reply": "text", "content": "[1, 2]"}, "the model's answer is not a JSON object", None),
        ]
        for step, message, status in cases:
            with self.subTest(step=step):
                server = self.serve([step])
                client = chat.ChatClient(server.url, "m", TOKEN)
                with self.assertRaises(chat.ChatError) as caught:
                    client.complete_json([{"role": "user", "content": "x"}])
                self.assertEqual(str(caught.exception), message)
                self.assertEqual(caught.exception.status, status)

    def test_redirect_is_not_followed(self):
        target = self.serve([{"reply": "action"}])
        server = self.serve([{"reply": "status", "status": 302, "location": target.url}])
        with self.assertRaises(chat.ChatError) as caught:
            chat.ChatClient(server.url, "m", TOKEN).complete([])
        self.assertEqual(caught.exception.status, 302)
        self.assertEqual(target.requests, [])

    def test_loopback_endpoint_bypasses_proxies(self):
        proxy = self.serve([{"reply": "status", "status": 502}])
        server = self.serve([{"reply": "text", "content": "direct"}])
        with mock.patch.dict(os.environ, {"http_proxy": proxy.base_url, "HTTP_PROXY": proxy.base_url,
                                          "no_proxy": "", "NO_PROXY": ""}):
            client = chat.ChatClient(server.url, "m", TOKEN)
            self.assertEqual(client.complete([]), "direct")
        self.assertEqual(proxy.requests, [])

    def test_delay_past_the_timeout(self):
        # The delay outlasts the test; the server cuts it short when it stops.
        server = self.serve([{"reply": "action", "delay": 3600}])
        with self.assertRaises(chat.ChatError) as caught:
            chat.ChatClient(server.url, "m", timeout=0.2).complete([])
        self.assertEqual(str(caught.exception), "the model endpoint did not answer within 0.2 s")

    def test_script_steps_in_order_then_the_last_repeats(self):
        server = self.serve([{"reply": "status", "status": 429}, {"reply": "text", "content": "ok"}])
        client = chat.ChatClient(server.url, "m")
        with self.assertRaises(chat.ChatError):
            client.complete([])
        self.assertEqual([client.complete([]), client.complete([])], ["ok", "ok"])


class ModelListTest(unittest.TestCase):
    def environment(self, models, **extra):
        return dict({chat.MODELS_VARIABLE: json.dumps({"models": models})}, **extra)

    def test_reads_the_editors_list(self):
        models = [
            {"id": "model-1", "endpoint": "https://api.example.test/v1/chat/completions", "model_id": "a",
             "endpoint_profile": "openai", "response_format": "json_schema",
             "token_env": "SOLVARIN_EDITOR_CUSTOM_TASK_TOKEN_1"},
            {"id": "model-2", "endpoint": "http://192.0.2.7/v1/chat/completions", "model_id": "b"},
        ]
        clients = chat.models_from_environment(environ=self.environment(
            models, SOLVARIN_EDITOR_CUSTOM_TASK_TOKEN_1=TOKEN))
        self.assertEqual([identifier for identifier, _ in clients], ["model-1", "model-2"])
        first, second = clients[0][1], clients[1][1]
        self.assertEqual((first.profile, first.response_format, first.model_id), ("openai", "json_schema", "a"))
        self.assertEqual((second.profile, second.response_format), (None, None))
        self.assertNotIn(TOKEN, repr(first))

    def test_refusals(self):
        https = "https://api.example.test/v1/chat/completions"
        cases = [
            ("not json", "SOLVARIN_EDITOR_CUSTOM_TASK_MODELS is not valid JSON."),
            (json.dumps({"model": []}), 'SOLVARIN_EDITOR_CUSTOM_TASK_MODELS has no "models" list.'),
            (json.dumps({"models": [{"id": "model-1", "endpoint": https, "model_id": 3}]}),
             "Model 1 of SOLVARIN_EDITOR_CUSTOM_TASK_MODELS is not an object of strings."),
            (json.dumps({"models": [{"id": "model-1", "endpoint": https}]}),
             'Model 1 of SOLVARIN_EDITOR_CUSTOM_TASK_MODELS has no "model_id".'),
            (json.dumps({"models": [{"id": "model-1", "endpoint": https, "model_id": "a", "token_env": "T_UNSET"}]}),
             "The token variable T_UNSET is not set."),
            (json.dumps({"models": [{"id": "model-1", "endpoint": "http://192.0.2.7/v1", "model_id": "a",
                                     "token_env": "T"}]}), chat.TOKEN_NEEDS_HTTPS),
        ]
        for text, message in cases:
            with self.subTest(message=message):
                with self.assertRaises(chat.ChatError) as caught:
                    chat.models_from_environment(environ={chat.MODELS_VARIABLE: text, "T": TOKEN})
                self.assertEqual(str(caught.exception), message)

    def test_absent_list_is_empty(self):
        self.assertEqual(chat.models_from_environment(environ={}), [])


if __name__ == "__main__":
    unittest.main()
