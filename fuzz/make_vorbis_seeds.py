#!/usr/bin/env python3
"""Writes the valid seeds of the VorbisHeaders fuzz target into fuzz/corpus/VorbisHeaders.

A seed is not a stream but the description VorbisHeadersFuzzer.cpp builds one from (its header
comment lists the fields): each builds a well-formed Ogg Vorbis stream that libsndfile opens and
decodes. Check one with VARO_FUZZ_DESCRIBE=1 and the replay binary: it prints what was built and
whether it opened.

Python 3 standard library only. Run from anywhere: python3 fuzz/make_vorbis_seeds.py
"""

import os

CORPUS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "VorbisHeaders")


def book(dims=1, entries=2, map_type=0, lengths=0, quant_bits=4, seed=0):
    """A book record: dimensions 1 to 8, entries 2 to 1281, map type 0, 1 or 2."""
    assert 1 <= dims <= 8 and 2 <= entries <= 2 + 255 + 256 * 5
    kind, value = divmod(entries - 2, 256)
    map_selector = {0: 0, 1: 2, 2: 5}[map_type]
    return bytes([dims - 1, kind, value, map_selector, lengths, quant_bits - 1, 0, 0, seed >> 8, seed & 255])


def floor1(partitions=0, classes=1, subs=0, seed=0):
    return bytes([0, partitions, classes - 1, 0, subs, seed, 0, 0, 0, seed])


def residue(residue_type=0, partitions=1, cascade=1, seed=0, end=0):
    return bytes([residue_type, end, 0, partitions - 1, seed, cascade, seed, 0, 0, seed])


def mapping(submaps=1, coupling=0, seed=0):
    return bytes([0, 0 if submaps == 1 else submaps - 1, coupling, 0, 0, seed])


def mode(blockflag, mapping_index):
    return bytes([blockflag, 0, mapping_index])


def description(channels, books, floors, residues, mappings, modes, rate_index=0, blocks=0,
                audio_packets=0, audio_seed=0, selector=0):
    out = bytes([selector])
    out += bytes([channels - 1, rate_index, blocks, 0])  # identification
    out += bytes([0, 0, 0, 0])  # comment
    out += bytes(7)  # pages as an encoder lays them out
    out += bytes([audio_packets, 0, 0, audio_seed])
    out += bytes([len(books) - 1, 0, len(floors) - 1, len(residues) - 1, len(mappings) - 1, len(modes) - 1,
                  0, 0])
    for part in books + floors + residues + mappings + modes:
        out += part
    return out


def minimal():
    """Mono, one floor 1 with no partitions, one residue with one lattice stage book, two modes."""
    return description(
        1,
        [book(1, 2), book(2, 9, map_type=1, quant_bits=4, seed=7)],
        [floor1()],
        [residue(1, partitions=2, cascade=1)],
        [mapping()],
        [mode(0, 0), mode(1, 0)])


def encoder_like():
    """Stereo as libvorbis lays a setup out: some twenty books (classbooks, floor class and sub
    books, lattice and list stage books of 2 and 4 dimensions), a floor and a residue of type 2 for
    each block size, two coupled mappings and two modes."""
    books = [
        book(1, 16, seed=1), book(1, 64, seed=2), book(2, 100, seed=3), book(4, 81, seed=4),
        book(1, 8, lengths=1, seed=5), book(1, 32, lengths=2, seed=6), book(1, 128, seed=7),
        book(2, 25, map_type=1, quant_bits=3, seed=8), book(4, 81, map_type=1, quant_bits=2, seed=9),
        book(2, 289, map_type=1, quant_bits=5, seed=10), book(2, 81, map_type=1, quant_bits=4, seed=11),
        book(4, 625, map_type=1, quant_bits=3, seed=12), book(2, 1089, map_type=1, quant_bits=6, seed=13),
        book(2, 16, map_type=2, quant_bits=4, seed=14), book(1, 256, lengths=1, seed=15),
        book(2, 169, map_type=1, quant_bits=4, seed=16), book(4, 256, map_type=1, quant_bits=2, seed=17),
        book(8, 256, map_type=1, quant_bits=1, seed=18), book(2, 49, map_type=2, quant_bits=5, seed=19),
        book(3, 64, lengths=6, seed=20), book(1, 4, seed=21),
    ]
    floors = [floor1(partitions=2, classes=2, subs=1, seed=3), floor1(partitions=7, classes=4, subs=2, seed=9)]
    residues = [residue(2, partitions=4, cascade=1, seed=5), residue(2, partitions=8, cascade=2, seed=11)]
    mappings = [mapping(coupling=1, seed=1), mapping(coupling=1, seed=2)]
    return description(2, books, floors, residues, mappings, [mode(0, 0), mode(1, 1)], audio_packets=10,
                       audio_seed=3, selector=1)


def type0_residue():
    """Floor 0 and a residue of type 0 (what the oldest streams use), 48 kHz, block sizes 2^7 and 2^10."""
    books = [book(1, 4, seed=1), book(2, 16, map_type=1, quant_bits=4, seed=2),
             book(4, 81, map_type=2, quant_bits=3, seed=3), book(1, 2, seed=4)]
    floors = [bytes([6, 0, 0, 0, 0, 0, 1, 0, 0, 0])]  # floor 0, two books
    residues = [residue(0, partitions=2, cascade=1, seed=1)]
    return description(1, books, floors, residues, [mapping()], [mode(0, 0), mode(1, 0)], rate_index=1, blocks=6,
                       audio_packets=4, audio_seed=9, selector=2)


def main():
    os.makedirs(CORPUS, exist_ok=True)
    for name, data in [("valid-minimal", minimal()), ("valid-encoder-like", encoder_like()),
                       ("valid-floor0-residue0", type0_residue())]:
        with open(os.path.join(CORPUS, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
