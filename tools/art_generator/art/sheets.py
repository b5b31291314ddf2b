"""Contact sheets: every image of a family with its file name under it, one PNG per family."""

import io
import os
import re

from PIL import Image, ImageDraw, ImageFont

from . import mockup, mockup_main
from . import style as S

SHEET_WIDTH = 1400
PAD = 18
LABEL_H = 22


def hex_rgb(c):
    return tuple(int(c[i:i + 2], 16) for i in (1, 3, 5))


def checker(w, h, size=8):
    img = Image.new("RGBA", (w, h), hex_rgb(S.BG) + (255,))
    draw = ImageDraw.Draw(img)
    alt = hex_rgb("#232733") + (255,)
    for y in range(0, h, size):
        for x in range((y // size % 2) * size, w, size * 2):
            draw.rectangle([x, y, x + size - 1, y + size - 1], fill=alt)
    return img


def svg_size(svg):
    m = re.search(r'viewBox="0 0 ([\d.]+) ([\d.]+)"', svg)
    return float(m.group(1)), float(m.group(2))


def display_scale(w, h):
    side = max(w, h)
    if side <= 40:
        return 3.0
    if side <= 140:
        return 2.0
    if w > 6 * h:
        return min(1.0, 1360.0 / w)   # bars are shown across the sheet
    return min(1.0, 620.0 / w)


def tiles_for(asset, resources, rsvg):
    """The picture(s) shown for one image, as one RGBA tile."""
    path = os.path.join(resources, asset.file)
    if asset.kind == "svg":
        w, h = svg_size(asset.svg)
        k = display_scale(w, h)
        return Image.open(io.BytesIO(rsvg(asset.svg, round(w * k), round(h * k)))).convert("RGBA")
    image = Image.open(path).convert("RGBA")
    if asset.kind in ("png", "jpg"):
        k = display_scale(*image.size)
        if k != 1.0:
            image = image.resize((round(image.width * k), round(image.height * k)), Image.LANCZOS)
        return image
    # Film strip: five frames from the first to the last, shown at the size of a 2x frame
    # (at most 170 pixels), side by side.
    px = image.width
    count = image.height // px
    show = min(px, 170)
    picks = sorted({round(i * (count - 1) / 4) for i in range(5)})
    tile = Image.new("RGBA", (show * len(picks) + 8 * (len(picks) - 1), show), (0, 0, 0, 0))
    for i, k in enumerate(picks):
        frame = image.crop((0, k * px, px, (k + 1) * px)).resize((show, show), Image.LANCZOS)
        tile.paste(frame, (i * (show + 8), 0))
    return tile


def label_for(asset, resources):
    if asset.kind != "strip":
        return asset.file
    image = Image.open(os.path.join(resources, asset.file))
    px = image.width
    return f"{asset.file}  {image.width}x{image.height}, {image.height // px} frames of {px}x{px}"


def write_sheets(assets, resources, out_dir, text, rsvg):
    os.makedirs(out_dir, exist_ok=True)
    for old in os.listdir(out_dir):
        if old.endswith(".png"):
            os.remove(os.path.join(out_dir, old))
    font = ImageFont.truetype(text._find("Medium"), 12)
    title_font = ImageFont.truetype(text._find("Bold"), 20)
    families = []
    for a in assets:
        if a.family not in families:
            families.append(a.family)
    written = []
    for index, family in enumerate(families, 1):
        cells = []
        for a in (a for a in assets if a.family == family):
            tile = tiles_for(a, resources, rsvg)
            label = label_for(a, resources)
            lw = font.getlength(label)
            cw = int(max(tile.width + 16, lw + 12, 120))
            ch = tile.height + 16 + LABEL_H
            cells.append((tile, label, cw, ch))
        # Pack the cells into rows.
        rows, row, x = [], [], PAD
        for cell in cells:
            if row and x + cell[2] > SHEET_WIDTH - PAD:
                rows.append(row)
                row, x = [], PAD
            row.append(cell)
            x += cell[2] + PAD
        rows.append(row)
        height = 56 + sum(max(c[3] for c in r) + PAD for r in rows) + PAD
        sheet = Image.new("RGBA", (SHEET_WIDTH, height), hex_rgb(S.HEADER) + (255,))
        draw = ImageDraw.Draw(sheet)
        draw.text((PAD, 16), f"VARO Studio art: {family}", font=title_font, fill=hex_rgb(S.HOVER))
        y = 56
        for r in rows:
            x = PAD
            rh = max(c[3] for c in r)
            for tile, label, cw, ch in r:
                bg = checker(cw, tile.height + 16)
                sheet.paste(bg, (x, y))
                sheet.alpha_composite(tile, (x + (cw - tile.width) // 2, y + 8))
                draw.text((x + 2, y + tile.height + 20), label, font=font, fill=hex_rgb(S.LIST_TEXT))
                x += cw + PAD
            y += rh + PAD
        name = re.sub(r"[^a-z0-9]+", "-", family.lower()).strip("-")
        path = os.path.join(out_dir, f"{index:02d}-{name}.png")
        sheet.convert("RGB").save(path, optimize=True)
        written.append(path)
    # The pieces assembled as the views place them, at twice their size.
    doc, (w, h) = mockup.document(assets, text)
    path = os.path.join(out_dir, f"{len(families) + 1:02d}-assembled-views.png")
    Image.open(io.BytesIO(rsvg(doc, w * 2, h * 2))).convert("RGB").save(path, optimize=True)
    written.append(path)
    # The whole main view, at twice its size.
    v = {a.file: a.svg for a in assets if a.kind != "strip"}
    for n, (name, (doc, (w, h))) in enumerate((("main-view", mockup_main.document(assets, text)),
                                               ("search-info-and-store", mockup_main.popups(v, text)))):
        path = os.path.join(out_dir, f"{len(families) + 2 + n:02d}-assembled-{name}.png")
        Image.open(io.BytesIO(rsvg(doc, w * 2, h * 2))).convert("RGB").save(path, optimize=True)
        written.append(path)
    return written
