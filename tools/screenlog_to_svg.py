#!/usr/bin/env python3
"""Renders snapshots of a glimo-install screen log as SVG pictures of the PC
text screen: the 16 text colours of the VGA palette, and the code page 437
glyphs the log holds. Frame lines and shade characters are drawn as shapes,
so that frames join and shades tile whatever font the viewer has.

    tools/screenlog_to_svg.py [--rows FIRST-LAST] LOG OUT_PREFIX [N ...]

writes OUT_PREFIX-N.svg for each snapshot N (every snapshot when none is
given); --rows keeps only those screen rows (counted from 1).
"""
import argparse
import re
import sys
from xml.sax.saxutils import escape

# The PC's text colours, as the VGA palette shows them.
PALETTE = [
    "#000000", "#0000AA", "#00AA00", "#00AAAA", "#AA0000", "#AA00AA", "#AA5500", "#AAAAAA",
    "#555555", "#5555FF", "#55FF55", "#55FFFF", "#FF5555", "#FF55FF", "#FFFF55", "#FFFFFF",
]
CELL_W, CELL_H = 9, 18
COLUMNS, ROWS = 80, 25
FONT_SIZE = 15
BASELINE = 14  # from the top of a cell
HEADER = re.compile(r"^== screen (\d+) cursor (\d+),(\d+) (visible|hidden) : (key|exit) ==$")

# Frame pieces: the line weight (0 none, 1 single, 2 double) towards the
# top, bottom, left and right edges of the cell.
FRAMES = {
    "─": (0, 0, 1, 1), "│": (1, 1, 0, 0), "┌": (0, 1, 0, 1), "┐": (0, 1, 1, 0),
    "└": (1, 0, 0, 1), "┘": (1, 0, 1, 0), "├": (1, 1, 0, 1), "┤": (1, 1, 1, 0),
    "┬": (0, 1, 1, 1), "┴": (1, 0, 1, 1), "┼": (1, 1, 1, 1),
    "═": (0, 0, 2, 2), "║": (2, 2, 0, 0), "╔": (0, 2, 0, 2), "╗": (0, 2, 2, 0),
    "╚": (2, 0, 0, 2), "╝": (2, 0, 2, 0), "╠": (2, 2, 0, 2), "╣": (2, 2, 2, 0),
    "╦": (0, 2, 2, 2), "╩": (2, 0, 2, 2), "╬": (2, 2, 2, 2),
    "╒": (0, 1, 0, 2), "╓": (0, 2, 0, 1), "╕": (0, 1, 2, 0), "╖": (0, 2, 1, 0),
    "╘": (1, 0, 0, 2), "╙": (2, 0, 0, 1), "╛": (1, 0, 2, 0), "╜": (2, 0, 1, 0),
    "╞": (1, 1, 0, 2), "╟": (2, 2, 0, 1), "╡": (1, 1, 2, 0), "╢": (2, 2, 1, 0),
    "╤": (0, 1, 2, 2), "╥": (0, 2, 1, 1), "╧": (1, 0, 2, 2), "╨": (2, 0, 1, 1),
    "╪": (1, 1, 2, 2), "╫": (2, 2, 1, 1),
}
# Shades: which 2 x 2 squares of a 4 x 4 tile take the foreground.
SHADES = {
    "░": [(0, 0)],
    "▒": [(0, 0), (2, 2)],
    "▓": [(0, 0), (2, 0), (2, 2)],
}
# Block characters: the part of the cell in the foreground, as fractions.
BLOCKS = {
    "█": (0, 0, 1, 1), "▀": (0, 0, 1, 0.5), "▄": (0, 0.5, 1, 0.5),
    "▌": (0, 0, 0.5, 1), "▐": (0.5, 0, 0.5, 1),
}
DOUBLE_GAP = 2  # a double line's two strokes lie this far either side of the centre
LINE_WIDTH = 1.5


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
        text = lines[i + 1:i + 1 + ROWS]
        attributes = lines[i + 1 + ROWS:i + 1 + 2 * ROWS]
        if len(text) < ROWS or len(attributes) < ROWS:
            raise ValueError(f"snapshot {match.group(1)} is cut short")
        try:
            cells = [[int(row[c:c + 2], 16) for c in range(0, 2 * COLUMNS, 2)] for row in attributes]
        except ValueError:
            raise ValueError(f"snapshot {match.group(1)} has a bad attribute line") from None
        if any(len(row) != 2 * COLUMNS for row in attributes):
            raise ValueError(f"snapshot {match.group(1)} has a short attribute line")
        snapshots.append({
            "number": int(match.group(1)),
            "cursor": (int(match.group(2)), int(match.group(3))),
            "visible": match.group(4) == "visible",
            "text": [list(row.ljust(COLUMNS))[:COLUMNS] for row in text],
            "attributes": cells,
        })
        i += 1 + 2 * ROWS
    return snapshots


def runs(values):
    """Yields (start, end, value) for each stretch of equal values."""
    start = 0
    for column in range(1, len(values) + 1):
        if column == len(values) or values[column] != values[start]:
            yield start, column, values[start]
            start = column


def frame_segments(piece, x, y):
    """Path data for one frame piece in the cell at x, y."""
    up, down, left, right = FRAMES[piece]
    cx, cy = x + CELL_W / 2, y + CELL_H / 2
    d = DOUBLE_GAP
    out = []

    def inner_end(near, far, centre, sign):
        # Where a stroke on one side of a double line stops: at the piece
        # that crosses on its own side, else at the one on the far side.
        if near:
            return centre + sign * (d if near == 2 else 0)
        if far:
            return centre - sign * (d if far == 2 else 0)
        return centre

    # Square line caps close the corners where two strokes meet.
    for weight, sign in ((left, -1), (right, 1)):
        edge = x if sign < 0 else x + CELL_W
        if weight == 1:
            start = cx + sign * d if max(up, down) == 2 else cx
            out.append(f"M{start:g} {cy:g}H{edge:g}")
        elif weight == 2:
            for offset, near, far in ((-d, up, down), (d, down, up)):
                start = inner_end(near, far, cx, sign)
                out.append(f"M{start:g} {cy + offset:g}H{edge:g}")
    for weight, sign in ((up, -1), (down, 1)):
        edge = y if sign < 0 else y + CELL_H
        if weight == 1:
            start = cy + sign * d if max(left, right) == 2 else cy
            out.append(f"M{cx:g} {start:g}V{edge:g}")
        elif weight == 2:
            for offset, near, far in ((-d, left, right), (d, right, left)):
                start = inner_end(near, far, cy, sign)
                out.append(f"M{cx + offset:g} {start:g}V{edge:g}")
    return out


def render(snapshot, first_row=1, last_row=ROWS):
    top = (first_row - 1) * CELL_H
    width, height = COLUMNS * CELL_W, (last_row - first_row + 1) * CELL_H
    body = []
    patterns = {}
    lines = {}  # foreground colour -> path data
    for row in range(first_row - 1, last_row):
        y = row * CELL_H - top
        chars = snapshot["text"][row]
        attributes = snapshot["attributes"][row]
        backgrounds = [PALETTE[(a >> 4) & 7] for a in attributes]
        foregrounds = [PALETTE[a & 15] for a in attributes]
        for start, end, colour in runs(backgrounds):
            body.append(f'<rect x="{start * CELL_W}" y="{y}" width="{(end - start) * CELL_W}" '
                        f'height="{CELL_H}" fill="{colour}"/>')
        shade_keys = [(chars[c], foregrounds[c], backgrounds[c]) if chars[c] in SHADES else None
                      for c in range(COLUMNS)]
        for start, end, key in runs(shade_keys):
            if key is None:
                continue
            name = patterns.setdefault(key, f"shade{len(patterns)}")
            body.append(f'<rect x="{start * CELL_W}" y="{y}" width="{(end - start) * CELL_W}" '
                        f'height="{CELL_H}" fill="url(#{name})"/>')
        text_runs = []
        for column in range(COLUMNS):
            glyph, x = chars[column], column * CELL_W
            if glyph in BLOCKS:
                bx, by, bw, bh = BLOCKS[glyph]
                body.append(f'<rect x="{x + bx * CELL_W:g}" y="{y + by * CELL_H:g}" '
                            f'width="{bw * CELL_W:g}" height="{bh * CELL_H:g}" '
                            f'fill="{foregrounds[column]}"/>')
            elif glyph in FRAMES:
                lines.setdefault(foregrounds[column], []).extend(frame_segments(glyph, x, y))
            elif glyph not in SHADES and glyph != " ":
                if text_runs and text_runs[-1]["colour"] == foregrounds[column] and \
                        all(c == " " for c in chars[text_runs[-1]["end"]:column]):
                    text_runs[-1]["end"] = column + 1
                else:
                    text_runs.append({"start": column, "end": column + 1,
                                      "colour": foregrounds[column]})
        for run in text_runs:
            text = "".join(chars[run["start"]:run["end"]])
            xs = " ".join(str(c * CELL_W) for c in range(run["start"], run["end"]))
            body.append(f'<text x="{xs}" y="{y + BASELINE}" fill="{run["colour"]}">'
                        f'{escape(text)}</text>')
    for colour, segments in lines.items():
        body.append(f'<path d="{"".join(segments)}" stroke="{colour}" '
                    f'stroke-width="{LINE_WIDTH}" stroke-linecap="square" fill="none"/>')
    row, column = snapshot["cursor"]
    if snapshot["visible"] and first_row <= row <= last_row and 1 <= column <= COLUMNS:
        colour = PALETTE[snapshot["attributes"][row - 1][column - 1] & 15]
        body.append(f'<rect x="{(column - 1) * CELL_W}" y="{row * CELL_H - top - 3}" '
                    f'width="{CELL_W}" height="2" fill="{colour}"/>')

    out = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
           f'viewBox="0 0 {width} {height}" xml:space="preserve" '
           f'font-family="DejaVu Sans Mono, Consolas, Menlo, monospace" font-size="{FONT_SIZE}">']
    if patterns:
        out.append("<defs>")
        for (glyph, foreground, background), name in patterns.items():
            squares = "".join(f'<rect x="{x}" y="{y}" width="2" height="2" fill="{foreground}"/>'
                              for x, y in SHADES[glyph])
            out.append(f'<pattern id="{name}" width="4" height="4" patternUnits="userSpaceOnUse">'
                       f'<rect width="4" height="4" fill="{background}"/>{squares}</pattern>')
        out.append("</defs>")
    out.extend(body)
    out.append("</svg>")
    return "\n".join(out) + "\n"


def parse_rows(text):
    match = re.fullmatch(r"(\d+)-(\d+)", text)
    if not match or not 1 <= int(match.group(1)) <= int(match.group(2)) <= ROWS:
        raise argparse.ArgumentTypeError(f"rows must be FIRST-LAST within 1-{ROWS}")
    return int(match.group(1)), int(match.group(2))


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.strip().split("\n\n")[0],
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--rows", type=parse_rows, default=(1, ROWS),
                        help="only these screen rows, such as 14-25")
    parser.add_argument("log")
    parser.add_argument("out_prefix")
    parser.add_argument("numbers", nargs="*", type=int)
    args = parser.parse_args(argv[1:])
    try:
        snapshots = read_snapshots(args.log)
    except (OSError, ValueError) as error:
        print(f"screenlog_to_svg: {error}", file=sys.stderr)
        return 1
    wanted = set(args.numbers)
    written = 0
    for snapshot in snapshots:
        if wanted and snapshot["number"] not in wanted:
            continue
        with open(f"{args.out_prefix}-{snapshot['number']}.svg", "w", encoding="utf-8") as svg:
            svg.write(render(snapshot, *args.rows))
        written += 1
    if written == 0:
        print("screenlog_to_svg: no snapshot written", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
