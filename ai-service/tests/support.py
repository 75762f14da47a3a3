"""Shared fixture: import paths, synthetic scenes and a service on temporary folders."""

import json
import os
import shutil
import sys
import tempfile
import unittest

SERVICE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SAMPLES_DIR = os.path.join(SERVICE_DIR, "samples")
for path in (SERVICE_DIR, SAMPLES_DIR):
    if path not in sys.path:
        sys.path.insert(0, path)

import cv2  # noqa: E402
import numpy as np  # noqa: E402

import orchard_scene as scene  # noqa: E402
from aiservice.config import ServiceConfig  # noqa: E402
from aiservice.server import create_app  # noqa: E402

WIDTH, HEIGHT = 640, 480
TREES = [(160, 150), (470, 140), (170, 360), (480, 350)]


def orchard(seed=1, yellow=(), lesions=(), dark_ground=()):
    """A scene of four healthy crowns; returns the BGR image and the boxes of each added feature."""
    rng = np.random.default_rng(seed)
    image = scene.soil(HEIGHT, WIDTH, rng)
    truth = {"abiotic": [], "disease": [], "ground": []}
    for center, radius in dark_ground:
        truth["ground"].append(scene.dark_ground(image, center, radius, rng))
    for center in TREES:
        scene.crown(image, center, 90, rng)
    for center, radius in yellow:
        truth["abiotic"].append(scene.yellow_patch(image, center, radius, rng))
    for center, radius in lesions:
        truth["disease"].append(scene.lesion(image, center, radius, rng))
    return scene.finish(image), truth


def iou(a, b):
    ax, ay, aw, ah = a
    bx, by, bw, bh = b
    w = max(0, min(ax + aw, bx + bw) - max(ax, bx))
    h = max(0, min(ay + ah, by + bh) - max(ay, by))
    inter = w * h
    return inter / float(aw * ah + bw * bh - inter)


def box_tuple(condition):
    b = condition["box"]
    return (b["x"], b["y"], b["width"], b["height"])


class ServiceTestCase(unittest.TestCase):
    """Each test gets its own input and output folders and a service writing into the latter."""

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="aisvc-test-")
        self.addCleanup(shutil.rmtree, self.work, True)
        self.inputs = os.path.join(self.work, "in")
        self.outputs = os.path.join(self.work, "out")
        os.makedirs(self.inputs)
        self.client = self.make_client(ServiceConfig(output_dir=self.outputs))

    @staticmethod
    def make_client(config=None, **load):
        app = create_app(config, **load)
        app.testing = True
        return app.test_client()

    def save(self, name, image, quality=90):
        path = os.path.join(self.inputs, name)
        ext = os.path.splitext(name)[1]
        ok, data = cv2.imencode(ext, image, [cv2.IMWRITE_JPEG_QUALITY, quality] if ext == ".jpg" else [])
        self.assertTrue(ok)
        data.tofile(path)
        return path

    def post(self, body, client=None, raw=False):
        """POSTs the way the desktop application does: its own Content-Type spelling, UTF-8 JSON."""
        data = body if raw else json.dumps(body).encode("utf-8")
        return (client or self.client).post("/", data=data, headers={"Content-Type": "Application/json"})

    def assertAsciiJson(self, response):
        self.assertTrue(response.content_type.startswith("application/json"), response.content_type)
        body = response.get_data()
        self.assertTrue(all(byte < 128 for byte in body), body)
        return json.loads(body.decode("latin-1"))

    def diagnose(self, path, client=None):
        """Posts one image and checks the answer has the contract's shape; returns (conditions, answer)."""
        response = self.post({"imagePath": path}, client)
        answer = self.assertAsciiJson(response)
        self.assertEqual(response.status_code, 200, answer)
        self.assertIsInstance(answer["conditions"], str)
        self.assertIsInstance(answer["imagePath"], str)
        conditions = json.loads(answer["conditions"])
        self.assertIsInstance(conditions, list)
        for condition in conditions:
            self.assertIsInstance(condition["name"], str)
            self.assertGreater(condition["confidence"], 0)
            self.assertLessEqual(condition["confidence"], 1)
            self.assertEqual(set(condition["box"]), {"x", "y", "width", "height"})
        return conditions, answer
