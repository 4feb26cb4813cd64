#!/usr/bin/python3
"""Writes a small DNG with tifffile from a picture given as raw 8-bit RGB: a Bayer mosaic, or
demosaiced (LinearRaw) samples.

Usage: dng.py RGB-FILE WIDTH HEIGHT OUT.raw [PATTERN [NEUTRAL]]
The camera's colours are linear sRGB: ColorMatrix1 is the XYZ (D65) to linear sRGB matrix,
black 0 and white 4095 (12-bit samples). PATTERN names the 2 x 2 filter colours row by row
(RGGB by default), or is "linear" for three samples a pixel; NEUTRAL (r,g,b, 1,1,1 by default)
is the camera's reading of white, by which the samples are scaled, so that a converter that
balances by it gets the picture back."""
import sys

import numpy as np
import tifffile

src, width, height, out = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
pattern = sys.argv[5] if len(sys.argv) > 5 else 'RGGB'
neutral = [float(v) for v in sys.argv[6].split(',')] if len(sys.argv) > 6 else [1.0, 1.0, 1.0]
rgb = np.fromfile(src, dtype=np.uint8).reshape(height, width, 3).astype(np.float64) / 255
linear = np.where(rgb <= 0.04045, rgb / 12.92, ((rgb + 0.055) / 1.055) ** 2.4)
samples = np.round(linear * np.array(neutral) * 4095).astype(np.uint16)


def srational(values):
    return [v for x in values for v in (int(round(x * 10000)), 10000)]


xyz_to_srgb = [3.2406, -1.5372, -0.4986, -0.9689, 1.8758, 0.0415, 0.0557, -0.2040, 1.0570]
tags = [
    (254, 'I', 1, 0),                        # NewSubfileType: the main image
    (271, 's', 0, 'Glyphwright'),            # Make
    (272, 's', 0, 'test CFA'),               # Model
    (50706, 'B', 4, (1, 4, 0, 0)),           # DNGVersion
    (50707, 'B', 4, (1, 1, 0, 0)),           # DNGBackwardVersion
    (50708, 's', 0, 'Glyphwright test CFA'),  # UniqueCameraModel
    (50714, 'H', 1, 0),                      # BlackLevel
    (50717, 'H', 1, 4095),                   # WhiteLevel
    (50721, '2i', 9, srational(xyz_to_srgb)),  # ColorMatrix1
    (50728, '2I', 3, srational(neutral)),    # AsShotNeutral
    (50778, 'H', 1, 21),                     # CalibrationIlluminant1: D65
]
if pattern == 'linear':
    data, photometric = samples, 34892  # LinearRaw
else:
    channel = np.array(['RGB'.index(c) for c in pattern]).reshape(2, 2)
    data = np.empty((height, width), dtype=np.uint16)
    for y in range(2):
        for x in range(2):
            data[y::2, x::2] = samples[y::2, x::2, channel[y, x]]
    photometric = 32803  # CFA
    tags += [(33421, 'H', 2, (2, 2)),                               # CFARepeatPatternDim
             (33422, 'B', 4, tuple(int(c) for c in channel.flat))]  # CFAPattern
tifffile.imwrite(out, data, photometric=photometric, planarconfig='contig', compression=None,
                 extratags=tags, software=None, metadata=None)
