"""Reading the recorder's record, and rebuilding disk images from it."""

import os
import struct
from dataclasses import dataclass

HEADER = struct.Struct("<cQI")  # as recorder.py writes it
WRITE = b"W"
FLUSH = b"F"


@dataclass(frozen=True)
class Entry:
    kind: bytes
    offset: int  # on the disk
    length: int
    at: int  # where its bytes start in the record file


def read_record(path):
    entries = []
    with open(path, "rb") as record:
        data = record.read()
    position = 0
    while position + HEADER.size <= len(data):
        kind, offset, length = HEADER.unpack_from(data, position)
        position += HEADER.size
        entries.append(Entry(kind, offset, length, position))
        if kind == WRITE:
            position += length
    return entries


class Replay:
    """An image advanced entry by entry through a record."""

    def __init__(self, record_path, entries, image_path, size):
        self.record = open(record_path, "rb")
        self.entries = entries
        self.image_path = image_path
        with open(image_path, "wb") as image:
            image.truncate(size)
        self.image = os.open(image_path, os.O_RDWR)
        self.applied = 0  # entries before this one are on the image

    def close(self):
        os.close(self.image)
        self.record.close()

    def advance_to(self, index):
        """Applies every write before entry INDEX."""
        while self.applied < index:
            apply_write(self.record, self.entries[self.applied], self.image)
            self.applied += 1


def apply_write(record, entry, image):
    if entry.kind != WRITE:
        return
    record.seek(entry.at)
    os.pwrite(image, record.read(entry.length), entry.offset)


def flush_points(entries, start, end):
    """The indexes of the flushes in [start, end)."""
    return [i for i in range(start, end) if entries[i].kind == FLUSH]
