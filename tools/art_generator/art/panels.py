"""Surfaces shared by the panels and popups: the raised panel, recessed wells, text chips and
the pill field, in the look of the inspector's panel."""

from . import style as S
from .svg import f, rounded_rect_path


def panel(svg, x, y, w, h, r=8, top=S.DIALOG, bottom=S.BG, border=S.DIVIDER):
    """The raised panel every view stands on: a soft top-to-bottom gradient, a thin outline and
    a faint highlight along the top edge."""
    svg.path(rounded_rect_path(x + 0.5, y + 0.5, w - 1, h - 1, r), fill=svg.linear(0, y, 0, y + h, [
        (0, top), (1, bottom)]), stroke=border, stroke_width=1)
    svg.path(f"M{f(x + r + 0.5)} {f(y + 1.5)}H{f(x + w - r - 0.5)}", stroke=S.WHITE, stroke_width=1,
             opacity=0.05)


def drop_shadow(svg, x, y, w, h, r, spread=8, strength=0.5):
    """A soft shadow around a box, drawn as nested translucent rounded rectangles."""
    steps = 6
    for i in range(steps):
        k = (i + 1) / steps
        grow = spread * (1 - k)
        svg.path(rounded_rect_path(x - grow, y - grow + spread * 0.25, w + 2 * grow, h + 2 * grow,
                                   r + grow), fill=S.BLACK, opacity=strength / steps)


def well(svg, x, y, w, h, r=5, depth=0.35):
    """A recessed area: darker fill, a shadow along its top and a lit lower lip."""
    svg.path(rounded_rect_path(x - 0.5, y - 0.5, w + 1, h + 1.5, r + 0.5), fill=S.WHITE, opacity=0.03)
    svg.path(rounded_rect_path(x, y, w, h, r), fill=svg.linear(0, y, 0, y + h, [
        (0, "#0E1116"), (1, "#141821")]), stroke="#0A0C10", stroke_width=1)
    svg.path(rounded_rect_path(x + 1, y + 1, w - 2, min(12, h - 2), max(0, r - 1)),
             fill=svg.linear(0, y, 0, y + 12, [(0, S.BLACK, depth), (1, S.BLACK, 0)]))


def groove(svg, x, y0, y1, opacity=0.6):
    """A vertical separator that fades out at both ends."""
    svg.path(f"M{f(x)} {f(y0)}V{f(y1)}", stroke=svg.linear(0, y0, 0, y1, [
        (0, S.BORDER, 0), (0.5, S.BORDER, opacity), (1, S.BORDER, 0)]), stroke_width=1)
    svg.path(f"M{f(x + 1)} {f(y0)}V{f(y1)}", stroke=svg.linear(0, y0, 0, y1, [
        (0, S.BLACK, 0), (0.5, S.BLACK, opacity * 0.6), (1, S.BLACK, 0)]), stroke_width=1)


def text_chip(svg, text, label, st, x, y, w, h, size=11, style="Medium", r=None):
    """A rounded text button lit by the state rule: outline and text dim when off, light on
    hover, the accent when on."""
    r = h / 2 if r is None else r
    if st.name == "on":
        svg.path(rounded_rect_path(x, y, w, h, r), fill=svg.linear(0, y, 0, y + h, [
            (0, S.ORANGE, 0.2), (1, S.ORANGE, 0.08)]))
        svg.path(rounded_rect_path(x + 0.5, y + 0.5, w - 1, h - 1, r), fill="none", stroke=S.ORANGE,
                 stroke_width=1, opacity=0.85)
        colour, op = S.ORANGE_LIGHT, 1.0
    elif st.name == "hover":
        svg.path(rounded_rect_path(x, y, w, h, r), fill=S.WHITE, opacity=0.06)
        svg.path(rounded_rect_path(x + 0.5, y + 0.5, w - 1, h - 1, r), fill="none", stroke="#6B7894",
                 stroke_width=1)
        colour, op = S.HOVER, 1.0
    else:
        svg.path(rounded_rect_path(x + 0.5, y + 0.5, w - 1, h - 1, r), fill="none", stroke=S.BORDER,
                 stroke_width=1, opacity=0.7)
        colour, op = S.LIST_TEXT, 0.8
    svg.path(text.centred(label, style, size, x + w / 2, y + h / 2), fill=colour,
             opacity=op if op < 1 else None)
