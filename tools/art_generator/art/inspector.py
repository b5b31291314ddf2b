"""The inspector panel and its EQ graph."""

import math

from . import controls as C
from . import style as S
from .assets import Asset
from .svg import Svg, arc_path, f, rounded_rect_path

PANEL = (518, 264)
SCREEN = (38, 38, 441, 128)          # the EQ graph inside the panel
KNOB_X = (37, 141, 216, 291, 395)     # knob boxes of 85 x 85 at y 166
KNOB_Y = 166
FREQ_TABLE = [(20, 0.0), (100, 0.233), (200, 0.33333), (1000, 0.56633), (2000, 0.66667),
              (10000, 0.89967), (20000, 1.0)]


def freq_x(hz):
    for (f0, p0), (f1, p1) in zip(FREQ_TABLE, FREQ_TABLE[1:]):
        if f0 <= hz <= f1:
            return p0 + (math.log10(hz) - math.log10(f0)) / (math.log10(f1) - math.log10(f0)) * (p1 - p0)
    return 1.0


def db_y(db, h):
    return (1 - (db + 15) / 30) * h


def eq_background(text):
    w, h = PANEL
    svg = Svg(w, h)
    svg.path(rounded_rect_path(0.5, 0.5, w - 1, h - 1, 8), fill=svg.linear(0, 0, 0, h, [
        (0, S.DIALOG), (1, S.BG)]), stroke=S.DIVIDER, stroke_width=1)
    svg.path(f"M8.5 1.5H{f(w - 8.5)}", stroke=S.WHITE, stroke_width=1, opacity=0.04)
    sx, sy, sw, sh = SCREEN
    # The screen: a recessed well with a lit lower lip.
    svg.path(rounded_rect_path(sx - 2.5, sy - 2.5, sw + 5, sh + 5, 5.5), fill=S.WHITE, opacity=0.035)
    svg.path(rounded_rect_path(sx - 2, sy - 2, sw + 4, sh + 4, 5), fill=svg.linear(0, sy, 0, sy + sh, [
        (0, "#0E1116"), (1, "#141821")]), stroke="#0A0C10", stroke_width=1)
    svg.path(rounded_rect_path(sx - 1, sy - 1, sw + 2, 14, 4), fill=svg.linear(0, sy - 1, 0, sy + 13, [
        (0, S.BLACK, 0.35), (1, S.BLACK, 0)]))
    grid_major, grid_minor = [], []
    for hz in (30, 40, 50, 60, 70, 80, 90, 200, 300, 400, 500, 600, 700, 800, 900, 2000, 3000,
               4000, 5000, 6000, 7000, 8000, 9000):
        grid_minor.append(sx + freq_x(hz) * sw)
    for hz in (100, 1000, 10000):
        grid_major.append(sx + freq_x(hz) * sw)
    svg.path("".join(f"M{f(round(x) + 0.5)} {sy}V{sy + sh}" for x in grid_minor), stroke=S.BORDER,
             stroke_width=1, opacity=0.16)
    svg.path("".join(f"M{f(round(x) + 0.5)} {sy}V{sy + sh}" for x in grid_major), stroke=S.BORDER,
             stroke_width=1, opacity=0.34)
    rows = "".join(f"M{sx} {f(round(sy + db_y(db, sh)) + 0.5)}H{sx + sw}" for db in (-12, -6, 6, 12))
    svg.path(rows, stroke=S.BORDER, stroke_width=1, opacity=0.2)
    # Frequency labels along the top edge: the knobs' value labels cover the bottom edge and
    # the graph's readout takes the top right corner.
    labels = [(50, "50"), (100, "100"), (200, "200"), (500, "500"), (1000, "1k"), (2000, "2k"),
              (5000, "5k")]
    d = "".join(text.path(t, "Medium", 7.5, sx + freq_x(hz) * sw + 2.5, sy + 9.5, "start")
                for hz, t in labels)
    svg.path(d, fill=S.WHITE, opacity=0.3)

    # Knob wells and the dividers between the knob groups.
    for x in KNOB_X:
        cx, cy = x + 42.5, KNOB_Y + 42.5
        svg.circle(cx, cy + 1, 33, fill=svg.radial(cx, cy + 1, 33, [(0.6, S.BLACK, 0.16),
                                                                    (1, S.BLACK, 0)]))
        svg.path(arc_path(cx, cy, 31.5, 110, 250), fill="none", stroke=S.WHITE, stroke_width=0.8,
                 opacity=0.05)
    for x in (131.5, 385.5):
        svg.path(f"M{x} 176V250", stroke=svg.linear(0, 176, 0, 250, [
            (0, S.BORDER, 0), (0.5, S.BORDER, 0.6), (1, S.BORDER, 0)]), stroke_width=1)
    return svg


def screen_sheen():
    w, h = 443, 130
    svg = Svg(w, h)
    svg.path(rounded_rect_path(0.5, 0.5, w - 1, h - 1, 4.5), fill=svg.linear(0, 0, 0, h, [
        (0, S.WHITE, 0.055), (0.3, S.WHITE, 0.018), (0.5, S.WHITE, 0)]))
    svg.path(rounded_rect_path(0.5, 0.5, w - 1, h - 1, 4.5), fill="none", stroke=S.WHITE,
             stroke_width=1, opacity=0.05)
    svg.path(f"M6 1.5H{w - 6}", stroke=S.WHITE, stroke_width=1, opacity=0.06)
    return svg


def spectrum_silhouette(x0, x1, base, top):
    pts = []
    n = 90
    for i in range(n + 1):
        t = i / n
        v = (0.55 + 0.25 * math.sin(t * 9.1) * math.exp(-t * 1.2) + 0.12 * math.sin(t * 23 + 1)
             - 0.5 * t * t)
        pts.append((x0 + (x1 - x0) * t, base - (base - top) * max(0.05, min(1.0, v))))
    d = f"M{f(x0)} {f(base)}" + "".join(f"L{f(x)} {f(y)}" for x, y in pts) + f"L{f(x1)} {f(base)}Z"
    line = f"M{f(pts[0][0])} {f(pts[0][1])}" + "".join(f"L{f(x)} {f(y)}" for x, y in pts[1:])
    return d, line


def audition_overlay():
    w, h = PANEL
    svg = Svg(w, h)
    svg.path(rounded_rect_path(0, 0, w, h, 8), fill=S.HEADER, opacity=0.9)
    svg.path(rounded_rect_path(0, 0, w, h, 8), fill=svg.radial(w / 2, 120, 300, [
        (0, S.BLUE_DARK, 0.7), (1, S.BLUE_DARK, 0)]))
    fill, line = spectrum_silhouette(38, 480, 250, 196)
    svg.path(fill, fill=svg.linear(0, 196, 0, 250, [(0, S.BLUE_LIGHT, 0.12), (1, S.BLUE_LIGHT, 0)]))
    svg.path(line, fill="none", stroke=S.BLUE_LIGHT, stroke_width=1.2, opacity=0.3)
    C.glyph_headphones(svg, w / 2, 58, 20, S.BLUE_LIGHT, 0.9)
    svg.path(f"M{w / 2 - 70} 86H{w / 2 + 70}", stroke=svg.linear(w / 2 - 70, 0, w / 2 + 70, 0, [
        (0, S.BLUE_LIGHT, 0), (0.5, S.BLUE_LIGHT, 0.45), (1, S.BLUE_LIGHT, 0)]), stroke_width=1)
    return svg


def drag_overlay(text, hover):
    w, h = PANEL
    svg = Svg(w, h)
    svg.path(rounded_rect_path(0, 0, w, h, 8), fill=S.HEADER, opacity=0.82 if hover else 0.76)
    if hover:
        svg.path(rounded_rect_path(0, 0, w, h, 8), fill=svg.radial(w / 2, h / 2, 280, [
            (0, S.ORANGE, 0.16), (1, S.ORANGE, 0.02)]))
        svg.path(rounded_rect_path(9, 9, w - 18, h - 18, 7), fill="none", stroke=S.ORANGE,
                 stroke_width=2)
        C.glyph_drop(svg, w / 2, 104, 24, C.glyph_paint(svg, S.ON, w / 2, 104, 24), 1.0)
        svg.path(text.centred("Release to load into the selected slot", "Medium", 15, w / 2, 162),
                 fill=S.HOVER)
    else:
        svg.path(rounded_rect_path(9, 9, w - 18, h - 18, 7), fill="none", stroke=S.LIST_TEXT,
                 stroke_width=1.5, stroke_dasharray="7 6", opacity=0.55)
        C.glyph_drop(svg, w / 2, 104, 24, S.LIST_TEXT, 0.85)
        svg.path(text.centred("Drop an IR here to load it into the selected slot", "Medium", 15,
                              w / 2, 162), fill=S.LIST_TEXT, opacity=0.9)
    return svg


def eq_node(selected, hover):
    svg = Svg(18, 18)
    hi, lo = (S.ORANGE_LIGHT, S.NODE_ORANGE) if selected else (S.NODE_HI, S.NODE_LO)
    if hover:
        svg.circle(9, 9, 7.5, fill="none", stroke=S.HOVER, stroke_width=1.5)
    svg.circle(9, 9, 7, fill=svg.radial(9, 9, 7, [(0, hi), (1, lo)], fx=7.6, fy=7.2))
    return svg


def mid_line():
    svg = Svg(439, 2)
    svg.rect(0, 0, 439, 2, fill=svg.linear(0, 0, 439, 0, [
        (0, S.MIDLINE, 0), (0.12, S.MIDLINE, 0.85), (0.88, S.MIDLINE, 0.85), (1, S.MIDLINE, 0)]))
    return svg


def trim_handle(colour):
    svg = Svg(6, 12)
    svg.path("M3 0L5.59808 4.5H0.401924ZM3 12L0.401924 7.5H5.59808Z", fill=colour)
    return svg


def make(text):
    out = []
    fam = "Inspector"
    out.append(Asset("IR_drag_and_drop.svg", fam, drag_overlay(text, False).document()))
    out.append(Asset("IR_drag_and_drop_hover.svg", fam, drag_overlay(text, True).document()))
    out.append(Asset("audition_mode_spectrogram_overlay_w_title.svg", fam,
                     audition_overlay().document()))
    for name, st in (("hover", S.HOVERED), ("off", S.OFF), ("on", S.ON)):
        svg = Svg(35, 35)
        C.round_button(svg, st, C.glyph_polarity, 0.5)
        out.append(Asset(f"Button_polarity_{name}.svg", fam, svg.document()))
    fam = "EQ graph"
    out.append(Asset("EQ_BG.svg", fam, eq_background(text).document()))
    out.append(Asset("EQ_Screen_Sheen.svg", fam, screen_sheen().document()))
    out.append(Asset("EQ_MidLine.svg", fam, mid_line().document()))
    out.append(Asset("EQ_Node.svg", fam, eq_node(False, False).document()))
    out.append(Asset("EQ_Node_hover.svg", fam, eq_node(False, True).document()))
    out.append(Asset("EQ_Node_select.svg", fam, eq_node(True, False).document()))
    out.append(Asset("EQ_Node_select_hover.svg", fam, eq_node(True, True).document()))
    out.append(Asset("handle_EQ_default.svg", fam, trim_handle(S.LIST_TEXT).document()))
    out.append(Asset("handle_EQ_hover.svg", fam, trim_handle(S.HOVER).document()))
    return out
