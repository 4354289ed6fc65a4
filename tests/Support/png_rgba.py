"""Reads the 8-bit RGBA (and RGB), non-interlaced PNGs the engine's programs write, for the check scripts."""
import ctypes
import struct
import zlib


class _PngImage(ctypes.Structure):
    """libpng's `png_image` of its simplified reading interface."""
    _fields_ = [("opaque", ctypes.c_void_p), ("version", ctypes.c_uint32), ("width", ctypes.c_uint32),
                ("height", ctypes.c_uint32), ("format", ctypes.c_uint32), ("flags", ctypes.c_uint32),
                ("colormap_entries", ctypes.c_uint32), ("warning_or_error", ctypes.c_uint32),
                ("message", ctypes.c_char * 64)]


def _libpng():
    """Debian's libpng, whose reader takes a 1280 x 720 picture in milliseconds where the loop below takes
    seconds of the checks' time; None where it does not load."""
    try:
        library = ctypes.CDLL("libpng16.so.16")
    except OSError:
        return None
    library.png_image_begin_read_from_memory.argtypes = [ctypes.POINTER(_PngImage), ctypes.c_void_p, ctypes.c_size_t]
    library.png_image_finish_read.argtypes = [ctypes.POINTER(_PngImage), ctypes.c_void_p, ctypes.c_void_p,
                                              ctypes.c_int32, ctypes.c_void_p]
    library.png_image_free.argtypes = [ctypes.POINTER(_PngImage)]
    return library


_LIBPNG = _libpng()
_PNG_IMAGE_VERSION = 1
# png_image formats by the PNG colour type they keep: RGB, RGBA.
_PNG_FORMATS = {2: 2, 6: 3}


def _rows_by_libpng(data, width, height, colour):
    image = _PngImage(version=_PNG_IMAGE_VERSION)
    if not _LIBPNG.png_image_begin_read_from_memory(ctypes.byref(image), data, len(data)):
        raise AssertionError(f"libpng: {image.message.decode(errors='replace')}")
    image.format = _PNG_FORMATS[colour]
    stride = width * (4 if colour == 6 else 3)
    pixels = ctypes.create_string_buffer(stride * height)
    if not _LIBPNG.png_image_finish_read(ctypes.byref(image), None, pixels, stride, None):
        message = image.message.decode(errors="replace")
        _LIBPNG.png_image_free(ctypes.byref(image))
        raise AssertionError(f"libpng: {message}")
    raw = pixels.raw
    return [raw[y * stride:(y + 1) * stride] for y in range(height)]


def _rows_unfiltered(idat, width, height, channels):
    raw, stride, rows, previous = zlib.decompress(idat), width * channels, [], bytearray(width * channels)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = previous[i]
            c = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        previous = line
    return rows


def read_png_rows(path):
    """Width, height, PNG colour type (2 RGB, 6 RGBA) and the rows (bytes, three or four per pixel) of an 8-bit
    RGB or RGBA, non-interlaced PNG."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    pos, idat, width, height, colour_space = 8, b"", 0, 0, False
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body[:13])
            assert depth == 8 and colour in _PNG_FORMATS and interlace == 0, "not RGB8 or RGBA8"
        elif kind == b"IDAT":
            idat += body
        elif kind in (b"gAMA", b"sRGB", b"iCCP", b"cHRM"):
            colour_space = True
        pos += 12 + length
    # libpng would convert a picture that names its colour space; the bytes as stored are what the checks read.
    if _LIBPNG is not None and not colour_space:
        return width, height, colour, _rows_by_libpng(data, width, height, colour)
    return width, height, colour, _rows_unfiltered(idat, width, height, 4 if colour == 6 else 3)


def read_png_rgba(path):
    """Width, height and the rows (bytes, four per pixel) of an 8-bit RGBA, non-interlaced PNG."""
    width, height, colour, rows = read_png_rows(path)
    assert colour == 6, "not RGBA8"
    return width, height, rows


def write_png_rgba(path, width, height, rows):
    """Writes rows of RGBA bytes (four per pixel) as an 8-bit RGBA, non-interlaced PNG."""
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)
    raw = b"".join(b"\x00" + row for row in rows)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(raw, 1)) + chunk(b"IEND", b""))
