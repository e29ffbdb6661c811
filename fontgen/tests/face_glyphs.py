#!/usr/bin/python3
"""Prints, for each code point given (decimal), what fontTools finds in a face of a font: the number of
contours of the glyph its best Unicode map gives, "composite", or "missing". Fontiva's tests judge the
characters it reads through a font's Unicode map by this independent reading.

usage: face_glyphs.py FONT FACE_INDEX CODE...
       face_glyphs.py --draw FONT FACE_INDEX CODE   the glyph as a PostScript drawing in the Type 1 glyph
                                                    space Fontiva writes into, components and all
"""
import os
import sys

from fontTools.ttLib import TTCollection, TTFont

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_fixtures import PostScriptPen  # noqa: E402


def open_face(path, face):
    return TTCollection(path).fonts[face] if path.endswith(".ttc") else TTFont(path)


def draw(path, face, code):
    font = open_face(path, face)
    head = font["head"]
    glyphs = font.getGlyphSet()
    pen = PostScriptPen(glyphs, 1000.0 / head.unitsPerEm, -head.xMin, -head.yMin)
    glyphs[font.getBestCmap()[code]].draw(pen)
    print("newpath\n" + "\n".join(pen.ops) + "\nfill")


def main():
    if sys.argv[1] == "--draw":
        draw(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
        return
    path, face = sys.argv[1], int(sys.argv[2])
    font = open_face(path, face)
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
