#!/usr/bin/python3
"""Writes a small Bayer (RGGB) DNG with tifffile from a picture given as raw 8-bit RGB.

Usage: dng.py RGB-FILE WIDTH HEIGHT OUT.raw [PATTERN [NEUTRAL]]
The camera's colours are linear sRGB: ColorMatrix1 is the XYZ (D65) to linear sRGB matrix,
black 0 and white 4095 (12-bit samples). PATTERN names the 2 x 2 filter colours row by row
(RGGB by default); NEUTRAL (r,g,b, 1,1,1 by default) is the camera's reading of white, by which
the samples are scaled, so that a converter that balances by it gets the picture back."""
import sys
import numpy as np
import tifffile

src, width, height, out = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
pattern = sys.argv[5] if len(sys.argv) > 5 else 'RGGB'
neutral = [float(v) for v in sys.argv[6].split(',')] if len(sys.argv) > 6 else [1.0, 1.0, 1.0]
rgb = np.fromfile(src, dtype=np.uint8).reshape(height, width, 3).astype(np.float64) / 255
linear = np.where(rgb <= 0.04045, rgb / 12.92, ((rgb + 0.055) / 1.055) ** 2.4)
cfa = np.empty((height, width), dtype=np.uint16)
channel = np.array(['RGB'.index(c) for c in pattern]).reshape(2, 2)
for y in range(2):
    for x in range(2):
        c = channel[y, x]
        cfa[y::2, x::2] = np.round(linear[y::2, x::2, c] * neutral[c] * 4095)

def srational(values):
    return [v for x in values for v in (int(round(x * 10000)), 10000)]

xyz_to_srgb = [3.2406, -1.5372, -0.4986, -0.9689, 1.8758, 0.0415, 0.0557, -0.2040, 1.0570]
tags = [
    (254, 'I', 1, 0),                        # NewSubfileType: the main image
    (271, 's', 0, 'Glyphwright'),            # Make
    (272, 's', 0, 'test CFA'),               # Model
    (33421, 'H', 2, (2, 2)),                 # CFARepeatPatternDim
    (33422, 'B', 4, tuple(int(c) for c in channel.flat)),  # CFAPattern
    (50706, 'B', 4, (1, 4, 0, 0)),           # DNGVersion
    (50707, 'B', 4, (1, 1, 0, 0)),           # DNGBackwardVersion
    (50708, 's', 0, 'Glyphwright test CFA'),  # UniqueCameraModel
    (50714, 'H', 1, 0),                      # BlackLevel
    (50717, 'H', 1, 4095),                   # WhiteLevel
    (50721, '2i', 9, srational(xyz_to_srgb)),  # ColorMatrix1
    (50728, '2I', 3, [v for n in neutral for v in (int(round(n * 10000)), 10000)]),  # AsShotNeutral
    (50778, 'H', 1, 21),                     # CalibrationIlluminant1: D65
]
tifffile.imwrite(out, cfa, photometric=32803, compression=None, extratags=tags,
                 software=None, metadata=None)
