"""A mock-up of the pentagon and the inspector assembled from the generated images at the
places the views put them, so the set can be judged as one product."""

import re

from . import knobs
from . import style as S
from .svg import f, poly_path

_count = [0]


def embed(doc, x, y, w, h):
    """A generated SVG document as a nested element, its ids made unique."""
    _count[0] += 1
    p = f"e{_count[0]}_"
    doc = re.sub(r'id="([^"]+)"', lambda m: f'id="{p}{m.group(1)}"', doc)
    doc = re.sub(r"url\(#([^)]+)\)", lambda m: f"url(#{p}{m.group(1)})", doc)
    return re.sub(r'^<svg xmlns="http://www.w3.org/2000/svg" width="[^"]+" height="[^"]+"',
                  f'<svg x="{f(x)}" y="{f(y)}" width="{f(w)}" height="{f(h)}"', doc.strip())


def centred(doc, cx, cy, size):
    return embed(doc, round(cx) - size / 2, round(cy) - size / 2, size, size)


def pentagon(svgs, ox, oy, audition=False, panel=True):
    out = [f'<g transform="translate({ox} {oy})">']
    if panel:
        out.append(f'<rect x="0" y="0" width="381" height="381" rx="10" fill="{S.DIALOG}"/>')
    out.append(embed(svgs["Pentagram.svg"], 32, 50, 306, 305))
    slot_c = [(189, 29.5), (354.5, 141.5), (298.5, 349.5), (79.5, 349.5), (26.5, 141.5)]
    solo_c = [(224, 29.5), (354.5, 175.5), (333.5, 349.5), (114.5, 349.5), (26.5, 175.5)]
    power_c = [(154, 29.5), (354.5, 107.5), (264.5, 349.5), (45.5, 349.5), (26.5, 107.5)]
    slots = ["IR_on_select", "IR_on", "IR_off", "no_IR", "IR_on"]
    solos = ["on", "off", "off", "no_IR", "hover"]
    powers = ["on", "on", "off", "off", "on"]
    if audition:
        # Audition mode hides every control but Auto Align and covers the panel.
        out.append(centred(svgs["Button_auto_align_on.svg"], 353, 30, 46))
        out.append(embed(svgs["Pentagram_Overlay.svg"], 0, 0, 381, 380))
        out.append("</g>")
        return "".join(out)
    for i, r in enumerate(["i", "ii", "iii", "iv", "v"]):
        out.append(centred(svgs[f"Slot_{r}={slots[i]}.svg"], *slot_c[i], 43))
        out.append(centred(svgs[f"Button_S_{solos[i]}.svg"], *solo_c[i], 27))
        out.append(centred(svgs[f"Button_power_{powers[i]}.svg"], *power_c[i], 35))
    out.append(centred(svgs["Button_export_off.svg"], 27, 30, 34))
    out.append(centred(svgs["Button_auto_align_on.svg"], 353, 30, 46))
    corners = [(188.5, 68.22), (311.27, 158.11), (65.73, 158.11)]
    out.append(f'<path d="{poly_path(corners)}" fill="none" stroke="#C4C4C4" stroke-width="3" '
               f'stroke-linejoin="round" stroke-linecap="round"/>')
    out.append(centred(svgs["Mixer_node.svg"], 200, 140, 23))
    out.append("</g>")
    return "".join(out)


def inspector(svgs, text, ox, oy, audition=False):
    out = [f'<g transform="translate({ox} {oy})">', embed(svgs["EQ_BG.svg"], 0, 0, 518, 264)]
    curve = "M38 112C90 112 110 88 150 88S200 104 240 104 300 120 330 118 400 84 479 84"
    out.append(f'<path d="{curve}" fill="none" stroke="#FFFFFF" stroke-opacity="0.72" stroke-width="1.5"/>')
    out.append(embed(svgs["EQ_MidLine.svg"], 39, 101, 439, 2))
    for i, (x, y) in enumerate([(95, 110), (150, 88), (240, 104), (330, 118), (440, 86)]):
        name = "EQ_Node_select.svg" if i == 1 else ("EQ_Node_hover.svg" if i == 3 else "EQ_Node.svg")
        out.append(centred(svgs[name], x, y, 18))
    out.append(embed(svgs["handle_EQ_default.svg"], 31, 96, 6, 12))
    out.append(embed(svgs["handle_EQ_hover.svg"], 480, 96, 6, 12))
    out.append(embed(svgs["EQ_Screen_Sheen.svg"], 37, 37, 443, 130))
    if audition:
        out.append(embed(svgs["audition_mode_spectrogram_overlay_w_title.svg"], 0, 0, 518, 264))
        title = text.path("You're listening to:", "Regular", 14, 259, 108, "middle")
        out.append(f'<path d="{title}" fill="{S.LIST_TEXT}"/>')
        name = text.path("British 4x12 V30 - Ribbon Far", "Medium", 16, 259, 134, "middle")
        out.append(f'<path d="{name}" fill="{S.HOVER}"/>')
        out.append("</g>")
        return "".join(out)
    out.append(embed(svgs["Button_power_on.svg"], 2, 2, 35, 35))
    out.append(embed(svgs["Button_polarity_off.svg"], 2, 28, 35, 35))
    out.append(embed(svgs["Button_power_on.svg"], 482, 84, 35, 35))
    name = "British 4x12 V30 - Ribbon Far"
    w = text.width(name, "Regular", 16)
    x0 = int((518 - w - 79) / 2)
    out.append(embed(svgs["Button_favorite_on.svg"], x0 + 1, 1, 34, 34))
    out.append(f'<path d="{text.path(name, "Regular", 16, x0 + 38, 24, "start")}" fill="{S.CAPTION}"/>')
    out.append(embed(svgs["Button_clear_off.svg"], x0 + w + 49, 3, 31, 31))
    values = [0.35, 0.62, 0.5, 0.7, 0.15]
    for i, (x, cap) in enumerate(zip((37, 141, 216, 291, 395), ("Resonance", "Freq", "Q", "Gain", "Delay"))):
        frame = knobs.mid_frame(values[i], i in (1, 2, 3), f"m{i}_")
        out.append(embed(frame.document(), x, 166, 85, 85))
        out.append(f'<path d="{text.path(cap, "Regular", 14.5, x + 42.5, 250, "middle")}" '
                   f'fill="{S.CAPTION}"/>')
    for x, v in zip((141, 216, 291), ("1.2 kHz", "0.71", "+3.5 dB")):
        out.append(f'<path d="{text.path(v, "Regular", 10, x + 42.5, 161, "middle")}" fill="{S.CAPTION}"/>')
    out.append("</g>")
    return "".join(out)


def speaker_knob(ox, oy):
    big = knobs.big_frame(0.55, "b_")
    scale = knobs.scale_frame(0.72, "s_")
    return (f'<g transform="translate({ox} {oy})"><rect width="186" height="186" rx="10" '
            f'fill="{S.DIALOG}"/>' + embed(big.document(), 20, 20, 146, 146)
            + embed(scale.document(), 20, 20, 146, 146) + "</g>")


def document(assets, text):
    svgs = {a.file: a.svg for a in assets if a.kind == "svg"}
    w, h = 381 + 518 + 186 + 80, 800
    body = (f'<rect width="{w}" height="{h}" fill="{S.HEADER}"/>' + pentagon(svgs, 10, 10)
            + inspector(svgs, text, 411, 68) + speaker_knob(949, 107)
            + pentagon(svgs, 10, 410, audition=True)
            + inspector(svgs, text, 411, 468, audition=True)
            + f'<g transform="translate(949 468)">'
            + embed(svgs["IR_drag_and_drop_hover.svg"], 0, 0, 518 * 0.36, 264 * 0.36) + "</g>")
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{w}" height="{h}" '
            f'viewBox="0 0 {w} {h}">{body}</svg>'), (w, h)

