"""The baseline detector through the service: what it finds on synthetic orchard scenes."""

import os
import unittest

import cv2
import numpy as np

from support import ServiceTestCase, box_tuple, iou, orchard


class BaselineDiagnosisTest(ServiceTestCase):
    def test_healthy_canopy_gives_no_condition(self):
        for seed in range(3):
            with self.subTest(seed=seed):
                image, _ = orchard(seed)
                conditions, answer = self.diagnose(self.save(f"healthy{seed}.jpg", image))
                self.assertEqual(conditions, [])
                self.assertEqual(answer["detector"], "baseline-colour-index")
                self.assertIn("never reports insect", answer["note"])

    def test_brown_ground_outside_the_canopy_is_not_disease(self):
        image, _ = orchard(4, dark_ground=[((320, 250), 40), ((600, 40), 30)])
        conditions, _ = self.diagnose(self.save("ground.jpg", image))
        self.assertEqual(conditions, [])

    def test_yellow_patch_gives_an_abiotic_box_over_it(self):
        for name, patch in (("patch", ((470, 140), 35)), ("on the crown's edge", ((560, 350), 30)),
                            ("most of the crown", ((470, 140), 80))):
            with self.subTest(name):
                image, truth = orchard(2, yellow=[patch])
                conditions, _ = self.diagnose(self.save("yellow.jpg", image))
                self.assertEqual([c["name"] for c in conditions], ["abiotic"], conditions)
                self.assertGreater(iou(box_tuple(conditions[0]), truth["abiotic"][0]), 0.7)

    def test_brown_lesions_give_disease_boxes(self):
        image, truth = orchard(3, lesions=[((150, 340), 14), ((205, 385), 10), ((480, 120), 12)])
        conditions, _ = self.diagnose(self.save("lesions.png", image))
        self.assertEqual([c["name"] for c in conditions], ["disease"] * 3, conditions)
        for drawn in truth["disease"]:
            self.assertTrue(any(iou(box_tuple(c), drawn) > 0.5 for c in conditions), (drawn, conditions))

    def test_both_kinds_on_one_image_and_never_insect(self):
        image, truth = orchard(5, yellow=[((160, 150), 30)], lesions=[((480, 350), 13)],
                               dark_ground=[((320, 250), 35)])
        conditions, _ = self.diagnose(self.save("mixed.jpg", image, quality=75))
        self.assertEqual(sorted(c["name"] for c in conditions), ["abiotic", "disease"], conditions)
        self.assertNotIn("insect", [c["name"] for c in conditions])

    def test_annotated_copy_has_the_boxes_drawn_on_the_image(self):
        image, truth = orchard(6, yellow=[((170, 360), 32)])
        source = self.save("field 7.jpg", image)
        conditions, answer = self.diagnose(source)
        annotated = cv2.imread(answer["imagePath"])
        self.assertEqual(annotated.shape, image.shape)
        self.assertEqual(os.path.basename(answer["imagePath"]), "field 7.jpg")
        x, y, w, h = box_tuple(conditions[0])
        # the box's left edge is drawn in the abiotic colour; the rest of the picture is the image
        edge = annotated[y + h // 2, x].astype(int)
        self.assertLess(np.abs(edge - [0, 200, 255]).max(), 60, edge)
        original = cv2.imread(source).astype(int)
        self.assertLess(np.abs(annotated[400:470, 400:630].astype(int) - original[400:470, 400:630]).mean(), 3)


class AnnotatedFoldersTest(ServiceTestCase):
    def test_each_annotated_copy_lies_in_a_folder_of_its_own(self):
        image, _ = orchard(1, yellow=[((470, 140), 30)])
        first = self.save("a.jpg", image)
        second = self.save("b.png", image)
        paths = [self.diagnose(p)[1]["imagePath"] for p in (first, first, second)]
        folders = [os.path.dirname(p) for p in paths]
        self.assertEqual(len(set(folders)), 3)
        for path, folder in zip(paths, folders):
            self.assertTrue(os.path.isabs(path))
            self.assertEqual(os.path.dirname(folder), self.outputs)
            self.assertEqual(os.listdir(folder), [os.path.basename(path)])
        self.assertTrue(paths[2].endswith("b.png"))
        # the client deletes a folder once it has the bytes; the other copies stay
        for name in os.listdir(folders[0]):
            os.remove(os.path.join(folders[0], name))
        os.rmdir(folders[0])
        self.assertTrue(os.path.isfile(paths[1]) and os.path.isfile(paths[2]))

    def test_non_ascii_names_are_escaped_in_the_answer(self):
        image, _ = orchard(1)
        path = self.save("verger_été_果园.jpg", image)
        conditions, answer = self.diagnose(path)  # checks the raw body is ASCII
        self.assertEqual(os.path.basename(answer["imagePath"]), "verger_été_果园.jpg")
        self.assertTrue(os.path.isfile(answer["imagePath"]))

    def test_an_image_with_an_odd_extension_gets_a_png_copy(self):
        image, _ = orchard(1)
        path = self.save("scan.png", image)
        renamed = path[:-4] + ".drone"
        os.rename(path, renamed)
        _, answer = self.diagnose(renamed)
        self.assertTrue(answer["imagePath"].endswith("scan.png"))
        self.assertIsNotNone(cv2.imread(answer["imagePath"]))


if __name__ == "__main__":
    unittest.main()
