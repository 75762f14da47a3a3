"""Health answer and the error answers for requests the service cannot diagnose."""

import json
import os
import unittest

from support import ServiceTestCase, orchard


class HealthTest(ServiceTestCase):
    def test_health_answer_is_status_ok(self):
        response = self.client.get("/")
        answer = self.assertAsciiJson(response)
        self.assertEqual(answer["status"], "OK")
        self.assertEqual(answer["detector"], "baseline-colour-index")
        # Colour cannot show insects: the answer says so, and the application shows "not checked".
        self.assertEqual(answer["classes"], ["abiotic", "disease"])


class ErrorAnswerTest(ServiceTestCase):
    def setUp(self):
        super().setUp()
        self.text_file = os.path.join(self.inputs, "notes.jpg")
        with open(self.text_file, "w") as f:
            f.write("not a picture\n")
        image, _ = orchard(1)
        good = self.save("good.jpg", image)
        with open(good, "rb") as f:
            head = f.read(600)
        self.truncated = os.path.join(self.inputs, "truncated.jpg")
        with open(self.truncated, "wb") as f:
            f.write(head)
        self.empty = os.path.join(self.inputs, "empty.png")
        open(self.empty, "wb").close()

    def cases(self):
        missing = os.path.join(self.inputs, "gone.jpg")
        return [
            ("empty body", b"", 400, "JSON object"),
            ("not JSON", b"imagePath=/x.jpg", 400, "JSON object"),
            ("JSON array", json.dumps([self.text_file]).encode(), 400, "JSON object"),
            ("no imagePath", json.dumps({"image": self.text_file}).encode(), 400, '"imagePath" is missing'),
            ("imagePath not text", json.dumps({"imagePath": 17}).encode(), 400, "non-empty text"),
            ("imagePath empty", json.dumps({"imagePath": ""}).encode(), 400, "non-empty text"),
            ("relative path", json.dumps({"imagePath": "in/good.jpg"}).encode(), 400, "absolute path"),
            ("missing file", json.dumps({"imagePath": missing}).encode(), 404, "no file at " + missing),
            ("a folder", json.dumps({"imagePath": self.inputs}).encode(), 400, "is not a file"),
            ("text file", json.dumps({"imagePath": self.text_file}).encode(), 422, "not an image"),
            ("truncated JPEG", json.dumps({"imagePath": self.truncated}).encode(), 422, "not an image"),
            ("empty file", json.dumps({"imagePath": self.empty}).encode(), 422, "not an image"),
        ]

    def test_clear_error_answers(self):
        for name, body, status, text in self.cases():
            with self.subTest(name):
                response = self.post(body, raw=True)
                self.assertEqual(response.status_code, status, response.get_data())
                answer = self.assertAsciiJson(response)
                self.assertEqual(list(answer), ["error"])
                self.assertIn(text, answer["error"])
        # nothing was written for a refused request
        self.assertFalse(os.path.exists(self.outputs) and os.listdir(self.outputs))

    @unittest.skipIf(os.geteuid() == 0, "root reads any file")
    def test_unreadable_file(self):
        image, _ = orchard(1)
        path = self.save("locked.jpg", image)
        os.chmod(path, 0)
        response = self.post({"imagePath": path})
        self.assertEqual(response.status_code, 403)
        self.assertIn("cannot read", self.assertAsciiJson(response)["error"])

    def test_unknown_route_and_method_answer_json(self):
        for response, status in ((self.client.get("/diagnose"), 404), (self.client.put("/"), 405)):
            with self.subTest(status=status):
                self.assertEqual(response.status_code, status)
                self.assertIn("error", self.assertAsciiJson(response))


if __name__ == "__main__":
    unittest.main()
