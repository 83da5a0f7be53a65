#!/usr/bin/env python3
"""Generates src/profile/big5_table.cpp: the GB2312 to Big5 table (GBBig5Table).

For every GB2312 code (first byte 0xA1..0xF7, second byte 0xA1..0xFE) the entry is the Big5
code of the character chosen as follows, or the filler 0x2020 (two ASCII spaces) when there is
none:

  * The GB2312 character comes from glibc iconv (GB2312 -> UTF-8); a cell that iconv refuses is
    unassigned and gets the filler.
  * Ideographs (rows 0xB0..0xF7): the traditional forms that OpenCC's simplified-to-traditional
    character data gives (STCharacters, each candidate adjusted by OpenCC's Taiwan variant data
    TWVariants, since Big5 readers are mostly in Taiwan and Hong Kong), then the character itself
    (also in its Taiwan variant); the first that glibc's BIG5 holds wins.
  * Symbols (rows 0xA1..0xA9): the same character in glibc's BIG5; for the kana rows 0xA4 and
    0xA5 also glibc's BIG5-HKSCS, which keeps the kana where the ETEN extension put them
    (0xC6E7..0xC7F2; Python's big5/cp950 codecs place them elsewhere); otherwise the look-alike of
    LOOKALIKES below when BIG5 holds it; box drawing that Big5 lacks becomes the light line of the
    same shape (light_box_lookalike).
  * FORCED_FILLERS are fillers on purpose (the ideographic space becomes two ASCII spaces).
  * Only codes of standard Big5 (0xA140..0xA3BF, 0xA440..0xC67E, 0xC940..0xF9D5) and the ETEN
    kana are accepted; the other extension codes are not understood by every Big5 reader.

Data: glibc iconv (package libc-bin), OpenCC's data (packages opencc and libopencc-data; the
binary .ocd2 dictionaries are dumped to text with opencc_dict). Run from anywhere:

    tools/gen_big5_table.py            # writes src/profile/big5_table.cpp
    tools/gen_big5_table.py --check    # fails when the committed file differs

The build does not run this script; the generated file is committed.
"""

import argparse
import ctypes
import os
import subprocess
import sys
import tempfile
import unicodedata

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUTPUT = os.path.join(REPO, "src", "profile", "big5_table.cpp")
OPENCC_DIR = "/usr/share/opencc"
FILLER = 0x2020

# Symbols that Big5 lacks, mapped to the Big5 character that looks nearest.
LOOKALIKES = {
    "\u30fb": "\u00b7",  # ・ katakana middle dot (GB2312 0xA1A4 in glibc) -> · middle dot
    "\u2015": "\u2014",  # ― horizontal bar -> — em dash
    "\u2016": "\u2225",  # ‖ double vertical line -> ∥ parallel to
    "\u3016": "\u3010",  # 〖 -> 【
    "\u3017": "\u3011",  # 〗 -> 】
    "\u2236": "\uff1a",  # ∶ ratio -> ： full-width colon
    "\u2211": "\u03a3",  # ∑ n-ary summation -> Σ
    "\u220f": "\u03a0",  # ∏ n-ary product -> Π
    "\u2248": "\u2252",  # ≈ almost equal -> ≒
    "\u2264": "\u2266",  # ≤ -> ≦
    "\u2265": "\u2267",  # ≥ -> ≧
    "\uff3b": "\u3014",  # ［ -> 〔
    "\uff3d": "\u3015",  # ］ -> 〕
    "\uff40": "\u2035",  # ｀ full-width grave -> ‵ reversed prime
}

# Box drawing that Big5 lacks (heavy, dashed and mixed lines) becomes the light line of the same
# shape, which Big5 has: the shape is the set of directions in the character's Unicode name.
LIGHT_BOX_BY_DIRECTIONS = {
    frozenset("LR"): "\u2500", frozenset("UD"): "\u2502",  # ─ │
    frozenset("DR"): "\u250c", frozenset("DL"): "\u2510",  # ┌ ┐
    frozenset("UR"): "\u2514", frozenset("UL"): "\u2518",  # └ ┘
    frozenset("UDR"): "\u251c", frozenset("UDL"): "\u2524",  # ├ ┤
    frozenset("DLR"): "\u252c", frozenset("ULR"): "\u2534",  # ┬ ┴
    frozenset("UDLR"): "\u253c",  # ┼
}
DIRECTION_WORDS = {"UP": "U", "DOWN": "D", "LEFT": "L", "RIGHT": "R", "HORIZONTAL": "LR", "VERTICAL": "UD"}


def light_box_lookalike(ch):
    name = unicodedata.name(ch, "")
    if not name.startswith("BOX DRAWINGS "):
        return None
    directions = frozenset("".join(DIRECTION_WORDS.get(word, "") for word in name.split()[2:]))
    return LIGHT_BOX_BY_DIRECTIONS.get(directions)


# GB2312 codes that get the filler although Big5 has a character for them.
FORCED_FILLERS = {
    0xA1A1: "ideographic space: two ASCII spaces, not the Big5 ideographic space",
}

# Entries the program's behaviour is known by; the generator refuses to write a table without them.
TELLING = {
    0xA1A1: 0x2020, 0xA1A2: 0xA142, 0xA1A3: 0xA143, 0xA3AC: 0xA141, 0xA3B0: 0xA2AF,
    0xA3C1: 0xA2CF, 0xA3E1: 0xA2E9, 0xA1E3: 0xA258, 0xA4A1: 0xC6E7, 0xA6A1: 0xA344,
    0xA9A4: 0xA277, 0xB0A1: 0xB0DA, 0xD6D0: 0xA4A4, 0xD5BE: 0xAFB8, 0xB9FA: 0xB0EA,
    0xCDF8: 0xBAF4, 0xF7FE: 0x2020,
}

# --- glibc iconv through ctypes ------------------------------------------------------------

_libc = ctypes.CDLL("libc.so.6", use_errno=True)
_libc.iconv_open.restype = ctypes.c_void_p
_libc.iconv_open.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
_libc.iconv.restype = ctypes.c_size_t
_libc.iconv.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_char_p), ctypes.POINTER(ctypes.c_size_t),
                        ctypes.POINTER(ctypes.c_char_p), ctypes.POINTER(ctypes.c_size_t)]
_libc.iconv_close.argtypes = [ctypes.c_void_p]
_FAILED = ctypes.c_size_t(-1).value


class Iconv:
    def __init__(self, to_code, from_code):
        self.cd = _libc.iconv_open(to_code.encode(), from_code.encode())
        if self.cd is None or self.cd == ctypes.c_void_p(-1).value:
            sys.exit(f"gen_big5_table: glibc iconv has no conversion {from_code} -> {to_code}")

    def __call__(self, data):
        """The converted bytes, or None when iconv refuses any of the input."""
        _libc.iconv(self.cd, None, None, None, None)  # reset the state
        in_buf = ctypes.create_string_buffer(data, len(data))
        in_ptr = ctypes.c_char_p(ctypes.addressof(in_buf))
        in_left = ctypes.c_size_t(len(data))
        out_buf = ctypes.create_string_buffer(64)
        out_ptr = ctypes.c_char_p(ctypes.addressof(out_buf))
        out_left = ctypes.c_size_t(64)
        rc = _libc.iconv(self.cd, ctypes.byref(in_ptr), ctypes.byref(in_left), ctypes.byref(out_ptr),
                         ctypes.byref(out_left))
        if rc == _FAILED or in_left.value != 0:
            return None
        if _libc.iconv(self.cd, None, None, ctypes.byref(out_ptr), ctypes.byref(out_left)) == _FAILED:
            return None
        return out_buf.raw[:64 - out_left.value]


gb2312_to_utf8 = Iconv("UTF-8", "GB2312")
utf8_to_big5 = Iconv("BIG5", "UTF-8")
utf8_to_big5_hkscs = Iconv("BIG5-HKSCS", "UTF-8")


def is_standard_big5(code):
    return 0xA140 <= code <= 0xA3BF or 0xA440 <= code <= 0xC67E or 0xC940 <= code <= 0xF9D5


def is_eten_kana(code):
    return 0xC6E7 <= code <= 0xC7F2  # hiragana 0xC6E7..0xC77A, katakana 0xC77B..0xC7F2


def big5_code(ch, converter=utf8_to_big5, accept=is_standard_big5):
    out = converter(ch.encode("utf-8"))
    if out is None or len(out) != 2:
        return None
    code = (out[0] << 8) | out[1]
    return code if accept(code) else None


# --- OpenCC data --------------------------------------------------------------------------

def load_opencc(name, tmp):
    """An OpenCC dictionary as {key: [candidates]}, dumped from its .ocd2 file by opencc_dict."""
    source = os.path.join(OPENCC_DIR, name + ".ocd2")
    target = os.path.join(tmp, name + ".txt")
    try:
        subprocess.run(["opencc_dict", "-i", source, "-o", target, "-f", "ocd2", "-t", "text"], check=True)
    except (OSError, subprocess.CalledProcessError) as e:
        sys.exit(f"gen_big5_table: cannot dump {source} (install the Debian package opencc): {e}")
    table = {}
    with open(target, encoding="utf-8") as f:
        for line in f:
            key, _, values = line.rstrip("\n").partition("\t")
            table[key] = values.split(" ")
    return table


# --- the table ----------------------------------------------------------------------------

def build(st_chars, tw_variants):
    def tw(ch):
        return tw_variants.get(ch, [ch])[0]

    table = []
    reasons = {"unassigned": 0, "forced": 0, "no Big5 counterpart": 0}
    for b1 in range(0xA1, 0xF8):
        for b2 in range(0xA1, 0xFF):
            gb = (b1 << 8) | b2
            entry = None
            decoded = gb2312_to_utf8(bytes([b1, b2]))
            if decoded is None:
                reasons["unassigned"] += 1
            elif gb in FORCED_FILLERS:
                reasons["forced"] += 1
            else:
                ch = decoded.decode("utf-8")
                if b1 >= 0xB0:
                    candidates = [tw(c) for c in st_chars.get(ch, [])] + [tw(ch), ch]
                    for c in candidates:
                        entry = big5_code(c)
                        if entry:
                            break
                else:
                    entry = big5_code(ch)
                    if entry is None and b1 in (0xA4, 0xA5):
                        entry = big5_code(ch, utf8_to_big5_hkscs, is_eten_kana)
                    if entry is None and ch in LOOKALIKES:
                        entry = big5_code(LOOKALIKES[ch])
                    if entry is None and light_box_lookalike(ch):
                        entry = big5_code(light_box_lookalike(ch))
                if entry is None:
                    reasons["no Big5 counterpart"] += 1
            table.append(entry if entry is not None else FILLER)
    return table, reasons


def render(table, reasons):
    fillers = sum(1 for e in table if e == FILLER)
    ideograph_fillers = sum(1 for i, e in enumerate(table) if e == FILLER and i >= (0xB0 - 0xA1) * 94)
    lines = [
        "// Generated by tools/gen_big5_table.py from glibc iconv and OpenCC data; do not edit.",
        "// Regenerate with the script and commit the result.",
        f"// {len(table)} entries, {fillers} fillers ({reasons['unassigned']} unassigned GB2312 cells,",
        f"// {reasons['no Big5 counterpart']} characters without a Big5 counterpart, {reasons['forced']} on purpose);",
        f"// {ideograph_fillers} of the fillers lie in the ideograph rows 0xB0..0xF7.",
        '#include "profile/big5.h"',
        "",
        "namespace pomwix {",
        "",
        "// clang-format off",
        "const std::array<std::uint16_t, kGBBig5TableSize> GBBig5Table{{",
    ]
    for row in range(87):
        lines.append(f"    // GB2312 row 0x{0xA1 + row:02X}")
        cells = table[row * 94:(row + 1) * 94]
        for start in range(0, 94, 12):
            lines.append("    " + " ".join(f"0x{e:04X}," for e in cells[start:start + 12]))
    lines += ["}};", "// clang-format on", "", "}  // namespace pomwix", ""]
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--check", action="store_true", help="compare with the committed file instead of writing")
    parser.add_argument("--output", default=OUTPUT)
    args = parser.parse_args()

    with tempfile.TemporaryDirectory() as tmp:
        st_chars = load_opencc("STCharacters", tmp)
        tw_variants = load_opencc("TWVariants", tmp)
    table, reasons = build(st_chars, tw_variants)
    assert len(table) == 8178
    for gb, want in TELLING.items():
        got = table[(gb >> 8) * 94 + (gb & 0xFF) - 15295]
        if got != want:
            sys.exit(f"gen_big5_table: entry {gb:04X} is {got:04X}, must be {want:04X}")
    text = render(table, reasons)

    if args.check:
        with open(args.output, encoding="utf-8") as f:
            if f.read() != text:
                sys.exit(f"gen_big5_table: {args.output} differs from the generated table")
        print("gen_big5_table: up to date")
        return
    with open(args.output, "w", encoding="utf-8") as f:
        f.write(text)
    print(f"gen_big5_table: wrote {args.output}")


if __name__ == "__main__":
    main()
