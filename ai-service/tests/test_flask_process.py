"""The service as the desktop application runs it: `python3 -m flask run` in its folder, a real HTTP client."""

import json
import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.error
import urllib.request

from support import SERVICE_DIR, orchard
import cv2


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class FlaskRunTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="aisvc-process-")
        self.addCleanup(shutil.rmtree, self.work, True)
        self.outputs = os.path.join(self.work, "out")
        self.stderr_path = os.path.join(self.work, "stderr.txt")
        env = {k: v for k, v in os.environ.items() if not k.startswith(("FLASK_", "VERDALIS_AI_"))}
        env["VERDALIS_AI_OUTPUT_DIR"] = self.outputs
        env["VERDALIS_AI_CONFIG"] = os.path.join(self.work, "no-config.json")  # ignore a local config.json
        for _ in range(3):  # another program may take the port between the probe and the bind
            self.port = free_port()
            env["FLASK_RUN_PORT"] = str(self.port)
            with open(self.stderr_path, "wb") as err:
                self.process = subprocess.Popen([sys.executable, "-m", "flask", "run"], cwd=SERVICE_DIR, env=env,
                                                stdout=subprocess.DEVNULL, stderr=err)
            if self.wait_until_healthy():
                return
            self.stop()
        self.fail("the service did not answer its health request: " + self.stderr())

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=20)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()

    def tearDown(self):
        self.stop()

    def stderr(self):
        with open(self.stderr_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def url(self):
        return f"http://127.0.0.1:{self.port}/"

    def wait_until_healthy(self, limit=60):
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline and self.process.poll() is None:
            try:
                with urllib.request.urlopen(self.url(), timeout=5) as reply:
                    return json.loads(reply.read()).get("status") == "OK"
            except (urllib.error.URLError, ConnectionError):
                time.sleep(0.1)
        return False

    def request(self, body):
        request = urllib.request.Request(self.url(), data=body, method="POST",
                                         headers={"Content-Type": "Application/json"})
        try:
            with urllib.request.urlopen(request, timeout=60) as reply:
                return reply.status, reply.headers, reply.read()
        except urllib.error.HTTPError as e:
            return e.code, e.headers, e.read()

    def test_diagnosis_over_http(self):
        image, _ = orchard(2, yellow=[((470, 140), 35)], lesions=[((150, 340), 14)])
        path = os.path.join(self.work, "drone shot.jpg")
        cv2.imwrite(path, image)
        status, headers, body = self.request(json.dumps({"imagePath": path}).encode("utf-8"))
        self.assertEqual(status, 200, body)
        self.assertEqual(headers.get_content_type(), "application/json")
        self.assertIsNone(headers.get_content_charset())  # so the client reads Latin-1: the body must be ASCII
        self.assertTrue(all(b < 128 for b in body))
        answer = json.loads(body.decode("latin-1"))
        names = sorted(c["name"] for c in json.loads(answer["conditions"]))
        self.assertEqual(names, ["abiotic", "disease"])
        self.assertEqual(os.path.dirname(os.path.dirname(answer["imagePath"])), self.outputs)
        self.assertIsNotNone(cv2.imread(answer["imagePath"]))

        status, _, body = self.request(json.dumps({"imagePath": os.path.join(self.work, "nothing.jpg")}).encode())
        self.assertEqual(status, 404)
        self.assertIn("no file at", json.loads(body)["error"])

        # the application reads a start failure from "timeout" on standard error
        self.assertNotIn("timeout", self.stderr().lower())

    def test_name_that_is_not_utf8(self):
        # The application sends such a name with each stray byte as \udc80..\udcff, Python's own form.
        image, _ = orchard(2, yellow=[((470, 140), 35)])
        ok, encoded = cv2.imencode(".jpg", image)
        self.assertTrue(ok)
        raw = os.path.join(os.fsencode(self.work), b"caf\xe9.jpg")
        with open(raw, "wb") as f:
            f.write(encoded.tobytes())
        body = json.dumps({"imagePath": os.fsdecode(raw)})
        self.assertIn("\\udce9", body)
        status, _, answer = self.request(body.encode("ascii"))
        self.assertEqual(status, 200, answer)
        annotated = json.loads(answer)["imagePath"]
        # The copy gets a plain name that every client can open.
        self.assertEqual(os.path.basename(annotated), "image.jpg")
        self.assertIsNotNone(cv2.imread(annotated))

    def peak_memory_mb(self):
        with open(f"/proc/{self.process.pid}/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1]) // 1024
        self.fail("no VmHWM for the service process")

    def test_oversized_images_are_refused_without_decoding(self):
        image, _ = orchard(1)
        ok, encoded = cv2.imencode(".jpg", image[:64, :64])
        self.assertTrue(ok)
        # A few kilobytes whose frame header says 20,000 x 20,000: decoded, it would take 1.2 GB.
        bomb = bytearray(encoded.tobytes())
        frame = bomb.find(b"\xff\xc0")
        self.assertGreater(frame, 0)
        bomb[frame + 5:frame + 9] = struct.pack(">HH", 20000, 20000)
        bomb_path = os.path.join(self.work, "bomb.jpg")
        with open(bomb_path, "wb") as f:
            f.write(bomb)
        # Sparse: 513 MiB that take no disk space.
        huge_path = os.path.join(self.work, "huge.jpg")
        with open(huge_path, "wb") as f:
            f.write(encoded.tobytes())
            f.truncate(513 * 1024 * 1024)
        for path, text in ((bomb_path, "frame larger than 250,000,000 pixels"), (huge_path, "larger than 512 MiB")):
            with self.subTest(os.path.basename(path)):
                status, _, body = self.request(json.dumps({"imagePath": path}).encode())
                self.assertEqual(status, 413, body)
                self.assertIn(text, json.loads(body)["error"])
        self.assertLess(self.peak_memory_mb(), 600)
        self.assertFalse(os.path.exists(self.outputs) and os.listdir(self.outputs))


if __name__ == "__main__":
    unittest.main()
