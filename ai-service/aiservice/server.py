"""HTTP interface: GET / is the health answer, POST / diagnoses one image by its absolute path."""

import json
import os
import sys
from typing import Mapping, Optional

from flask import Flask, jsonify, request
from werkzeug.exceptions import HTTPException

from .annotate import annotate
from .baseline import BaselineDetector
from .config import ConfigError, ServiceConfig
from .imagefiles import ImageFileError, read_image, write_annotated_copy
from .onnx_yolo import ModelError, OnnxYoloDetector


class RequestError(Exception):
    def __init__(self, status: int, message: str):
        super().__init__(message)
        self.status = status
        self.message = message


def make_detector(config: ServiceConfig):
    if config.model_path:
        return OnnxYoloDetector(config.model_path, config.class_names, config.input_size,
                                config.confidence, config.iou, config.model_format)
    return BaselineDetector()


def create_app(config: Optional[ServiceConfig] = None, environ: Optional[Mapping[str, str]] = None,
               config_file: Optional[str] = None) -> Flask:
    """The service; without a config, the settings are read from config_file (or the default file) and environ."""
    app = Flask(__name__)
    # The client decodes answers without a charset as Latin-1: keep them ASCII.
    app.json.ensure_ascii = True
    app.json.sort_keys = False

    detector, problem = None, None
    try:
        config = config or ServiceConfig.load(os.environ if environ is None else environ, config_file)
        detector = make_detector(config)
    except (ConfigError, ModelError) as e:
        problem = str(e)
        print(f"AI service cannot diagnose: {problem}", file=sys.stderr, flush=True)

    def error(status: int, message: str):
        return jsonify(error=message), status

    @app.errorhandler(RequestError)
    @app.errorhandler(ImageFileError)
    def on_request_error(e):
        return error(e.status, e.message)

    @app.errorhandler(HTTPException)
    def on_http_error(e):
        return error(e.code or 500, e.description or e.name)

    @app.errorhandler(Exception)
    def on_unexpected(e):
        return error(500, f"internal error: {type(e).__name__}: {e}")

    @app.get("/")
    def health():
        if problem:
            return jsonify(status="ERROR", error=problem), 503
        return jsonify(status="OK", detector=detector.name, classes=detector.classes)

    @app.post("/")
    def diagnose():
        if problem:
            raise RequestError(503, problem)
        body = request.get_json(force=True, silent=True)
        if not isinstance(body, dict):
            raise RequestError(400, 'the body must be a JSON object with "imagePath", the absolute path of an image')
        path = body.get("imagePath")
        if path is None:
            raise RequestError(400, 'the member "imagePath" is missing')
        if not isinstance(path, str) or not path:
            raise RequestError(400, '"imagePath" must be a non-empty text')
        if not os.path.isabs(path):
            raise RequestError(400, f'"imagePath" must be an absolute path, not {path}')
        image = read_image(path)
        detections = detector.detect(image)
        annotated = annotate(image, detections, detector.banner)
        annotated_path = write_annotated_copy(config.output_dir, path, annotated)
        conditions = json.dumps([d.as_condition() for d in detections], ensure_ascii=True)
        return jsonify(conditions=conditions, imagePath=annotated_path, detector=detector.name, note=detector.note)

    return app
