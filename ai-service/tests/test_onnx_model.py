"""The trained-model path: a tiny YOLO-shaped ONNX graph made here, run through OpenCV's DNN module."""

import json
import os
import unittest

import numpy as np

from support import ServiceTestCase, orchard
from aiservice.config import ServiceConfig

try:
    import onnx
    from onnx import TensorProto, helper, numpy_helper
except ImportError:  # reported by test_onnx_exporter_is_installed
    onnx = None

INPUT = 64  # model input side; a 640 x 480 image letterboxes to 64 x 48 at ratio 0.1, 8 px bands on top and bottom


def tiny_yolo(path, fixed):
    """A graph whose output is `fixed` (shape 1 x A x B) whatever the image: a zero-weight convolution
    over the input, plus the constant. OpenCV cannot take a graph whose output ignores its input."""
    _, rows, cols = fixed.shape
    nodes = [
        helper.make_node("Conv", ["images", "w"], ["c"], kernel_shape=[INPUT, INPUT // cols],
                         strides=[INPUT, INPUT // cols]),
        helper.make_node("Add", ["c", "fixed"], ["a"]),
        helper.make_node("Reshape", ["a", "shape"], ["output0"]),
    ]
    assert INPUT % cols == 0
    weights = [
        numpy_helper.from_array(np.zeros((rows, 3, INPUT, INPUT // cols), np.float32), "w"),
        numpy_helper.from_array(fixed.reshape(1, rows, 1, cols).astype(np.float32), "fixed"),
        numpy_helper.from_array(np.array(fixed.shape, np.int64), "shape"),
    ]
    graph = helper.make_graph(
        nodes, "tiny_yolo",
        [helper.make_tensor_value_info("images", TensorProto.FLOAT, [1, 3, INPUT, INPUT])],
        [helper.make_tensor_value_info("output0", TensorProto.FLOAT, list(fixed.shape))], weights)
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 11)])
    model.ir_version = 6
    onnx.checker.check_model(model)
    onnx.save(model, path)


def yolov8_output():
    # columns are anchors: cx, cy, w, h, then one score per class (abiotic, disease, insect)
    anchors = [
        [20, 28, 10, 8, 0.90, 0.05, 0.01],   # abiotic at x 150, y 200, 100 x 80 in the image
        [21, 28, 10, 8, 0.60, 0.02, 0.01],   # overlaps the first with a lower score: suppressed
        [50, 40, 6, 6, 0.02, 0.80, 0.10],    # disease at x 470, y 290, 60 x 60
        [32, 20, 4, 2, 0.05, 0.03, 0.70],    # insect at x 300, y 110, 40 x 20
        [10, 50, 4, 4, 0.10, 0.10, 0.10],    # below the confidence threshold
        [60, 30, 20, 10, 0.0, 0.0, 0.40],    # insect, partly outside the image: clipped to it
        [0, 0, 0, 0, 0, 0, 0], [0, 0, 0, 0, 0, 0, 0],
    ]
    return np.array(anchors, np.float32).T[None]  # 1 x 7 x 8


EXPECTED = [
    ("abiotic", 0.9, (150, 160, 100, 80)),
    ("disease", 0.8, (470, 290, 60, 60)),
    ("insect", 0.7, (300, 110, 40, 20)),
    ("insect", 0.4, (500, 170, 140, 100)),
]


def model_boxes(conditions):
    return [(c["name"], round(c["confidence"], 3),
             (c["box"]["x"], c["box"]["y"], c["box"]["width"], c["box"]["height"])) for c in conditions]


class OnnxExporterTest(unittest.TestCase):
    def test_onnx_exporter_is_installed(self):
        self.assertIsNotNone(onnx, "the onnx Python package is missing: install Debian's python3-onnx "
                                   "(scripts/setup.sh does) to build the test models")


@unittest.skipIf(onnx is None, "python3-onnx is not installed")
class OnnxModelTest(ServiceTestCase):
    def setUp(self):
        super().setUp()
        self.image_path = self.save("field.jpg", orchard(1)[0])

    def model_client(self, fixed, **env):
        path = os.path.join(self.work, "tiny.onnx")
        tiny_yolo(path, fixed)
        environ = {"VERDALIS_AI_MODEL": path, "VERDALIS_AI_INPUT_SIZE": str(INPUT),
                   "VERDALIS_AI_OUTPUT_DIR": self.outputs, **env}
        return self.make_client(environ=environ, config_file=os.path.join(self.work, "none.json"))

    def test_model_detections_map_back_to_image_pixels(self):
        client = self.model_client(yolov8_output(), VERDALIS_AI_CLASSES="abiotic, disease, insect")
        health = self.assertAsciiJson(client.get("/"))
        self.assertEqual(health, {"status": "OK", "detector": "tiny.onnx", "classes": ["abiotic", "disease", "insect"]})
        conditions, answer = self.diagnose(self.image_path, client)
        self.assertEqual(answer["detector"], "tiny.onnx")
        got = model_boxes(conditions)
        self.assertEqual([g[:2] for g in got], [(n, c) for n, c, _ in EXPECTED])
        for (_, _, box), (_, _, want) in zip(got, EXPECTED):
            self.assertTrue(all(abs(a - b) <= 1 for a, b in zip(box, want)), (box, want))
        self.assertTrue(os.path.isfile(answer["imagePath"]))

    def test_yolov5_layout_weighs_class_scores_by_objectness(self):
        v8 = yolov8_output()[0].T  # anchors x 7
        v5 = np.concatenate([v8[:, :4], np.full((8, 1), 0.5, np.float32), v8[:, 4:]], axis=1)[None]  # 1 x 8 x 8
        client = self.model_client(v5, VERDALIS_AI_MODEL_FORMAT="yolov5", VERDALIS_AI_CONFIDENCE="0.3")
        conditions, _ = self.diagnose(self.image_path, client)
        got = model_boxes(conditions)
        # 0.9 * 0.5 and 0.8 * 0.5 pass 0.3; 0.7 * 0.5 = 0.35 passes; 0.4 * 0.5 does not
        self.assertEqual([g[:2] for g in got], [("abiotic", 0.45), ("disease", 0.4), ("insect", 0.35)])

    def test_class_names_name_the_model_classes(self):
        client = self.model_client(yolov8_output(), VERDALIS_AI_CLASSES="chlorosis,anthracnose,thrips")
        # None of its classes is one the application counts, so it claims none of them.
        self.assertEqual(self.assertAsciiJson(client.get("/"))["classes"], [])
        conditions, _ = self.diagnose(self.image_path, client)
        self.assertEqual([c["name"] for c in conditions], ["chlorosis", "anthracnose", "thrips", "thrips"])

    def test_a_model_that_cannot_be_used_is_reported_and_not_replaced_by_the_baseline(self):
        garbage = os.path.join(self.work, "garbage.onnx")
        with open(garbage, "wb") as f:
            f.write(b"\x08\x07 this is no protobuf")
        missing = os.path.join(self.work, "absent.onnx")
        cases = [
            ("class count does not fit", {"VERDALIS_AI_CLASSES": "abiotic,disease"}, "fits no YOLO layout"),
            ("missing file", {"VERDALIS_AI_MODEL": missing}, f"the model file {missing} does not exist"),
            ("not a model", {"VERDALIS_AI_MODEL": garbage}, "OpenCV cannot load the ONNX model"),
            ("bad number", {"VERDALIS_AI_CONFIDENCE": "high"}, "confidence must be a number"),
        ]
        for name, env, text in cases:
            with self.subTest(name):
                client = self.model_client(yolov8_output(), **env)
                health = client.get("/")
                self.assertEqual(health.status_code, 503)
                answer = self.assertAsciiJson(health)
                self.assertEqual(answer["status"], "ERROR")
                self.assertIn(text, answer["error"])
                diagnosis = self.post({"imagePath": self.image_path}, client)
                self.assertEqual(diagnosis.status_code, 503)
                self.assertIn(text, self.assertAsciiJson(diagnosis)["error"])

    def test_settings_file_beside_the_service_and_environment_override(self):
        folder = os.path.join(self.work, "svc")
        os.makedirs(os.path.join(folder, "models"))
        tiny_yolo(os.path.join(folder, "models", "orchard.onnx"), yolov8_output())
        config_file = os.path.join(folder, "config.json")
        with open(config_file, "w") as f:
            json.dump({"model": "models/orchard.onnx", "inputSize": INPUT, "confidence": 0.85,
                       "outputDir": "annotated"}, f)
        config = ServiceConfig.load({}, config_file)  # no model name in the environment: the file's
        self.assertEqual(config.model_path, os.path.join(folder, "models", "orchard.onnx"))
        self.assertEqual(config.output_dir, os.path.join(folder, "annotated"))
        conditions, answer = self.diagnose(self.image_path, self.make_client(config))
        self.assertEqual([c["name"] for c in conditions], ["abiotic"])
        self.assertTrue(answer["imagePath"].startswith(os.path.join(folder, "annotated") + os.sep))

        config = ServiceConfig.load({"VERDALIS_AI_CONFIDENCE": "0.5"}, config_file)
        conditions, _ = self.diagnose(self.image_path, self.make_client(config))
        self.assertEqual([c["name"] for c in conditions], ["abiotic", "disease", "insect"])

        with open(config_file, "w") as f:
            json.dump({"modle": "models/orchard.onnx"}, f)
        client = self.make_client(environ={}, config_file=config_file)
        self.assertIn("unknown keys in " + config_file + ": modle", self.assertAsciiJson(client.get("/"))["error"])


if __name__ == "__main__":
    unittest.main()
