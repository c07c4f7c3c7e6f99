#!/usr/bin/env python3
"""Draws ROZA.ANS, the door's screen: a post office with its mail desk, an envelope and
a mailbox. The picture is laid out on a grid of cells (character, PC attribute) and
written as ANSI: a clear screen, then each row placed with a cursor command, colours
only where they change. Rows 24 and 25 belong to the sysop's status line and column 80
of row 23 would scroll the window, so nothing is drawn there. Inside the desk's window
rows 12 and 14 stay blank: that is where the door types its texts.

    python3 door/make_roza_ans.py > door/ROZA.ANS
"""
import sys

ROWS, COLS = 23, 79  # drawable: rows 1-23, columns 1-79

# PC attributes: low nibble foreground (8 = bright), bits 4-6 background.
BLACK, BLUE, GREEN, CYAN, RED, MAGENTA, BROWN, GREY = range(8)
DGREY, LBLUE, LGREEN, LCYAN, LRED, LMAGENTA, YELLOW, WHITE = range(8, 16)


def attr(fg, bg=BLACK):
    return fg | (bg << 4)


blank = (" ", attr(GREY))
grid = [[blank] * (COLS + 1) for _ in range(ROWS + 1)]  # 1-based


def put(row, col, text, a):
    for i, ch in enumerate(text):
        c = col + i
        if 1 <= row <= ROWS and 1 <= c <= COLS:
            grid[row][c] = (ch, a)


def centre(row, text, a, left=1, right=COLS):
    put(row, left + (right - left + 1 - len(text)) // 2, text, a)


# The frame around the whole hall.
frame = attr(LBLUE)
put(1, 1, "╔" + "═" * (COLS - 2) + "╗", frame)
for r in range(2, ROWS):
    put(r, 1, "║", frame)
    put(r, COLS, "║", frame)
put(ROWS, 1, "╚" + "═" * (COLS - 2) + "╝", frame)

# The name over the door, in block letters lit from above: white, yellow, brown.
FONT = {
    "R": ["████ ", "█   █", "████ ", "█  █ ", "█   █"],
    "O": [" ███ ", "█   █", "█   █", "█   █", " ███ "],
    "Z": ["█████", "   █ ", "  █  ", " █   ", "█████"],
    "A": [" ███ ", "█   █", "█████", "█   █", "█   █"],
    "P": ["████ ", "█   █", "████ ", "█    ", "█    "],
    "S": [" ████", "█    ", " ███ ", "    █", "████ "],
    "T": ["█████", "  █  ", "  █  ", "  █  ", "  █  "],
    " ": ["   ", "   ", "   ", "   ", "   "],
}
LIGHT = [attr(WHITE), attr(YELLOW), attr(YELLOW), attr(BROWN), attr(BROWN)]
title = "ROZA POST"
width = sum(len(FONT[ch][0]) for ch in title) + (len(title) - 1)
col = 1 + (COLS - width) // 2
for ch in title:
    rows = FONT[ch]
    for i, line in enumerate(rows):
        for j, cell in enumerate(line):
            if cell != " ":
                put(3 + i, col + j, "█", LIGHT[i])
    col += len(rows[0]) + 1

centre(8, "── mail desk · open on every call ──", attr(CYAN))

# The envelope on the left: its flap folds down to a red seal.
env, flap = attr(WHITE), attr(GREY)
put(10, 3, "┌" + "─" * 24 + "┐", env)
for i in range(8):
    put(11 + i, 3, "│", env)
    put(11 + i, 28, "│", env)
for i in range(6):
    put(11 + i, 4 + 2 * i, "\\", flap)
    put(11 + i, 27 - 2 * i, "/", flap)
put(16, 15, "▄▄", attr(LRED))
put(17, 15, "▀▀", attr(RED))
put(18, 8, "─" * 12, attr(DGREY))
put(19, 3, "└" + "─" * 24 + "┘", env)

# The clerk's window in the middle; its inside stays empty for the door's texts.
win = attr(LCYAN)
put(10, 33, "╔" + "═" * 29 + "╗", win)
centre(10, "╡ MAIL DESK ╞", attr(YELLOW), 33, 63)
for r in range(11, 16):
    put(r, 33, "║", win)
    put(r, 63, "║", win)
put(16, 33, "╚" + "═" * 29 + "╝", win)
# The desk below it.
desk = attr(BROWN)
put(17, 31, "▄" * 35, desk)
put(18, 31, "█" * 35, desk)
centre(18, " one moment please ", attr(BLACK, BROWN), 31, 65)
put(19, 31, "▀" * 35, desk)

# The mailbox on the right, flag up.
box = attr(LBLUE)
put(10, 68, "▄" * 8, box)
put(11, 67, "█" * 10, box)
put(12, 67, "██", box)
put(12, 69, " MAIL ", attr(WHITE, BLUE))
put(12, 75, "██", box)
put(13, 67, "██", box)
put(13, 69, "▀" * 6, attr(BLACK, BLUE))
put(13, 75, "██", box)
put(14, 67, "▀" * 10, box)
put(9, 77, "█▀", attr(LRED))
for r in range(10, 14):
    put(r, 77, "▌", attr(RED))
for r in range(15, 20):
    put(r, 71, "██", attr(BROWN))
put(20, 65, "▄" * 13, attr(GREEN))

centre(21, "the clerk is looking through the mail bags for you", attr(DGREY))

# The window's inside must be free where the texts go (columns 36 to 60 at least).
for r in (12, 14):
    assert all(grid[r][c] == blank for c in range(34, 63)), r

ANSI_DIGIT = [0, 4, 2, 6, 1, 5, 3, 7]  # PC colour to ANSI colour


def sgr(a):
    fg, bg = a & 7, (a >> 4) & 7
    parts = ["0"]
    if a & 8:
        parts.append("1")
    parts.append("3%d" % ANSI_DIGIT[fg])
    if bg:
        parts.append("4%d" % ANSI_DIGIT[bg])
    return "\x1b[" + ";".join(parts) + "m"


out = ["\x1b[0m\x1b[2J"]
current = attr(GREY)
for r in range(1, ROWS + 1):
    cells = grid[r]
    c = 1
    while c <= COLS:
        if cells[c] == blank:
            c += 1
            continue
        # A run of drawn cells, placed with one cursor command; short gaps are bridged
        # with blanks, which cost less than a new cursor command.
        out.append("\x1b[%d;%dH" % (r, c))
        while c <= COLS:
            gap = 0
            while c + gap <= COLS and cells[c + gap] == blank:
                gap += 1
            if gap and (c + gap > COLS or gap > 6):
                break
            for _ in range(gap):
                ch, a = blank
                if (current & 0x70) != 0:
                    out.append(sgr(attr(GREY)))
                    current = attr(GREY)
                out.append(ch)
            c += gap
            ch, a = cells[c]
            if a != current:
                out.append(sgr(a))
                current = a
            out.append(ch)
            c += 1
out.append("\x1b[0m")

data = "".join(out).encode("cp437")
assert b"\r" not in data and b"\n" not in data  # no line ends: nothing can scroll
sys.stdout.buffer.write(data)
