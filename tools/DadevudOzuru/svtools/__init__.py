"""Shared code of the spatial tools: the library binding, the launch contract, reports and the model client."""
from .contract import (CompletedWithErrors, ToolFailure, add_model_arguments, add_model_list_argument,
                       argument_parser, check_inputs, create_output_folder, failure_line, model_from_arguments,
                       models_from_arguments, run)
from .report import write_bytes, write_json, write_text
from .spatial import Simulation, SpatialError, SpatialLibrary

# The model client (HTTP, TLS) loads when first asked for: most tools never talk to a model.
_CHAT_NAMES = ("ChatClient", "ChatError", "TOKEN_NEEDS_HTTPS", "models_from_environment", "token_from_environment")


def __getattr__(name):
    if name in _CHAT_NAMES:
        from . import chat
        return getattr(chat, name)
    raise AttributeError("module %r has no attribute %r" % (__name__, name))

__all__ = [
    "ChatClient", "ChatError", "CompletedWithErrors", "Simulation", "SpatialError", "SpatialLibrary",
    "TOKEN_NEEDS_HTTPS", "ToolFailure", "add_model_arguments", "add_model_list_argument", "argument_parser",
    "check_inputs", "create_output_folder", "failure_line", "model_from_arguments", "models_from_arguments",
    "models_from_environment", "run", "token_from_environment", "write_bytes", "write_json", "write_text",
]
