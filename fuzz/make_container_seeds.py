#!/usr/bin/env python3
"""Writes the seeds of the AudioContainers fuzz target into fuzz/corpus/AudioContainers.

Each seed is one selector byte (which containers the target allows, see AudioContainersFuzzer.cpp)
followed by a small audio file that carries as many of its container's chunks as a real file may:
the header walks and sub-chunk parsers are what the target is after. WAV, RIFX, RF64, Wave64 and
AIFF/AIFC are put together here byte by byte; FLAC, Ogg Vorbis and MP3 are encoded by the system's
libsndfile (through ctypes) and the MP3 gets an ID3v2 tag of our own in front; their bytes follow
the encoders of the system (Debian 12: libsndfile 1.2.0, libFLAC, libvorbis, LAME), and the Ogg
stream's serial number is fixed so that a run on the same system writes the same files.

Python 3 standard library only. Run from anywhere: python3 fuzz/make_container_seeds.py
"""

import ctypes
import math
import os
import struct
import tempfile

CORPUS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "AudioContainers")

# The target's first byte: which containers the caller allows.
WAV, AIFF, FLAC, OGG, MP3, EMBEDDED = range(6)


def impulse(frames, rate, channels=1):
    """A short decaying tone, as an IR looks: one list of floats in [-1, 1] per channel."""
    return [
        [0.9 * math.exp(-8.0 * n / frames) * math.sin(2.0 * math.pi * (440.0 + 110.0 * c) * n / rate)
         for n in range(frames)]
        for c in range(channels)
    ]


def pcm16(samples, big_endian=False):
    frames = len(samples[0])
    values = [max(-32768, min(32767, round(samples[c][n] * 32767.0)))
              for n in range(frames) for c in range(len(samples))]
    return struct.pack((">" if big_endian else "<") + "%dh" % len(values), *values)


def pcm24(samples):
    out = bytearray()
    for n in range(len(samples[0])):
        for channel in samples:
            value = max(-8388608, min(8388607, round(channel[n] * 8388607.0)))
            out += struct.pack("<i", value)[:3]
    return bytes(out)


def float32_be(samples):
    values = [samples[c][n] for n in range(len(samples[0])) for c in range(len(samples))]
    return struct.pack(">%df" % len(values), *values)


def zstring(text, size=None):
    """A NUL-terminated string, or one padded with NULs to a fixed field size."""
    data = text.encode("ascii")
    return data + b"\0" if size is None else data[:size].ljust(size, b"\0")


# --- RIFF / RIFX ---------------------------------------------------------------------------------


def chunk(fourcc, payload, big_endian=False):
    """A RIFF-style chunk: ID, 32-bit size, payload, pad byte to an even length."""
    header = fourcc.encode("ascii") + struct.pack(">I" if big_endian else "<I", len(payload))
    return header + payload + (b"\0" if len(payload) & 1 else b"")


def riff(chunks, form="RIFF"):
    body = b"WAVE" + b"".join(chunks)
    return form.encode("ascii") + struct.pack(">I" if form == "RIFX" else "<I", len(body)) + body


def wav_fmt(channels, rate, bits, big_endian=False, tag=1):
    align = channels * bits // 8
    return struct.pack(">HHIIHH" if big_endian else "<HHIIHH", tag, channels, rate, rate * align, align, bits)


def info_list(big_endian=False):
    return chunk("LIST", b"INFO"
                 + chunk("INAM", zstring("Chunk-rich seed"), big_endian)
                 + chunk("ISFT", zstring("make_container_seeds.py"), big_endian)
                 + chunk("ICMT", zstring("4x12 V30, SM57 on the cap edge"), big_endian), big_endian)


def cue_chunk(points, big_endian=False):
    e = ">" if big_endian else "<"
    body = struct.pack(e + "I", len(points))
    for identifier, offset in points:
        body += struct.pack(e + "II", identifier, offset) + b"data" + struct.pack(e + "III", 0, 0, offset)
    return chunk("cue ", body, big_endian)


def wav_chunk_rich():
    """fmt, fact, LIST-INFO, bext, smpl, inst, PEAK, acid, JUNK, iXML, data, then cue and LIST-adtl
    after the samples, where many editors write them."""
    rate, frames = 8000, 200
    samples = impulse(frames, rate)

    bext = (zstring("Chunk-rich seed", 256) + zstring("VARO", 32) + zstring("seed-0001", 32)
            + zstring("2024-01-01", 10) + zstring("12:00:00", 8) + struct.pack("<IIH", 0, 0, 2)
            + bytes(64) + struct.pack("<5h", -2300, -100, 50, -1200, -1800) + bytes(180)
            + b"A=PCM,F=8000,W=16,M=mono,T=seed\r\n")
    smpl = (struct.pack("<9I", 0, 0, 1000000000 // rate, 60, 0, 0, 0, 1, 0)
            + struct.pack("<6I", 1, 0, 10, 150, 0, 0))
    inst = struct.pack("<bbbbbbb", 60, 0, 0, 0, 127, 1, 127)
    peak = struct.pack("<II", 1, 0) + struct.pack("<fI", 0.9, 3)
    acid = struct.pack("<IHHfIHHf", 0x01, 60, 0x8000, 0.0, 4, 4, 4, 120.0)
    ixml = b'<?xml version="1.0"?><BWFXML><IXML_VERSION>1.5</IXML_VERSION><PROJECT>seed</PROJECT></BWFXML>'
    adtl = chunk("LIST", b"adtl"
                 + chunk("labl", struct.pack("<I", 1) + zstring("attack"))
                 + chunk("note", struct.pack("<I", 1) + zstring("first reflection"))
                 + chunk("ltxt", struct.pack("<II", 2, 40) + b"rgn " + struct.pack("<4H", 0, 0, 0, 0)
                         + zstring("tail")))

    return riff([
        chunk("fmt ", wav_fmt(1, rate, 16)),
        chunk("fact", struct.pack("<I", frames)),
        info_list(),
        chunk("bext", bext),
        chunk("smpl", smpl),
        chunk("inst", inst),
        chunk("PEAK", peak),
        chunk("acid", acid),
        chunk("JUNK", bytes(12)),
        chunk("iXML", ixml),
        chunk("data", pcm16(samples)),
        cue_chunk([(1, 0), (2, 100)]),
        adtl,
    ])


def wav_cart():
    """A broadcast "cart" chunk (its fixed part is 2 KiB) with its tag text, the samples, then a cue
    point and its label."""
    rate, frames = 8000, 64
    cart = (b"0101" + zstring("Seed title", 64) + zstring("VARO", 64) + zstring("CUT1", 64)
            + zstring("CLIENT", 64) + zstring("IR", 64) + zstring("CLASS", 64) + zstring("out", 64)
            + zstring("2024/01/01", 10) + zstring("00:00:00", 8) + zstring("2024/12/31", 10)
            + zstring("23:59:59", 8) + zstring("make_container_seeds", 64) + zstring("1.0", 64)
            + zstring("user", 64) + struct.pack("<i", 32768) + (b"SEC1" + struct.pack("<I", 100)) * 8
            + bytes(276) + zstring("http://example.com/seed", 1024) + b"cart tag text\r\n")
    # A camera's "exif" list, and an associated-data list whose region text comes first (libsndfile
    # stops at the first "note" or "ltxt" of a list).
    exif = chunk("LIST", b"exif" + b"ever" + struct.pack("<I", 4) + b"0220"
                 + b"emdl" + struct.pack("<I", 6) + zstring("EX-Z1")
                 + b"etim" + struct.pack("<I", 8) + zstring("1:2:3.4"))
    adtl = chunk("LIST", b"adtl"
                 + chunk("labl", struct.pack("<I", 1) + zstring("start"))
                 + chunk("ltxt", struct.pack("<II", 1, 32) + b"rgn " + struct.pack("<4H", 0, 0, 0, 0)
                         + zstring("region")))
    return riff([chunk("fmt ", wav_fmt(1, rate, 16)), chunk("cart", cart), exif,
                 chunk("data", pcm16(impulse(frames, rate))), cue_chunk([(1, 0)]), adtl])


def wav_top_level_info():
    """An "INFO" chunk at the top level, not inside a "LIST" (some writers put it there and
    libsndfile walks it as a list), and a "DISP" chunk (skipped by its size)."""
    rate, frames = 8000, 64
    info = (chunk("INAM", zstring("Top-level INFO seed")) + chunk("ISFT", zstring("make_container_seeds.py"))
            + chunk("IART", zstring("VARO")))
    disp = struct.pack("<I", 1) + zstring("display text")
    return riff([chunk("fmt ", wav_fmt(1, rate, 16)), chunk("INFO", info), chunk("DISP", disp),
                 chunk("data", pcm16(impulse(frames, rate)))])


def wav_rifx():
    """Big-endian RIFF: the same walk with every size and field the other way round."""
    rate, frames = 8000, 128
    return riff([
        chunk("fmt ", wav_fmt(1, rate, 16, big_endian=True), True),
        info_list(True),
        chunk("data", pcm16(impulse(frames, rate), big_endian=True), True),
        cue_chunk([(1, 0)], True),
    ], form="RIFX")


def wav_extensible():
    """WAVE_FORMAT_EXTENSIBLE, 24-bit stereo, with its channel mask and the PCM sub-format GUID."""
    rate, frames, channels, bits = 48000, 64, 2, 24
    pcm_guid = bytes.fromhex("0100000000001000800000aa00389b71")
    fmt = wav_fmt(channels, rate, bits, tag=0xFFFE) + struct.pack("<HHI", 22, bits, 0x3) + pcm_guid
    return riff([chunk("fmt ", fmt), chunk("fact", struct.pack("<I", frames)),
                 chunk("data", pcm24(impulse(frames, rate, channels)))])


def rf64():
    """RF64: the 32-bit sizes say 0xFFFFFFFF and the real ones sit in "ds64"."""
    rate, frames = 8000, 64
    data = pcm16(impulse(frames, rate))
    fmt = chunk("fmt ", wav_fmt(1, rate, 16))
    ds64_size = 28
    riff_size = 4 + (8 + ds64_size) + len(fmt) + 8 + len(data)
    ds64 = chunk("ds64", struct.pack("<QQQI", riff_size, len(data), frames, 0))
    return (b"RF64" + struct.pack("<I", 0xFFFFFFFF) + b"WAVE" + ds64 + fmt
            + b"data" + struct.pack("<I", 0xFFFFFFFF) + data)


def rf64_ffmpeg():
    """RF64 as ffmpeg writes it (-rf64 always): ds64, fmt, an information list, then the sound."""
    rate, frames = 8000, 64
    data = pcm16(impulse(frames, rate))
    fmt = chunk("fmt ", wav_fmt(1, rate, 16))
    listing = info_list()
    riff_size = 4 + (8 + 28) + len(fmt) + len(listing) + 8 + len(data)
    ds64 = chunk("ds64", struct.pack("<QQQI", riff_size, len(data), frames, 0))
    return (b"RF64" + struct.pack("<I", 0xFFFFFFFF) + b"WAVE" + ds64 + fmt + listing
            + b"data" + struct.pack("<I", 0xFFFFFFFF) + data)


def wav_mpeg_layer3():
    """MPEG layer III inside a WAV (format tag 0x55), with a fact chunk and a list after the sound."""
    audio = strip_id3v2(encode(SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 8000, 1024, tags=False,
                               bitrate_mode=SF_BITRATE_MODE_CONSTANT))
    fmt = (struct.pack("<HHIIHH", 0x55, 1, 8000, 1000, 1, 0)
           + struct.pack("<HHIHHH", 12, 1, 2, 26, 1, 1393))
    return riff([chunk("fmt ", fmt), chunk("fact", struct.pack("<I", 1024)), chunk("data", audio),
                 info_list()])


def wave64():
    """Sony Wave64: GUID chunk IDs and 64-bit sizes that count their own header, 8-byte aligned."""
    tail = bytes.fromhex("f3acd3118cd100c04f8edb8a")

    def w64_chunk(name, payload):
        size = 24 + len(payload)
        return name.encode("ascii") + tail + struct.pack("<Q", size) + payload + bytes(-size % 8)

    rate, frames = 8000, 64
    body = (b"wave" + tail + w64_chunk("fmt ", wav_fmt(1, rate, 16))
            + w64_chunk("data", pcm16(impulse(frames, rate))))
    return b"riff" + bytes.fromhex("2e91cf11a5d628db04c10000") + struct.pack("<Q", 24 + len(body)) + body


# --- AIFF / AIFC ---------------------------------------------------------------------------------


def ieee_extended(value):
    """The 80-bit IEEE 754 extended number AIFF stores its rate as."""
    exponent = 16383 + int(math.floor(math.log2(value)))
    mantissa = int(value * (1 << 63) / (1 << (exponent - 16383)))
    return struct.pack(">HQ", exponent, mantissa)


def pstring(text):
    """A Pascal string padded to an even total length."""
    data = text.encode("ascii")
    result = bytes([len(data)]) + data
    return result + (b"\0" if len(result) & 1 else b"")


def aiff_chunk(fourcc, payload):
    padding = b"\0" if len(payload) & 1 else b""
    return fourcc.encode("ascii") + struct.pack(">I", len(payload)) + payload + padding


def form(kind, chunks):
    body = kind.encode("ascii") + b"".join(chunks)
    return b"FORM" + struct.pack(">I", len(body)) + body


def aiff_chunk_rich():
    """COMM, MARK, INST, APPL, COMT, NAME, AUTH, (c), SSND, then ANNO after the samples."""
    rate, frames = 8000, 200
    comm = struct.pack(">hIh", 1, frames, 16) + ieee_extended(rate)
    mark = (struct.pack(">H", 2) + struct.pack(">hI", 1, 0) + pstring("attack")
            + struct.pack(">hI", 2, 150) + pstring("tail"))
    inst = (struct.pack(">bbbbbbh", 60, 0, 0, 127, 1, 127, 0)
            + struct.pack(">hhh", 1, 1, 2) + struct.pack(">hhh", 0, 0, 0))
    appl = b"stoc" + pstring("seed") + b"application data"
    comt = struct.pack(">H", 2)
    for marker, text in ((1, b"first reflection"), (0, b"no marker")):
        comt += struct.pack(">IhH", 0, marker, len(text)) + text + (b"\0" if len(text) & 1 else b"")
    ssnd = struct.pack(">II", 0, 0) + pcm16(impulse(frames, rate), big_endian=True)
    return form("AIFF", [
        aiff_chunk("COMM", comm),
        aiff_chunk("MARK", mark),
        aiff_chunk("INST", inst),
        aiff_chunk("APPL", appl),
        aiff_chunk("COMT", comt),
        aiff_chunk("NAME", b"Chunk-rich seed"),
        aiff_chunk("AUTH", b"VARO"),
        aiff_chunk("(c) ", b"2024"),
        aiff_chunk("SSND", ssnd),
        aiff_chunk("ANNO", b"4x12 V30, SM57 on the cap edge"),
    ])


def aiff_streamed():
    """AIFF as ffmpeg writes it into a pipe: the form and sound chunk sizes and the frames left 0."""
    rate, frames = 8000, 200
    comm = struct.pack(">hIh", 1, 0, 16) + ieee_extended(rate)
    ssnd = struct.pack(">II", 0, 0) + pcm16(impulse(frames, rate), big_endian=True)
    return (b"FORM" + struct.pack(">I", 0) + b"AIFF" + aiff_chunk("COMM", comm)
            + b"SSND" + struct.pack(">I", 0) + ssnd)


def aifc_short_comm():
    """AIFC whose COMM declares the plain 18 bytes, with "NONE" and its name written behind them."""
    rate, frames = 8000, 200
    comm = struct.pack(">hIh", 1, frames, 16) + ieee_extended(rate)
    ssnd = struct.pack(">II", 0, 0) + pcm16(impulse(frames, rate), big_endian=True)
    body = (b"AIFC" + aiff_chunk("FVER", struct.pack(">I", 0xA2805140)) + aiff_chunk("COMM", comm)
            + b"NONE" + pstring("not compressed") + aiff_chunk("SSND", ssnd))
    return b"FORM" + struct.pack(">I", len(body)) + body


def aifc(compression, name, bits, samples_bytes, frames, rate, channels=1):
    comm = struct.pack(">hIh", channels, frames, bits) + ieee_extended(rate) + compression + pstring(name)
    return form("AIFC", [
        aiff_chunk("FVER", struct.pack(">I", 0xA2805140)),
        aiff_chunk("COMM", comm),
        aiff_chunk("SSND", struct.pack(">II", 0, 0) + samples_bytes),
    ])


def aifc_float32():
    rate, frames = 8000, 128
    return aifc(b"fl32", "32-bit floating point", 32, float32_be(impulse(frames, rate)), frames, rate)


def aifc_sowt():
    rate, frames = 8000, 128
    return aifc(b"sowt", "", 16, pcm16(impulse(frames, rate)), frames, rate)


# --- FLAC, Ogg Vorbis, MP3 through libsndfile ----------------------------------------------------


class SfInfo(ctypes.Structure):
    _fields_ = [("frames", ctypes.c_int64), ("samplerate", ctypes.c_int), ("channels", ctypes.c_int),
                ("format", ctypes.c_int), ("sections", ctypes.c_int), ("seekable", ctypes.c_int)]


SF_FORMAT_FLAC, SF_FORMAT_OGG, SF_FORMAT_MPEG = 0x170000, 0x200000, 0x230000
SF_FORMAT_PCM_16, SF_FORMAT_VORBIS, SF_FORMAT_MPEG_LAYER_III = 0x0002, 0x0060, 0x0082
SFM_WRITE, SF_STR_TITLE, SF_STR_SOFTWARE = 0x20, 0x01, 0x03
SFC_SET_COMPRESSION_LEVEL, SFC_SET_BITRATE_MODE, SF_BITRATE_MODE_CONSTANT = 0x1301, 0x1305, 0


def encode(format_code, rate, frames, tags=True, bitrate_mode=None):
    """The bytes libsndfile writes for a mono impulse in the given format, at its smallest."""
    lib = ctypes.CDLL("libsndfile.so.1")
    lib.sf_open.restype = ctypes.c_void_p
    lib.sf_open.argtypes = [ctypes.c_char_p, ctypes.c_int, ctypes.POINTER(SfInfo)]
    lib.sf_command.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
    lib.sf_set_string.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_char_p]
    lib.sf_writef_float.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_float), ctypes.c_int64]
    lib.sf_close.argtypes = [ctypes.c_void_p]

    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "seed").encode()
        info = SfInfo(0, rate, 1, format_code, 0, 0)
        handle = lib.sf_open(path, SFM_WRITE, ctypes.byref(info))
        if not handle:
            raise RuntimeError("libsndfile cannot write format 0x%x" % format_code)
        level = ctypes.c_double(1.0)
        lib.sf_command(handle, SFC_SET_COMPRESSION_LEVEL, ctypes.byref(level), ctypes.sizeof(level))
        if bitrate_mode is not None:
            mode = ctypes.c_int(bitrate_mode)
            lib.sf_command(handle, SFC_SET_BITRATE_MODE, ctypes.byref(mode), ctypes.sizeof(mode))
        if tags:
            lib.sf_set_string(handle, SF_STR_TITLE, b"Chunk-rich seed")
            lib.sf_set_string(handle, SF_STR_SOFTWARE, b"make_container_seeds.py")
        samples = impulse(frames, rate)[0]
        lib.sf_writef_float(handle, (ctypes.c_float * frames)(*samples), frames)
        lib.sf_close(handle)
        with open(path, "rb") as f:
            return f.read()


def ogg_crc(page):
    crc = 0
    for byte in page:
        crc ^= byte << 24
        for _ in range(8):
            crc = ((crc << 1) ^ 0x04C11DB7) if crc & 0x80000000 else crc << 1
            crc &= 0xFFFFFFFF
    return crc


def fixed_ogg_serial(data, serial=0x5EED):
    """libsndfile picks a random stream serial number: set a fixed one (and each page's CRC) so that
    the seed is the same on every run."""
    out, position = bytearray(), 0
    while position < len(data):
        if data[position:position + 4] != b"OggS":
            raise RuntimeError("not an Ogg page at %d" % position)
        segments = data[position + 26]
        length = 27 + segments + sum(data[position + 27:position + 27 + segments])
        page = bytearray(data[position:position + length])
        page[14:18] = struct.pack("<I", serial)
        page[22:26] = bytes(4)
        page[22:26] = struct.pack("<I", ogg_crc(page))
        out += page
        position += length
    return bytes(out)


def id3v2_tag():
    """An ID3v2.3 tag with a title, the encoder's name and a comment, as taggers write in front."""
    def frame(name, payload):
        return name.encode("ascii") + struct.pack(">IH", len(payload), 0) + payload

    frames = (frame("TIT2", b"\0Chunk-rich seed") + frame("TSSE", b"\0make_container_seeds.py")
              + frame("COMM", b"\0eng\0" + b"4x12 V30, SM57 on the cap edge"))
    size = len(frames) + 16  # some padding, as taggers leave
    syncsafe = bytes([(size >> 21) & 0x7F, (size >> 14) & 0x7F, (size >> 7) & 0x7F, size & 0x7F])
    return b"ID3\x03\x00\x00" + syncsafe + frames + bytes(16)


def strip_id3v2(data):
    if data[:3] != b"ID3":
        return data
    size = (data[6] << 21) | (data[7] << 14) | (data[8] << 7) | data[9]
    return data[10 + size:]


def flac_tiny():
    return encode(SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 8000, 256)


def ogg_vorbis_tiny():
    return fixed_ogg_serial(encode(SF_FORMAT_OGG | SF_FORMAT_VORBIS, 8000, 256))


def mp3_tiny():
    audio = encode(SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 8000, 1024, tags=False,
                   bitrate_mode=SF_BITRATE_MODE_CONSTANT)
    return id3v2_tag() + strip_id3v2(audio)


SEEDS = [
    ("wav-chunk-rich", WAV, wav_chunk_rich),
    ("wav-cart", WAV, wav_cart),
    ("wav-top-level-info", WAV, wav_top_level_info),
    ("wav-rifx", WAV, wav_rifx),
    ("wav-extensible-24bit-stereo", WAV, wav_extensible),
    ("wav-rf64-ds64", WAV, rf64),
    ("wav-rf64-ffmpeg", WAV, rf64_ffmpeg),
    ("wav-mpeg-layer3", WAV, wav_mpeg_layer3),
    ("wav-wave64", WAV, wave64),
    ("aiff-chunk-rich", AIFF, aiff_chunk_rich),
    ("aifc-float32", AIFF, aifc_float32),
    ("aiff-streamed-sizes-0", AIFF, aiff_streamed),
    ("aifc-short-comm-then-none", AIFF, aifc_short_comm),
    ("aifc-sowt-embedded", EMBEDDED, aifc_sowt),
    ("flac-tiny", FLAC, flac_tiny),
    ("ogg-vorbis-tiny", OGG, ogg_vorbis_tiny),
    ("mp3-id3v2", MP3, mp3_tiny),
]


def main():
    os.makedirs(CORPUS, exist_ok=True)
    for name, selector, make in SEEDS:
        data = bytes([selector]) + make()
        with open(os.path.join(CORPUS, name), "wb") as f:
            f.write(data)
        print("%-40s %5d bytes" % (name, len(data)))


if __name__ == "__main__":
    main()
