"""Shared code of the spatial tools: the library binding, the launch contract, reports and the model client."""
from .chat import ChatClient, ChatError, TOKEN_NEEDS_HTTPS, models_from_environment, token_from_environment
from .contract import (CompletedWithErrors, ToolFailure, add_model_arguments, add_model_list_argument,
                       argument_parser, check_inputs, create_output_folder, failure_line, model_from_arguments,
                       models_from_arguments, run)
from .report import write_bytes, write_json, write_text
from .spatial import Simulation, SpatialError, SpatialLibrary

__all__ = [
    "ChatClient", "ChatError", "CompletedWithErrors", "Simulation", "SpatialError", "SpatialLibrary",
    "TOKEN_NEEDS_HTTPS", "ToolFailure", "add_model_arguments", "add_model_list_argument", "argument_parser",
    "check_inputs", "create_output_folder", "failure_line", "model_from_arguments", "models_from_arguments",
    "models_from_environment", "run", "token_from_environment", "write_bytes", "write_json", "write_text",
]
