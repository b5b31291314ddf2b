"""The header bar: its background with the product logo, the snapshot, preset, undo, redo and
menu buttons, the audition caption with its glow and switch, and the store button."""

from . import controls as C
from . import panels as P
from . import style as S
from .assets import Asset
from .svg import Svg, f, poly_path, polar, rounded_rect_path

THREE = (("hover", S.HOVERED), ("off", S.OFF), ("on", S.ON))
BAR = (1260, 53)


def logo(svg, text, x, y):
    """The product logo in the header's logo place (266 x 34 at x, y)."""
    cx, cy, r = x + 16, y + 17.5, 14.5
    pts = [polar(cx, cy, r, k * 72) for k in range(5)]
    svg.path(poly_path(pts), fill=svg.linear(cx, cy - r, cx, cy + r, [(0, S.BLUE_DARK), (1, S.HEADER)]),
             stroke=svg.linear(cx, cy - r, cx, cy + r, [(0, S.NODE_HI), (1, S.BLUE_MID)]),
             stroke_width=2, stroke_linejoin="round")
    svg.path(poly_path([polar(cx, cy, r * 0.55, k * 72) for k in range(5)]), fill="none",
             stroke=S.BLUE_LIGHT, stroke_width=0.8, opacity=0.45)
    svg.circle(cx, cy, 3.6, fill=svg.radial(cx - 1, cy - 1, 4.5, [(0, S.ORANGE_LIGHT), (1, S.ORANGE_DEEP)]))
    svg.path(text.path("VARO", "Bold", 21, x + 40, y + 25.5, "start", tracking=2.5), fill=S.HOVER)
    vw = text.width("VARO", "Bold", 21, 2.5)
    svg.path(text.path("STUDIO", "Light", 13, x + 40 + vw + 9, y + 25.5, "start", tracking=4.5),
             fill=S.LIST_TEXT)


def background(text):
    w, h = BAR
    svg = Svg(w, h)
    svg.rect(0, 0, w, h, fill=svg.linear(0, 0, 0, h, [(0, "#1C212B"), (1, "#13161D")]))
    svg.rect(0, 0, w, h, fill=svg.radial(w * 0.5, -40, w * 0.55, [(0, S.BLUE_MID, 0.16), (1, S.BLUE_MID, 0)]))
    svg.path(f"M0 0.5H{w}", stroke=S.WHITE, stroke_width=1, opacity=0.05)
    svg.path(f"M0 {h - 1.5}H{w}", stroke=S.BLACK, stroke_width=1, opacity=0.5)
    svg.path(f"M0 {h - 0.5}H{w}", stroke=S.DIVIDER, stroke_width=1)
    # Recessed seat of the snapshot group and the dividers between the groups.
    svg.path(rounded_rect_path(322, 8, 103, 38, 19), fill=S.BLACK, opacity=0.22)
    svg.path(rounded_rect_path(322.5, 8.5, 102, 37, 18.5), fill="none", stroke=S.WHITE,
             stroke_width=1, opacity=0.04)
    for x in (306.5, 433.5, 827.5, 930.5, 1166.5):
        P.groove(svg, x, 11, 42, 0.7)
    logo(svg, text, 18, 10)
    return svg


def round_letter(text, letter, st):
    svg = Svg(35, 35)
    C.round_button(svg, st, C.glyph_letter(text, letter, "Bold", 1.45), 0.55)
    return svg


def bare(size, st, glyph, scale):
    svg = Svg(size, size)
    C.bare_button(svg, st, glyph, scale)
    return svg


def caption(text, colour, op, glow=0.0):
    svg = Svg(130, 40)
    right = 117
    label_w = text.width("AUDITION", "Medium", 11, 1.6)
    x0 = right - label_w
    if glow > 0:
        # A soft pill of light behind the caption: stacked layers, each a little smaller.
        bx0, bx1 = x0 - 24, right + 6
        for i in range(9):
            k = i * 1.6
            svg.path(rounded_rect_path(bx0 + k, 5 + k * 0.55, bx1 - bx0 - 2 * k, 30 - k * 1.1, 15 - k * 0.55),
                     fill=S.ORANGE, opacity=0.035 * glow)
    C.glyph_headphones(svg, x0 - 12, 19.4, 6.2, colour, op)
    svg.path(text.path("AUDITION", "Medium", 11, right, 24, "end", tracking=1.6), fill=colour,
             opacity=op if op < 1 else None)
    return svg


def glow_frame(text, k):
    """Frame k (0..13) of the audition caption's glow: the caption in the accent, its halo
    swelling from faint to full."""
    t = k / 13
    colour = C.lerp_colour(S.ORANGE_DEEP, S.ORANGE_LIGHT, t * 0.85)
    return caption(text, colour, 0.85 + 0.15 * t, glow=0.25 + 0.75 * t)


def switch(on, hover):
    svg = Svg(31, 21)
    x, y, w, h = 1.5, 3.5, 28, 14
    if on:
        svg.path(rounded_rect_path(x - 1.5, y - 1.5, w + 3, h + 3, 8.5), fill=svg.radial(15.5, 10.5, 16, [
            (0, S.ORANGE, 0.3 if hover else 0.2), (1, S.ORANGE, 0)]))
        svg.path(rounded_rect_path(x, y, w, h, 7), fill=svg.linear(0, y, 0, y + h, [
            (0, S.ORANGE_DEEP), (1, S.ORANGE)]), opacity=0.95 if hover else 0.85)
        svg.path(rounded_rect_path(x + 0.5, y + 0.5, w - 1, h - 1, 6.5), fill="none",
                 stroke=S.ORANGE_LIGHT, stroke_width=1, opacity=0.7)
        kx = x + w - 7
    else:
        svg.path(rounded_rect_path(x, y, w, h, 7), fill=svg.linear(0, y, 0, y + h, [
            (0, "#12151B"), (1, "#1E222B")]))
        svg.path(rounded_rect_path(x + 0.5, y + 0.5, w - 1, h - 1, 6.5), fill="none",
                 stroke="#6B7894" if hover else S.BORDER, stroke_width=1)
        kx = x + 7
    ky = y + 7
    svg.circle(kx, ky + 0.6, 5.8, fill=S.BLACK, opacity=0.35)
    knob = (S.WHITE, "#E6ECF8") if on else ((S.HOVER, "#9DA9C2") if hover else ("#B9C4DA", "#7E8AA3"))
    svg.circle(kx, ky, 5.2, fill=svg.linear(0, ky - 5.2, 0, ky + 5.2, [(0, knob[0]), (1, knob[1])]))
    return svg


def store_button(text, hover, dot):
    svg = Svg(36, 39)
    st = S.HOVERED if hover else S.OFF
    if hover:
        svg.circle(18, 17, 17, fill=svg.radial(18, 17, 17, [(0, S.WHITE, 0.1), (1, S.WHITE, 0)]))
    C.glyph_bag(svg, 18, 14.5, 9.5, st.glyph, st.glyph_opacity)
    svg.path(text.path("STORE", "Bold", 6.6, 18, 34, tracking=0.9), fill=st.glyph,
             opacity=st.glyph_opacity if st.glyph_opacity < 1 else None)
    if dot:
        svg.circle(27.5, 6.5, 5.5, fill=svg.radial(27.5, 6.5, 5.5, [(0.4, S.ORANGE, 0.5), (1, S.ORANGE, 0)]))
        svg.circle(27.5, 6.5, 3.4, fill=svg.linear(0, 3.1, 0, 9.9, [(0, S.ORANGE_LIGHT), (1, S.ORANGE_DEEP)]),
                   stroke=S.HEADER, stroke_width=1.2)
    return svg


def make(text):
    fam = "Header bar"
    out = [Asset("background_header_bar.png", fam, background(text).document(), png_size=(2520, 106)),
           Asset("Audition_mode_hover.svg", fam, caption(text, S.HOVER, 1.0).document()),
           Asset("Audition_mode_off.svg", fam, caption(text, S.LIST_TEXT, 0.72).document())]
    for name, hover, dot in (("default", False, False), ("default_dot", False, True),
                             ("hover", True, False), ("hover_dot", True, True)):
        out.append(Asset(f"button_store_wtext={name}.svg", fam, store_button(text, hover, dot).document()))
    for k in range(14):
        out.append(Asset(f"audition_mode_glow=frame_{k + 1}.svg", fam, glow_frame(text, k).document()))
    for name, on, hover in (("off", False, False), ("off_hover", False, True), ("on", True, False),
                            ("on_hover", True, True)):
        out.append(Asset(f"switch_Audition mode_{name}.svg", fam, switch(on, hover).document()))

    def chevron(direction):
        def glyph(svg, cx, cy, s, paint, op):
            C.glyph_chevron(svg, cx, cy, s, paint, op, direction, 0.16)
        return glyph

    def arrow(direction):
        def glyph(svg, cx, cy, s, paint, op):
            C.glyph_arrow(svg, cx, cy, s, paint, op, direction)
        return glyph

    def undo(direction):
        def glyph(svg, cx, cy, s, paint, op):
            C.glyph_undo(svg, cx, cy, s, paint, op, direction)
        return glyph

    for name, st in THREE:
        out.append(Asset(f"Button_A_{name}.svg", fam, round_letter(text, "A", st).document()))
        out.append(Asset(f"Button_B_{name}.svg", fam, round_letter(text, "B", st).document()))
        out.append(Asset(f"Button_Menu_{name}.svg", fam, bare(40, st, C.glyph_menu, 0.42).document()))
        out.append(Asset(f"Button_copy_left_{name}.svg", fam, bare(35, st, arrow(-1), 0.38).document()))
        out.append(Asset(f"Button_copy_right_{name}.svg", fam, bare(35, st, arrow(1), 0.38).document()))
        out.append(Asset(f"Button_preset_left_{name}.svg", fam, bare(40, st, chevron("left"), 0.42).document()))
        out.append(Asset(f"Button_preset_right_{name}.svg", fam,
                         bare(40, st, chevron("right"), 0.42).document()))
        out.append(Asset(f"Button_Redo={name}.svg", fam, bare(40, st, undo(1), 0.45).document()))
        out.append(Asset(f"Button_Undo={name}.svg", fam, bare(40, st, undo(-1), 0.45).document()))
    return out
