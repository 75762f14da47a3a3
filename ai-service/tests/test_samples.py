"""The shipped sample images: GPS and date EXIF the application can read, and conditions to find."""

import glob
import os
import shutil
import tempfile
import unittest

from PIL import Image

from support import SAMPLES_DIR, ServiceTestCase
import make_samples

EXPECTED = {
    "orchard_01_healthy.jpg": [],
    "orchard_02_yellowing.jpg": ["abiotic", "abiotic"],
    "orchard_03_lesions.jpg": ["disease", "disease", "disease"],
    "orchard_04_mixed.jpg": ["abiotic", "disease", "disease"],
    "orchard_05_bare_ground.jpg": [],
}


def position(path):
    exif = Image.open(path).getexif()
    gps = exif.get_ifd(0x8825)

    def degrees(values, ref, negative):
        d, m, s = (float(v) for v in values)
        return (-1 if ref == negative else 1) * (d + m / 60 + s / 3600)

    return degrees(gps[2], gps[1], "S"), degrees(gps[4], gps[3], "W"), exif.get(0x0132)


class SamplesTest(ServiceTestCase):
    def check_folder(self, folder):
        paths = sorted(glob.glob(os.path.join(folder, "*.jpg")))
        self.assertEqual([os.path.basename(p) for p in paths], sorted(EXPECTED))
        for path in paths:
            with self.subTest(os.path.basename(path)):
                lat, lon, when = position(path)
                self.assertAlmostEqual(lat, 5.656, delta=0.002)
                self.assertAlmostEqual(lon, -0.158, delta=0.002)
                self.assertRegex(when, r"^\d{4}:\d\d:\d\d \d\d:\d\d:\d\d$")
                self.assertLess(os.path.getsize(path), 80_000)
                conditions, _ = self.diagnose(path)
                self.assertEqual(sorted(c["name"] for c in conditions), EXPECTED[os.path.basename(path)])

    def test_shipped_samples(self):
        self.check_folder(SAMPLES_DIR)

    def test_script_makes_them_again(self):
        folder = tempfile.mkdtemp(prefix="aisvc-samples-")
        self.addCleanup(shutil.rmtree, folder, True)
        make_samples.main(folder)
        self.check_folder(folder)
        lat, lon, _ = position(os.path.join(folder, "orchard_01_healthy.jpg"))
        self.assertAlmostEqual(lat, make_samples.ORIGIN[0], places=6)
        self.assertAlmostEqual(lon, make_samples.ORIGIN[1], places=6)


if __name__ == "__main__":
    unittest.main()
