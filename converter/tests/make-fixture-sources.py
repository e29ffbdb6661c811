#!/usr/bin/python3
# Writes the TeX sources in fixtures/ that hold raw Big5 bytes, written as Scrivo writes them: \a and
# the two bytes, a trail byte that TeX treats specially escaped as a digit 1 to 8.
# Run it again after changing it; the .tex files it writes are kept in the tree.
import os
import sys

top = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(top, "scripts"))
from big5_markers import subfont_char as big5, tex_char  # noqa: E402

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures")


def chars(pairs):
    return b"".join(tex_char(l, t) for l, t in pairs)


def write(name, body):
    with open(os.path.join(here, name), "wb") as f:
        f.write(body)


# Every subfont from 1 to 55 at its first, a middle and its last code.
every = [big5(s, c) for s in range(1, 56) for c in (0, 100, 255)]
# Characters whose trail byte is escaped, and the neighbours across the trail gap.
escaped = [(0xA1, 0x7B), (0xA4, 0x5C), (0xA5, 0x7E), (0xB0, 0x5E), (0xC1, 0x5F), (0xA1, 0x7E), (0xA1, 0xA1)]

write("markers.tex", b"""% Markers of both forms over several pages, two text fonts and one of them at two sizes.
\\input big5mark
\\parindent=0pt
\\font\\big=cmr10 at 12pt
Page one, with moves: """ + chars(every[:60]) + b""" and text.

Escaped trail bytes: """ + chars(escaped) + b"""
\\vfill\\eject
{\\bigfivenatural Page two, without moves: """ + chars(every[60:120]) + b""".}

{\\bf Bold """ + chars(every[120:]) + b"""} back to roman """ + chars(every[:5]) + b""".
\\vfill\\eject
{\\big Twelve point """ + chars(every[:20]) + b"""} and ten point again """ + chars(every[:3]) + b""".

An ordinary M in Mister, M\\kern2pt\\special{not a marker} and M\\special{abc}, then \\a\xa4\x40.
\\vfill\\eject
Page four: M followed by two bytes that are no Big5 character: M\\special{ab}.
\\bye
""")

write("font63.tex", b"""% A document whose largest font number is 63: TeX numbers the fonts in the order it loads them, and
% plain TeX's fonts with fifteen more put cmr10 at 15pt at number 63.
\\input big5mark
\\count1=1
\\loop\\expandafter\\font\\csname f\\the\\count1\\endcsname=cmr10 at \\the\\count1 pt
\\ifnum\\count1<15 \\advance\\count1 by 1 \\repeat
\\parindent=0pt
Roman """ + chars(every[:4]) + b""".

{\\csname f15\\endcsname Fifteen point """ + chars(every[:6]) + b"""}
\\bye
""")

# Enough pages that tessaro's threads take them in many ranges: markers on every page, subfonts 1 to 10
# (and 1 to 3 in bold) from the first page on, subfonts 11 to 30 first met some 100 pages later and then
# on every page after, so that several ranges meet them first at once.
early = [big5(s, c) for c in (3, 50, 200) for s in range(1, 11)]
bold = [big5(s, 7) for s in range(1, 4)]
late = [big5(s, c) for c in (9, 99) for s in range(11, 31)]
write("pages.tex", b"""% Many pages of markers, for the threaded conversion.
\\input big5mark
\\parindent=0pt
\\def\\early{""" + chars(early) + b""" text {\\bf """ + chars(bold) + b"""} M\\kern1pt """ + chars(early[::-1]) + b"""\\par}
\\def\\late{""" + chars(late) + b"""\\par}
\\count1=0
\\loop\\early\\early\\advance\\count1 by 1 \\ifnum\\count1<1500 \\repeat
\\count1=0
\\loop\\early\\late\\advance\\count1 by 1 \\ifnum\\count1<700 \\repeat
\\bye
""")
