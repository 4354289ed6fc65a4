"""The chat-completions client every spatial tool uses to reach a model.

Tokens arrive only through environment variables (named by "--token-env" or a model list's
"token_env"), go out only in the Authorization header, and appear in no message this module makes:
failures name the HTTP status or the kind of network fault, never a header or an answer's body.
"""
import http.client
import json
import os
import socket
import urllib.error
import urllib.parse
import urllib.request

TOKEN_NEEDS_HTTPS = "Use an https endpoint to send an API token."
LOOPBACK_HOSTS = ("127.0.0.1", "::1", "localhost")
MAX_ANSWER_BYTES = 4 * 1024 * 1024
DEFAULT_TIMEOUT_SECONDS = 120.0
PROFILES = ("openai", "gemini", "anthropic")
MODELS_VARIABLE = "SOLVARIN_EDITOR_CUSTOM_TASK_MODELS"


class ChatError(Exception):
    """A request that did not give an answer. `status` is the HTTP status when the endpoint answered one."""

    def __init__(self, message, status=None):
        super().__init__(message)
        self.status = status


def _is_loopback(parts):
    return (parts.hostname or "").lower() in LOOPBACK_HOSTS


def check_endpoint(endpoint, token):
    """Raises ChatError unless `endpoint` is an http or https URL with a host, and, when a token is to
    be sent, https or http to the loopback host, so no token crosses a network in clear."""
    parts = urllib.parse.urlsplit(endpoint)
    scheme = parts.scheme.lower()
    if scheme not in ("http", "https") or not parts.hostname:
        raise ChatError("Use an http or https model endpoint.")
    if token and scheme != "https" and not _is_loopback(parts):
        raise ChatError(TOKEN_NEEDS_HTTPS)
    return parts


class _NoRedirect(urllib.request.HTTPRedirectHandler):
    # A redirect would carry the Authorization header to wherever it points, https or not.
    def redirect_request(self, req, fp, code, msg, headers, newurl):
        return None


class ChatClient:
    """One model endpoint. `token` may be empty (no Authorization header); `profile` is the endpoint
    profile ("openai", "gemini", "anthropic" or None for a custom endpoint). The endpoint rule is
    checked here, before any connection, so a model list made outside the editor is held to it too."""

    def __init__(self, endpoint, model_id, token="", profile=None, response_format=None,
                 timeout=DEFAULT_TIMEOUT_SECONDS):
        self._parts = check_endpoint(endpoint, token)
        if profile is not None and profile not in PROFILES:
            raise ChatError("Unknown endpoint profile %r." % profile)
        if not model_id.strip():
            raise ChatError("The model identifier is empty.")
        self.endpoint = endpoint
        self.model_id = model_id.strip()
        self.profile = profile
        self.response_format = response_format
        self.timeout = timeout
        self._token = token
        handlers = [_NoRedirect()]
        if _is_loopback(self._parts):
            # A proxy in front of a loopback endpoint would see a token in clear; loopback needs none.
            handlers.append(urllib.request.ProxyHandler({}))
        self._opener = urllib.request.build_opener(*handlers)

    def __repr__(self):
        return "ChatClient(%r, %r)" % (self.endpoint, self.model_id)

    def request_body(self, messages, schema=None, temperature=None, max_tokens=None):
        body = {"model": self.model_id, "messages": messages}
        if temperature is not None:
            body["temperature"] = temperature
        if max_tokens is not None:
            body["max_tokens"] = max_tokens
        if schema is not None and self.response_format == "json_schema":
            body["response_format"] = {"type": "json_schema",
                                       "json_schema": {"name": "action", "schema": schema}}
        return body

    def complete(self, messages, schema=None, temperature=None, max_tokens=None):
        """The text of the first choice's message. Raises ChatError for any failure."""
        data = json.dumps(self.request_body(messages, schema, temperature, max_tokens)).encode("utf-8")
        request = urllib.request.Request(self.endpoint, data=data, method="POST")
        request.add_header("Content-Type", "application/json")
        request.add_header("Accept", "application/json")
        if self._token:
            request.add_header("Authorization", "Bearer " + self._token)
        try:
            with self._opener.open(request, timeout=self.timeout) as answer:
                raw = answer.read(MAX_ANSWER_BYTES + 1)
        except urllib.error.HTTPError as error:
            error.close()
            raise ChatError("the model endpoint answered HTTP %d" % error.code, error.code) from None
        except (socket.timeout, TimeoutError):
            raise ChatError("the model endpoint did not answer within %g s" % self.timeout) from None
        except urllib.error.URLError as error:
            if isinstance(error.reason, (socket.timeout, TimeoutError)):
                raise ChatError("the model endpoint did not answer within %g s" % self.timeout) from None
            raise ChatError("the model endpoint could not be reached") from None
        except (http.client.HTTPException, ConnectionError, OSError):
            raise ChatError("the model endpoint closed the connection without an answer") from None
        if len(raw) > MAX_ANSWER_BYTES:
            raise ChatError("the model endpoint's answer is larger than %d bytes" % MAX_ANSWER_BYTES)
        return parse_answer(raw)

    def complete_json(self, messages, schema=None, temperature=None, max_tokens=None):
        """The first choice's message decoded as one JSON object (a fenced block is unwrapped)."""
        text = self.complete(messages, schema, temperature, max_tokens).strip()
        if text.startswith("```"):
            text = text.strip("`")
            if text.startswith("json"):
                text = text[4:]
        try:
            value = json.loads(text)
        except ValueError:
            raise ChatError("the model's answer is not JSON") from None
        if not isinstance(value, dict):
            raise ChatError("the model's answer is not a JSON object")
        return value


def parse_answer(raw):
    """The first choice's message text of a chat-completions answer."""
    try:
        answer = json.loads(raw.decode("utf-8"))
    except (UnicodeDecodeError, ValueError):
        raise ChatError("the model endpoint's answer is not valid JSON") from None
    try:
        content = answer["choices"][0]["message"]["content"]
    except (KeyError, IndexError, TypeError):
        raise ChatError("the model endpoint's answer has no message") from None
    if isinstance(content, list):
        content = "".join(part.get("text", "") for part in content if isinstance(part, dict))
    if not isinstance(content, str):
        raise ChatError("the model endpoint's answer has no message")
    return content


def token_from_environment(name, environ=None):
    """The token in variable `name` ("" for no name). A named variable that is unset is an error."""
    environ = os.environ if environ is None else environ
    if not name:
        return ""
    if name not in environ:
        raise ChatError("The token variable %s is not set." % name)
    return environ[name]


def models_from_environment(variable=MODELS_VARIABLE, environ=None, timeout=DEFAULT_TIMEOUT_SECONDS):
    """The clients of the model list in `variable`, in list order, as (id, client) pairs.

    The list is {"models": [{"id", "endpoint", "model_id", "endpoint_profile"?, "response_format"?,
    "token_env"?}]} with string values; each token is read from its "token_env" variable."""
    environ = os.environ if environ is None else environ
    text = environ.get(variable)
    if text is None:
        return []
    try:
        document = json.loads(text)
    except ValueError:
        raise ChatError("%s is not valid JSON." % variable) from None
    models = document.get("models") if isinstance(document, dict) else None
    if not isinstance(models, list):
        raise ChatError("%s has no \"models\" list." % variable)
    clients = []
    for index, entry in enumerate(models):
        if not isinstance(entry, dict) or not all(isinstance(v, str) for v in entry.values()):
            raise ChatError("Model %d of %s is not an object of strings." % (index + 1, variable))
        for key in ("id", "endpoint", "model_id"):
            if not entry.get(key):
                raise ChatError("Model %d of %s has no \"%s\"." % (index + 1, variable, key))
        token = token_from_environment(entry.get("token_env", ""), environ)
        clients.append((entry["id"], ChatClient(entry["endpoint"], entry["model_id"], token,
                                                entry.get("endpoint_profile"), entry.get("response_format"),
                                                timeout)))
    return clients
