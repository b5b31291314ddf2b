"""The IR list panel's background, header buttons and search field, the empty-list images, the
audition icon strip and the two loading spinners."""

from . import controls as C
from . import panels as P
from . import style as S
from .assets import Asset
from .svg import Svg, rounded_rect_path

THREE = (("hover", S.HOVERED), ("off", S.OFF), ("on", S.ON))
PANEL = (853, 449)


def background():
    w, h = PANEL
    svg = Svg(w, h)
    P.panel(svg, 0, 0, w, h, 8)
    band = "M0 40V8A8 8 0 0 1 8 0H845A8 8 0 0 1 853 8V40Z"
    svg.path(band, fill=svg.linear(0, 0, 0, 40, [(0, "#222A44"), (1, "#1B2238")]))
    svg.path(band, fill=svg.radial(w * 0.4, -30, 500, [(0, S.BLUE_MID, 0.18), (1, S.BLUE_MID, 0)]))
    svg.path("M8 0.5H845", stroke="#30497A", stroke_width=1, opacity=0.8)
    svg.path("M0 40.5H853", stroke=S.BLACK, stroke_width=1, opacity=0.45)
    svg.path("M0 41.5H853", stroke=S.WHITE, stroke_width=1, opacity=0.04)
    for x in (107.5, 595.5, 703.5):
        P.groove(svg, x - 6, 9, 31, 0.55)
    # The list area darkens slightly towards the bottom.
    svg.rect(1, 41, w - 2, h - 42, fill=svg.linear(0, 41, 0, h, [(0, S.BLACK, 0.12), (1, S.BLACK, 0)]))
    svg.path(rounded_rect_path(0.5, 0.5, w - 1, h - 1, 8), fill="none", stroke=S.DIVIDER, stroke_width=1)
    return svg


def search_field():
    svg = Svg(256, 22)
    svg.path(rounded_rect_path(0.5, 0.5, 255, 21, 10.5), fill=svg.linear(0, 0, 0, 22, [
        (0, "#0D1015"), (1, "#151922")]), stroke=S.BORDER, stroke_width=1)
    svg.path(rounded_rect_path(1.5, 1.5, 253, 8, 5), fill=S.BLACK, opacity=0.25)
    return svg


def blank_list():
    svg = Svg(845, 400)
    svg.add('<rect width="845" height="400" rx="3" fill="#010101" fill-opacity="0.4" opacity="0.27"/>')
    return svg


def no_irs(text):
    svg = Svg(270, 30)
    label = "No IRs found"
    w = text.width(label, "Medium", 15)
    x0 = 135 - (w + 30) / 2
    C.glyph_magnifier(svg, x0 + 10, 15, 10, S.LIST_TEXT, 0.75, width=0.15)
    svg.path(text.path(label, "Medium", 15, x0 + 30, 20.3, "start"), fill=S.LIST_TEXT, opacity=0.85)
    return svg


def bare(size, st, glyph, scale):
    svg = Svg(size, size)
    C.bare_button(svg, st, glyph, scale)
    return svg


def scope_chip(text, label, st):
    svg = Svg(104, 45)
    P.text_chip(svg, text, label, st, 12, 12, 80, 21, size=10.5)
    return svg


def sort_icon(st):
    svg = Svg(16, 15)
    colour = S.ORANGE if st.name == "on" else (S.HOVER if st.name == "hover" else S.LIST_TEXT)
    svg.path("M3.5 9.5L8 5L12.5 9.5", fill="none", stroke=colour, stroke_width=1.7,
             stroke_linecap="round", stroke_linejoin="round")
    return svg


def audition_frame(st):
    svg = Svg(32, 32, prefix=f"a{st.name}_")
    C.round_button(svg, st, C.glyph_headphones, 0.5)
    return svg


def make(text):
    fam = "Search panel"
    out = [Asset("background_IR_List_panel.png", fam, background().document(), png_size=(1707, 899)),
           Asset("search_bg.svg", fam, search_field().document()),
           Asset("Background_Blank_IR_List.svg", fam, blank_list().document()),
           Asset("No_IRs_found_icon.svg", fam, no_irs(text).document())]
    info = Svg(34, 34)
    C.glyph_info(info, 17, 17, 9, S.LIST_TEXT, 0.6, ring=True, width=0.13)
    out.append(Asset("Button_info_title=default.svg", fam, info.document()))
    for name, st in THREE:
        out.append(Asset(f"button_search_all_IRs={name}.svg", fam, scope_chip(text, "All IRs", st).document()))
        out.append(Asset(f"button_this_folder={name}.svg", fam, scope_chip(text, "This Folder", st).document()))
    for name, st in THREE:
        out.append(Asset(f"Button_recently_used_{name}.svg", fam, bare(30, st, C.glyph_clock, 0.5).document()))
        out.append(Asset(f"Button_search_{name}.svg", fam, bare(34, st, C.glyph_magnifier, 0.42).document()))
        out.append(Asset(f"Button_sort_{name}.svg", fam, sort_icon(st).document()))
    out.append(Asset("icn_audition.png", fam, strip_frames=[audition_frame(st) for st in
                                                           (S.OFF, S.HOVERED, S.ON)], frame_px=64))

    fam = "Loading spinners"
    for k in range(8):
        out.append(Asset(f"Loading_Icon_IR_List=frame_{k + 1}.svg", fam, C.spinner_frame(50, k).document()))
    for k in range(8):
        out.append(Asset(f"Loading_Icon_IR_Preview=frame_{k + 1}.svg", fam,
                         C.spinner_frame(20, k).document()))
    return out
