"""A small SVG document builder: shapes, gradients and arcs with numbers written compactly."""

import math


def f(v):
    """Formats a number with at most three decimals and no trailing zeros."""
    s = f"{v:.3f}".rstrip("0").rstrip(".")
    return "0" if s in ("-0", "") else s


def polar(cx, cy, r, deg):
    """Point at angle deg (0 = up, clockwise) on a circle."""
    a = math.radians(deg)
    return cx + r * math.sin(a), cy - r * math.cos(a)


def arc_path(cx, cy, r, a0, a1):
    """Open arc path from angle a0 to a1 (degrees, 0 = up, clockwise)."""
    if a1 < a0:
        a0, a1 = a1, a0
    sweep = a1 - a0
    if sweep >= 359.999:
        return (f"M{f(cx - r)} {f(cy)}a{f(r)} {f(r)} 0 1 1 {f(2 * r)} 0"
                f"a{f(r)} {f(r)} 0 1 1 {f(-2 * r)} 0")
    x0, y0 = polar(cx, cy, r, a0)
    x1, y1 = polar(cx, cy, r, a1)
    large = 1 if sweep > 180 else 0
    return f"M{f(x0)} {f(y0)}A{f(r)} {f(r)} 0 {large} 1 {f(x1)} {f(y1)}"


def poly_path(points, close=True):
    d = "M" + "L".join(f"{f(x)} {f(y)}" for x, y in points)
    return d + ("Z" if close else "")


def rounded_rect_path(x, y, w, h, r):
    r = min(r, w / 2, h / 2)
    return (f"M{f(x + r)} {f(y)}H{f(x + w - r)}A{f(r)} {f(r)} 0 0 1 {f(x + w)} {f(y + r)}"
            f"V{f(y + h - r)}A{f(r)} {f(r)} 0 0 1 {f(x + w - r)} {f(y + h)}"
            f"H{f(x + r)}A{f(r)} {f(r)} 0 0 1 {f(x)} {f(y + h - r)}"
            f"V{f(y + r)}A{f(r)} {f(r)} 0 0 1 {f(x + r)} {f(y)}Z")


def attrs(**kw):
    out = []
    for k, v in kw.items():
        if v is None:
            continue
        k = k.rstrip("_").replace("_", "-")
        if isinstance(v, float):
            v = f(v)
        out.append(f'{k}="{v}"')
    return " ".join(out)


class Svg:
    """One SVG document. Gradient ids carry a prefix so documents can be nested in a strip."""

    def __init__(self, width, height, prefix=""):
        self.width = width
        self.height = height
        self.prefix = prefix
        self.defs = []
        self.body = []
        self._n = 0

    def _id(self, kind):
        self._n += 1
        return f"{self.prefix}{kind}{self._n}"

    @staticmethod
    def _stops(stops):
        out = []
        for stop in stops:
            off, col = stop[0], stop[1]
            op = stop[2] if len(stop) > 2 else 1.0
            extra = f' stop-opacity="{f(op)}"' if op < 1 else ""
            out.append(f'<stop offset="{f(off)}" stop-color="{col}"{extra}/>')
        return "".join(out)

    def linear(self, x1, y1, x2, y2, stops):
        gid = self._id("l")
        self.defs.append(f'<linearGradient id="{gid}" gradientUnits="userSpaceOnUse" '
                         f'x1="{f(x1)}" y1="{f(y1)}" x2="{f(x2)}" y2="{f(y2)}">'
                         f"{self._stops(stops)}</linearGradient>")
        return f"url(#{gid})"

    def radial(self, cx, cy, r, stops, fx=None, fy=None):
        gid = self._id("r")
        focus = f' fx="{f(fx)}" fy="{f(fy)}"' if fx is not None else ""
        self.defs.append(f'<radialGradient id="{gid}" gradientUnits="userSpaceOnUse" '
                         f'cx="{f(cx)}" cy="{f(cy)}" r="{f(r)}"{focus}>'
                         f"{self._stops(stops)}</radialGradient>")
        return f"url(#{gid})"

    def clip(self, d):
        cid = self._id("c")
        self.defs.append(f'<clipPath id="{cid}"><path d="{d}"/></clipPath>')
        return f"url(#{cid})"

    def add(self, element):
        self.body.append(element)

    def path(self, d, **kw):
        self.add(f'<path d="{d}" {attrs(**kw)}/>')

    def circle(self, cx, cy, r, **kw):
        self.add(f'<circle cx="{f(cx)}" cy="{f(cy)}" r="{f(r)}" {attrs(**kw)}/>')

    def rect(self, x, y, w, h, rx=0, **kw):
        rr = f' rx="{f(rx)}"' if rx else ""
        self.add(f'<rect x="{f(x)}" y="{f(y)}" width="{f(w)}" height="{f(h)}"{rr} {attrs(**kw)}/>')

    def group(self, inner, **kw):
        self.add(f"<g {attrs(**kw)}>{''.join(inner)}</g>")

    def inner(self):
        defs = f"<defs>{''.join(self.defs)}</defs>" if self.defs else ""
        return defs + "".join(self.body)

    def document(self):
        w, h = f(self.width), f(self.height)
        return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{w}" height="{h}" '
                f'viewBox="0 0 {w} {h}">{self.inner()}</svg>\n')

    def nested(self, x, y, w, h):
        """This document as a nested element placed at (x, y) with size (w, h)."""
        return (f'<svg x="{f(x)}" y="{f(y)}" width="{f(w)}" height="{f(h)}" '
                f'viewBox="0 0 {f(self.width)} {f(self.height)}">{self.inner()}</svg>')
