"""Power, clear and favourite buttons, shared by many views."""

from . import controls as C
from . import style as S
from .assets import Asset
from .svg import Svg, rounded_rect_path

THREE = (("hover", S.HOVERED), ("off", S.OFF), ("on", S.ON))


def star_button(st, filled, colour=None):
    svg = Svg(34, 34)

    def glyph(svg, cx, cy, s, paint, op):
        C.glyph_star(svg, cx, cy, s, colour or paint, op, filled)

    C.bare_button(svg, st, glyph, 0.5)
    return svg


def star_title(st):
    """The favourites filter of the list header: a star in a rounded chip."""
    svg = Svg(34, 34)
    x, y, w, h = 4.5, 6.5, 25, 21
    if st.name == "on":
        svg.path(rounded_rect_path(x, y, w, h, 5), fill=svg.radial(17, 17, 16, [
            (0, S.ORANGE, 0.24), (1, S.ORANGE, 0.06)]))
    elif st.name == "hover":
        svg.path(rounded_rect_path(x, y, w, h, 5), fill=S.WHITE, opacity=0.06)
    svg.path(rounded_rect_path(x, y, w, h, 5), fill="none", stroke=S.ORANGE if st.name == "on"
             else st.glyph, stroke_width=1, opacity=0.8 if st.name == "on" else st.glyph_opacity * 0.6)
    paint = C.glyph_paint(svg, st, 17, 17, 7)
    C.glyph_star(svg, 17, 17, 7.2, paint, st.glyph_opacity, st.name == "on")
    return svg


def make():
    out = []
    for name, st in THREE:
        svg = Svg(35, 35)
        C.round_button(svg, st, C.glyph_power, 0.5)
        out.append(Asset(f"Button_power_{name}.svg", "Power buttons", svg.document()))
    for name, st in THREE:
        svg = Svg(34, 34)
        C.bare_button(svg, st, C.glyph_clear, 0.42)
        out.append(Asset(f"Button_clear_{name}.svg", "Clear buttons", svg.document()))
    fam = "Favourite buttons"
    for name, st in THREE:
        out.append(Asset(f"Button_favorite_{name}.svg", fam,
                         star_button(st, st.name == "on").document()))
    out.append(Asset("Button_favorite_select_off.svg", fam,
                     star_button(S.OFF, False, S.SELECTED_TEXT).document()))
    for name, st in THREE:
        out.append(Asset(f"Button_favorite_title_{name}.svg", fam, star_title(st).document()))
    return out
