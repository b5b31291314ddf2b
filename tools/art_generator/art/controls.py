"""Shared shapes: glyphs, round button faces and bare icon buttons, all lit by the state rule."""

from . import style as S
from .svg import arc_path, f, polar, poly_path


def glyph_paint(svg, st, cx, cy, s):
    """Stroke/fill colour of a glyph in state st: the accent gradient when on."""
    if st.accent_fill:
        return svg.linear(cx, cy - s, cx, cy + s, [(0, S.ORANGE_LIGHT), (0.55, S.ORANGE),
                                                   (1, S.ORANGE_DEEP)])
    return st.glyph


def stroke_kw(paint, width, opacity):
    return dict(fill="none", stroke=paint, stroke_width=width, stroke_linecap="round",
                stroke_linejoin="round", opacity=opacity if opacity < 1 else None)


# Glyphs: drawn around (cx, cy) within a box of half-size s.

def glyph_power(svg, cx, cy, s, paint, op):
    svg.path(arc_path(cx, cy + 0.06 * s, 0.62 * s, 38, 322), **stroke_kw(paint, 0.15 * s, op))
    svg.path(f"M{f(cx)} {f(cy - 0.78 * s)}V{f(cy - 0.12 * s)}", **stroke_kw(paint, 0.15 * s, op))


def glyph_polarity(svg, cx, cy, s, paint, op):
    svg.circle(cx, cy, 0.5 * s, **stroke_kw(paint, 0.13 * s, op))
    x0, y0 = polar(cx, cy, 0.8 * s, 225)
    x1, y1 = polar(cx, cy, 0.8 * s, 45)
    svg.path(f"M{f(x0)} {f(y0)}L{f(x1)} {f(y1)}", **stroke_kw(paint, 0.13 * s, op))


def glyph_clear(svg, cx, cy, s, paint, op):
    k = 0.4 * s
    svg.path(f"M{f(cx - k)} {f(cy - k)}L{f(cx + k)} {f(cy + k)}M{f(cx + k)} {f(cy - k)}"
             f"L{f(cx - k)} {f(cy + k)}", **stroke_kw(paint, 0.14 * s, op))


def glyph_export(svg, cx, cy, s, paint, op):
    w = 0.14 * s
    svg.path(f"M{f(cx - 0.62 * s)} {f(cy + 0.05 * s)}V{f(cy + 0.62 * s)}H{f(cx + 0.62 * s)}"
             f"V{f(cy + 0.05 * s)}", **stroke_kw(paint, w, op))
    svg.path(f"M{f(cx)} {f(cy + 0.28 * s)}V{f(cy - 0.72 * s)}M{f(cx - 0.34 * s)} "
             f"{f(cy - 0.4 * s)}L{f(cx)} {f(cy - 0.74 * s)}L{f(cx + 0.34 * s)} {f(cy - 0.4 * s)}",
             **stroke_kw(paint, w, op))


def glyph_auto_align(svg, cx, cy, s, paint, op):
    """Two impulses lined up against one start line."""
    w = 0.12 * s
    x0 = cx - 0.5 * s
    svg.path(f"M{f(x0)} {f(cy - 0.78 * s)}V{f(cy + 0.78 * s)}", **stroke_kw(paint, w, op))
    for oy in (-0.36, 0.36):
        y = cy + oy * s
        pts = [(x0, y), (x0 + 0.16 * s, y - 0.26 * s), (x0 + 0.36 * s, y + 0.2 * s),
               (x0 + 0.58 * s, y - 0.1 * s), (x0 + 0.8 * s, y + 0.04 * s), (x0 + 1.05 * s, y)]
        svg.path(poly_path(pts, close=False), **stroke_kw(paint, w, op))


def star_points(cx, cy, r_out, r_in):
    pts = []
    for i in range(10):
        r = r_out if i % 2 == 0 else r_in
        pts.append(polar(cx, cy, r, i * 36))
    return pts


def glyph_star(svg, cx, cy, s, paint, op, filled):
    d = poly_path(star_points(cx, cy + 0.05 * s, 0.78 * s, 0.36 * s))
    if filled:
        svg.path(d, fill=paint, stroke=paint, stroke_width=0.1 * s, stroke_linejoin="round",
                 opacity=op if op < 1 else None)
    else:
        svg.path(d, **stroke_kw(paint, 0.11 * s, op))


def glyph_headphones(svg, cx, cy, s, paint, op):
    w = 0.12 * s
    svg.path(arc_path(cx, cy + 0.1 * s, 0.7 * s, -90, 90), **stroke_kw(paint, w, op))
    for sx in (-1, 1):
        x = cx + sx * 0.7 * s
        svg.rect(x - (0.24 * s if sx > 0 else 0.02 * s), cy + 0.05 * s, 0.26 * s, 0.62 * s,
                 rx=0.1 * s, fill=paint, opacity=op if op < 1 else None)


def glyph_drop(svg, cx, cy, s, paint, op):
    w = 0.11 * s
    svg.path(f"M{f(cx - 0.7 * s)} {f(cy + 0.2 * s)}V{f(cy + 0.7 * s)}H{f(cx + 0.7 * s)}"
             f"V{f(cy + 0.2 * s)}", **stroke_kw(paint, w, op))
    svg.path(f"M{f(cx)} {f(cy - 0.78 * s)}V{f(cy + 0.38 * s)}M{f(cx - 0.36 * s)} {f(cy + 0.02 * s)}"
             f"L{f(cx)} {f(cy + 0.4 * s)}L{f(cx + 0.36 * s)} {f(cy + 0.02 * s)}",
             **stroke_kw(paint, w, op))


# Faces.

def shadow(svg, cx, cy, r, strength=0.45):
    svg.circle(cx, cy + 0.06 * r + 0.5, r + 1.4,
               fill=svg.radial(cx, cy + 0.06 * r + 0.5, r + 1.4,
                               [(0, S.BLACK, strength), (r / (r + 1.4) * 0.92, S.BLACK, strength),
                                (1, S.BLACK, 0)]))


def round_face(svg, cx, cy, r, st):
    """The round button body every round control shares, lit by state st."""
    if st.ring:
        svg.circle(cx, cy, r + 2.2, fill=svg.radial(cx, cy, r + 2.2, [
            (r / (r + 2.2), st.ring, 0.35), (1, st.ring, 0)]))
    shadow(svg, cx, cy, r)
    svg.circle(cx, cy, r, fill=svg.linear(cx, cy - r, cx, cy + r,
                                          [(0, st.face_top), (1, st.face_bottom)]))
    if st.glow:
        svg.circle(cx, cy, r, fill=svg.radial(cx, cy, r, [(0, st.glow, 0.26), (0.7, st.glow, 0.1),
                                                          (1, st.glow, 0.0)]))
    # Light from above: a thin highlight on the upper rim.
    svg.path(arc_path(cx, cy, r - 1.0, -62, 62), fill="none", stroke=S.WHITE, stroke_width=0.7,
             stroke_linecap="round", opacity=0.09 if st.name != "disabled" else 0.04)
    svg.circle(cx, cy, r - 0.5, fill="none", stroke=st.rim, stroke_width=1.0,
               opacity=st.rim_opacity if st.rim_opacity < 1 else None)
    if st.ring:
        svg.circle(cx, cy, r + 1.0, fill="none", stroke=st.ring, stroke_width=1.2, opacity=0.95)


def round_button(svg, st, glyph, scale=0.5):
    """A round button filling the document, with its glyph drawn at `scale` of the radius."""
    cx, cy = svg.width / 2, svg.height / 2
    half = min(cx, cy)
    # The face keeps a margin for its shadow and the selection ring; boxes of neighbouring
    # buttons may overlap (the inspector's power and polarity buttons do).
    r = half - max(3.5, half * 0.28)
    round_face(svg, cx, cy, r, st)
    s = r * scale * 1.25
    glyph(svg, cx, cy, s, glyph_paint(svg, st, cx, cy, s), st.glyph_opacity)
    return r


def bare_button(svg, st, glyph, scale=0.55):
    """An icon without a face: a soft halo appears on hover, the accent lights it when on."""
    cx, cy = svg.width / 2, svg.height / 2
    r = min(cx, cy) - 1.5
    if st.halo > 0:
        svg.circle(cx, cy, r, fill=svg.radial(cx, cy, r, [(0, S.WHITE, st.halo * 1.4),
                                                          (0.75, S.WHITE, st.halo),
                                                          (1, S.WHITE, 0)]))
    if st.glow:
        svg.circle(cx, cy, r, fill=svg.radial(cx, cy, r, [(0, st.glow, 0.22), (1, st.glow, 0)]))
    s = r * scale * 1.25
    glyph(svg, cx, cy, s, glyph_paint(svg, st, cx, cy, s), st.glyph_opacity)


def clamp01(v):
    return max(0.0, min(1.0, v))


def lerp_colour(c0, c1, t):
    a = [int(c0[i:i + 2], 16) for i in (1, 3, 5)]
    b = [int(c1[i:i + 2], 16) for i in (1, 3, 5)]
    return "#" + "".join(f"{round(x + (y - x) * t):02X}" for x, y in zip(a, b))


def ramp(stops, t):
    """Colour at t along a list of (position, colour) stops."""
    for (p0, c0), (p1, c1) in zip(stops, stops[1:]):
        if t <= p1:
            return lerp_colour(c0, c1, 0 if p1 == p0 else (t - p0) / (p1 - p0))
    return stops[-1][1]



# Glyphs of the header, list and search controls.

def glyph_chevron(svg, cx, cy, s, paint, op, direction="left", width=0.15):
    """An open chevron pointing left, right, up or down."""
    k = 0.42 * s
    pts = {"left": [(cx + 0.5 * k, cy - k), (cx - 0.5 * k, cy), (cx + 0.5 * k, cy + k)],
           "right": [(cx - 0.5 * k, cy - k), (cx + 0.5 * k, cy), (cx - 0.5 * k, cy + k)],
           "up": [(cx - k, cy + 0.5 * k), (cx, cy - 0.5 * k), (cx + k, cy + 0.5 * k)],
           "down": [(cx - k, cy - 0.5 * k), (cx, cy + 0.5 * k), (cx + k, cy - 0.5 * k)]}[direction]
    svg.path(poly_path(pts, close=False), **stroke_kw(paint, width * s, op))


def glyph_arrow(svg, cx, cy, s, paint, op, direction=1):
    """A straight arrow pointing right (direction 1) or left (-1)."""
    d = direction
    w = 0.13 * s
    x0, x1 = cx - d * 0.62 * s, cx + d * 0.62 * s
    svg.path(f"M{f(x0)} {f(cy)}H{f(x1)}M{f(x1 - d * 0.36 * s)} {f(cy - 0.36 * s)}L{f(x1)} {f(cy)}"
             f"L{f(x1 - d * 0.36 * s)} {f(cy + 0.36 * s)}", **stroke_kw(paint, w, op))


def glyph_undo(svg, cx, cy, s, paint, op, direction=-1):
    """A curved arrow turning back (undo, direction -1) or forward (redo, 1)."""
    d = direction
    w = 0.13 * s
    r = 0.44 * s
    top = cy - 0.22 * s
    # Arrow head at the open end, a half turn down and back to the baseline.
    x_head = cx + d * 0.55 * s
    x_turn = cx - d * 0.05 * s
    svg.path(f"M{f(x_head)} {f(top)}H{f(x_turn)}"
             f"A{f(r)} {f(r)} 0 0 {0 if d > 0 else 1} {f(x_turn)} {f(top + 2 * r)}"
             f"H{f(x_turn + d * 0.18 * s)}", **stroke_kw(paint, w, op))
    svg.path(f"M{f(x_head - d * 0.3 * s)} {f(top - 0.3 * s)}L{f(x_head)} {f(top)}"
             f"L{f(x_head - d * 0.3 * s)} {f(top + 0.3 * s)}", **stroke_kw(paint, w, op))


def glyph_menu(svg, cx, cy, s, paint, op):
    w = 0.13 * s
    k = 0.6 * s
    svg.path("".join(f"M{f(cx - k)} {f(cy + dy * s)}H{f(cx + k)}" for dy in (-0.42, 0, 0.42)),
             **stroke_kw(paint, w, op))


def glyph_magnifier(svg, cx, cy, s, paint, op, width=0.14):
    r = 0.42 * s
    ox, oy = cx - 0.12 * s, cy - 0.12 * s
    svg.circle(ox, oy, r, **stroke_kw(paint, width * s, op))
    a = 0.707 * r
    svg.path(f"M{f(ox + a + 0.05 * s)} {f(oy + a + 0.05 * s)}L{f(cx + 0.66 * s)} {f(cy + 0.66 * s)}",
             **stroke_kw(paint, width * s * 1.15, op))


def glyph_clock(svg, cx, cy, s, paint, op):
    """A clock face with a return arrow: recently used."""
    w = 0.12 * s
    r = 0.62 * s
    svg.path(arc_path(cx, cy, r, -40, 250), **stroke_kw(paint, w, op))
    x, y = polar(cx, cy, r, -40)
    svg.path(f"M{f(x - 0.3 * s)} {f(y - 0.06 * s)}L{f(x)} {f(y)}L{f(x + 0.04 * s)} {f(y - 0.3 * s)}",
             **stroke_kw(paint, w, op))
    svg.path(f"M{f(cx)} {f(cy - 0.36 * s)}V{f(cy)}L{f(cx + 0.26 * s)} {f(cy + 0.18 * s)}",
             **stroke_kw(paint, w, op))


def glyph_info(svg, cx, cy, s, paint, op, ring=True, width=0.11):
    if ring:
        svg.circle(cx, cy, 0.7 * s, **stroke_kw(paint, width * s, op))
    svg.circle(cx, cy - 0.3 * s, 0.09 * s, fill=paint, opacity=op if op < 1 else None)
    svg.path(f"M{f(cx)} {f(cy - 0.06 * s)}V{f(cy + 0.36 * s)}", **stroke_kw(paint, 0.13 * s, op))


def folder_path(cx, cy, s, open_=False):
    """Outline of a folder (back with tab) and, when open, its tilted front."""
    x0, x1 = cx - 0.72 * s, cx + 0.72 * s
    y0, y1 = cy - 0.5 * s, cy + 0.55 * s
    tab = (f"M{f(x0)} {f(y1)}V{f(y0 + 0.08 * s)}Q{f(x0)} {f(y0)} {f(x0 + 0.08 * s)} {f(y0)}"
           f"H{f(cx - 0.2 * s)}L{f(cx - 0.05 * s)} {f(y0 + 0.16 * s)}H{f(x1 - 0.08 * s)}"
           f"Q{f(x1)} {f(y0 + 0.16 * s)} {f(x1)} {f(y0 + 0.24 * s)}")
    if open_:
        back = tab + f"V{f(cy - 0.08 * s)}"
        front = (f"M{f(x0)} {f(y1)}L{f(x0 + 0.22 * s)} {f(cy - 0.08 * s)}H{f(x1 + 0.16 * s)}"
                 f"L{f(x1 - 0.06 * s)} {f(y1)}Z")
        return back, front
    return tab + f"V{f(y1)}Z", None


def glyph_bag(svg, cx, cy, s, paint, op):
    """A shopping bag: the store."""
    w = 0.12 * s
    x0, x1 = cx - 0.6 * s, cx + 0.6 * s
    y0, y1 = cy - 0.28 * s, cy + 0.7 * s
    svg.path(f"M{f(x0 + 0.06 * s)} {f(y0)}H{f(x1 - 0.06 * s)}L{f(x1)} {f(y1)}H{f(x0)}Z",
             **stroke_kw(paint, w, op))
    svg.path(f"M{f(cx - 0.3 * s)} {f(y0 + 0.22 * s)}V{f(y0 - 0.12 * s)}"
             f"A{f(0.3 * s)} {f(0.3 * s)} 0 0 1 {f(cx + 0.3 * s)} {f(y0 - 0.12 * s)}V{f(y0 + 0.22 * s)}",
             **stroke_kw(paint, w, op))


def glyph_letter(text, letter, style="Bold", k=1.5):
    def glyph(svg, cx, cy, s, paint, op):
        svg.path(text.centred(letter, style, s * k, cx, cy), fill=paint,
                 opacity=op if op < 1 else None)
    return glyph


def spinner_frame(size, frame, colour=None):
    """A ring of eight dots whose opacity and size grow around it; each frame turns it 45 degrees."""
    from .svg import Svg
    svg = Svg(size, size)
    c = size / 2
    ring = size * 0.34
    for i in range(8):
        t = i / 7
        r = size * (0.045 + 0.045 * t)
        x, y = polar(c, c, ring, (i + frame) * 45)
        svg.circle(x, y, r, fill=colour or S.LIST_TEXT, opacity=0.3 + 0.7 * t)
    return svg
