#!/usr/bin/python3
"""make_fixtures.py OUTDIR [REAL_TTF]: the TrueType fonts that fontiva's tests read.

Small fonts are built with fontTools; the broken ones are made from them by patching bytes. From the real
font (AR PL Mingti2L, Unicode map only) a copy with a Big5 format 2 subtable is made, keeping its long
loca format, together with PostScript drawings of a few of its glyphs as fontTools reads them, which the
Ghostscript test compares with the Type 1 characters.
"""
import os
import struct
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.basePen import BasePen
from fontTools.ttLib import TTFont, newTable
from fontTools.ttLib.tables import _l_o_c_a
from fontTools.ttLib.tables._c_m_a_p import cmap_format_4, CmapSubtable
from fontTools.ttLib.tables._g_l_y_f import Glyph, GlyphComponent, GlyphCoordinates
from fontTools.ttLib.tables import ttProgram
from array import array

ON, OFF = 1, 0

# Outlines for the conversion cases: contours of (x, y, on-curve) points.
SHAPES = {
    "tri": [[(0, 0, ON), (100, 0, ON), (0, 100, ON)]],
    "quad1": [[(0, 0, ON), (100, 0, OFF), (100, 100, ON)]],
    "quad2": [[(0, 0, ON), (100, 0, OFF), (200, 100, OFF), (200, 200, ON)]],
    "offend": [[(0, 0, ON), (100, 0, ON), (100, 100, OFF)]],
    "point": [[(50, 50, ON)]],
    "twocontours": [[(0, 0, ON), (100, 0, ON), (100, 100, OFF)], [(10, 10, ON), (20, 10, ON), (10, 20, ON)]],
    "mixed": [[(0, 0, ON), (100, 0, OFF), (100, 100, ON), (0, 100, OFF), (0, 200, ON)]],
    "wide": [[(0, 0, ON), (1000, 0, ON), (0, 900, ON)]],
}

# The triangle (0,0) (100,0) (0,100) written by hand: its first flag has the repeat bit with a count of
# 0, which stands for one point. REPEAT_AT is the offset of that count inside the glyph.
TRI_REPEAT0 = (struct.pack(">hhhhh", 1, 0, 0, 100, 100) + struct.pack(">HH", 2, 0) +
               bytes([0x39, 0, 0x33, 0x27]) + bytes([100, 100]) + bytes([100]))
REPEAT_AT = 15


def force_long_loca():
    """fontTools picks the short loca format whenever it can; the reader's usual input is the long one."""
    def compile_long(self, ttFont):
        ttFont["head"].indexToLocFormat = 1
        data = array("I", self.locations)
        if sys.byteorder != "big":
            data.byteswap()
        return data.tobytes()
    _l_o_c_a.table__l_o_c_a.compile = compile_long


def simple_glyph(contours, glyf):
    g = Glyph()
    coords, flags, ends = [], [], []
    for contour in contours:
        for x, y, on in contour:
            coords.append((x, y))
            flags.append(on)
        ends.append(len(coords) - 1)
    g.coordinates = GlyphCoordinates(coords)
    g.flags = array("B", flags)
    g.endPtsOfContours = ends
    g.numberOfContours = len(ends)
    g.program = ttProgram.Program()
    g.program.fromBytecode(b"")
    return g


def big5_subtable(mapping, platform=3, encoding=4):
    sub = CmapSubtable.newSubtable(2)
    sub.platformID, sub.platEncID, sub.language = platform, encoding, 0
    sub.cmap = dict(mapping)
    return sub


def unicode_subtable(mapping):
    sub = cmap_format_4(4)
    sub.platformID, sub.platEncID, sub.language = 3, 1, 0
    sub.cmap = dict(mapping)
    return sub


def build(path, maps, upem=1000, xmin=0, ymin=0, shapes=None, extra_glyphs=True):
    """A small font: the SHAPES glyphs, an empty one, a composite one and the hand-written triangle."""
    shapes = SHAPES if shapes is None else shapes
    order = [".notdef"] + list(shapes)
    if extra_glyphs:
        order += ["empty", "composite", "tri_repeat0"]
    fb = FontBuilder(upem, isTTF=True)
    fb.setupGlyphOrder(order)
    glyphs = {".notdef": Glyph()}
    for name, contours in shapes.items():
        glyphs[name] = simple_glyph(contours, None)
    if extra_glyphs:
        glyphs["empty"] = Glyph()
        comp = Glyph()
        c = GlyphComponent()
        c.glyphName, c.x, c.y, c.flags = "tri", 0, 0, 0x4
        comp.components = [c]
        comp.numberOfContours = -1
        glyphs["composite"] = comp
        glyphs["tri_repeat0"] = simple_glyph(shapes["tri"], None)
    fb.setupGlyf(glyphs)
    if extra_glyphs:
        fb.font["glyf"].glyphs["tri_repeat0"] = Glyph(TRI_REPEAT0)
    fb.setupHorizontalMetrics({n: (upem, 0) for n in order})
    fb.setupHorizontalHeader(ascent=upem, descent=0)
    fb.setupPost()
    font = fb.font
    font.recalcBBoxes = False  # keeps the hand-written glyph's bytes and the head box given here
    head = font["head"]
    head.xMin, head.yMin, head.xMax, head.yMax = xmin, ymin, upem, upem
    cmap = newTable("cmap")
    cmap.tableVersion = 0
    cmap.tables = maps
    font["cmap"] = cmap
    font.save(path)
    return path


# Subfont 1 (A140..A2C4) holds every conversion case; lead A2 has a range from A250 whose glyph ids start
# above 1, so its idDelta is not 0 and its gap at A251 is a zero entry. Single bytes 0x40 and 0xA3 give
# subheader 0 a range that lead byte A3 (subfont 2) would reach if key 0 were followed.
CONV_MAP = {
    0xA140: "tri", 0xA141: "quad1", 0xA142: "quad2", 0xA143: "offend", 0xA144: "point",
    0xA145: "twocontours", 0xA146: "mixed", 0xA147: "empty", 0xA148: "composite", 0xA149: "tri_repeat0",
    0xA250: "point", 0xA252: "mixed", 0xA2C4: "wide",
    0x40: "tri", 0xA3: "tri", 0xA440: "quad1",
    # Where the walk starts and ends: subfont 2 at A2C5, subfont 55 from F948 into lead byte FA.
    0xA2C5: "point", 0xF948: "tri", 0xFACC: "quad1",
}


def patched(src, dst, edits, cut=None):
    data = bytearray(open(src, "rb").read())
    for at, raw in edits:
        data[at:at + len(raw)] = raw
    if cut is not None:
        data = data[:cut]
    open(dst, "wb").write(bytes(data))


def table_offsets(path):
    data = open(path, "rb").read()
    n = struct.unpack(">H", data[4:6])[0]
    tables = {}
    for i in range(n):
        tag, _, off, length = struct.unpack(">4sIII", data[12 + 16 * i:28 + 16 * i])
        tables[tag.decode("latin-1")] = (off, length, 12 + 16 * i)
    return data, tables


def format2_offset(data, cmap_off):
    records = struct.unpack(">H", data[cmap_off + 2:cmap_off + 4])[0]
    for r in range(records):
        at = cmap_off + 4 + 8 * r
        sub = cmap_off + struct.unpack(">I", data[at + 4:at + 8])[0]
        if struct.unpack(">H", data[sub:sub + 2])[0] == 2:
            return sub
    raise SystemExit("no format 2 subtable")


def glyph_offset(path, name):
    font = TTFont(path)
    gid = font.getGlyphID(name)
    _, tables = table_offsets(path)
    return tables["glyf"][0] + font["loca"][gid]


def component(name, x=0, y=0, transform=None, points=None):
    c = GlyphComponent()
    c.glyphName, c.flags = name, 0
    if points is None:
        c.x, c.y = x, y
    else:
        c.firstPt, c.secondPt = points
    if transform is not None:
        c.transform = transform
    return c


def composite_glyph(*components):
    g = Glyph()
    g.components = list(components)
    g.numberOfContours = -1
    return g


def components_font(path):
    """Composite glyphs, each beside the simple glyph of the points it must come to, and two that must be
    refused: one made of itself and one matching a point it does not have."""
    tri = [(0, 0, ON), (100, 0, ON), (0, 100, ON)]
    simple = {
        "tri": [tri],
        "moved_s": [[(x + 10, y + 20, on) for x, y, on in tri]],
        # Turned a quarter to the left (x' = -y, y' = x), then moved by (200, 50).
        "turned_s": [[(200 - y, 50 + x, on) for x, y, on in tri]],
        # The second triangle's point 2 meets the first one's point 1, (100, 0).
        "matched_s": [tri, [(x + 100, y - 100, on) for x, y, on in tri]],
        # "moved" at half its size: its offset is halved with its points.
        "nested_s": [[((x + 10) // 2, (y + 20) // 2, on) for x, y, on in tri]],
        "curve": [[(0, 0, ON), (100, 0, OFF), (100, 100, ON)]],
        "curve_scaled_s": [[(0, 0, ON), (150, 0, OFF), (150, 50, ON)]],
    }
    composites = {
        "moved": composite_glyph(component("tri", 10, 20)),
        "turned": composite_glyph(component("tri", 200, 50, transform=[[0, 1], [-1, 0]])),
        "matched": composite_glyph(component("tri"), component("tri", points=(1, 2))),
        "nested": composite_glyph(component("moved", transform=[[0.5, 0], [0, 0.5]])),
        "curve_scaled": composite_glyph(component("curve", transform=[[1.5, 0], [0, 0.5]])),
        "loop": composite_glyph(component("tri")),  # made its own component below
        "badmatch": composite_glyph(component("tri"), component("tri", points=(1, 2))),  # (7, 2) below
    }
    order = [".notdef"] + list(simple) + list(composites)
    fb = FontBuilder(1000, isTTF=True)
    fb.setupGlyphOrder(order)
    glyphs = {".notdef": Glyph()}
    for name, contours in simple.items():
        glyphs[name] = simple_glyph(contours, None)
    glyphs.update(composites)
    fb.setupGlyf(glyphs)
    fb.setupHorizontalMetrics({n: (1000, 0) for n in order})
    fb.setupHorizontalHeader(ascent=1000, descent=0)
    fb.setupPost()
    font = fb.font
    font.recalcBBoxes = False  # the loop has no box, and the head box is given here
    head = font["head"]
    head.xMin, head.yMin, head.xMax, head.yMax = 0, 0, 1000, 1000
    cmap = newTable("cmap")
    cmap.tableVersion = 0
    cmap.tables = [big5_subtable({0xA140 + k: name for k, name in enumerate(order[1:])})]
    font["cmap"] = cmap
    font.save(path)
    # fontTools builds neither a loop nor a match of a missing point, so they are patched in.
    loop, badmatch = glyph_offset(path, "loop"), glyph_offset(path, "badmatch")
    data = bytearray(open(path, "rb").read())
    assert struct.unpack(">H", data[loop + 12:loop + 14])[0] == order.index("tri")
    data[loop + 12:loop + 14] = struct.pack(">H", order.index("loop"))
    assert data[badmatch + 10:badmatch + 12] == struct.pack(">H", 0x20 | 0x2)  # more, byte offsets
    assert data[badmatch + 20:badmatch + 22] == bytes([1, 2])
    data[badmatch + 20] = 7
    open(path, "wb").write(bytes(data))


def small_fonts(out):
    force_long_loca()
    conv = build(os.path.join(out, "conv.ttf"), [big5_subtable(CONV_MAP)])
    components_font(os.path.join(out, "components.ttf"))
    build(os.path.join(out, "upem2048.ttf"), [big5_subtable({0xA140: "tri"})], upem=2048, xmin=-10, ymin=-20,
          shapes={"tri": [[(1024, 0, ON), (2000, 0, ON), (1024, 1000, ON)]]}, extra_glyphs=False)
    # The first format 2 subtable in record order wins, even under a platform that is not Big5's.
    two = build(os.path.join(out, "two_maps.ttf"),
                [big5_subtable({0xA140: "quad1"}, platform=0, encoding=3), big5_subtable({0xA140: "tri"})])
    order = [(t.platformID, t.format) for t in TTFont(two)["cmap"].tables]
    assert order == [(0, 2), (3, 2)], order
    build(os.path.join(out, "no_format2.ttf"), [unicode_subtable({0x4E00: "tri"})])
    # Neither a Big5 nor a Unicode map: only the old Macintosh one.
    mac = CmapSubtable.newSubtable(0)
    mac.platformID, mac.platEncID, mac.language = 1, 0, 0
    mac.cmap = {0x41: "tri"}
    build(os.path.join(out, "no_cmap.ttf"), [mac])
    build(os.path.join(out, "beyond_loca.ttf"), [big5_subtable({0xA140: "tri", 0xA141: "gid999"})])

    data, tables = table_offsets(conv)
    head = tables["head"][0]
    sub = format2_offset(data, tables["cmap"][0])
    keys = struct.unpack(">256H", data[sub + 6:sub + 518])
    n = max(keys) // 8 + 1
    a1 = sub + 518 + 8 * (keys[0xA1] // 8)
    repeat = glyph_offset(conv, "tri_repeat0") + REPEAT_AT
    last = glyph_offset(conv, "tri_repeat0")
    p = os.path.join(out, "")
    patched(conv, p + "cut_directory.ttf", [], cut=20)
    patched(conv, p + "cut_tables.ttf", [], cut=min(t[0] for t in tables.values()) + 8)
    patched(conv, p + "cut_glyf.ttf", [], cut=last + 12)  # the last glyph loses its flags and coordinates
    patched(conv, p + "missing_head.ttf", [(tables["head"][2], b"heaX")])
    patched(conv, p + "upem0.ttf", [(head + 18, b"\0\0")])
    patched(conv, p + "outside_array.ttf", [(a1 + 6, struct.pack(">H", 0xFFF0))])
    patched(conv, p + "repeat_past.ttf", [(repeat, bytes([5]))])
    patched(conv, p + "short_subheaders.ttf", [(sub + 2, struct.pack(">H", 518 + 8 * (n - 1)))])
    patched(conv, p + "collection.ttf", [(0, b"ttcf")])
    # The second contour of "twocontours" ends where the first one does.
    patched(conv, p + "endpts_order.ttf", [(glyph_offset(conv, "twocontours") + 12, struct.pack(">H", 2))])

    # The same conversion font with the short loca format, which fontTools picks when it may.
    _l_o_c_a.table__l_o_c_a.compile = ORIGINAL_LOCA_COMPILE
    font = TTFont(conv, recalcBBoxes=False)
    font["glyf"]
    font["loca"]
    font.save(p + "conv_short.ttf")
    assert TTFont(p + "conv_short.ttf")["head"].indexToLocFormat == 0


class PostScriptPen(BasePen):
    """The glyph's outline as PostScript path operators, in the Type 1 glyph space fontiva writes into."""

    def __init__(self, glyphset, scale, dx, dy):
        super().__init__(glyphset)
        self.scale, self.dx, self.dy, self.ops = scale, dx, dy, []

    def _pt(self, p):
        return "%.3f %.3f" % ((p[0] + self.dx) * self.scale, (p[1] + self.dy) * self.scale - 200)

    def _moveTo(self, p):
        self.ops.append(self._pt(p) + " moveto")

    def _lineTo(self, p):
        self.ops.append(self._pt(p) + " lineto")

    def _curveToOne(self, a, b, c):
        self.ops.append(" ".join(self._pt(q) for q in (a, b, c)) + " curveto")

    def _closePath(self):
        self.ops.append("closepath")


def real_font(out, source):
    font = TTFont(source, recalcBBoxes=False, recalcTimestamp=False)
    assert font["head"].indexToLocFormat == 1
    unicode_map = font.getBestCmap()
    mapping = {}
    for code in range(0x20, 0x7F):
        if code in unicode_map:
            mapping[code] = unicode_map[code]
    for lead in range(0xA1, 0xFA):
        for trail in list(range(0x40, 0x7F)) + list(range(0xA1, 0xFF)):
            try:
                text = bytes([lead, trail]).decode("big5")
            except UnicodeDecodeError:
                continue
            if len(text) == 1 and ord(text) in unicode_map:
                mapping[(lead << 8) | trail] = unicode_map[ord(text)]
    font["cmap"].tables.append(big5_subtable(mapping))
    target = os.path.join(out, "bsmi.ttf")
    font.save(target)
    assert TTFont(target)["head"].indexToLocFormat == 1

    # Drawings of a few characters for the Ghostscript test: subfont, code, drawing file.
    font = TTFont(target)
    glyphs = font.getGlyphSet()
    head = font["head"]
    scale = 1000.0 / head.unitsPerEm
    lines = []
    for subfont, code in [(12, 30), (12, 200), (30, 5), (48, 128)]:
        n = 256 * (subfont - 1) + code
        lead, t = 0xA1 + n // 157, n % 157
        trail = 0x40 + t if t <= 62 else 0x62 + t
        name = mapping.get((lead << 8) | trail)
        if name is None or font["glyf"][name].isComposite():
            continue
        pen = PostScriptPen(glyphs, scale, -head.xMin, -head.yMin)
        glyphs[name].draw(pen)
        drawing = "ref_%d_%d.ps" % (subfont, code)
        with open(os.path.join(out, drawing), "w") as f:
            f.write("newpath\n" + "\n".join(pen.ops) + "\nfill\n")
        lines.append("%d %d %s" % (subfont, code, drawing))
    with open(os.path.join(out, "bsmi_drawings.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


ORIGINAL_LOCA_COMPILE = _l_o_c_a.table__l_o_c_a.compile

if __name__ == "__main__":
    outdir = sys.argv[1]
    os.makedirs(outdir, exist_ok=True)
    if len(sys.argv) > 2:
        real_font(outdir, sys.argv[2])
    else:
        small_fonts(outdir)
