"""Film-strip knobs: every frame is the same vector knob turned a little further.

Frame sizes are twice the size at which the views show the knobs (the inspector's knobs are
85 units, the speaker panel's knob and its meter 146 units), so they stay sharp on 2x displays.
"""

from . import controls as C
from . import style as S
from .assets import Asset
from .svg import Svg, arc_path, f, polar

MID_UNITS, MID_FRAMES = 85, 129
BIG_UNITS, BIG_FRAMES = 146, 151
SWEEP = 270.0
SEGMENTS = 48
METER_RAMP = [(0, S.BLUE_BRIGHT), (0.66, S.BLUE_BRIGHT), (0.84, S.ORANGE), (1.0, S.CLIP)]


def angle(t):
    return -SWEEP / 2 + SWEEP * t


def value_arc(svg, cx, cy, r, a0, a1, width):
    sweep = abs(a1 - a0)
    if sweep < 0.05:
        return
    fade = min(1.0, sweep / 8.0)  # the arc grows in from nothing instead of popping up as a dot
    d = arc_path(cx, cy, r, a0, a1)
    svg.path(d, fill="none", stroke=S.ORANGE, stroke_width=width * 2.6, stroke_linecap="round",
             opacity=0.13 * fade)
    grad = svg.linear(cx - r, cy + r, cx + r, cy - r, [(0, S.ORANGE_DEEP), (0.5, S.ORANGE),
                                                       (1, S.ORANGE_LIGHT)])
    svg.path(d, fill="none", stroke=grad, stroke_width=width, stroke_linecap="round",
             opacity=fade if fade < 1 else None)


def cap(svg, cx, cy, r, a):
    """The knob's cap: lit from above, so only its pointer turns."""
    svg.circle(cx, cy + r * 0.08, r * 1.1, fill=svg.radial(cx, cy + r * 0.08, r * 1.1, [
        (0.8, S.BLACK, 0.55), (1, S.BLACK, 0)]))
    svg.circle(cx, cy, r, fill=svg.linear(cx, cy - r, cx, cy + r, [(0, "#3B4356"), (1, "#14171D")]))
    svg.circle(cx, cy, r - 0.5, fill="none", stroke=svg.linear(cx, cy - r, cx, cy + r, [
        (0, "#77839C"), (0.5, "#2C3240"), (1, "#0C0E12")]), stroke_width=1)
    rf = r * 0.86
    svg.circle(cx, cy, rf, fill=svg.radial(cx - rf * 0.25, cy - rf * 0.35, rf * 1.3, [
        (0, "#343B4C"), (1, "#1D2129")]))
    svg.circle(cx, cy, rf, fill="none", stroke=S.BLACK, stroke_width=0.8, opacity=0.35)


def pointer_line(svg, cx, cy, r0, r1, a, width):
    x0, y0 = polar(cx, cy, r0, a)
    x1, y1 = polar(cx, cy, r1, a)
    svg.path(f"M{f(x0)} {f(y0 + 0.6)}L{f(x1)} {f(y1 + 0.6)}", stroke=S.BLACK, stroke_width=width + 1,
             stroke_linecap="round", opacity=0.4)
    svg.path(f"M{f(x0)} {f(y0)}L{f(x1)} {f(y1)}", stroke=S.HOVER, stroke_width=width,
             stroke_linecap="round")


def mid_frame(t, bipolar, prefix):
    u = MID_UNITS
    svg = Svg(u, u, prefix)
    cx = cy = u / 2
    r = 26.6
    svg.path(arc_path(cx, cy, r, angle(0), angle(1)), fill="none", stroke="#262B36",
             stroke_width=3.4, stroke_linecap="round")
    ticks = (0.0, 0.5, 1.0) if bipolar else (0.0, 1.0)
    for tt in ticks:
        x, y = polar(cx, cy, r + 4.4, angle(tt))
        svg.circle(x, y, 0.9, fill=S.LIST_TEXT, opacity=0.45)
    a = angle(t)
    value_arc(svg, cx, cy, r, 0.0 if bipolar else angle(0), a, 3.0)
    cap(svg, cx, cy, 20.0, a)
    pointer_line(svg, cx, cy, 7.0, 15.2, a, 2.3)
    return svg


def big_segments(svg, cx, cy, lit_upto=None, unlit=True):
    r = 66.2
    span = SWEEP / SEGMENTS
    for i in range(SEGMENTS):
        a0 = angle(0) + i * span + 0.8
        a1 = a0 + span - 1.6
        d = arc_path(cx, cy, r, a0, a1)
        if lit_upto is None:
            if unlit:
                svg.path(d, fill="none", stroke="#222733", stroke_width=6.4)
            continue
        level = C.clamp01(lit_upto - i)
        if level <= 0:
            continue
        colour = C.ramp(METER_RAMP, (i + 0.5) / SEGMENTS)
        svg.path(d, fill="none", stroke=colour, stroke_width=10, opacity=0.2 * level)
        svg.path(d, fill="none", stroke=colour, stroke_width=6.4,
                 opacity=level if level < 1 else None)


def big_frame(t, prefix):
    u = BIG_UNITS
    svg = Svg(u, u, prefix)
    cx = cy = u / 2
    big_segments(svg, cx, cy)
    r = 56.0
    svg.path(arc_path(cx, cy, r, angle(0), angle(1)), fill="none", stroke="#262B36",
             stroke_width=3.0, stroke_linecap="round")
    a = angle(t)
    value_arc(svg, cx, cy, r, angle(0), a, 2.6)
    cap(svg, cx, cy, 47.0, a)
    for rr in (38.5, 31.0):
        svg.circle(cx, cy, rr, fill="none", stroke=S.WHITE, stroke_width=0.6, opacity=0.03)
    pointer_line(svg, cx, cy, 34.0, 42.0, a, 3.0)
    return svg


def scale_frame(t, prefix):
    u = BIG_UNITS
    svg = Svg(u, u, prefix)
    if t > 0:
        big_segments(svg, u / 2, u / 2, lit_upto=t * SEGMENTS)
    return svg


def strip(file, frames, units, maker):
    docs = [maker(k / (frames - 1), f"k{k}_") for k in range(frames)]
    return Asset(file, "Knob film strips", strip_frames=docs, frame_px=units * 2)


def make():
    return [
        strip("knob_mid_on.png", MID_FRAMES, MID_UNITS, lambda t, p: mid_frame(t, False, p)),
        strip("knob_mid_on_bipolar.png", MID_FRAMES, MID_UNITS, lambda t, p: mid_frame(t, True, p)),
        strip("knob_big.png", BIG_FRAMES, BIG_UNITS, big_frame),
        strip("knob_big_scale.png", BIG_FRAMES, BIG_UNITS, scale_frame),
    ]
