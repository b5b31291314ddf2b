#!/usr/bin/python3
"""Writes the product's artwork into the resource folder and renders contact sheets of it.

Every image is built as SVG from the shared shapes, palette and state rule in art/; PNG files
are rendered from their SVG with librsvg (rsvg-convert) and film strips are stacked with Pillow.
The build never runs this: its output is committed. Needs the Debian packages librsvg2-bin,
python3-fonttools and python3-pil, and the Montserrat fonts (found in the resource folder, or
in a folder given with --fonts).

    /usr/bin/python3 tools/art_generator/generate.py [--resources DIR] [--sheets DIR] [--fonts DIR]
"""

import argparse
import io
import os
import subprocess
import sys

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from art import (buttons, footer, header, inspector, knobs, library, mainview, pentagon,  # noqa: E402
                 search, speaker, uikit)
from art.sheets import write_sheets  # noqa: E402
from art.text import Lettering  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(HERE))
CAIRO_MAX = 32000  # cairo's largest image side, with a margin


def rsvg(svg_text, width, height):
    """Renders SVG text to PNG bytes of exactly width x height pixels."""
    result = subprocess.run(["rsvg-convert", "-w", str(width), "-h", str(height), "-f", "png"],
                            input=svg_text.encode(), capture_output=True, check=False)
    if result.returncode != 0:
        raise RuntimeError(f"rsvg-convert failed: {result.stderr.decode(errors='replace')}")
    return result.stdout


def save_png(image, path):
    image.save(path, format="PNG", optimize=True)


def render_strip(asset):
    """Renders the frames in chunks (cairo limits image sides) and stacks them top to bottom.
    Frames are square unless their documents say otherwise (the speaker's are taller)."""
    px = asset.frame_px
    units = asset.strip_frames[0].width
    units_high = asset.strip_frames[0].height
    px_high = round(px * units_high / units)
    count = len(asset.strip_frames)
    per_chunk = max(1, CAIRO_MAX // px_high)
    strip = Image.new("RGBA", (px, px_high * count), (0, 0, 0, 0))
    for start in range(0, count, per_chunk):
        chunk = asset.strip_frames[start:start + per_chunk]
        inner = "".join(doc.nested(0, i * units_high, units, units_high) for i, doc in enumerate(chunk))
        doc = (f'<svg xmlns="http://www.w3.org/2000/svg" width="{units}" '
               f'height="{units_high * len(chunk)}" viewBox="0 0 {units} {units_high * len(chunk)}">'
               f"{inner}</svg>")
        part = Image.open(io.BytesIO(rsvg(doc, px, px_high * len(chunk)))).convert("RGBA")
        strip.paste(part, (0, start * px_high))
    return strip


# The strips the speaker panel resamples in the background, and the factor of their previews: each
# frame Lanczos-scaled on its own (no bleeding between frames), drawn scaled up until the sharp
# frames are ready (Source/UI/SpeakerDynamics/PanelStrips.h).
PREVIEW_STRIPS = ("numbers.png", "speaker.png", "knob_big_scale.png")
PREVIEW_DIVISOR = 4


def preview_of(strip, count):
    """The strip with every frame scaled to a quarter of its size."""
    width, height = strip.size[0], strip.size[1] // count
    small_w, small_h = width // PREVIEW_DIVISOR, height // PREVIEW_DIVISOR
    out = Image.new("RGBA", (small_w, small_h * count), (0, 0, 0, 0))
    for k in range(count):
        frame = strip.crop((0, k * height, width, (k + 1) * height))
        out.paste(frame.resize((small_w, small_h), Image.LANCZOS), (0, k * small_h))
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--resources", default=os.path.join(ROOT, "Resources"))
    parser.add_argument("--sheets", default=os.path.join(ROOT, "build", "art-contact-sheets"))
    parser.add_argument("--fonts", default="/tmp/art-fonts",
                        help="extra folder searched for Montserrat (e.g. an unpacked "
                             "@expo-google-fonts/montserrat package)")
    parser.add_argument("--no-sheets", action="store_true")
    parser.add_argument("--only", nargs="+", metavar="FILE",
                        help="write only these images (the contact sheets still show all)")
    args = parser.parse_args()

    text = Lettering([args.resources, args.fonts])
    assets = (knobs.make() + pentagon.make(text) + buttons.make() + inspector.make(text)
              + uikit.make(text) + mainview.make(text) + header.make(text) + footer.make(text)
              + library.make() + search.make(text) + speaker.make(text))
    names = [a.file for a in assets]
    if len(names) != len(set(names)):
        raise SystemExit("two images share a file name")

    os.makedirs(args.resources, exist_ok=True)
    for asset in assets:
        if args.only and asset.file not in args.only:
            continue
        path = os.path.join(args.resources, asset.file)
        if asset.kind == "svg":
            with open(path, "w", encoding="utf-8") as out:
                out.write(asset.svg)
        elif asset.kind == "png":
            w, h = asset.png_size
            image = Image.open(io.BytesIO(rsvg(asset.svg, w, h))).convert("RGBA")
            save_png(image, path)
        elif asset.kind == "jpg":
            w, h = asset.png_size
            image = Image.open(io.BytesIO(rsvg(asset.svg, w, h))).convert("RGB")
            image.save(path, format="JPEG", quality=90, optimize=True, progressive=True)
        else:
            strip = render_strip(asset)
            save_png(strip, path)
            if asset.file in PREVIEW_STRIPS:
                preview = asset.file[:-len(".png")] + "_preview.png"
                save_png(preview_of(strip, len(asset.strip_frames)), os.path.join(args.resources, preview))
                print(f"{preview}  ({asset.family})")
        print(f"{asset.file}  ({asset.family})")

    if not args.no_sheets:
        for sheet in write_sheets(assets, args.resources, args.sheets, text, rsvg):
            print(f"contact sheet: {sheet}")
    print(f"{len(assets)} images written to {args.resources}")


if __name__ == "__main__":
    main()
