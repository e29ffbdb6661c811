#!/usr/bin/python3
"""Prints, for each code point given (decimal), what fontTools finds in a face of a font: the number of
contours of the glyph its best Unicode map gives, "composite", or "missing". Fontiva's tests judge the
characters it reads through a font's Unicode map by this independent reading.

usage: face_glyphs.py FONT FACE_INDEX CODE...
"""
import sys

from fontTools.ttLib import TTCollection, TTFont


def main():
    path, face = sys.argv[1], int(sys.argv[2])
    font = TTCollection(path).fonts[face] if path.endswith(".ttc") else TTFont(path)
    cmap = font.getBestCmap()
    glyf = font["glyf"]
    for code in sys.argv[3:]:
        name = cmap.get(int(code))
        if name is None:
            print("missing")
            continue
        glyph = glyf[name]
        if glyph.isComposite():
            print("composite")
        else:
            print("contours", max(glyph.numberOfContours, 0))


if __name__ == "__main__":
    main()
