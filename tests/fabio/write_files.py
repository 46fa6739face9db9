#!/usr/bin/python3
"""Writes detector files with fabio (an independent reader and writer of detector formats) for
the tests that check Xelpor reads them: known pixel arrays, known geometry.

    write_files.py FOLDER

For each file it writes FILE (as fabio wrote it), FILE.i32 (the pixel array fabio was given,
little-endian signed 32-bit, row by row) and one line of FOLDER/manifest.txt:

    FILE FORMAT_CODE [field=value ...]

with the header fields that Xelpor is expected to read from it (names of ImageHeader). The
pixel array is also read back through fabio.open: a difference there is reported on standard
error and ends the script with status 1. Exit status 77: this Python has no fabio.
"""
import os
import sys

try:
    import numpy as np
    import fabio
    from fabio import adscimage, bruker100image, cbfimage, dtrekimage, mar345image
except ImportError:
    sys.exit(77)

FOLDER = sys.argv[1]
MANIFEST = []


def frame(rows, cols, dtype, spread):
    """A ramp over the whole sample range plus a few extremes, so every byte of a sample and
    every escape or overflow path is used."""
    rng = np.random.default_rng(20261217)
    info = np.iinfo(dtype)
    values = rng.integers(max(info.min, -spread), min(info.max, spread), size=(rows, cols), endpoint=True)
    flat = values.reshape(-1)
    flat[0] = max(info.min, -spread)
    flat[1] = min(info.max, spread)
    flat[2] = 0
    flat[3] = 1
    return values.astype(dtype)


def record(name, image, data, fmt, decoded=True, **fields):
    """data None: pixels not compared (a format whose pixels Xelpor does not decode); format 0:
    a file Xelpor does not recognise; decoded False: Xelpor is expected to decode no pixel."""
    path = os.path.join(FOLDER, name)
    image.write(path)
    if data is not None:
        if fmt != 0:
            (data if decoded else data[:0]).astype("<i4").tofile(path + ".i32")
        back = fabio.open(path).data
        if back.shape != data.shape or not np.array_equal(back.astype(np.int64), data.astype(np.int64)):
            print(f"fabio reads {name} back differently from what it wrote", file=sys.stderr)
            sys.exit(1)
    MANIFEST.append(" ".join([name, str(fmt)] + [f"{k}={v}" for k, v in fields.items()]))


def adsc():
    data = frame(20, 24, np.uint16, 65535)
    header = {
        "DISTANCE": "350.0",
        "WAVELENGTH": "0.97918",
        "PIXEL_SIZE": "0.1",
        "OSC_START": "90.0",
        "OSC_RANGE": "0.5",
        "PHI": "90.0",
        "TWOTHETA": "0.0",
        "BEAM_CENTER_X": "1.25",
        "BEAM_CENTER_Y": "1.0",
        "TIME": "1.25",
        "DETECTOR_SN": "457",
    }
    record("adsc.img", adscimage.AdscImage(data=data, header=header), data, 3,
           numx=24, numy=20, skip=512, dbor=1234, dist=350, wave=0.97918, pixx=0.1, pixy=0.1,
           phis=90, phie=90.5, twot=0, beax=12.5, beay=10, etime=1.25)


def dtrek():
    """A Saturn 944+ CCD frame as d*TREK describes one."""
    data = frame(12, 16, np.uint16, 65535)
    header = {
        "Data_type": "unsigned short int",
        "DTREK_DATE_TIME": "30-Jun-2013 12:05:58",
        "CCD_DETECTOR_DESCRIPTION": "Saturn 944+",
        "CCD_DETECTOR_DIMENSIONS": "16 12",
        "CCD_DETECTOR_IDENTIFICATION": "Saturn944+ Serial N1234",
        "CCD_DETECTOR_SIZE": "1.6 1.2",
        "CCD_DETECTOR_VECTORS": "1 0 0 0 -1 0",
        "CCD_GONIO_DESCRIPTION": "Eulerian 2-circle",
        "CCD_GONIO_NAMES": "RotZ RotX/Swing RotY TransX TransY TransZ/Dist",
        "CCD_GONIO_NUM_VALUES": "6",
        "CCD_GONIO_UNITS": "deg deg deg mm mm mm",
        "CCD_GONIO_VALUES": "0.000 -20.000 0.000 0.000 0.000 45.000",
        "CCD_SERIAL_NUMBER": "N1234 B",
        "CCD_SPATIAL_BEAM_POSITION": "8.250 6.500",
        "CCD_SPATIAL_DISTORTION_INFO": "8.25 6.5 0.1 0.1",
        "CCD_SPATIAL_DISTORTION_TYPE": "Simple_spatial",
        "CCD_SPATIAL_DISTORTION_VECTORS": "1 0 0 -1",
        "CRYSTAL_GONIO_DESCRIPTION": "Eulerian 3-circle",
        "CRYSTAL_GONIO_NAMES": "Omega Chi Phi",
        "CRYSTAL_GONIO_NUM_VALUES": "3",
        "CRYSTAL_GONIO_UNITS": "deg deg deg",
        "CRYSTAL_GONIO_VALUES": "-10.000 45.000 90.000",
        "ROTATION": "-10.000 -9.500 0.500 10.000 1 1 0 0 0 0",
        "ROTATION_AXIS_NAME": "Omega",
        "ROTATION_VECTOR": "0 0 1",
        "SATURATED_VALUE": "65535",
        "SCAN_ROTATION": "-10.000 -9.500 0.500 10.000 1 1 0 0 0 0",
        "SCAN_ROTATION_AXIS_NAME": "Omega",
        "SCAN_WAVELENGTH": "1.5418",
        "SOURCE_WAVELENGTH": "1 1.5418",
    }
    record("saturn.img", dtrekimage.DtrekImage(data=data, header=header), data, 4,
           numx=16, numy=12, dbor=1234, wave=1.5418, ovld=65534, omes=-10, omee=-9.5, chis=45, chie=45,
           phis=90, phie=90, dist=45, twot=-20, pixx=0.1, pixy=0.1, beax=8.25, beay=6.5, osca=0.5)


# The records of a version-86 frame header in the order the detector software writes them; the
# pixel decoder finds its values by record number.
BRUKER_KEYS = [
    "FORMAT", "VERSION", "HDRBLKS", "TYPE", "SITE", "MODEL", "USER", "SAMPLE", "SETNAME", "RUN",
    "SAMPNUM", "TITLE", "TITLE", "TITLE", "TITLE", "TITLE", "TITLE", "TITLE", "TITLE", "NCOUNTS",
    "NOVERFL", "MINIMUM", "MAXIMUM", "NONTIME", "NLATE", "FILENAM", "CREATED", "CUMULAT",
    "ELAPSDR", "ELAPSDA", "OSCILLA", "NSTEPS", "RANGE", "START", "INCREME", "NUMBER", "NFRAMES",
    "ANGLES", "NOVER64", "NPIXELB", "NROWS", "NCOLS", "WORDORD", "LONGORD", "TARGET", "SOURCEK",
    "SOURCEM", "FILTER", "CELL", "CELL", "MATRIX", "MATRIX", "LOWTEMP", "ZOOM", "CENTER",
    "DISTANC", "TRAILER", "COMPRES", "LINEAR", "PHD", "PREAMP", "CORRECT", "WARPFIL", "WAVELEN",
    "MAXXY", "AXIS", "ENDING", "DETPAR", "DETPAR", "LUT", "DISPLIM", "PROGRAM", "ROTATE",
    "BITMASK", "OCTMASK", "OCTMASK", "ESDCELL", "ESDCELL", "DETTYPE", "NEXP", "CCDPARM", "CHEM",
    "MORPH", "CCOLOR", "CSIZE", "DNSMET", "DARK", "AUTORNG", "ZEROADJ", "XTRANS", "HKL&XY",
    "AXES2", "ENDING2", "FILTER2",
]


def bruker(name, dtype, spread):
    data = frame(16, 16, dtype, spread)
    values = {
        "FORMAT": "86", "VERSION": "101", "HDRBLKS": "15", "TYPE": "ADD", "CREATED": "06/14/11 10:23:45",
        "NCOUNTS": "0 0", "RANGE": "0.5", "START": "20.0", "INCREME": "0.5", "NUMBER": "1", "NFRAMES": "1",
        "ANGLES": "350.0 20.0 30.0 54.74", "ENDING": "350.0 20.5 30.0 54.74", "NROWS": "16", "NCOLS": "16",
        "CENTER": "8.5 7.25 8.5 7.25", "DISTANC": "5.0 6.0", "WAVELEN": "0.71073 0.7093 0.71359",
        "AXIS": "2", "DETTYPE": "CCD-PXL-L6000 37.31 -4.2 1 0 0 0 0 0", "NEXP": "1 0 32 0 0",
    }
    # A key of several records gets one value line (72 characters) per record.
    header = {}
    for key in BRUKER_KEYS:
        count = BRUKER_KEYS.count(key)
        value = values.get(key, "0")
        header[key] = value if count == 1 else value.ljust(72) * (count - 1) + value
    header["HDRBLKS"] = 15
    image = bruker100image.Bruker100Image(data=data, header=header)
    # Distance in cm (second word) x 10; pixel size 10 / 37.31, halved as the frame is not 512 wide.
    record(name, image, data, 10, numx=16, numy=16, skip=7680, dist=60, wave=0.71073,
           pixx=10 / 37.31 / 2, pixy=10 / 37.31 / 2, beax=8.5, beay=7.25, twot=10, omes=20, omee=20.5,
           phis=30, phie=30, chis=54.74, chie=54.74)


def bruker_compact():
    """fabio's own record order: the table sizes (NOVERFL) and sample sizes (NPIXELB) are not in
    records 20 and 39, where the pixel decoder looks for them, so no pixel is decoded (the
    header reader finds its keywords wherever they are)."""
    data = frame(16, 16, np.uint16, 300)
    record("bruker_compact.sfrm", bruker100image.Bruker100Image(data=data, header={}), data, 10, decoded=False,
           numx=16, numy=16)


def cbf_pilatus():
    # Differences within 32 bits: the 64-bit escape is not part of the scheme read here.
    data = frame(10, 12, np.int32, 2**30 - 1)
    data[1, :] = np.arange(12) - 1  # small steps: one-byte differences
    data[2, :] = np.arange(12) * 300  # two-byte differences
    mini = "\r\n".join([
        "# Detector: PILATUS 6M, S/N 60-0100, SLS",
        "# 2011/Oct/26 14:12:09.946",
        "# Pixel_size 172e-6 m x 172e-6 m",
        "# Silicon sensor, thickness 0.000320 m",
        "# Exposure_time 0.0995000 s",
        "# Count_cutoff 1048500 counts",
        "# Wavelength 0.97950 A",
        "# Detector_distance 0.25000 m",
        "# Beam_xy (5.50, 4.25) pixels",
        "# Start_angle 10.0000 deg.",
        "# Angle_increment 0.1000 deg.",
        "# Detector_2theta 0.0000 deg.",
        "# Phi 10.0000 deg.",
        "# Phi_increment 0.1000 deg.",
        "# Oscillation_axis PHI",
        "",
    ])
    header = {"_array_data.header_convention": "PILATUS_1.4", "_array_data.header_contents": mini}
    record("pilatus.cbf", cbfimage.CbfImage(data=data, header=header), data, 8,
           numx=12, numy=10, dist=250, wave=0.9795, pixx=0.172, pixy=0.172, beax=5.5, beay=4.25,
           etime=0.0995, thick=0.32, ovld=1048500, phis=10, phie=10.1)


def cbf_plain():
    """fabio's CBF without any header: neither a detector mini-header nor the imgCIF tables that
    the format is recognised by (a "_diffrn.id" line), so no geometry to read."""
    data = frame(10, 12, np.int32, 1000)
    record("plain.cbf", cbfimage.CbfImage(data=data, header={}), data, 0)


def mar345():
    data = frame(12, 12, np.uint16, 65535).astype(np.uint32)
    header = {}
    image = mar345image.mar345image(data=data, header=header)
    # As fabio writes it, the text records begin without the "mar research" record at byte 128
    # that the format is recognised by (fabio puts that text at byte 64).
    record("fabio.mar2300", image, None, 0)
    path = os.path.join(FOLDER, "scan.mar2300")
    image.write(path)
    with open(path, "r+b") as f:
        f.seek(128)
        f.write(b"mar research".ljust(63) + b"\n")
    # The geometry as fabio reads it from the header words.
    h = fabio.open(path).header
    pixels = int(h["NumPixels"])
    MANIFEST.append(" ".join(["scan.mar2300", "1"] + [f"{k}={v}" for k, v in {
        "numx": data.shape[1], "numy": pixels // data.shape[1], "pixx": h["PixelLength"],
        "pixy": h["PixelHeight"], "wave": h["Wavelength"], "dist": h["Distance"], "phis": h["StartPhi"],
        "phie": h["EndPhi"], "omes": h["StartOmega"], "omee": h["EndOmega"], "chis": h["Chi"],
        "chie": h["Chi"], "twot": h["TwoTheta"]}.items()]))


def main():
    os.makedirs(FOLDER, exist_ok=True)
    adsc()
    dtrek()
    bruker("bruker_big.sfrm", np.uint32, 2**20)  # both overflow tables
    bruker("bruker_300.sfrm", np.uint16, 300)  # 255 and above go to the 16-bit table
    bruker("bruker_65535.sfrm", np.uint16, 65535)
    bruker_compact()
    cbf_pilatus()
    cbf_plain()
    mar345()
    with open(os.path.join(FOLDER, "manifest.txt"), "w") as f:
        f.write("\n".join(MANIFEST) + "\n")


main()
