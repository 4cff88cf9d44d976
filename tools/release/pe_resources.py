"""Reads a PE32+ file's resources the way the release tools need them: the version block (its
fixed numbers and its strings) and a manifest by its id. Raises PeError on anything that is not
a well-formed PE32+ file with the resource asked for.
"""
import struct

RT_VERSION = 16
RT_MANIFEST = 24
RESOURCE_ENTRY = 2


class PeError(Exception):
    pass


class Resources:
    def __init__(self, image, name):
        self.image = image
        self.name = name
        if image[:2] != b"MZ":
            raise PeError(f"{name} is not a PE file")
        pe = struct.unpack_from("<I", image, 0x3C)[0]
        optional = pe + 24
        if image[pe:pe + 4] != b"PE\0\0" or struct.unpack_from("<H", image, optional)[0] != 0x20B:
            raise PeError(f"{name} is not a PE32+ file")
        self._pe = pe
        self._sections = optional + struct.unpack_from("<H", image, pe + 20)[0]
        root_rva = struct.unpack_from("<I", image, optional + 112 + 8 * RESOURCE_ENTRY)[0]
        if root_rva == 0:
            raise PeError(f"{name} has no resources")
        self._root = self._offset_of(root_rva)

    def _offset_of(self, rva):
        for index in range(struct.unpack_from("<H", self.image, self._pe + 6)[0]):
            header = self._sections + 40 * index
            size, address, raw_size, raw = struct.unpack_from("<IIII", self.image, header + 8)
            if address <= rva < address + max(size, raw_size):
                return raw + rva - address
        raise PeError(f"{self.name}: address {rva:#x} lies in no section")

    def _entries(self, directory):
        named, numbered = struct.unpack_from("<HH", self.image, directory + 12)
        for index in range(named + numbered):
            yield struct.unpack_from("<II", self.image, directory + 16 + 8 * index)

    def _first_leaf(self, directory):
        for _, target in self._entries(directory):
            if target & 0x80000000:
                return self._first_leaf(self._root + (target & 0x7FFFFFFF))
            rva, size = struct.unpack_from("<II", self.image, self._root + target)
            start = self._offset_of(rva)
            return self.image[start:start + size]
        raise PeError(f"{self.name}: empty resource directory")

    def find(self, kind, ident=None):
        """The bytes of the first resource of `kind` (with the numeric id `ident`, if given), or None."""
        for name, target in self._entries(self._root):
            if name != kind or not target & 0x80000000:
                continue
            names = self._root + (target & 0x7FFFFFFF)
            for resource, below in self._entries(names):
                if (ident is None or resource == ident) and below & 0x80000000:
                    return self._first_leaf(self._root + (below & 0x7FFFFFFF))
        return None


def _node(block, at):
    length, value_length, kind = struct.unpack_from("<HHH", block, at)
    end_of_key = block.index(b"\0\0", at + 6)
    while (end_of_key - at - 6) % 2:
        end_of_key = block.index(b"\0\0", end_of_key + 1)
    key = block[at + 6:end_of_key].decode("utf-16-le")
    value_at = (end_of_key + 2 + 3) & ~3
    value_bytes = value_length * 2 if kind == 1 else value_length
    children_at = (value_at + value_bytes + 3) & ~3
    return key, at + length, value_at, value_length, children_at


def _children(block, start, end):
    while start < end:
        child = _node(block, start)
        yield child
        start = (child[1] + 3) & ~3


class VersionBlock:
    """A VS_VERSIONINFO block: `file_version` and `product_version` as four numbers each, and
    `strings`, the values of its first string table."""

    def __init__(self, block, name):
        key, end, value_at, value_length, first = _node(block, 0)
        if key != "VS_VERSION_INFO" or value_length < 52:
            raise PeError(f"{name}: the version block does not begin with VS_VERSION_INFO and its numbers")
        signature, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<IIIIII", block, value_at)
        if signature != 0xFEEF04BD:
            raise PeError(f"{name}: the version block's numbers lack their signature")
        self.file_version = (file_ms >> 16, file_ms & 0xFFFF, file_ls >> 16, file_ls & 0xFFFF)
        self.product_version = (product_ms >> 16, product_ms & 0xFFFF, product_ls >> 16, product_ls & 0xFFFF)
        self.strings = {}
        for child_key, child_end, _, _, child_first in _children(block, first, end):
            if child_key == "StringFileInfo":
                for _, table_end, _, _, table_first in _children(block, child_first, child_end):
                    for text_name, _, text_at, text_length, _ in _children(block, table_first, table_end):
                        self.strings[text_name] = block[text_at:text_at + 2 * text_length].decode("utf-16-le").rstrip("\0")
                    break


def version_block(path):
    """The version block of the PE file at `path`; PeError when it has none."""
    with open(path, "rb") as program:
        resources = Resources(program.read(), path)
    block = resources.find(RT_VERSION)
    if block is None:
        raise PeError(f"{path} has no version block")
    return VersionBlock(block, path)
