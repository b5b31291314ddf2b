"""The product palette and the one rule by which every control shows its state.

Colours come from the product palette (popup, list, meter and base colours); a change here
changes every image on the next run.
"""

from dataclasses import dataclass

# Palette.
BG = "#1A1E26"            # popup/panel background
DIALOG = "#1E2230"        # raised panel
HEADER = "#14171E"        # deepest surface
BORDER = "#4A5568"        # outlines
DIVIDER = "#2A2E38"       # separators, unlit tracks
SCROLL = "#434A5C"
PRIMARY = "#2A4060"
PRIMARY_HOVER = "#3A5080"
LIST_TEXT = "#A6B7D7"     # resting glyphs and labels
CAPTION = "#A5CFFF"
FOOTER_TEXT = "#C1D7EF"
HOVER = "#DFEAFF"         # lit glyphs
SELECTED_TEXT = "#D8ABA7"
ORANGE = "#F36917"        # the product's accent: "on"
ORANGE_DEEP = "#DE521A"
ORANGE_LIGHT = "#FCA469"
NODE_ORANGE = "#FB6106"
BLUE_BRIGHT = "#80DBFA"   # selection and meters
BLUE_LIGHT = "#909FD9"
BLUE_MID = "#3E5A91"
BLUE_DARK = "#1D253F"
DARKEST = "#172024"
NODE_HI = "#B5CDFE"
NODE_LO = "#556FB5"
MIDLINE = "#719ED7"
GLOW = "#5D68E2"
CLIP = "#C00B09"
BLACK = "#000000"
WHITE = "#FFFFFF"


@dataclass(frozen=True)
class State:
    """How one state lights a control: glyph colour, face, outline and glow."""

    name: str
    glyph: str            # glyph colour
    glyph_opacity: float
    face_top: str         # face gradient, top
    face_bottom: str      # face gradient, bottom
    rim: str              # outline colour
    rim_opacity: float
    glow: str | None      # soft glow colour inside the face
    ring: str | None      # selection ring outside the face
    halo: float           # opacity of the hover halo of bare icons
    accent_fill: bool     # the glyph uses the accent gradient


OFF = State("off", LIST_TEXT, 0.72, "#272C37", "#1B1F27", BORDER, 0.55, None, None, 0.0, False)
HOVERED = State("hover", HOVER, 1.0, "#303747", "#1F2430", "#6B7894", 0.9, None, None, 0.07, False)
ON = State("on", ORANGE, 1.0, "#2A2623", "#1C1D22", ORANGE, 0.75, ORANGE, None, 0.0, True)
SELECTED = State("selected", HOVER, 1.0, "#2B3345", "#1E2332", BLUE_BRIGHT, 0.85, None,
                 BLUE_BRIGHT, 0.0, False)
DISABLED = State("disabled", BORDER, 0.55, "#1F232B", "#1A1E25", DIVIDER, 0.8, None, None, 0.0,
                 False)

STATES = {s.name: s for s in (OFF, HOVERED, ON, SELECTED, DISABLED)}
