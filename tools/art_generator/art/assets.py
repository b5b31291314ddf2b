"""What the generator makes: one entry per file of the resource folder."""

from dataclasses import dataclass, field


@dataclass
class Asset:
    file: str                 # file name in the resource folder
    family: str
    svg: str = ""             # the SVG document (the file itself, or the source of a PNG)
    png_size: tuple = ()      # pixel size of a PNG made from `svg`
    strip_frames: list = field(default_factory=list)  # nested frame documents of a film strip
    frame_px: int = 0         # frame side in pixels of a film strip

    @property
    def kind(self):
        if self.strip_frames:
            return "strip"
        if self.file.endswith(".jpg"):
            return "jpg"
        return "png" if self.file.endswith(".png") else "svg"
