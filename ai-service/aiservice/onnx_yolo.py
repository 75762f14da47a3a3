"""A trained YOLO-style object detector in ONNX form, run with OpenCV's DNN module.

Reads the common export layouts: YOLOv8 and later (one output of shape 1 x (4 + classes) x anchors,
rows cx, cy, w, h then class scores) and YOLOv5 (1 x anchors x (5 + classes), with an objectness
column). Box coordinates are pixels of the letterboxed square model input.
"""

import os
import threading
from typing import List, Sequence

import cv2
import numpy as np

from .detection import Detection


class ModelError(Exception):
    """The configured model cannot be used; the message says what is missing or wrong."""


def _dnn():
    if not hasattr(cv2, "dnn") or not hasattr(cv2.dnn, "readNetFromONNX"):
        raise ModelError("this OpenCV has no DNN module (cv2.dnn.readNetFromONNX is missing): "
                         "install Debian's python3-opencv to run an ONNX model")
    return cv2.dnn


def output_layout(shape: Sequence[int], classes: int, wanted: str = "auto") -> str:
    """Which export layout an output shape has: "yolov8", "yolov8-transposed" or "yolov5"."""
    shape = tuple(int(s) for s in shape)
    fits = []
    if len(shape) == 3 and shape[0] == 1:
        if shape[1] == 4 + classes:
            fits.append("yolov8")
        if shape[2] == 5 + classes:
            fits.append("yolov5")
        if shape[2] == 4 + classes:
            fits.append("yolov8-transposed")
    if wanted != "auto":
        fits = [f for f in fits if f.startswith(wanted)]
    if not fits:
        raise ModelError(f"the model's output has shape {shape}, which fits no YOLO layout for {classes} "
                         f"classes (1 x {4 + classes} x N for YOLOv8, 1 x N x {5 + classes} for YOLOv5): "
                         "check the class names setting")
    return fits[0]


class OnnxYoloDetector:
    def __init__(self, model_path: str, class_names: List[str], input_size: int = 640,
                 confidence: float = 0.25, iou: float = 0.45, model_format: str = "auto"):
        dnn = _dnn()
        if not os.path.isfile(model_path):
            raise ModelError(f"the model file {model_path} does not exist")
        try:
            self._net = dnn.readNetFromONNX(model_path)
        except cv2.error as e:
            raise ModelError(f"OpenCV cannot load the ONNX model {model_path}: {str(e).strip().splitlines()[-1]}") from e
        self.class_names = list(class_names)
        # The application counts three classes; a model names those it was trained on.
        self.classes = [c for c in ("abiotic", "disease", "insect") if c in self.class_names]
        self.input_size = input_size
        self.confidence = confidence
        self.iou = iou
        self.name = os.path.basename(model_path)
        self.note = f"trained model {self.name} with classes {', '.join(self.class_names)}"
        self.banner = f"model {self.name}"
        self._lock = threading.Lock()  # a cv2.dnn.Net is not safe for concurrent forward passes
        try:
            probe = self._forward(np.zeros((input_size, input_size, 3), np.uint8))
        except cv2.error as e:
            raise ModelError(f"the ONNX model {model_path} does not run on a {input_size} x {input_size} RGB "
                             f"input: {str(e).strip().splitlines()[-1]}") from e
        self.layout = output_layout(probe.shape, len(self.class_names), model_format)

    def _forward(self, square: np.ndarray) -> np.ndarray:
        blob = cv2.dnn.blobFromImage(square, 1 / 255.0, (self.input_size, self.input_size), swapRB=True)
        with self._lock:
            self._net.setInput(blob)
            return np.asarray(self._net.forward())

    def _letterbox(self, image: np.ndarray):
        height, width = image.shape[:2]
        s = self.input_size
        ratio = min(s / height, s / width)
        nw, nh = max(1, round(width * ratio)), max(1, round(height * ratio))
        left, top = (s - nw) // 2, (s - nh) // 2
        square = np.full((s, s, 3), 114, np.uint8)
        square[top:top + nh, left:left + nw] = cv2.resize(image, (nw, nh), interpolation=cv2.INTER_LINEAR)
        return square, ratio, left, top

    def detect(self, image: np.ndarray) -> List[Detection]:
        height, width = image.shape[:2]
        square, ratio, left, top = self._letterbox(image)
        out = self._forward(square)[0]
        if self.layout == "yolov8":
            rows = out.T
            boxes, scores = rows[:, :4], rows[:, 4:]
        elif self.layout == "yolov8-transposed":
            boxes, scores = out[:, :4], out[:, 4:]
        else:
            boxes, scores = out[:, :4], out[:, 5:] * out[:, 4:5]
        class_ids = np.argmax(scores, axis=1)
        best = scores[np.arange(len(scores)), class_ids]
        keep = best >= self.confidence
        boxes, best, class_ids = boxes[keep], best[keep], class_ids[keep]

        found = []
        for class_id in np.unique(class_ids):
            chosen = class_ids == class_id
            b, conf = boxes[chosen], best[chosen]
            # cx, cy, w, h in model pixels -> x, y, w, h in image pixels
            x = (b[:, 0] - b[:, 2] / 2 - left) / ratio
            y = (b[:, 1] - b[:, 3] / 2 - top) / ratio
            rects = np.stack([x, y, b[:, 2] / ratio, b[:, 3] / ratio], axis=1)
            indices = cv2.dnn.NMSBoxes(rects.tolist(), conf.tolist(), self.confidence, self.iou)
            for i in np.array(indices).reshape(-1):
                x0 = int(np.clip(np.floor(rects[i, 0]), 0, width))
                y0 = int(np.clip(np.floor(rects[i, 1]), 0, height))
                x1 = int(np.clip(np.ceil(rects[i, 0] + rects[i, 2]), 0, width))
                y1 = int(np.clip(np.ceil(rects[i, 1] + rects[i, 3]), 0, height))
                if x1 > x0 and y1 > y0:
                    found.append(Detection(self.class_names[class_id], float(conf[i]), x0, y0, x1 - x0, y1 - y0))
        found.sort(key=lambda d: -d.confidence)
        return found
