#!/usr/bin/env python3
"""Renders snapshots of a glimo-install screen log as SVG pictures of the PC
screen, with the PC's 16 text colours and the code page 437 glyphs the log
already holds.

    tools/screenlog_to_svg.py LOG OUT_PREFIX [N ...]

writes OUT_PREFIX-N.svg for each snapshot N (all snapshots when none given).
"""
import re
import sys
from xml.sax.saxutils import escape

# The PC's text colours, as the VGA palette shows them.
PALETTE = [
    "#000000", "#0000AA", "#00AA00", "#00AAAA", "#AA0000", "#AA00AA", "#AA5500", "#AAAAAA",
    "#555555", "#5555FF", "#55FF55", "#55FFFF", "#FF5555", "#FF55FF", "#FFFF55", "#FFFFFF",
]
CELL_W, CELL_H = 9, 18
HEADER = re.compile(r"^== screen (\d+) cursor (\d+),(\d+) (visible|hidden) : (key|exit) ==$")


def read_snapshots(path):
    with open(path, encoding="utf-8") as log:
        lines = log.read().split("\n")
    snapshots = []
    i = 0
    while i < len(lines):
        match = HEADER.match(lines[i])
        if not match:
            i += 1
            continue
        text = lines[i + 1:i + 26]
        attributes = lines[i + 26:i + 51]
        if len(text) < 25 or len(attributes) < 25:
            raise ValueError(f"snapshot {match.group(1)} is cut short")
        snapshots.append({
            "number": int(match.group(1)),
            "cursor": (int(match.group(2)), int(match.group(3))),
            "visible": match.group(4) == "visible",
            "text": text,
            "attributes": [[int(row[c:c + 2], 16) for c in range(0, 160, 2)] for row in attributes],
        })
        i += 51
    return snapshots


def render(snapshot):
    width, height = 80 * CELL_W, 25 * CELL_H
    out = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
           f'viewBox="0 0 {width} {height}" font-family="DejaVu Sans Mono, monospace" '
           f'font-size="15">']
    for row in range(25):
        chars = list(snapshot["text"][row].ljust(80))[:80]
        for column in range(80):
            attribute = snapshot["attributes"][row][column]
            x, y = column * CELL_W, row * CELL_H
            background = PALETTE[(attribute >> 4) & 7]
            out.append(f'<rect x="{x}" y="{y}" width="{CELL_W}" height="{CELL_H}" fill="{background}"/>')
            glyph = chars[column]
            if glyph != " ":
                foreground = PALETTE[attribute & 15]
                out.append(f'<text x="{x}" y="{y + CELL_H - 4}" fill="{foreground}">{escape(glyph)}</text>')
    if snapshot["visible"]:
        row, column = snapshot["cursor"]
        out.append(f'<rect x="{(column - 1) * CELL_W}" y="{row * CELL_H - 3}" width="{CELL_W}" '
                   f'height="2" fill="#FFFFFF"/>')
    out.append("</svg>")
    return "\n".join(out) + "\n"


def main(argv):
    if len(argv) < 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    snapshots = read_snapshots(argv[1])
    wanted = {int(n) for n in argv[3:]}
    written = 0
    for snapshot in snapshots:
        if wanted and snapshot["number"] not in wanted:
            continue
        with open(f"{argv[2]}-{snapshot['number']}.svg", "w", encoding="utf-8") as svg:
            svg.write(render(snapshot))
        written += 1
    if written == 0:
        print("no snapshot written", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
