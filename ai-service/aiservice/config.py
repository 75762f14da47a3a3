"""Service settings: an optional JSON file in the service folder, overridden by environment variables."""

import json
import os
import tempfile
from dataclasses import dataclass, field
from typing import List, Mapping, Optional

SERVICE_FOLDER = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DEFAULT_CONFIG_FILE = os.path.join(SERVICE_FOLDER, "config.json")
DEFAULT_CLASSES = ["abiotic", "disease", "insect"]
MODEL_FORMATS = ("auto", "yolov8", "yolov5")

# Environment variable -> key of the JSON file.
ENV_KEYS = {
    "VERDALIS_AI_OUTPUT_DIR": "outputDir",
    "VERDALIS_AI_MODEL": "model",
    "VERDALIS_AI_CLASSES": "classes",
    "VERDALIS_AI_MODEL_FORMAT": "modelFormat",
    "VERDALIS_AI_INPUT_SIZE": "inputSize",
    "VERDALIS_AI_CONFIDENCE": "confidence",
    "VERDALIS_AI_IOU": "iou",
}


class ConfigError(Exception):
    """A setting that cannot be used; the message names the setting."""


def default_output_dir() -> str:
    return os.path.join(tempfile.gettempdir(), "verdalis-ai-service")


@dataclass
class ServiceConfig:
    output_dir: str = field(default_factory=default_output_dir)
    model_path: Optional[str] = None
    class_names: List[str] = field(default_factory=lambda: list(DEFAULT_CLASSES))
    model_format: str = "auto"
    input_size: int = 640
    confidence: float = 0.25
    iou: float = 0.45

    @classmethod
    def load(cls, environ: Mapping[str, str] = os.environ, config_file: Optional[str] = None) -> "ServiceConfig":
        """Reads the JSON file (VERDALIS_AI_CONFIG, else config.json beside app.py), then the environment."""
        if config_file is None:
            config_file = environ.get("VERDALIS_AI_CONFIG") or DEFAULT_CONFIG_FILE
        values = {}
        if os.path.isfile(config_file):
            try:
                with open(config_file, encoding="utf-8") as f:
                    values = json.load(f)
            except (OSError, ValueError) as e:
                raise ConfigError(f"cannot read the settings file {config_file}: {e}") from e
            if not isinstance(values, dict):
                raise ConfigError(f"the settings file {config_file} must hold a JSON object")
            unknown = sorted(set(values) - set(ENV_KEYS.values()))
            if unknown:
                raise ConfigError(f"unknown keys in {config_file}: {', '.join(unknown)}")
            base = os.path.dirname(os.path.abspath(config_file))
        else:
            base = SERVICE_FOLDER
        for env, key in ENV_KEYS.items():
            if environ.get(env):
                values[key] = environ[env]
        return cls.from_values(values, base)

    @classmethod
    def from_values(cls, values: Mapping, base: str = SERVICE_FOLDER) -> "ServiceConfig":
        config = cls()
        if values.get("outputDir"):
            config.output_dir = _path(values["outputDir"], base, "outputDir")
        if values.get("model"):
            config.model_path = _path(values["model"], base, "model")
        if "classes" in values:
            config.class_names = _classes(values["classes"])
        if values.get("modelFormat"):
            fmt = str(values["modelFormat"]).lower()
            if fmt not in MODEL_FORMATS:
                raise ConfigError(f"modelFormat must be one of {', '.join(MODEL_FORMATS)}, not {fmt!r}")
            config.model_format = fmt
        if "inputSize" in values:
            config.input_size = _number(values["inputSize"], int, "inputSize", 32, 4096)
        if "confidence" in values:
            config.confidence = _number(values["confidence"], float, "confidence", 0.0, 1.0)
        if "iou" in values:
            config.iou = _number(values["iou"], float, "iou", 0.0, 1.0)
        return config


def _path(value, base: str, key: str) -> str:
    if not isinstance(value, str):
        raise ConfigError(f"{key} must be a path")
    return os.path.normpath(os.path.join(base, os.path.expanduser(value)))


def _classes(value) -> List[str]:
    names = value.split(",") if isinstance(value, str) else value
    if not isinstance(names, list) or not all(isinstance(n, str) for n in names):
        raise ConfigError("classes must be a comma-separated text or a list of names")
    names = [n.strip() for n in names]
    if not names or any(not n for n in names):
        raise ConfigError("classes must name every class of the model, none empty")
    return names


def _number(value, kind, key: str, low, high):
    try:
        number = kind(value)
    except (TypeError, ValueError):
        raise ConfigError(f"{key} must be a number, not {value!r}") from None
    if not low <= number <= high:
        raise ConfigError(f"{key} must lie between {low} and {high}, not {number}")
    return number
