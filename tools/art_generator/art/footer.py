"""The footer bar: its background, the clip lights, the mono/stereo routing images and the
divider beside them."""

from . import panels as P
from . import style as S
from .assets import Asset
from .svg import Svg, rounded_rect_path

BAR = (1260, 40)


def background():
    w, h = BAR
    svg = Svg(w, h)
    svg.rect(0, 0, w, h, fill=svg.linear(0, 0, 0, h, [(0, "#181C24"), (1, "#101318")]))
    svg.path(f"M0 0.5H{w}", stroke=S.BLACK, stroke_width=1, opacity=0.6)
    svg.path(f"M0 1.5H{w}", stroke=S.WHITE, stroke_width=1, opacity=0.05)
    # Seats of the two gain sliders and the power switch, and the dividers between groups.
    for x, y, sw, sh in ((15, 10, 143, 20), (1051, 10, 143, 20)):
        svg.path(rounded_rect_path(x + 4, y, sw - 8, sh, 10), fill=S.BLACK, opacity=0.18)
    for x in (300.5, 980.5, 1205.5):
        P.groove(svg, x, 8, 32, 0.6)
    return svg


def led(red):
    svg = Svg(16, 16)
    c, r = 8, 4.6
    svg.circle(c, c + 0.4, r + 1.6, fill=S.BLACK, opacity=0.45)
    if red:
        svg.circle(c, c, 7.9, fill=svg.radial(c, c, 8, [(0.3, S.CLIP, 0.55), (1, S.CLIP, 0)]))
        svg.circle(c, c, r, fill=svg.radial(c - 1.2, c - 1.4, r * 1.5, [(0, "#FF9A8A"), (0.45, "#F0281E"),
                                                                      (1, "#9A0806")]))
    else:
        svg.circle(c, c, r, fill=svg.radial(c - 1.2, c - 1.4, r * 1.5, [(0, "#4A3236"), (1, "#1D1517")]))
    svg.circle(c, c, r - 0.4, fill="none", stroke=S.BLACK, stroke_width=0.8, opacity=0.5)
    svg.circle(c - 1.3, c - 1.6, 1.3, fill=S.WHITE, opacity=0.5 if red else 0.12)
    return svg


def routing(text, label, colour):
    svg = Svg(75, 50)
    svg.path(rounded_rect_path(12.5, 14.5, 51, 21, 3.5), fill=colour, opacity=0.06)
    svg.path(rounded_rect_path(12.5, 14.5, 51, 21, 3.5), fill="none", stroke=colour, stroke_width=1)
    size = 9.5 if len(label) < 5 else 8.6
    svg.path(text.centred(label, "Medium", size, 38, 25, tracking=0.9), fill=colour)
    return svg


def divider(colour, opacity):
    svg = Svg(1, 27)
    svg.rect(0, 0, 1, 27, fill=svg.linear(0, 0, 0, 27, [(0, colour, 0), (0.5, colour, opacity),
                                                       (1, colour, 0)]))
    return svg


def make(text):
    fam = "Footer bar"
    return [
        Asset("background_footer_bar.png", fam, background().document(), png_size=(2520, 80)),
        Asset("Led_off.svg", fam, led(False).document()),
        Asset("Led_red.svg", fam, led(True).document()),
        Asset("Button_mono.svg", fam, routing(text, "MONO", S.LIST_TEXT).document()),
        Asset("Button_mono_greyed_out.svg", fam, routing(text, "MONO", "#5B5F67").document()),
        Asset("Button_mono_hover.svg", fam, routing(text, "MONO", S.HOVER).document()),
        Asset("Button_stereo.svg", fam, routing(text, "STEREO", S.LIST_TEXT).document()),
        Asset("Button_stereo_hover.svg", fam, routing(text, "STEREO", S.HOVER).document()),
        Asset("input_routing_divider.svg", fam, divider(S.LIST_TEXT, 0.55).document()),
        Asset("input_routing_divider=greyed_out.svg", fam, divider("#5B5F67", 0.5).document()),
    ]
