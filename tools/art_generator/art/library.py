"""The library's folder tree (folder icons, chevrons, the maker's logo) and the icons of the IR
list's rows. Normal icons are drawn in the list text colour, selected ones in the selected text
colour, as the rows' names are."""

from . import controls as C
from . import style as S
from .assets import Asset
from .svg import Svg, f, poly_path, polar, rounded_rect_path


def folder_icon(open_, selected, root):
    svg = Svg(34, 34)
    colour = S.SELECTED_TEXT if selected else S.LIST_TEXT
    cx, cy, s = 17, 17.5, 19
    back, front = C.folder_path(cx, cy, s, open_)
    fill_op = 0.3 if root else 0.12
    if open_:
        svg.path(back, fill="none", stroke=colour, stroke_width=2.2, stroke_linejoin="round",
                 stroke_linecap="round")
        svg.path(front, fill=colour, fill_opacity=fill_op + 0.1, stroke=colour, stroke_width=2.2,
                 stroke_linejoin="round")
    else:
        svg.path(back, fill=colour, fill_opacity=fill_op, stroke=colour, stroke_width=2.2,
                 stroke_linejoin="round")
    if root and not open_:
        # Root folders carry a small library mark: three bars on the front.
        for i in range(3):
            svg.rect(cx - 6 + i * 4.6, cy + 1.5, 2.4, 5.5, rx=1.2, fill=colour)
    return svg


def chevron(colour, opacity=1.0):
    svg = Svg(13, 12)
    svg.path("M1.03 3.03L6.5 8.5L11.97 3.03", fill="none", stroke=colour, stroke_width=1.5,
             stroke_linecap="round", stroke_linejoin="round", opacity=opacity if opacity < 1 else None)
    return svg


def png_folder(sub):
    svg = Svg(32, 27)
    if sub:
        back, _ = C.folder_path(14, 12.5, 14)
        svg.path(back, fill=S.LIST_TEXT, fill_opacity=0.1, stroke=S.LIST_TEXT, stroke_width=1.8,
                 stroke_linejoin="round", opacity=0.6)
        front, _ = C.folder_path(18.5, 16, 15)
        svg.path(front, fill="#1E2232", stroke=S.LIST_TEXT, stroke_width=2, stroke_linejoin="round")
        svg.path(front, fill=S.LIST_TEXT, fill_opacity=0.14)
    else:
        back, _ = C.folder_path(16, 14, 19.5)
        svg.path(back, fill=S.LIST_TEXT, fill_opacity=0.14, stroke=S.LIST_TEXT, stroke_width=2.2,
                 stroke_linejoin="round")
    return svg


def maker_logo():
    """The maker's mark on the demo-pack row: a T cut into a rounded hexagon."""
    svg = Svg(37, 35)
    cx, cy, r = 18.5, 17.5, 15
    pts = [polar(cx, cy, r, 30 + k * 60) for k in range(6)]
    svg.path(poly_path(pts), fill=S.LIST_TEXT, fill_opacity=0.1, stroke=S.LIST_TEXT, stroke_width=2,
             stroke_linejoin="round")
    svg.path(f"M{f(cx - 7.5)} {f(cy - 6)}H{f(cx + 7.5)}M{f(cx)} {f(cy - 6)}V{f(cy + 8)}", fill="none",
             stroke=S.LIST_TEXT, stroke_width=3, stroke_linecap="round")
    svg.circle(cx + 6.5, cy + 6.5, 2, fill=S.ORANGE, opacity=0.8)
    return svg


def stereo_icon(colour):
    svg = Svg(18, 18)
    for cx in (6.6, 11.4):
        svg.circle(cx, 9, 4.6, fill="none", stroke=colour, stroke_width=1.3)
    return svg


def info_row(colour, op, halo=False):
    svg = Svg(34, 34)
    if halo:
        svg.circle(17, 17, 12, fill=svg.radial(17, 17, 12, [(0, S.WHITE, 0.1), (1, S.WHITE, 0)]))
    C.glyph_info(svg, 17, 17, 9, colour, op, ring=True, width=0.13)
    return svg


def slot_row(state):
    svg = Svg(34, 34)
    cx, cy, r = 17, 17.8, 8.6
    pts = poly_path([polar(cx, cy, r, k * 72) for k in range(5)])
    if state == "on":
        svg.circle(cx, cy, 13, fill=svg.radial(cx, cy, 13, [(0.3, S.ORANGE, 0.3), (1, S.ORANGE, 0)]))
        svg.path(pts, fill=svg.linear(cx, cy - r, cx, cy + r, [(0, S.ORANGE_LIGHT), (0.55, S.ORANGE),
                                                               (1, S.ORANGE_DEEP)]),
                 stroke=S.ORANGE, stroke_width=1.4, stroke_linejoin="round")
        return svg
    colour, op = {"off": (S.LIST_TEXT, 0.72), "hover": (S.HOVER, 1.0),
                  "select_off": (S.SELECTED_TEXT, 1.0)}[state]
    svg.path(pts, fill="none", stroke=colour, stroke_width=1.4, stroke_linejoin="round",
             opacity=op if op < 1 else None)
    return svg


def spectra_bg():
    svg = Svg(90, 26)
    svg.path(rounded_rect_path(0, 0, 90, 26, 3), fill=svg.linear(0, 0, 0, 26, [(0, "#20263C"), (1, "#141723")]),
             opacity=0.78)
    return svg


def make():
    out = []
    fam = "Folder tree"
    for name, open_, sel in (("closed", False, False), ("closed_select", False, True),
                             ("open", True, False), ("open_select", True, True)):
        out.append(Asset(f"root_folder_{name}.svg", fam, folder_icon(open_, sel, True).document()))
    for kind, open_ in (("close", False), ("open", True)):
        for state, sel in (("off", False), ("select", True)):
            out.append(Asset(f"folder_{kind}_{state}.svg", fam, folder_icon(open_, sel, False).document()))
    out.append(Asset("Button_folder_collapsed_hover.svg", fam, chevron(S.HOVER).document()))
    out.append(Asset("Button_folder_collapsed_off.svg", fam, chevron(S.LIST_TEXT, 0.7).document()))
    out.append(Asset("Button_folder_collapsed_select.svg", fam, chevron(S.SELECTED_TEXT).document()))
    out.append(Asset("icn_folder.png", fam, png_folder(False).document(), png_size=(32, 27)))
    out.append(Asset("icn_subfolder.png", fam, png_folder(True).document(), png_size=(32, 27)))
    out.append(Asset("icn_tarnel_off.png", fam, maker_logo().document(), png_size=(37, 35)))

    fam = "IR list rows"
    out.append(Asset("icon_stereo=Default.svg", fam, stereo_icon(S.LIST_TEXT).document()))
    out.append(Asset("icon_stereo=selected.svg", fam, stereo_icon(S.SELECTED_TEXT).document()))
    out.append(Asset("button_info_row=Default.svg", fam, info_row(S.LIST_TEXT, 0.72).document()))
    out.append(Asset("button_info_row=hover.svg", fam, info_row(S.HOVER, 1.0, True).document()))
    out.append(Asset("button_info_row=selected.svg", fam, info_row(S.SELECTED_TEXT, 1.0).document()))
    for state in ("hover", "off", "on", "select_off"):
        out.append(Asset(f"slot_icon_row_{state}.svg", fam, slot_row(state).document()))
    out.append(Asset("EQ_Spectra_BG.svg", fam, spectra_bg().document()))
    return out
