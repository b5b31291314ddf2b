"""Lettering as outlines: text is turned into SVG paths from the Montserrat fonts, so images
render the same wherever they are drawn, without any font installed."""

import os

from fontTools.pens.svgPathPen import SVGPathPen
from fontTools.pens.transformPen import TransformPen
from fontTools.ttLib import TTFont

from .svg import f

# The embedded fonts by our file name, then by the name in the Google Fonts package. Only the
# styles the plug-in embeds are used, so the images can be remade from the resource folder alone.
FONT_FILES = {
    "Regular": ("Montserrat_Regular.ttf", "Montserrat_400Regular.ttf"),
    "Medium": ("Montserrat_Medium.ttf", "Montserrat_500Medium.ttf"),
    "Light": ("Montserrat_Light.ttf", "Montserrat_300Light.ttf"),
    "Bold": ("Montserrat_Bold.ttf", "Montserrat_700Bold.ttf"),
}


class Lettering:
    def __init__(self, search_dirs):
        self.search_dirs = [d for d in search_dirs if d and os.path.isdir(d)]
        self.fonts = {}

    def _find(self, style):
        ours, package = FONT_FILES[style]
        for d in self.search_dirs:
            for root, _dirs, files in os.walk(d):
                for name in (ours, package):
                    if name and name in files:
                        return os.path.join(root, name)
        raise FileNotFoundError(f"Montserrat {style} not found in {self.search_dirs}")

    def font(self, style):
        if style not in self.fonts:
            self.fonts[style] = TTFont(self._find(style))
        return self.fonts[style]

    def _glyphs(self, text, style):
        font = self.font(style)
        cmap = font.getBestCmap()
        hmtx = font["hmtx"]
        names = [cmap.get(ord(c), ".notdef") for c in text]
        return font, names, [hmtx[n][0] for n in names]

    def width(self, text, style, size, tracking=0.0):
        font, _names, advances = self._glyphs(text, style)
        scale = size / font["head"].unitsPerEm
        return sum(advances) * scale + tracking * max(0, len(text) - 1)

    def cap_height(self, style, size):
        font = self.font(style)
        os2 = font["OS/2"]
        return getattr(os2, "sCapHeight", 700) * size / font["head"].unitsPerEm

    def path(self, text, style, size, x, baseline, anchor="middle", tracking=0.0):
        """Path data of the text with its baseline at `baseline`; anchor start, middle or end."""
        font, names, advances = self._glyphs(text, style)
        scale = size / font["head"].unitsPerEm
        total = self.width(text, style, size, tracking)
        pen_x = {"start": x, "middle": x - total / 2, "end": x - total}[anchor]
        glyph_set = font.getGlyphSet()
        parts = []
        for name, adv in zip(names, advances):
            pen = SVGPathPen(glyph_set, ntos=f)
            glyph_set[name].draw(TransformPen(pen, (scale, 0, 0, -scale, pen_x, baseline)))
            parts.append(pen.getCommands())
            pen_x += adv * scale + tracking
        return "".join(parts)

    def centred(self, text, style, size, cx, cy, tracking=0.0):
        """Path data of the text centred on (cx, cy), by cap height."""
        return self.path(text, style, size, cx, cy + self.cap_height(style, size) / 2,
                         "middle", tracking)
