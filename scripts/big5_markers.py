# Big5 text as Scrivo writes it for TeX, for the scripts that make test fixtures and benchmark inputs:
# a character is \a, its lead byte and its trail byte, a trail byte that TeX treats specially written as
# a digit 1 to 8 (the table of big5/trail_escape.h; big5/tests checks that the two agree).

TEX_SPECIAL_TRAILS = b"{}~#%\\^_"
ESCAPE = {t: b"%d" % (i + 1) for i, t in enumerate(TEX_SPECIAL_TRAILS)}


def escape_trail(trail):
    """The byte written for a trail byte."""
    return ESCAPE[trail][0] if trail in ESCAPE else trail


def tex_char(lead, trail):
    """One Big5 character as Scrivo writes it."""
    return b"\\a" + bytes([lead, escape_trail(trail)])


def subfont_char(s, code):
    """The character (lead, trail) that subfont s holds at code (big5/subfont.h's SubfontToBig5)."""
    n = 256 * (s - 1) + code
    t = n % 157
    return 0xA1 + n // 157, (0x40 + t if t <= 62 else 0x62 + t)
