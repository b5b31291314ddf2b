"""UI kit: the slider thumb, the menu and info icons, the product logo and the quit button."""

from . import controls as C
from . import style as S
from .assets import Asset
from .svg import Svg, f, poly_path, polar


def slider_thumb():
    # Parsed by JUCE's own SVG reader as well: plain shapes, gradients and fill opacity only.
    svg = Svg(42, 78)
    svg.rect(10.5, 5, 22, 71, rx=6, fill=S.BLACK, fill_opacity=0.4)
    svg.rect(10, 3, 22, 70, rx=6, fill=svg.linear(0, 3, 0, 73, [(0, "#C9D4E8"), (1, "#7A88A4")]))
    svg.rect(10.5, 3.5, 21, 69, rx=5.5, fill="none", stroke=S.BG, stroke_width=1)
    svg.rect(12, 5, 18, 24, rx=4.5, fill=svg.linear(0, 5, 0, 29, [(0, S.WHITE, 0.35),
                                                                 (1, S.WHITE, 0)]))
    for y in (31, 36.5, 42):
        svg.rect(15, y, 12, 1.6, rx=0.8, fill="#2A3040", fill_opacity=0.75)
        svg.rect(15, y + 1.6, 12, 0.8, rx=0.4, fill=S.WHITE, fill_opacity=0.35)
    return svg


def menu_icon():
    svg = Svg(32, 32)
    for i, (x, y) in enumerate(((6, 6), (17.5, 6), (6, 17.5), (17.5, 17.5))):
        svg.rect(x, y, 8.5, 8.5, rx=2.2, fill=S.ORANGE if i == 1 else S.LIST_TEXT,
                 opacity=None if i == 1 else 0.9)
    return svg


def info_icon():
    svg = Svg(32, 32)
    svg.circle(16, 16, 12.5, fill="none", stroke=S.LIST_TEXT, stroke_width=2)
    svg.circle(16, 10.2, 1.7, fill=S.LIST_TEXT)
    svg.rect(14.6, 13.6, 2.8, 9.6, rx=1.4, fill=S.LIST_TEXT)
    return svg


def logo(text):
    w, h = 433, 471
    svg = Svg(w, h)
    cx, cy, r = w / 2, 196, 124
    pts = [polar(cx, cy, r, k * 72) for k in range(5)]
    svg.circle(cx, cy, 190, fill=svg.radial(cx, cy, 190, [(0, S.GLOW, 0.22), (1, S.GLOW, 0)]))
    svg.path(poly_path(pts), fill=svg.linear(cx, cy - r, cx, cy + r, [(0, S.BLUE_DARK, 0.9),
                                                                     (1, S.HEADER, 0.9)]))
    inner = [polar(cx, cy, r * 0.55, k * 72) for k in range(5)]
    svg.path(poly_path(inner), fill="none", stroke=S.BLUE_LIGHT, stroke_width=2, opacity=0.35)
    svg.path("".join(f"M{f(cx)} {f(cy)}L{f(x)} {f(y)}" for x, y in pts), stroke=S.BLUE_LIGHT,
             stroke_width=2, opacity=0.3)
    svg.path(poly_path(pts), fill="none", stroke=svg.linear(cx, cy - r, cx, cy + r, [
        (0, S.NODE_HI), (1, S.BLUE_MID)]), stroke_width=9, stroke_linejoin="round")
    for i, (x, y) in enumerate(pts):
        svg.circle(x, y, 13, fill=S.HEADER, stroke=S.NODE_HI if i else S.ORANGE, stroke_width=4)
    svg.circle(cx, cy, 30, fill=svg.radial(cx, cy, 30, [(0.4, S.ORANGE, 0.5), (1, S.ORANGE, 0)]))
    svg.circle(cx, cy, 15, fill=svg.radial(cx - 4, cy - 5, 18, [(0, S.ORANGE_LIGHT), (0.6, S.ORANGE),
                                                                (1, S.ORANGE_DEEP)]),
               stroke=S.HOVER, stroke_width=3)
    svg.path(text.path("VARO", "Bold", 82, cx, 405, tracking=12), fill=S.HOVER)
    svg.path(text.path("STUDIO", "Light", 29, cx, 451, tracking=17), fill=S.LIST_TEXT)
    return svg


def quit_button():
    svg = Svg(51, 51)
    C.round_button(svg, S.OFF, C.glyph_clear, 0.45)
    return svg


def make(text):
    fam = "UI kit"
    return [
        Asset("Slider_top.svg", fam, slider_thumb().document()),
        Asset("MainMenu_Icon.png", fam, menu_icon().document(), png_size=(64, 64)),
        Asset("Settings_Logo.png", fam, logo(text).document(), png_size=(433, 471)),
        Asset("info.png", fam, info_icon().document(), png_size=(64, 64)),
        Asset("Delete_button_51x51.png", fam, quit_button().document(), png_size=(51, 51)),
    ]
