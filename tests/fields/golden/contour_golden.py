#!/usr/bin/env python3
"""Independent re-implementation of the island search and contour walk for one small shape
(outside mode, holes kept, so every solid pixel is in the contour mask). Prints the expected
island records as C++ initialisers for island_contour_golden_test.cpp. Float arithmetic is
emulated in single precision (each operation rounded to float)."""
import struct
from collections import deque

SHAPE = [
    "..............................",
    "..............................",
    "..#####..........######.......",
    "..######........########......",
    "..###.###......###....###.....",
    "..###..###....###......###....",
    "..###...########...##...##....",
    "..###....######...####..##....",
    "..###.....####....####..##....",
    "..#############...........##..",
    "..##############.....########.",
    "...........###############....",
    "............##..........###...",
    "............##..........##....",
    ".............##.........#.....",
    "..............##..............",
    "...............##.............",
    "..............................",
    "..............................",
]
NEARL = 2.0


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


H = len(SHAPE)
W = len(SHAPE[0])
solid = [[SHAPE[y][x] == "#" for x in range(W)] for y in range(H)]
label = [[0] * W for _ in range(H)]
traced = [[False] * W for _ in range(H)]
mask = solid  # outside mode: every solid pixel is in the contour mask
DX = [1, 1, 0, -1, -1, -1, 0, 1]
DY = [0, 1, 1, 1, 0, -1, -1, -1]


def in_mask(x, y):
    return mask[y][x]


def walk(start_x, start_y, start_dir, island, limit):
    pts = []
    x, y = start_x, start_y
    first = (start_dir + 1) % 8
    moves = 0
    while True:
        traced[y][x] = True
        pts.append((float(x), float(y)))
        for nx, ny in ((x + 1, y), (x, y + 1), (x - 1, y), (x, y - 1)):
            if in_mask(nx, ny):
                traced[ny][nx] = True
        found = -1
        for k in range(8):
            d = (first + k) % 8
            nx, ny = x + DX[d], y + DY[d]
            if 1 <= nx < W - 1 and 1 <= ny < H - 1 and in_mask(nx, ny) and label[ny][nx] == island:
                found = d
                break
        if found < 0:
            return None
        nx, ny = x + DX[found], y + DY[found]
        if (nx, ny) == (start_x, start_y) and len(pts) >= 12:
            return pts
        moves += 1
        if moves > limit:
            return None
        x, y = nx, ny
        first = (found + 6) % 8


def finish(pts):
    if len(pts) < 16:
        return None
    n = len(pts)
    cur = pts
    for _ in range(2):
        nxt = []
        for i in range(n):
            p, a, b = cur[i], cur[i - 1], cur[(i + 1) % n]
            nxt.append(tuple(f32(f32(f32(0.5 * p[c]) + f32(0.25 * a[c])) + f32(0.25 * b[c])) for c in range(2)))
        cur = nxt
    p = max(NEARL, 2.0)
    p2 = f32(p * p)

    def sq(a, b):
        dx = f32(a[0] - b[0])
        dy = f32(a[1] - b[1])
        return f32(f32(dx * dx) + f32(dy * dy))

    kept = [cur[0]]
    for q in cur[1:]:
        if sq(q, kept[-1]) >= p2:
            kept.append(q)
    if len(kept) <= 5:
        return None
    g2 = sq(kept[0], kept[-1])
    lim = f32(4.5 * p)
    if g2 < f32(0.25 * p2) and len(kept) >= 7:
        kept.pop()
    elif g2 > f32(lim * lim):
        return None
    return kept


records = []
next_id = 1
for sy in range(1, H - 1):
    for sx in range(1, W - 1):
        if not solid[sy][sx] or label[sy][sx]:
            continue
        island = next_id
        next_id += 1
        q = deque([(sx, sy)])
        label[sy][sx] = island
        pixels = []
        while q:
            x, y = q.popleft()
            pixels.append((x, y))
            for nx, ny in ((x + 1, y), (x - 1, y), (x, y + 1), (x, y - 1)):
                if 0 <= nx < W and 0 <= ny < H and solid[ny][nx] and not label[ny][nx]:
                    label[ny][nx] = island
                    q.append((nx, ny))
        if len(pixels) < 24:
            continue
        limit = min(2 * len(pixels) + 63, 16383)
        contours = []
        for x, y in pixels:
            if not (mask[y][x] and not traced[y][x] and 2 <= x < W - 2 and 2 <= y < H - 2):
                continue
            start_dir = -1
            for d in (4, 6, 0, 2):
                if not in_mask(x + DX[d], y + DY[d]):
                    start_dir = d
                    break
            if start_dir < 0:
                continue
            pts = walk(x, y, start_dir, island, limit)
            if pts is None:
                continue
            c = finish(pts)
            if c is not None:
                contours.append(c)
        if not contours:
            records.append((island, len(pixels), []))
        for i, c in enumerate(contours):
            rid = island if i == 0 else next_id
            if i > 0:
                next_id += 1
            records.append((rid, len(pixels), c))

for rid, count, c in records:
    pts = ", ".join("{%.6ff, %.6ff}" % p for p in c)
    print("    {%d, %d, {%s}}," % (rid, count, pts))
