"""Small test fonts for the macOS stand-in's tests.

make-font.py OUT PSNAME [FAMILY [STYLE]]   one TrueType font
make-font.py --ttc OUT PSNAME...            a collection, one face per name
make-font.py --each DIR NAME...             DIR/NAME.ttf for each NAME: family NAME, PostScript
                                            name NAME-Regular (many fonts in one run)
"""
import os
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTCollection


def build(psname, family, style):
    fb = FontBuilder(1000, isTTF=True)
    fb.setupGlyphOrder([".notdef", "a"])
    fb.setupCharacterMap({0x61: "a"})
    pen = TTGlyphPen(None)
    pen.moveTo((100, 0))
    pen.lineTo((100, 500))
    pen.lineTo((400, 500))
    pen.closePath()
    glyph = pen.glyph()
    fb.setupGlyf({".notdef": glyph, "a": glyph})
    fb.setupHorizontalMetrics({".notdef": (500, 100), "a": (500, 100)})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": family, "styleName": style, "psName": psname})
    fb.setupOS2()
    fb.setupPost()
    return fb.font


def main(argv):
    if argv[0] == "--ttc":
        coll = TTCollection()
        coll.fonts = [build(ps, ps.split("-")[0], "Regular") for ps in argv[2:]]
        coll.save(argv[1])
        return
    if argv[0] == "--each":
        for name in argv[2:]:
            build(name + "-Regular", name, "Regular").save(os.path.join(argv[1], name + ".ttf"))
        return
    out, psname = argv[0], argv[1]
    family = argv[2] if len(argv) > 2 else psname.split("-")[0]
    style = argv[3] if len(argv) > 3 else "Regular"
    build(psname, family, style).save(out)


if __name__ == "__main__":
    main(sys.argv[1:])
