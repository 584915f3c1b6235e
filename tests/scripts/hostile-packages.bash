# shellcheck shell=bash
# Packages spoilt on purpose, made from the packages in $PKG.

# hostile PACKAGE CASE OUT [TARGET]: a copy of a package of $PKG, spoilt as CASE says:
#   link-folder   its "fonts" is a link to TARGET
#   link-font     a font that is a link to TARGET
#   no-fonts      nothing in "fonts"
#   big-font      a font of 65 MiB
#   unpack-fails  sound, but a font's name is also a folder, so unpacking it fails
#   escape        an entry "fonts/../../../Evil.ttf", which unzip writes as fonts/Evil.ttf
#   liar          a font whose listing says 1,000 bytes and that unpacks to 2 MiB
#   no-index      no fonts-index.txt, and a member outside "fonts" (not hostile: it installs)
hostile() {
  /usr/bin/python3 - "$PKG/$1" "$3" "$2" "${4:-}" <<'PY'
import sys, zipfile
src, out, case, target = sys.argv[1:5]
with zipfile.ZipFile(src) as a, zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as b:
    def add(name, data, mode=0o100644):
        info = zipfile.ZipInfo(name, (2026, 10, 10, 0, 0, 0))
        info.external_attr = mode << 16
        info.compress_type = zipfile.ZIP_DEFLATED
        b.writestr(info, data)
    fonts = [i.filename for i in a.infolist() if i.filename.startswith("fonts/") and i.filename.endswith(".ttf")]
    for info in a.infolist():
        if case in ("link-folder", "no-fonts") and info.filename.startswith("fonts/"):
            continue
        if case == "no-index" and info.filename == "fonts-index.txt":
            continue
        b.writestr(info, a.read(info))
    if case == "link-folder":
        add("fonts", target, 0o120777)
    elif case == "link-font":
        add("fonts/Evil.ttf", target, 0o120777)
    elif case == "big-font":
        add("fonts/Huge.ttf", bytes(65 << 20))
    elif case == "unpack-fails":
        add(fonts[0] + "/x.ttf", b"x")
    elif case == "escape":
        add("fonts/../../../Evil.ttf", b"evil")
    elif case == "liar":
        add("fonts/Liar.ttf", bytes(2 << 20))
    elif case == "no-index":
        add("notes.txt", b"not a font")
if case == "liar":
    # The sizes in the local header and the central directory both claim 1,000 bytes.
    data = bytearray(open(out, "rb").read())
    name = b"fonts/Liar.ttf"
    at = data.find(name)
    while at >= 0:
        if data[at - 30:at - 26] == b"PK\x03\x04":
            data[at - 8:at - 4] = (1000).to_bytes(4, "little")
        elif data[at - 46:at - 42] == b"PK\x01\x02":
            data[at - 22:at - 18] = (1000).to_bytes(4, "little")
        at = data.find(name, at + 1)
    open(out, "wb").write(bytes(data))
PY
}
