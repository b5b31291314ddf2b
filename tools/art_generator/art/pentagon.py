"""Pentagon slots, the pentagon body and its buttons."""

from . import controls as C
from . import style as S
from .assets import Asset
from .svg import Svg, arc_path, f, poly_path, rounded_rect_path

ROMAN = ["i", "ii", "iii", "iv", "v"]
SLOT_STATES = ["IR_off", "IR_off_select", "IR_on", "IR_on_select", "audition", "no_IR",
               "no_IR_select"]

# Corner points of the mixer lines in the view's design frame; the body image sits at (32, 50).
CORNERS = [(188.5, 68.22), (311.27, 158.11), (265.23, 306.09), (111.77, 304.99), (65.73, 158.11)]
BODY_ORIGIN = (32, 50)
BODY_SIZE = (306, 305)
VIEW_SIZE = (381, 380)


def slot_button(text, numeral, state):
    svg = Svg(43, 43)
    cx = cy = 21.5
    r = 17.5
    loaded = not state.startswith("no_IR")
    selected = state.endswith("select") or state == "audition"
    on = state.startswith("IR_on")
    audition = state == "audition"

    if selected:
        ring = S.BLUE_LIGHT if audition else S.BLUE_BRIGHT
        svg.circle(cx, cy, r + 3.5, fill=svg.radial(cx, cy, r + 3.8, [
            (r / (r + 3.8), ring, 0.4), (1, ring, 0)]))
    C.shadow(svg, cx, cy, r, 0.5)
    face = (("#2E3546", "#1E2332") if selected else ("#272C37", "#1B1F27")) if loaded else \
        (("#222632", "#1A1E26") if selected else ("#1E222B", "#181B22"))
    svg.circle(cx, cy, r, fill=svg.linear(cx, cy - r, cx, cy + r, [(0, face[0]), (1, face[1])]))
    if on:
        svg.circle(cx, cy, r, fill=svg.radial(cx, cy, r, [(0, S.ORANGE, 0.22), (0.75, S.ORANGE, 0.08),
                                                          (1, S.ORANGE, 0)]))
    if audition:
        svg.circle(cx, cy, r, fill=svg.radial(cx, cy, r, [(0, S.BLUE_LIGHT, 0.22), (1, S.BLUE_LIGHT, 0)]))
    svg.path(arc_path(cx, cy, r - 1.0, -62, 62), fill="none", stroke=S.WHITE, stroke_width=0.7,
             stroke_linecap="round", opacity=0.09 if loaded else 0.05)

    # The rim tells the slot's content: dashed when empty, lit in the accent when playing.
    if not loaded:
        svg.circle(cx, cy, r - 0.6, fill="none", stroke=S.BORDER, stroke_width=1.2,
                   stroke_dasharray="2.2 2.4", opacity=0.9 if selected else 0.7)
    elif on:
        svg.circle(cx, cy, r - 0.8, fill="none",
                   stroke=svg.linear(cx, cy - r, cx, cy + r, [(0, S.ORANGE_LIGHT), (1, S.ORANGE_DEEP)]),
                   stroke_width=1.8)
    elif audition:
        svg.circle(cx, cy, r - 0.8, fill="none", stroke=S.BLUE_LIGHT, stroke_width=1.6)
    else:
        svg.circle(cx, cy, r - 0.6, fill="none", stroke="#5A6680", stroke_width=1.2)
    if selected:
        svg.circle(cx, cy, r + 1.2, fill="none", stroke=S.BLUE_LIGHT if audition else S.BLUE_BRIGHT,
                   stroke_width=1.3)

    if not loaded:
        colour, op = S.LIST_TEXT, (0.62 if selected else 0.42)
    elif on:
        colour, op = S.HOVER, 1.0
    elif audition:
        colour, op = S.HOVER, 1.0
    else:
        colour, op = S.LIST_TEXT, 0.78
    svg.path(text.centred(numeral.upper(), "Bold", 14, cx, cy - (1.5 if audition else 0), tracking=0.4), fill=colour,
             opacity=op if op < 1 else None)
    if audition:
        # A small pair of headphones under the numeral marks the slot being listened to.
        C.glyph_headphones(svg, cx, cy + 10.4, 3.1, S.BLUE_LIGHT, 1.0)
    return svg


def drop_target(hover):
    svg = Svg(51, 51)
    cx = cy = 25.5
    r = 22.5
    if hover:
        svg.circle(cx, cy, 25, fill=svg.radial(cx, cy, 25.5, [(0.7, S.ORANGE, 0.45), (1, S.ORANGE, 0)]))
    svg.circle(cx, cy, r, fill=svg.linear(cx, cy - r, cx, cy + r, [
        (0, "#2A2725" if hover else "#232833", 0.95), (1, "#1A1B20" if hover else S.BG, 0.95)]))
    if hover:
        svg.circle(cx, cy, r, fill=svg.radial(cx, cy, r, [(0, S.ORANGE, 0.28), (1, S.ORANGE, 0.04)]))
        svg.circle(cx, cy, r - 0.8, fill="none", stroke=S.ORANGE, stroke_width=1.6)
        paint, op = C.glyph_paint(svg, S.ON, cx, cy, 11), 1.0
    else:
        svg.circle(cx, cy, r - 0.7, fill="none", stroke=S.LIST_TEXT, stroke_width=1.3,
                   stroke_dasharray="3 3", opacity=0.65)
        paint, op = S.LIST_TEXT, 0.85
    C.glyph_drop(svg, cx, cy, 11, paint, op)
    return svg


def pentagon_body():
    w, h = BODY_SIZE
    svg = Svg(w, h)
    ox, oy = BODY_ORIGIN
    pts = [(x - ox, y - oy) for x, y in CORNERS]
    cx = sum(p[0] for p in pts) / 5
    cy = sum(p[1] for p in pts) / 5

    def scaled(k):
        return [(cx + (x - cx) * k, cy + (y - cy) * k) for x, y in pts]

    svg.circle(cx, cy, 150, fill=svg.radial(cx, cy, 150, [(0, S.BLUE_MID, 0.22), (0.55, S.BLUE_DARK, 0.12),
                                                          (1, S.BLUE_DARK, 0)]))
    svg.path(poly_path(pts), fill=svg.linear(cx, pts[0][1], cx, pts[2][1], [
        (0, S.BLUE_DARK, 0.72), (1, S.HEADER, 0.62)]), stroke="none")
    svg.path(poly_path(pts), fill=svg.radial(cx, cy, 140, [(0, S.GLOW, 0.10), (1, S.GLOW, 0)]))
    for k, op in ((0.25, 0.22), (0.5, 0.22), (0.75, 0.26)):
        svg.path(poly_path(scaled(k)), fill="none", stroke=S.BORDER, stroke_width=0.75, opacity=op,
                 stroke_dasharray="2 3" if k < 0.7 else None)
    spokes = "".join(f"M{f(cx)} {f(cy)}L{f(x)} {f(y)}" for x, y in pts)
    svg.path(spokes, fill="none", stroke=S.BORDER, stroke_width=0.75, opacity=0.3)
    # Outline: a dark groove with a lit inner edge.
    svg.path(poly_path(pts), fill="none", stroke=S.HEADER, stroke_width=4, stroke_linejoin="round",
             opacity=0.9)
    svg.path(poly_path(pts), fill="none", stroke=svg.linear(cx, pts[0][1], cx, pts[2][1], [
        (0, "#6B7894"), (1, S.BORDER)]), stroke_width=1.4, stroke_linejoin="round")
    svg.path(poly_path(scaled(0.975)), fill="none", stroke=S.WHITE, stroke_width=0.6, opacity=0.06)
    for x, y in pts:
        svg.circle(x, y, 4.2, fill=S.HEADER, stroke=S.BORDER, stroke_width=1.1)
        svg.circle(x, y, 1.6, fill=S.LIST_TEXT, opacity=0.6)
    svg.path(f"M{f(cx - 5)} {f(cy)}H{f(cx + 5)}M{f(cx)} {f(cy - 5)}V{f(cy + 5)}", fill="none",
             stroke=S.LIST_TEXT, stroke_width=0.8, opacity=0.35)
    return svg


def pentagon_overlay():
    w, h = VIEW_SIZE
    svg = Svg(w, h)
    # The Auto Align button stays usable in audition mode: the veil leaves it uncovered.
    ax, ay, ar = 353, 30, 27
    veil = (rounded_rect_path(0, 0, w, h, 10) + f"M{f(ax - ar)} {f(ay)}a{ar} {ar} 0 1 0 {2 * ar} 0"
            f"a{ar} {ar} 0 1 0 {-2 * ar} 0Z")
    svg.path(veil, fill=S.HEADER, opacity=0.84, fill_rule="evenodd")
    svg.path(veil, fill=svg.radial(w / 2, h / 2, 230, [(0, S.BLUE_DARK, 0.55), (1, S.BLUE_DARK, 0)]),
             fill_rule="evenodd")
    svg.circle(ax, ay, ar, fill="none", stroke=S.BORDER, stroke_width=1, opacity=0.5)
    C.glyph_headphones(svg, w / 2, 158, 20, S.BLUE_LIGHT, 0.85)
    svg.path(f"M{f(w / 2 - 60)} {f(186)}H{f(w / 2 + 60)}", stroke=svg.linear(
        w / 2 - 60, 0, w / 2 + 60, 0, [(0, S.BLUE_LIGHT, 0), (0.5, S.BLUE_LIGHT, 0.5),
                                       (1, S.BLUE_LIGHT, 0)]), stroke_width=1)
    return svg


def mixer_node(hover):
    svg = Svg(23, 23)
    c = 11.5
    svg.circle(c, c, 11.5, fill=svg.radial(c, c, 11.5, [(0.35, S.ORANGE, 0.55 if hover else 0.4),
                                                       (1, S.ORANGE, 0)]))
    svg.circle(c, c + 0.5, 7.6, fill=S.BLACK, opacity=0.35)
    svg.circle(c, c, 7.2 if hover else 6.6, fill=S.HEADER, stroke=S.HOVER if hover else "#C4CCDA",
               stroke_width=1.4)
    svg.circle(c, c, 4.2 if hover else 3.8, fill=svg.radial(c - 1, c - 1.2, 5, [
        (0, "#FFD2B0" if hover else S.ORANGE_LIGHT), (0.6, S.ORANGE), (1, S.ORANGE_DEEP)]))
    return svg


def make(text):
    out = []
    for numeral in ROMAN:
        for state in SLOT_STATES:
            out.append(Asset(f"Slot_{numeral}={state}.svg", "Pentagon slots",
                             slot_button(text, numeral, state).document()))
    out.append(Asset("Slot_IR_drag_and_drop.svg", "Pentagon slots", drop_target(False).document()))
    out.append(Asset("Slot_IR_drag_and_drop_hover.svg", "Pentagon slots", drop_target(True).document()))

    fam = "Pentagon body and buttons"
    out.append(Asset("Pentagram.svg", fam, pentagon_body().document()))
    out.append(Asset("Pentagram_Overlay.svg", fam, pentagon_overlay().document()))
    out.append(Asset("Mixer_node.svg", fam, mixer_node(False).document()))
    out.append(Asset("Mixer_node_hover.svg", fam, mixer_node(True).document()))

    def solo_glyph(svg, cx, cy, s, paint, op):
        svg.path(text.centred("S", "Bold", s * 1.55, cx, cy), fill=paint,
                 opacity=op if op < 1 else None)

    for name, st in (("hover", S.HOVERED), ("no_IR", S.DISABLED), ("off", S.OFF), ("on", S.ON)):
        svg = Svg(27, 27)
        C.round_button(svg, st, solo_glyph, 0.55)
        out.append(Asset(f"Button_S_{name}.svg", fam, svg.document()))
    for button, size, glyph, scale in (("auto_align", 46, C.glyph_auto_align, 0.5),
                                       ("export", 34, C.glyph_export, 0.5)):
        for name, st in (("hover", S.HOVERED), ("off", S.OFF), ("on", S.ON)):
            svg = Svg(size, size)
            C.round_button(svg, st, glyph, scale)
            out.append(Asset(f"Button_{button}_{name}.svg", fam, svg.document()))
    return out
