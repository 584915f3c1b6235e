"""Names and classes of font files, read with fontTools: the reference that the stand-in's own
reader (fontinfo.js) is checked against.

Reads a JSON list of paths on standard input and prints a JSON object: path -> list of faces
(one entry per face of the file, None for a face that cannot be read); a file that cannot be
read at all gives an empty list.
"""
import json
import sys

from fontTools.ttLib import TTCollection, TTFont

NAME_IDS = (1, 2, 4, 6, 16, 17)


def pick_names(name_table):
    # Windows text wins over Macintosh text; among Windows records US English wins and any
    # other language only fills an empty place, as the system's own font lists read them.
    win, mac = {}, {}
    for rec in name_table.names:
        if rec.nameID not in NAME_IDS:
            continue
        if rec.platformID == 3 and rec.platEncID in (0, 1, 10):
            if rec.langID == 0x409 or rec.nameID not in win:
                win[rec.nameID] = rec.string.decode("utf-16-be", "replace")
        elif rec.platformID == 1 and rec.platEncID == 0 and rec.langID == 0:
            if rec.nameID not in mac:
                mac[rec.nameID] = rec.string.decode("latin-1")
    return {i: win[i] if i in win else mac.get(i) for i in NAME_IDS}


def face_info(font, index):
    if "name" not in font:
        return None
    n = pick_names(font["name"])
    family = n[1] or n[16] or n[4]
    if not family:
        return None
    sub = n[2] or "Regular"
    os2 = font["OS/2"] if "OS/2" in font else None
    head = font["head"] if "head" in font else None
    italic = bool(os2 is not None and os2.fsSelection & 1) or bool(head is not None and head.macStyle & 2)
    return {
        "fi": index,
        "ps": n[6] or "",
        "family": family,
        "sub": sub,
        "full": n[4] or family + " " + sub,
        "tf": n[16] or family,
        "tsf": n[17] or sub,
        "weight": (os2.usWeightClass if os2 is not None else 0) or 400,
        "width": (os2.usWidthClass if os2 is not None else 0) or 5,
        "italic": italic,
    }


def file_info(path):
    with open(path, "rb") as f:
        magic = f.read(4)
    if magic == b"ttcf":
        fonts = TTCollection(path, lazy=True).fonts
    else:
        fonts = [TTFont(path, lazy=True)]
    faces = []
    for i, font in enumerate(fonts):
        try:
            faces.append(face_info(font, i))
        except Exception:  # one damaged face leaves the others
            faces.append(None)
    return faces


def main():
    out = {}
    for path in json.load(sys.stdin):
        try:
            out[path] = file_info(path)
        except Exception:
            out[path] = []
    json.dump(out, sys.stdout)


if __name__ == "__main__":
    main()
