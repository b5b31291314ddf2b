"""The main view: its backdrop, the library and mixer panel backgrounds, the breadcrumb's home
button, the link lines from the selected slot to the inspector and the info popups' images."""

from . import controls as C
from . import panels as P
from . import style as S
from .assets import Asset
from .svg import Svg, f, poly_path, polar, rounded_rect_path

VIEW = (1260, 828)
# Panels of the main view (design units): library, IR list, pentagon, inspector, speaker panel.
PANELS = [(10, 63, 381, 332), (397, 63, 853, 449), (10, 401, 381, 381), (397, 518, 518, 264),
          (921, 518, 329, 264)]


def backdrop():
    w, h = VIEW
    svg = Svg(w, h)
    svg.rect(0, 0, w, h, fill=svg.linear(0, 0, 0, h, [(0, "#11141B"), (1, "#0B0D11")]))
    svg.rect(0, 0, w, h, fill=svg.radial(w * 0.45, h * 0.35, w * 0.7, [
        (0, S.BLUE_DARK, 0.55), (1, S.BLUE_DARK, 0)]))
    # The panels stand slightly above the backdrop.
    for x, y, pw, ph in PANELS:
        P.drop_shadow(svg, x, y, pw, ph, 9, spread=7, strength=0.55)
    return svg


def library_background():
    w, h = 381, 332
    svg = Svg(w, h)
    body = rounded_rect_path(0, 0, w, h, 8)
    svg.path(body, fill=svg.linear(0, h, w, 41, [(0, "#2C2433"), (0.5, "#272E45"), (1, "#1E2230")]))
    svg.path(body, fill=svg.linear(0, 41, 0, h, [(0, S.BLACK, 0), (1, S.BLACK, 0.3)]))
    svg.path(body, fill=svg.radial(w * 0.45, 60, 240, [(0, "#3B4668", 0.35), (1, "#3B4668", 0)]))
    band = "M0 41V8A8 8 0 0 1 8 0H373A8 8 0 0 1 381 8V41Z"
    svg.path(band, fill=svg.linear(0, 0, 0, 41, [(0, "#222C4B"), (1, "#1B2340")]))
    svg.path("M8 0.5H373", stroke="#30497A", stroke_width=1)
    svg.path("M0 41.5H381", stroke=S.BLACK, stroke_width=1, opacity=0.45)
    svg.path("M0 42.5H381", stroke=S.WHITE, stroke_width=1, opacity=0.04)
    svg.path(rounded_rect_path(0.5, 0.5, w - 1, h - 1, 8), fill="none", stroke=S.DIVIDER,
             stroke_width=1, opacity=0.8)
    return svg


def mixer_background():
    w = h = 381
    svg = Svg(w, h)
    P.panel(svg, 0, 0, w, h, 9)
    cx, cy = 32 + 153, 50 + 165
    svg.circle(cx, cy, 190, fill=svg.radial(cx, cy, 190, [(0, S.BLUE_MID, 0.2), (0.6, S.BLUE_DARK, 0.12),
                                                          (1, S.BLUE_DARK, 0)]))
    for r, op in ((176, 0.05), (150, 0.035)):
        svg.circle(cx, cy, r, fill="none", stroke=S.BLUE_LIGHT, stroke_width=1, opacity=op)
    return svg


def home_button(state):
    svg = Svg(49, 27)
    colour = {"on": "#94CFFF", "off": "#4E5A79", "hover": S.HOVER}[state]
    house = {"on": S.HOVER, "off": "#4E5A79", "hover": S.HOVER}[state]
    if state == "on":
        for k, op in ((2.5, 0.12), (1.5, 0.18)):
            svg.path(rounded_rect_path(2.5 - k, 2.5 - k, 44 + 2 * k, 22 + 2 * k, 4 + k), fill="none",
                     stroke="#94CFFF", stroke_width=1.6, opacity=op)
        svg.path(rounded_rect_path(2.5, 2.5, 44, 22, 4), fill="#94CFFF", opacity=0.08)
    svg.path(rounded_rect_path(2.5, 2.5, 44, 22, 4), fill="none", stroke=colour, stroke_width=1.2)
    cx, cy = 24.5, 13.5
    svg.path(poly_path([(cx - 6.2, cy - 0.6), (cx, cy - 6), (cx + 6.2, cy - 0.6)], close=False),
             **C.stroke_kw(house, 1.4, 1))
    svg.path(f"M{f(cx - 4.4)} {f(cy - 1.8)}V{f(cy + 5.5)}H{f(cx + 4.4)}V{f(cy - 1.8)}",
             **C.stroke_kw(house, 1.4, 1))
    svg.path(f"M{f(cx - 1.3)} {f(cy + 5.5)}V{f(cy + 2)}H{f(cx + 1.3)}V{f(cy + 5.5)}",
             **C.stroke_kw(house, 1.1, 1))
    return svg


# Slot centres in the link lines' frame: the lines sit at (1, 392) in the main view, the
# pentagon panel at (10, 401) and the slots at their places in it.
SLOT_CENTRES = [(198, 38.5), (363.5, 150.5), (307.5, 358.5), (88.5, 358.5), (35.5, 150.5)]
TOP, BOTTOM, LEFT, RIGHT = 5, 393, 4.5, 393   # the gaps around the pentagon panel
END_Y = 258                                   # middle of the inspector's left edge


def link_route(i):
    x, y = SLOT_CENTRES[i]
    r = 23.5   # just outside the slot's ring
    if i == 0:
        return [(x, y - r), (x, TOP), (RIGHT, TOP), (RIGHT, END_Y), (402, END_Y)]
    if i == 1:
        return [(x + r, y), (RIGHT, y), (RIGHT, END_Y), (402, END_Y)]
    if i in (2, 3):
        return [(x, y + r), (x, BOTTOM), (RIGHT, BOTTOM), (RIGHT, END_Y), (402, END_Y)]
    return [(x - r, y), (LEFT, y), (LEFT, BOTTOM), (RIGHT, BOTTOM), (RIGHT, END_Y), (402, END_Y)]


def rounded_polyline(pts, radius=6):
    d = f"M{f(pts[0][0])} {f(pts[0][1])}"
    for (x0, y0), (x1, y1), (x2, y2) in zip(pts, pts[1:], pts[2:]):
        l1 = abs(x1 - x0) + abs(y1 - y0)
        l2 = abs(x2 - x1) + abs(y2 - y1)
        k = min(radius, l1 / 2, l2 / 2)
        ax = x1 - k * (0 if x1 == x0 else (1 if x1 > x0 else -1))
        ay = y1 - k * (0 if y1 == y0 else (1 if y1 > y0 else -1))
        bx = x1 + k * (0 if x2 == x1 else (1 if x2 > x1 else -1))
        by = y1 + k * (0 if y2 == y1 else (1 if y2 > y1 else -1))
        d += f"L{f(ax)} {f(ay)}Q{f(x1)} {f(y1)} {f(bx)} {f(by)}"
    return d + f"L{f(pts[-1][0])} {f(pts[-1][1])}"


def link_line(i):
    svg = Svg(430, 400)
    pts = link_route(i)
    d = rounded_polyline(pts)
    svg.path(d, fill="none", stroke=S.BLUE_BRIGHT, stroke_width=5, stroke_linejoin="round",
             stroke_linecap="round", opacity=0.12)
    svg.path(d, fill="none", stroke=S.BLUE_BRIGHT, stroke_width=2.6, stroke_linejoin="round",
             stroke_linecap="round", opacity=0.22)
    svg.path(d, fill="none", stroke=S.BLUE_BRIGHT, stroke_width=1.2, stroke_linejoin="round",
             stroke_linecap="round", opacity=0.95)
    for (x, y), rr in ((pts[0], 2.2), (pts[-1], 2.6)):
        svg.circle(x, y, rr + 3, fill=svg.radial(x, y, rr + 3, [(0, S.BLUE_BRIGHT, 0.5),
                                                                 (1, S.BLUE_BRIGHT, 0)]))
        svg.circle(x, y, rr, fill=S.HEADER, stroke=S.BLUE_BRIGHT, stroke_width=1.2)
    return svg


def product_box(text):
    n = 1065
    svg = Svg(n, n)
    # Floor shadow.
    svg.path("M180 915C180 870 900 860 960 905C990 940 260 975 180 915Z",
             fill=svg.radial(560, 905, 420, [(0, S.BLACK, 0.55), (1, S.BLACK, 0)]))
    fx0, fx1, fy0, fy1 = 250, 700, 250, 905
    dx, dy = 120, -70
    # Side and top faces.
    svg.path(poly_path([(fx1, fy0), (fx1 + dx, fy0 + dy), (fx1 + dx, fy1 + dy), (fx1, fy1)]),
             fill=svg.linear(fx1, 0, fx1 + dx, 0, [(0, "#171B27"), (1, "#10131B")]))
    svg.path(poly_path([(fx0, fy0), (fx0 + dx, fy0 + dy), (fx1 + dx, fy0 + dy), (fx1, fy0)]),
             fill=svg.linear(0, fy0 + dy, 0, fy0, [(0, "#3A4360"), (1, "#2A3147")]))
    # Front face.
    svg.rect(fx0, fy0, fx1 - fx0, fy1 - fy0, fill=svg.linear(0, fy0, 0, fy1, [
        (0, "#262D42"), (0.55, "#1B2031"), (1, "#141824")]))
    svg.rect(fx0, fy0, fx1 - fx0, fy1 - fy0, fill=svg.radial(475, 470, 330, [
        (0, S.GLOW, 0.28), (1, S.GLOW, 0)]))
    # Accent band and emblem.
    svg.rect(fx0, 760, fx1 - fx0, 14, fill=svg.linear(fx0, 0, fx1, 0, [
        (0, S.ORANGE_DEEP), (0.5, S.ORANGE), (1, S.ORANGE_LIGHT)]))
    cx, cy, r = 475, 470, 120
    pts = [polar(cx, cy, r, k * 72) for k in range(5)]
    svg.path(poly_path(pts), fill=svg.linear(cx, cy - r, cx, cy + r, [(0, S.BLUE_DARK), (1, S.HEADER)]),
             stroke=svg.linear(cx, cy - r, cx, cy + r, [(0, S.NODE_HI), (1, S.BLUE_MID)]),
             stroke_width=8, stroke_linejoin="round")
    inner = [polar(cx, cy, r * 0.55, k * 72) for k in range(5)]
    svg.path(poly_path(inner), fill="none", stroke=S.BLUE_LIGHT, stroke_width=3, opacity=0.4)
    svg.circle(cx, cy, 16, fill=S.ORANGE)
    svg.path(text.path("IMPULSE", "Bold", 54, cx, 680, tracking=6), fill=S.HOVER)
    svg.path(text.path("RESPONSES", "Light", 30, cx, 724, tracking=10), fill=S.LIST_TEXT)
    svg.path(text.path("SPEAKER CABINET COLLECTION", "Medium", 17, cx, 840, tracking=4),
             fill=S.LIST_TEXT, opacity=0.8)
    # Edge light.
    svg.path(f"M{fx0} {fy0}H{fx1}L{fx1 + dx} {fy0 + dy}", fill="none", stroke=S.WHITE, stroke_width=2,
             opacity=0.25)
    svg.path(f"M{fx1} {fy0}V{fy1}", stroke=S.WHITE, stroke_width=2, opacity=0.12)
    return svg


def info_popup_background():
    w, h = 582, 362
    svg = Svg(w, h)
    svg.path(rounded_rect_path(0, 0, w, h, 10), fill=S.BLACK, opacity=0.35)
    body = rounded_rect_path(2, 2, w - 4, h - 4, 9)
    svg.path(body, fill=svg.linear(0, 0, 0, h, [(0, "#1F2538"), (1, S.BG)]))
    svg.path("M2 62V11A9 9 0 0 1 11 2H571A9 9 0 0 1 580 11V62Z",
             fill=svg.linear(0, 2, 0, 62, [(0, "#2B3450"), (1, "#222941")]))
    svg.path("M2 62.5H580", stroke=S.BLACK, stroke_width=1, opacity=0.4)
    svg.path("M2 63.5H580", stroke=S.WHITE, stroke_width=1, opacity=0.05)
    svg.path(body, fill=svg.radial(430, 200, 260, [(0, S.GLOW, 0.08), (1, S.GLOW, 0)]))
    svg.path(rounded_rect_path(2.5, 2.5, w - 5, h - 5, 9), fill="none", stroke=S.BORDER,
             stroke_width=1)
    svg.path("M12 3.5H570", stroke=S.WHITE, stroke_width=1, opacity=0.08)
    return svg


def info_close(st):
    svg = Svg(32, 32)
    C.bare_button(svg, st, C.glyph_clear, 0.5)
    svg.circle(16, 16, 11, fill="none", stroke=st.glyph, stroke_width=1.3, opacity=st.glyph_opacity * 0.8)
    return svg


def about_background():
    """The about page (512 x 418, drawn at twice that size): a raised card with a soft glow behind
    the title, faint rings of a speaker cone on the right and a fading rule under the title."""
    w, h = 512, 418
    svg = Svg(w, h)
    body = rounded_rect_path(1, 1, w - 2, h - 2, 10)
    svg.path(rounded_rect_path(0, 0, w, h, 11), fill=S.BLACK, opacity=0.4)
    svg.path(body, fill=svg.linear(0, 0, 0, h, [(0, "#222941"), (0.55, S.DIALOG), (1, S.BG)]))
    svg.path(body, fill=svg.radial(300, 120, 300, [(0, S.GLOW, 0.16), (1, S.GLOW, 0)]))
    svg.path(body, fill=svg.radial(90, 70, 200, [(0, "#3B4668", 0.35), (1, "#3B4668", 0)]))
    # Rings of a cone, cut off by the card's right edge.
    for i, r in enumerate((150, 124, 100, 78, 58)):
        svg.circle(470, 130, r, fill="none", stroke=S.WHITE, stroke_width=1.2 if i else 2,
                   opacity=0.025 + 0.007 * i)
    svg.circle(470, 130, 40, fill=svg.radial(470, 118, 44, [(0, "#2E3650", 0.5), (1, "#1A1E26", 0.0)]))
    # The rule between the title and the version lines.
    svg.path("M56 196.5H456", stroke=svg.linear(56, 0, 456, 0, [
        (0, S.BORDER, 0), (0.5, S.BORDER, 0.7), (1, S.BORDER, 0)]), stroke_width=1)
    svg.path("M56 197.5H456", stroke=svg.linear(56, 0, 456, 0, [
        (0, S.BLACK, 0), (0.5, S.BLACK, 0.5), (1, S.BLACK, 0)]), stroke_width=1)
    # An accent under the rule's middle, in the product's orange.
    svg.path("M236 196.5H276", stroke=S.ORANGE, stroke_width=1, opacity=0.6)
    # A darker floor for the notice at the bottom.
    svg.path("M1 372H511V408A9 9 0 0 1 502 417H10A9 9 0 0 1 1 408Z",
             fill=svg.linear(0, 372, 0, 417, [(0, S.BLACK, 0), (1, S.BLACK, 0.25)]))
    svg.path(rounded_rect_path(1.5, 1.5, w - 3, h - 3, 10), fill="none", stroke=S.BORDER,
             stroke_width=1, opacity=0.8)
    svg.path("M12 2.5H500", stroke=S.WHITE, stroke_width=1, opacity=0.08)
    return svg


def make(text):
    fam = "Main view"
    out = [
        Asset("background_main.jpg", fam, backdrop().document(), png_size=(2520, 1656)),
        Asset("background_library_panel.png", fam, library_background().document(),
              png_size=(762, 664)),
        Asset("background_mixer_panel.png", fam, mixer_background().document(), png_size=(762, 762)),
    ]
    for state in ("hover", "off", "on"):
        out.append(Asset(f"button_home={state}.svg", fam, home_button(state).document()))
    for i, numeral in enumerate(["I", "II", "III", "IV", "V"]):
        out.append(Asset(f"link_line_{numeral}.svg", fam, link_line(i).document()))
    out += [
        Asset("3rd_Party_Box.png", fam, product_box(text).document(), png_size=(1065, 1065)),
        Asset("Info_popup_background_1x.png", fam, info_popup_background().document(),
              png_size=(582, 362)),
        Asset("icn_info_close.png", fam, info_close(S.OFF).document(), png_size=(32, 32)),
        Asset("icn_info_close_hover.png", fam, info_close(S.HOVERED).document(), png_size=(32, 32)),
        Asset("info_bg.png", fam, about_background().document(), png_size=(1024, 836)),
    ]
    return out
