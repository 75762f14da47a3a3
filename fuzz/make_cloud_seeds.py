"""Writes the seed corpus of the cloud document fuzzer: a scan document and an image document as the
store answers them, and damaged ones."""

import json
import os
import sys

out = sys.argv[1]
os.makedirs(out, exist_ok=True)


def text(value):
    return {"stringValue": value}


def integer(value):
    return {"integerValue": str(value)}


def real(value):
    return {"doubleValue": value}


scan = {
    "id": integer(7),
    "scanName": text("North block"),
    "timestamp": text("2024-03-01T10:00:00.000"),
    "totalConditions": integer(3),
    "totalAbiotic": integer(1),
    "totalDiseased": integer(1),
    "totalPest": integer(1),
    "checkedClasses": {"arrayValue": {"values": [text("abiotic"), text("disease")]}},
}
image = {
    "id": integer(70),
    "historyId": integer(7),
    "latCoordinates": real(5.6),
    "longCoordinates": real(-0.2),
    "timestamp": text("2024-03-01T10:00:01.000123"),
    "conditionsCount": integer(2),
    "isAbiotic": {"booleanValue": True},
    "isDiseased": {"booleanValue": False},
    "isPest": {"nullValue": None},
    "url": text("https://tessarfold-storage.fra1.digitaloceanspaces.com/a/b/7/c.jpg"),
    "imageDate": text("2024:03:01 10:00:00"),
    "historyTimestamp": text("2024-03-01T10:00:00.000"),
    "detections": {"arrayValue": {"values": [
        {"mapValue": {"fields": {
            "name": text("leaf blight"),
            "confidence": real(0.875),
            "box": {"mapValue": {"fields": {"x": real(4), "y": real(8), "width": real(120.5),
                                            "height": real(64)}}},
            "element": text("{\"class\":\"disease\"}"),
        }}},
    ]}},
}
seeds = {
    "scan": scan,
    "image": image,
    "scan_bad_id": dict(scan, id=integer(9223372036854775807)),
    "scan_name_map": dict(scan, scanName={"mapValue": {"fields": {"a": integer(1)}}}),
    "image_bad_latitude": dict(image, latCoordinates={"doubleValue": "NaN"}),
    "image_timestamp_value": dict(image, timestamp={"timestampValue": "2024-03-01T10:00:00Z"}),
}
for name, fields in seeds.items():
    with open(os.path.join(out, name + ".json"), "w") as f:
        json.dump({"name": "projects/p/databases/(default)/documents/users/u/historys/" + name,
                   "fields": fields, "createTime": "2024-03-01T10:00:00.123456Z"}, f)
