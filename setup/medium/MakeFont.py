#!/usr/bin/python3
"""Makes the terminal font ZUBANSI: DejaVu Sans Mono under another family
name (its licence allows a renamed derivative), with the licence beside it.

MakeFont.py SOURCE.ttf LICENCE-IN FONT-OUT LICENCE-OUT
"""
import sys

from fontTools.ttLib import TTFont

FAMILY = "ZUBANSI"


def main(source, licence_in, font_out, licence_out):
    font = TTFont(source, recalcTimestamp=False)
    names = font["name"]
    version = names.getDebugName(5) or "1.0"
    # Every record that carries the family, so no program finds the old name.
    for record in names.names:
        if record.nameID in (1, 4, 6, 16, 18, 21):
            record.string = FAMILY
        elif record.nameID == 3:
            record.string = FAMILY + ":" + version
        elif record.nameID in (2, 17):
            record.string = "Regular"
    font.save(font_out)
    with open(licence_in, encoding="utf-8") as f:
        text = f.read()
    with open(licence_out, "w", encoding="utf-8") as f:
        f.write("ZUBANSI is DejaVu Sans Mono (fonts-dejavu-core) under another name.\n"
                "Its licence and copyright follow.\n\n")
        f.write(text)


if __name__ == "__main__":
    main(*sys.argv[1:5])
