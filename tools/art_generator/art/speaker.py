"""The speaker-dynamics panel (background with cabinet, LEDs, mode switch and labels, calibrate
button states, technology logo, cabinet-off veil) and the store window."""

from . import controls as C
from . import panels as P
from . import style as S
from .assets import Asset
from .svg import Svg, arc_path, f, rounded_rect_path

PANEL = (329, 264)
CAB = (12, 56, 130, 200)          # the cabinet inside the panel
CONE = (77, 158, 50)               # cone centre and radius
GREEN = "#3FD07A"


def cabinet(svg, ox=0, oy=0):
    x, y, w, h = CAB
    x, y = x + ox, y + oy
    svg.path(rounded_rect_path(x, y + 2, w, h, 9), fill=S.BLACK, opacity=0.4)
    svg.path(rounded_rect_path(x, y, w, h, 9), fill=svg.linear(0, y, 0, y + h, [(0, "#242936"),
                                                                               (1, "#171A22")]))
    svg.path(rounded_rect_path(x + 0.5, y + 0.5, w - 1, h - 1, 8.5), fill="none", stroke="#363D4E",
             stroke_width=1)
    # Grille cloth: a fine weave in a recessed frame.
    gx, gy, gw, gh = x + 8, y + 8, w - 16, h - 16
    svg.path(rounded_rect_path(gx, gy, gw, gh, 5), fill="#12151B", stroke="#0A0C10", stroke_width=1)
    weave = "".join(f"M{f(gx + 1)} {f(yy)}H{f(gx + gw - 1)}" for yy in [gy + 2 + 2.5 * i for i in range(int(gh / 2.5) - 1)])
    svg.path(weave, stroke=S.WHITE, stroke_width=0.6, opacity=0.035)
    cx, cy, r = CONE
    cx, cy = cx + ox, cy + oy
    svg.circle(cx, cy, r + 3, fill=svg.radial(cx, cy, r + 3, [(0.85, S.BLACK, 0.5), (1, S.BLACK, 0)]))
    svg.circle(cx, cy, r, fill=svg.radial(cx, cy - r * 0.4, r * 1.3, [(0, "#2E3444"), (1, "#15181F")]))
    svg.circle(cx, cy, r - 4, fill="none", stroke=S.WHITE, stroke_width=1.2, opacity=0.06)
    svg.circle(cx, cy, r - 6, fill=svg.radial(cx, cy + r * 0.3, r, [(0, "#0F1116"), (1, "#1F2430")]))
    for k in (0.72, 0.5):
        svg.circle(cx, cy, (r - 6) * k, fill="none", stroke=S.WHITE, stroke_width=0.6, opacity=0.04)
    svg.circle(cx, cy, r * 0.26, fill=svg.radial(cx - 3, cy - 4, r * 0.32, [(0, "#3A4254"), (1, "#171A22")]))
    svg.path(arc_path(cx, cy, r * 0.26 - 1, -60, 60), fill="none", stroke=S.WHITE, stroke_width=0.8,
             opacity=0.12)
    for a in (45, 135, 225, 315):
        from .svg import polar
        px, py = polar(cx, cy, r + 5.5, a)
        svg.circle(px, py, 1.6, fill="#3A4152", stroke=S.BLACK, stroke_width=0.5)
    # Badge at the top of the cabinet.
    svg.path(rounded_rect_path(cx - 14, y + 13, 28, 7, 2), fill="#2C3242", stroke="#4A5568", stroke_width=0.6)


def background():
    w, h = PANEL
    svg = Svg(w, h)
    P.panel(svg, 0, 0, w, h, 8)
    # Seat of the top row (power, LED, calibrate).
    svg.path(rounded_rect_path(4, 5, 158, 30, 15), fill=S.BLACK, opacity=0.16)
    # Knob well.
    cx, cy = 240, 93
    svg.circle(cx, cy, 80, fill=svg.radial(cx, cy, 80, [(0, S.BLACK, 0.18), (0.8, S.BLACK, 0.14),
                                                        (1, S.BLACK, 0)]))
    svg.circle(cx, cy, 75.5, fill="none", stroke=S.WHITE, stroke_width=0.8, opacity=0.04)
    cabinet(svg)
    P.groove(svg, 157.5, 60, 250, 0.45)
    return svg


def cab_off():
    svg = Svg(192, 215)
    x, y, w, h = CAB
    svg.path(rounded_rect_path(x, y - 49, w, h, 9), fill="#0A0C10", opacity=0.66)
    cx, cy, r = CONE
    C.glyph_power(svg, cx, cy - 49, 15, S.LIST_TEXT, 0.4)
    return svg


def led(colour):
    svg = Svg(15, 15)
    c, r = 7.5, 4.3
    svg.circle(c, c + 0.4, r + 1.5, fill=S.BLACK, opacity=0.45)
    if colour:
        svg.circle(c, c, 7.4, fill=svg.radial(c, c, 7.5, [(0.3, colour, 0.5), (1, colour, 0)]))
        hi = C.lerp_colour(colour, "#FFFFFF", 0.55)
        lo = C.lerp_colour(colour, "#000000", 0.4)
        svg.circle(c, c, r, fill=svg.radial(c - 1.1, c - 1.3, r * 1.5, [(0, hi), (0.45, colour), (1, lo)]))
    else:
        svg.circle(c, c, r, fill=svg.radial(c - 1.1, c - 1.3, r * 1.5, [(0, "#3A3F4A"), (1, "#15181E")]))
    svg.circle(c, c, r - 0.4, fill="none", stroke=S.BLACK, stroke_width=0.8, opacity=0.5)
    svg.circle(c - 1.2, c - 1.5, 1.2, fill=S.WHITE, opacity=0.5 if colour else 0.12)
    return svg


def vertical_switch(intense):
    svg = Svg(19, 33)
    x, y, w, h = 5, 2, 9, 29
    if intense:
        svg.path(rounded_rect_path(x - 2, y - 2, w + 4, h + 4, 6.5), fill=svg.radial(9.5, 24, 14, [
            (0, S.ORANGE, 0.3), (1, S.ORANGE, 0)]))
        svg.path(rounded_rect_path(x, y, w, h, 4.5), fill=svg.linear(0, y, 0, y + h, [
            (0, S.ORANGE_DEEP, 0.5), (1, S.ORANGE)]))
        svg.path(rounded_rect_path(x + 0.5, y + 0.5, w - 1, h - 1, 4), fill="none", stroke=S.ORANGE_LIGHT,
                 stroke_width=0.8, opacity=0.6)
    else:
        svg.path(rounded_rect_path(x, y, w, h, 4.5), fill=svg.linear(0, y, 0, y + h, [
            (0, "#12151B"), (1, "#1E222B")]))
        svg.path(rounded_rect_path(x + 0.5, y + 0.5, w - 1, h - 1, 4), fill="none", stroke=S.BORDER,
                 stroke_width=1)
    ky = 24.5 if intense else 8.5
    svg.circle(9.5, ky + 0.7, 6.6, fill=S.BLACK, opacity=0.4)
    knob = (S.WHITE, "#E6ECF8") if intense else ("#B9C4DA", "#7E8AA3")
    svg.circle(9.5, ky, 6, fill=svg.linear(0, ky - 6, 0, ky + 6, [(0, knob[0]), (1, knob[1])]))
    svg.path(f"M7 {f(ky)}H12", stroke=S.BLACK, stroke_width=0.8, opacity=0.25)
    return svg


def mode_label(text, label, on):
    svg = Svg(51, 17)
    colour = S.ORANGE if on else S.LIST_TEXT
    svg.path(text.path(label, "Medium", 9, 4, 12, "start", tracking=1.1), fill=colour,
             opacity=None if on else 0.6)
    return svg


def calibrate(text, state):
    w, h = 107, 27
    svg = Svg(w, h)
    x, y, bw, bh = 1, 3.5, 105, 20
    pill = rounded_rect_path(x, y, bw, bh, 10)
    outline = rounded_rect_path(x + 0.5, y + 0.5, bw - 1, bh - 1, 9.5)
    label = "CALIBRATE"
    if state == "border_hover":
        svg.path(pill, fill=S.WHITE, opacity=0.06)
        svg.path(outline, fill="none", stroke="#8593B0", stroke_width=1)
        return svg
    if state == "in_progress_2":
        svg.path(pill, fill=svg.linear(0, y, 0, y + bh, [(0, S.ORANGE_LIGHT), (0.5, S.ORANGE),
                                                          (1, S.ORANGE_DEEP)]))
        svg.path(text.centred("LISTENING", "Bold", 9, w / 2, h / 2, tracking=1.4), fill=S.WHITE)
        return svg
    svg.path(pill, fill=svg.linear(0, y, 0, y + bh, [(0, "#272C37"), (1, "#1B1F27")]))
    if state == "off":
        svg.path(outline, fill="none", stroke=S.BORDER, stroke_width=1)
        colour, op = S.LIST_TEXT, 0.85
    elif state == "in_progress_1":
        svg.path(outline, fill="none", stroke=S.ORANGE, stroke_width=1, opacity=0.5)
        colour, op, label = S.ORANGE_LIGHT, 0.8, "LISTENING"
    elif state == "complete_off":
        svg.path(outline, fill="none", stroke=GREEN, stroke_width=1, opacity=0.6)
        colour, op, label = S.HOVER, 1.0, "CALIBRATED"
    else:  # complete_on: the flash
        svg.path(pill, fill=svg.linear(0, y, 0, y + bh, [(0, GREEN, 0.45), (1, GREEN, 0.2)]))
        svg.path(outline, fill="none", stroke=GREEN, stroke_width=1.2)
        colour, op, label = S.WHITE, 1.0, "CALIBRATED"
    svg.path(text.centred(label, "Bold", 9, w / 2, h / 2, tracking=1.4), fill=colour,
             opacity=op if op < 1 else None)
    return svg


def technology_logo(text):
    svg = Svg(89, 38)
    svg.path(text.path("VARO", "Bold", 21, 42, 21, tracking=2.2), fill=S.HOVER)
    wv = text.width("VARO", "Bold", 21, 2.2)
    # Registered mark.
    rx, ry = 42 + wv / 2 + 4.5, 7
    svg.circle(rx, ry, 3.2, fill="none", stroke=S.LIST_TEXT, stroke_width=0.6)
    svg.path(text.centred("R", "Bold", 3.8, rx, ry), fill=S.LIST_TEXT)
    svg.path(text.path("TECHNOLOGY", "Medium", 6.6, 42, 32, tracking=2.1), fill=S.ORANGE)
    return svg


def store_window():
    w, h = 1100, 759
    svg = Svg(w, h)
    P.drop_shadow(svg, 16, 16, 1068, 727, 12, spread=14, strength=0.7)
    P.panel(svg, 16, 16, 1068, 727, 12)
    svg.path("M16 57V28A12 12 0 0 1 28 16H1072A12 12 0 0 1 1084 28V57Z",
             fill=svg.linear(0, 16, 0, 57, [(0, "#252D48"), (1, "#1D243B")]))
    svg.path("M28 16.5H1072", stroke="#30497A", stroke_width=1)
    svg.path("M16 57.5H1084", stroke=S.BLACK, stroke_width=1, opacity=0.4)
    svg.path(rounded_rect_path(28, 57, 1044, 674, 6), fill=svg.linear(0, 57, 0, 731, [
        (0, "#11141A"), (1, "#161A22")]), stroke="#0A0C10", stroke_width=1)
    return svg


def store_icon():
    svg = Svg(34, 34)
    C.glyph_bag(svg, 17, 16.5, 10, S.LIST_TEXT, 1.0)
    return svg


SPEAKER = (120, 172)               # the animation's frame, placed at (17, 81) in the panel
SPEAKER_FRAMES = 24
NUMBER_UNITS, NUMBER_FRAMES = 126, 151


def cone(svg, cx, cy, r, e=0.0):
    """The loudspeaker's cone, surround and dust cap; `e` is the excursion from -1 (pulled in)
    to 1 (pushed out). At 0 it is the cone the panel's background shows."""
    svg.circle(cx, cy, r + 3, fill=svg.radial(cx, cy, r + 3, [(0.85, S.BLACK, 0.5), (1, S.BLACK, 0)]))
    # Surround: its lit edge follows the cone out and in.
    svg.circle(cx, cy, r, fill=svg.radial(cx, cy - r * (0.4 + 0.12 * e), r * 1.3, [
        (0, C.lerp_colour("#2E3444", "#44506A", max(0.0, e) * 0.8)), (1, "#15181F")]))
    svg.circle(cx, cy, r - 4, fill="none", stroke=S.WHITE, stroke_width=1.2,
               opacity=max(0.02, 0.06 + 0.05 * e))
    # Cone body: pushed out it catches more light at the top, pulled in it falls into shadow.
    rc = r - 6 + 0.8 * e
    lit = max(0.0, e)
    dark = max(0.0, -e)
    svg.circle(cx, cy, rc, fill=svg.radial(cx, cy + r * (0.3 - 0.12 * e), r * (1 + 0.1 * e), [
        (0, C.lerp_colour("#0F1116", "#000000", dark * 0.6)),
        (1, C.lerp_colour("#1F2430", "#394258", lit * 0.7))]))
    for k in (0.72, 0.5):
        svg.circle(cx, cy, rc * (k + 0.05 * e), fill="none", stroke=S.WHITE, stroke_width=0.6,
                   opacity=0.04 + 0.03 * lit)
    if e > 0.05:
        svg.path(arc_path(cx, cy, rc - 1.5, -50, 50), fill="none", stroke=S.WHITE, stroke_width=1.4,
                 opacity=0.09 * e, stroke_linecap="round")
    # Dust cap: grows as the cone comes out.
    rd = r * (0.26 + 0.055 * e)
    svg.circle(cx, cy + 0.6, rd + 1.2, fill=S.BLACK, opacity=0.35)
    svg.circle(cx, cy, rd, fill=svg.radial(cx - 3, cy - 4, rd * 1.25, [
        (0, C.lerp_colour("#3A4254", "#5A6580", lit * 0.8)), (1, "#171A22")]))
    svg.path(arc_path(cx, cy, rd - 1, -60, 60), fill="none", stroke=S.WHITE, stroke_width=0.8,
             opacity=0.12 + 0.1 * lit)


def speaker_frame(k, prefix):
    w, h = SPEAKER
    svg = Svg(w, h, prefix)
    # Frame k is picked for v = 2k / 23 - 1; the panel's drive keeps |v| within about 0.36 (frames 7
    # to 15), so the cone reaches its full travel there and stays at it beyond.
    v = k / ((SPEAKER_FRAMES - 1) / 2.0) - 1.0
    e = max(-1.0, min(1.0, v / 0.4))
    cx, cy, r = CONE
    cone(svg, cx - 17, cy - 81, r, e)
    return svg


def number_frame(text, k, prefix):
    u = NUMBER_UNITS
    svg = Svg(u, u, prefix)
    label = str(k)
    svg.path(text.centred(label, "Bold", 25, u / 2, u / 2 + 0.9, tracking=0.6), fill=S.BLACK, opacity=0.45)
    svg.path(text.centred(label, "Bold", 25, u / 2, u / 2, tracking=0.6), fill=S.HOVER)
    svg.path(text.centred("AMOUNT", "Medium", 5.4, u / 2, u / 2 + 19, tracking=1.6), fill=S.LIST_TEXT,
             opacity=0.55)
    return svg


def make(text):
    fam = "Speaker-dynamics panel"
    out = [Asset("background_VARO_tech_panel.png", fam, background().document(), png_size=(659, 528)),
           Asset("VARO_cab_off.png", fam, cab_off().document(), png_size=(768, 860)),
           Asset("VARO_technology_main_logo_registered.svg", fam, technology_logo(text).document()),
           Asset("Switch_vertical_intense.svg", fam, vertical_switch(True).document()),
           Asset("Switch_vertical_normal.svg", fam, vertical_switch(False).document()),
           Asset("VARO_LED=green.svg", fam, led(GREEN).document()),
           Asset("VARO_LED=off.svg", fam, led(None).document()),
           Asset("VARO_LED=red.svg", fam, led(S.CLIP).document())]
    for name, label in (("intense", "INTENSE"), ("normal", "NORMAL")):
        for state in ("off", "on"):
            out.append(Asset(f"button_{name}_{state}.svg", fam,
                             mode_label(text, label, state == "on").document()))
    for state in ("border_hover", "complete_off", "complete_on", "in_progress_1", "in_progress_2", "off"):
        out.append(Asset(f"button_calibrate={state}.svg", fam, calibrate(text, state).document()))
    out.append(Asset("numbers.png", fam, strip_frames=[number_frame(text, k, f"n{k}_")
                                                        for k in range(NUMBER_FRAMES)],
                     frame_px=NUMBER_UNITS * 2))
    out.append(Asset("speaker.png", fam, strip_frames=[speaker_frame(k, f"s{k}_")
                                                        for k in range(SPEAKER_FRAMES)],
                     frame_px=SPEAKER[0] * 2))
    fam = "Store"
    out.append(Asset("background_store_window.png", fam, store_window().document(), png_size=(1100, 759)))
    out.append(Asset("button_store=default.svg", fam, store_icon().document()))
    return out
