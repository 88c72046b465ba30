#!/usr/bin/env python3
"""Writes the expected "tessera.json" texts of the configuration tests, built independently of
the C++ code: each record as a dictionary, written by json.dumps(indent=4, sort_keys=True)
followed by a newline. Usage: configuration_reference.py NAME OUTPUT_FILE"""
import json
import struct
import sys


def single(value):
    """The single-precision value nearest `value`, widened to double."""
    return struct.unpack("<f", struct.pack("<f", value))[0]


DEFAULTS = {
    "graphicsAPI": "Automatic",
    "resolution": "WindowIntegerScale",
    "displayBuffering": 0,
    "antialiasing": "None",
    "resolutionMultiplier": 2.0,
    "downsampleMultiplier": 1,
    "filtering": "AntiAliasedPixelScaling",
    "aspectRatio": "Original",
    "aspectTarget": single(16.0 / 9.0),
    "extAspectRatio": "Original",
    "extAspectTarget": single(16.0 / 9.0),
    "upscale2D": "ScaledOnly",
    "threePointFiltering": True,
    "refreshRate": "Original",
    "refreshRateTarget": 60,
    "internalColorFormat": "Automatic",
    "hardwareResolve": "Automatic",
    "idleWorkActive": True,
    "developerMode": False,
}

# Every field changed; the antialiasing value lies outside its enumeration and is written as
# the enumeration's first string.
VARIED = dict(DEFAULTS)
VARIED.update({
    "graphicsAPI": "Vulkan",
    "resolution": "Manual",
    "displayBuffering": 1,
    "antialiasing": "None",
    "resolutionMultiplier": 3.25,
    "downsampleMultiplier": 4,
    "filtering": "Linear",
    "aspectRatio": "Manual",
    "aspectTarget": single(0.1),
    "extAspectRatio": "Expand",
    "extAspectTarget": 100.0,
    "upscale2D": "All",
    "threePointFiltering": False,
    "refreshRate": "Manual",
    "refreshRateTarget": 144,
    "internalColorFormat": "High",
    "hardwareResolve": "Disabled",
    "idleWorkActive": False,
    "developerMode": True,
})

RECORDS = {"defaults": DEFAULTS, "varied": VARIED}

if __name__ == "__main__":
    name, output = sys.argv[1], sys.argv[2]
    with open(output, "w", newline="\n") as stream:
        stream.write(json.dumps({"configuration": RECORDS[name]}, indent=4, sort_keys=True) + "\n")
