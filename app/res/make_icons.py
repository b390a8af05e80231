# Draws the Quendal window icon and writes panel_large.ico and panel_small.ico.
# The .ico files it produces are committed; rerun only when changing the picture.
import os
import struct
import zlib

# Index 0 must stay transparent: every pixel not covered by the drawing uses it.
PALETTE = [
    (0, 0, 0),  # transparent
    (0, 0, 0),  # outline
    (0xD0, 0xD0, 0xD0),  # X body
    (0x20, 0xA0, 0x40),  # diamond body
    (0x10, 0x60, 0x28),  # diamond outline
]
CLEAR, BLACK, GREY, GREEN, DARK_GREEN = range(len(PALETTE))

ARM_HALF_WIDTH = 0.13  # fractions of the icon side
ARM_HALF_LENGTH = 0.55  # along the diagonal; short of the corner for a flat cut
DIAMOND_RADIUS = 0.24
SUPERSAMPLE = 4


def in_x(dx, dy):
    for along, across in ((dx + dy, dx - dy), (dx - dy, dx + dy)):
        if abs(across) <= ARM_HALF_WIDTH * 2 ** 0.5 and abs(along) <= ARM_HALF_LENGTH * 2 ** 0.5:
            return True
    return False


def in_diamond(dx, dy):
    return abs(dx) + abs(dy) <= DIAMOND_RADIUS


def coverage_mask(size, inside):
    # A pixel belongs to a shape when most of its subsamples do; with only a
    # handful of opaque colours there is nothing to gain from partial coverage.
    n = SUPERSAMPLE
    mask = []
    for y in range(size):
        row = []
        for x in range(size):
            hits = sum(
                inside((x + (i + 0.5) / n) / size - 0.5, (y + (j + 0.5) / n) / size - 0.5)
                for i in range(n)
                for j in range(n)
            )
            row.append(hits * 2 > n * n)
        mask.append(row)
    return mask


def on_edge(mask, x, y):
    # Four-neighbour test keeps diagonal outlines one pixel thick.
    size = len(mask)
    for nx, ny in ((x - 1, y), (x + 1, y), (x, y - 1), (x, y + 1)):
        if not (0 <= nx < size and 0 <= ny < size and mask[ny][nx]):
            return True
    return False


def draw(size):
    cross = coverage_mask(size, in_x)
    diamond = coverage_mask(size, in_diamond)
    pixels = []
    for y in range(size):
        row = []
        for x in range(size):
            if diamond[y][x]:
                row.append(DARK_GREEN if on_edge(diamond, x, y) else GREEN)
            elif cross[y][x]:
                row.append(BLACK if on_edge(cross, x, y) else GREY)
            else:
                row.append(CLEAR)
        pixels.append(row)
    return pixels


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))


def png(pixels):
    size = len(pixels)
    raw = b"".join(b"\0" + bytes(row) for row in pixels)
    return (
        b"\x89PNG\r\n\x1a\n"
        + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 3, 0, 0, 0))
        + chunk(b"PLTE", b"".join(bytes(rgb) for rgb in PALETTE))
        + chunk(b"tRNS", bytes([0] + [255] * (len(PALETTE) - 1)))
        + chunk(b"IDAT", zlib.compress(raw, 9))
        + chunk(b"IEND", b"")
    )


def ico(sizes):
    images = [png(draw(size)) for size in sizes]
    offset = 6 + 16 * len(images)
    header = struct.pack("<HHH", 0, 1, len(images))
    entries = b""
    for size, image in zip(sizes, images):
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 8, len(image), offset)
        offset += len(image)
    return header + entries + b"".join(images)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    for name, sizes in (("panel_large.ico", (16, 32)), ("panel_small.ico", (16,))):
        with open(os.path.join(here, name), "wb") as f:
            f.write(ico(sizes))


if __name__ == "__main__":
    main()
