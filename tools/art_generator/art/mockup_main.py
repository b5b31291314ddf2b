"""The whole main view assembled from the generated images at the places the views put them:
header, library, IR list, pentagon, inspector, speaker panel and footer, with the link line of
the selected slot. Text that the views draw themselves is set in the views' fonts and colours."""

from . import knobs, mockup
from . import style as S
from .svg import f, rounded_rect_path

E = mockup.embed


def txt(text, s, style, size, x, y, colour, anchor="start", opacity=None, tracking=0.0):
    op = f' opacity="{f(opacity)}"' if opacity is not None else ""
    return f'<path d="{text.path(s, style, size, x, y, anchor, tracking)}" fill="{colour}"{op}/>'


def header(v, text):
    out = [E(v["background_header_bar.png"], 0, 0, 1260, 53),
           E(v["Button_A_on.svg"], 326, 10, 35, 35), E(v["Button_copy_right_off.svg"], 357, 10, 35, 35),
           E(v["Button_B_off.svg"], 386, 10, 35, 35),
           f'<path d="{rounded_rect_path(445, 8, 370, 37, 4)}" fill="#55608E" fill-opacity="0.16"/>',
           E(v["Button_preset_left_off.svg"], 446, 7, 40, 40),
           E(v["Button_preset_right_hover.svg"], 774, 7, 40, 40),
           txt(text, "Crunch Guitar 1 *", "Regular", 15, 630, 31.5, "#E4EDFF", "middle", 0.68),
           E(v["Button_Undo=off.svg"], 840, 7, 40, 40),
           f'<g opacity="0.5">{E(v["Button_Redo=off.svg"], 876, 7, 40, 40)}</g>',
           E(v["Audition_mode_off.svg"], 967, 6, 130, 40),
           E(v["switch_Audition mode_off.svg"], 1089, 17, 31, 21),
           E(v["button_store_wtext=default_dot.svg"], 1181, 7, 36, 39),
           E(v["Button_Menu_off.svg"], 1213, 7, 40, 40)]
    return "".join(out)


def meter(v, x, y, level_l, level_r):
    out = []
    x0, x1 = x + 9, x + 143 - 9
    out.append(f'<rect x="{x0}" y="{y + 15}" width="{x1 - x0}" height="10" rx="2" fill="#282E37" '
               f'fill-opacity="0.5"/>')
    for i, lv in enumerate((level_l, level_r)):
        w = (x1 - x0 - 2) * lv
        out.append(f'<rect x="{x0 + 1}" y="{y + 16 + i * 4.5}" width="{f(w)}" height="3.5" rx="1" '
                   f'fill="{S.BLUE_BRIGHT}" opacity="0.85"/>')
    for k in range(1, 8):
        tx = x0 + (x1 - x0) * k / 8
        out.append(f'<rect x="{f(tx)}" y="{y + 15}" width="1" height="10" fill="#FFFFFF" fill-opacity="0.13"/>')
    tx = x0 + (x1 - x0) * 0.72
    out.append(E(v["Slider_top.svg"], tx - 7, y + 7, 14, 26))
    return "".join(out)


def footer(v, text):
    y = 788
    out = [E(v["background_footer_bar.png"], 0, y, 1260, 40), meter(v, 15, y, 0.55, 0.5),
           E(v["Led_off.svg"], 152, 801, 16, 16),
           txt(text, "Input", "Regular", 14.5, 188.5, y + 25, S.FOOTER_TEXT, "middle"),
           E(v["input_routing_divider.svg"], 213, 795, 1, 27),
           f'<svg x="209" y="{y}" width="75" height="40" viewBox="0 5 75 40">'
           + E(v["Button_stereo.svg"], 0, 0, 75, 50) + "</svg>",
           txt(text, "Routing: Switch between mono and stereo signal routing.", "Regular", 13, 656, y + 24.5,
               "#FFFFFF", "middle", 0.6),
           txt(text, "Output", "Regular", 14.5, 1027.5, y + 25, S.FOOTER_TEXT, "middle"),
           meter(v, 1051, y, 0.8, 0.78), E(v["Led_red.svg"], 1188, 801, 16, 16),
           E(v["Button_power_on.svg"], 1211, 790, 35, 35)]
    return "".join(out)


def library(v, text):
    ox, oy = 10, 63
    out = [f'<g transform="translate({ox} {oy})">', E(v["background_library_panel.png"], 0, 0, 381, 332),
           E(v["button_home=off.svg"], 7, 7, 49, 27),
           txt(text, "My Cabinet IRs / Celestion V30", "Regular", 15, 73, 26, S.LIST_TEXT)]
    rows = [  # depth, name, icon, has children, open, selected, scanning
        (0, "Tarnel Digital Demo IR Pack", "icn_tarnel_off.png", True, False, False, False),
        (0, "My Cabinet IRs", "root_folder_open.svg", True, True, False, False),
        (1, "Celestion V30", "folder_close_select.svg", False, False, True, False),
        (1, "Greenback 25", "folder_close_off.svg", False, False, False, False),
        (1, "Jensen P12N", "icn_folder.png", False, False, False, False),
        (1, "Oversized 2x12", "folder_open_off.svg", True, True, False, False),
        (2, "Close Mics", "folder_close_off.svg", False, False, False, False),
        (0, "Bass Cabinets", "root_folder_closed.svg", True, False, False, True),
    ]
    ty = 41
    for i, (depth, name, icon, kids, open_, sel, scanning) in enumerate(rows):
        y = ty + i * 32
        x = 20 * (depth + 1)
        if sel:
            out.append(f'<rect x="4" y="{y}" width="373" height="32" fill="#CE3210" fill-opacity="0.235"/>')
        if kids:
            state = "select" if sel else "off"
            chev = E(v[f"Button_folder_collapsed_{state}.svg"], x - 20 + 10 - 6.5 + 4, y + 10, 13, 12)
            if not open_:
                cx, cy = x - 20 + 10 + 4, y + 16
                chev = f'<g transform="rotate(-90 {cx} {cy})">{chev}</g>'
            out.append(chev)
        if scanning:
            out.append(E(v["Loading_Icon_IR_List=frame_3.svg"], x + 4 + 8.5 - 13.5, y + 16 - 13.5, 27, 27))
        elif icon.endswith(".png"):
            w, h = (18.5, 17.5) if "tarnel" in icon else (16, 13.5)
            out.append(E(v[icon], x + 4, y + 16 - h / 2, w, h))
        else:
            out.append(E(v[icon], x + 4, y + 7.5, 17, 17))
        colour = S.SELECTED_TEXT if sel else S.LIST_TEXT
        out.append(txt(text, name, "Regular", 15, x + 30, y + 21, colour))
    y = ty + len(rows) * 32
    out.append(f'<rect x="27.5" y="{y + 15.5}" width="10" height="1" fill="{S.LIST_TEXT}" fill-opacity="0.5"/>'
               f'<rect x="32" y="{y + 11}" width="1" height="10" fill="{S.LIST_TEXT}" fill-opacity="0.5"/>')
    out.append("</g>")
    return "".join(out)


def ir_list(v, text):
    ox, oy = 397, 63
    out = [f'<g transform="translate({ox} {oy})">', E(v["background_IR_List_panel.png"], 0, 0, 853, 449),
           E(v["Button_recently_used_off.svg"], 7, 5, 30, 30),
           E(v["Button_favorite_title_off.svg"], 39, 3, 34, 34),
           E(v["Button_info_title=default.svg"], 73, 3, 34, 34),
           E(v["Button_search_off.svg"], 124, 3, 34, 34),
           txt(text, "Name", "Medium", 14, 160, 25, S.LIST_TEXT, opacity=0.75),
           E(v["Button_sort_off.svg"], 208, 12.5, 16, 15),
           txt(text, "Preview", "Medium", 14, 595 + 12, 25, S.LIST_TEXT, opacity=0.75),
           txt(text, "Details", "Medium", 14, 703 + 12, 25, S.LIST_TEXT, opacity=0.75)]
    names = ["British 4x12 V30 - Ribbon Far", "British 4x12 V30 - SM57 Cap Edge",
             "British 4x12 V30 - SM57 Off Axis", "British 4x12 V30 - MD421 Cone",
             "British 4x12 V30 - Room Pair", "British 4x12 V30 - U87 Back",
             "British 4x12 V30 - Fredman Blend", "British 4x12 V30 - R121 Close",
             "British 4x12 V30 - Condenser Far", "British 4x12 V30 - Mix A",
             "British 4x12 V30 - Mix B", "British 4x12 V30 - Mix C"]
    slots = {0: "on", 3: "off", 6: "off"}
    favs = {0, 2, 5}
    x0 = 5
    import math
    for i, name in enumerate(names):
        y = 40 + i * 32
        if y + 32 > 449:
            break
        sel = i == 1
        if sel:
            out.append(f'<rect x="{x0}" y="{y}" width="848" height="32" fill="#CE3210" fill-opacity="0.235"/>')
        elif i % 2:
            out.append(f'<rect x="{x0}" y="{y}" width="848" height="32" fill="#010101" fill-opacity="0.11"/>')
        if i in slots:
            out.append(E(v[f"slot_icon_row_{slots[i]}.svg"], x0, y - 1, 34, 34))
        if i in favs:
            out.append(E(v["Button_favorite_on.svg"], x0 + 34, y - 1, 34, 34))
        else:
            out.append(E(v["Button_favorite_select_off.svg" if sel else "Button_favorite_off.svg"],
                         x0 + 34, y - 1, 34, 34))
        out.append(E(v["button_info_row=selected.svg" if sel else "button_info_row=Default.svg"],
                     x0 + 68, y - 1, 34, 34))
        colour = S.SELECTED_TEXT if sel else S.LIST_TEXT
        if i == 0:
            colour = S.ORANGE_LIGHT
        out.append(txt(text, name, "Regular", 14.5, x0 + 102 + 10, y + 21, colour))
        px = x0 + 102 + 488
        out.append(E(v["EQ_Spectra_BG.svg"], px + 5, y + 3, 90, 26))
        if i in (9, 10):
            out.append(E(v[f"Loading_Icon_IR_Preview=frame_{i - 5}.svg"], px + 40, y + 6, 20, 20))
        else:
            cols = []
            for k in range(44):
                t = k / 43
                lvl = 0.55 + 0.4 * math.sin(t * 5 + i) * math.exp(-t) - 0.3 * t
                lvl = max(0.08, min(1, lvl))
                col = "#F36917" if lvl > 0.75 else ("#909FD9" if lvl > 0.45 else "#3E5A91")
                cols.append(f'<rect x="{f(px + 7 + k * 2)}" y="{y + 5}" width="2" height="22" fill="{col}" '
                            f'fill-opacity="{f(0.25 + 0.5 * lvl)}"/>')
            out.append("".join(cols))
            pts = " ".join(f"{f(px + 7 + k * 2)},{f(y + 22 - 12 * max(0, min(1, 0.6 + 0.35 * math.sin(k / 6 + i) - k / 80)))}"
                           for k in range(44))
            out.append(f'<polyline points="{pts}" fill="none" stroke="#FFFFFF" stroke-opacity="0.7" stroke-width="1"/>')
        dx = px + 100
        out.append(txt(text, "48 kHz / 24-bit", "Regular", 14.5, dx + 8, y + 21, colour))
        if i % 3 != 2:
            out.append(E(v["icon_stereo=selected.svg" if sel else "icon_stereo=Default.svg"], dx + 128 - 20 + 10,
                         y + 7, 18, 18))
    out.append("</g>")
    return "".join(out)


def speaker(v, text):
    ox, oy = 921, 518
    big = knobs.big_frame(0.66, "mb_")
    scale = knobs.scale_frame(0.5, "ms_")
    out = [f'<g transform="translate({ox} {oy})">', E(v["background_VARO_tech_panel.png"], 0, 0, 329, 264),
           E(big.document(), 167, 20, 146, 146), E(scale.document(), 167, 20, 146, 146),
           E(v["Button_power_on.svg"], 2, 2, 35, 35), E(v["VARO_LED=green.svg"], 36, 13, 15, 15),
           E(v["button_calibrate=complete_off.svg"], 51, 7, 107, 27),
           E(v["Switch_vertical_normal.svg"], 202, 221, 19, 33),
           E(v["button_normal_on.svg"], 222, 219, 51, 17), E(v["button_intense_off.svg"], 222, 237, 51, 17),
           E(v["VARO_technology_main_logo_registered.svg"], 200, 172, 89, 38), "</g>"]
    return "".join(out)


def document(assets, text):
    v = {a.file: a.svg for a in assets if a.kind != "strip"}
    w, h = 1260, 828
    body = (E(v["background_main.jpg"], 0, 0, w, h) + header(v, text) + library(v, text) + ir_list(v, text)
            + f'<g>{E(v["background_mixer_panel.png"], 10, 401, 381, 381)}</g>'
            + mockup.pentagon(v, 10, 401, panel=False) + mockup.inspector(v, text, 397, 518)
            + speaker(v, text) + E(v["link_line_I.svg"], 1, 392, 430, 400) + footer(v, text))
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{w}" height="{h}" '
            f'viewBox="0 0 {w} {h}">{body}</svg>'), (w, h)


def search_header(v, text, ox, oy):
    """The IR list's header row in search mode, with the empty-list veil and spinner below."""
    sx = 5 + 102
    out = [f'<g transform="translate({ox} {oy})">',
           f'<svg x="0" y="0" width="853" height="150" viewBox="0 0 853 150">'
           + E(v["background_IR_List_panel.png"], 0, 0, 853, 449) + "</svg>",
           E(v["Button_recently_used_off.svg"], 7, 5, 30, 30),
           E(v["Button_favorite_title_on.svg"], 39, 3, 34, 34),
           E(v["Button_info_title=default.svg"], 73, 3, 34, 34),
           E(v["search_bg.svg"], sx + 10, 9, 256, 22),
           E(v["Button_search_on.svg"], sx + 17, 3, 34, 34),
           txt(text, "V30 ribbon", "Regular", 14, sx + 46, 25, S.HOVER),
           E(v["Button_clear_off.svg"], sx + 226, 4, 32, 32),
           E(v["button_this_folder=on.svg"], sx + 257, -2, 104, 45),
           E(v["button_search_all_IRs=hover.svg"], sx + 343, -2, 104, 45),
           '<svg x="5" y="40" width="845" height="110" viewBox="0 0 845 110">'
           + E(v["Background_Blank_IR_List.svg"], 0, 0, 845, 400) + "</svg>",
           E(v["No_IRs_found_icon.svg"], 291, 80, 270, 30),
           "</g>"]
    return "".join(out)


def popups(v, text):
    """The search header in search mode, the IR info popup and the store window, side by side."""
    w, h = 1260, 560
    info = E(v["Info_popup_background_1x.png"], 0, 0, 582, 362) + \
        f'<svg x="16" y="16" width="310" height="330"><rect width="310" height="330" rx="3" fill="#000" fill-opacity="0"/>' \
        + E(v["3rd_Party_Box.png"], -64, -13, 374, 374) + "</svg>" + \
        txt(text, "BRITISH 4X12 V30 - RIBBON FAR", "Medium", 13, 291, 42, S.HOVER, "middle") + \
        txt(text, "IMPULSE RESPONSES", "Bold", 17, 271, 132, S.ORANGE_LIGHT) + \
        txt(text, "My Cabinet IRs / Celestion V30", "Regular", 12, 271, 160, S.LIST_TEXT, opacity=0.6) + \
        E(v["Button_clear_off.svg"], 528, 20, 34, 34)
    k = 0.5
    store = E(v["background_store_window.png"], 0, 0, 1100, 759) + E(v["button_store=default.svg"], 20, 20, 34, 34) + \
        txt(text, "Store", "Medium", 14, 58, 42, S.LIST_TEXT) + E(v["Button_clear_off.svg"], 1046, 20, 34, 34) + \
        E(v["Loading_Icon_IR_List=frame_1.svg"], 525, 375, 50, 50)
    body = (f'<rect width="{w}" height="{h}" fill="{S.HEADER}"/>' + search_header(v, text, 10, 10)
            + f'<g transform="translate(10 180)">{info}</g>'
            + f'<g transform="translate(640 180) scale({k})">{store}</g>')
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{w}" height="{h}" '
            f'viewBox="0 0 {w} {h}">{body}</svg>'), (w, h)
