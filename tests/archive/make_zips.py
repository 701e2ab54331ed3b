"""Writes the zip fixtures of the archive tests into the folder given as the only argument.

content.bin is the payload every method must give back; m0/m8/m12/m14.zip are written by the standard
zipfile module, m97.zip holds three WAV files packed by the wavpack program under method 97. The broken ones:
bad-crc.zip (the CRC of m8.zip's entry changed), truncated.zip (m8.zip cut short), unknown-method.zip
(m0.zip's entry relabelled as method 18).
"""
import os
import struct
import subprocess
import sys
import wave
import zipfile
import zlib

out = sys.argv[1]
p = lambda name: os.path.join(out, name)

payload = b"".join(b"line %d of the payload, \xcf\xf0\xe8\xe2\xb3\xf2\r\n" % i for i in range(3000))
payload += bytes((i * 7919) % 251 for i in range(20000))
with open(p("content.bin"), "wb") as f:
    f.write(payload)

for method, name in ((zipfile.ZIP_STORED, "m0.zip"), (zipfile.ZIP_DEFLATED, "m8.zip"),
                     (zipfile.ZIP_BZIP2, "m12.zip"), (zipfile.ZIP_LZMA, "m14.zip")):
    with zipfile.ZipFile(p(name), "w", compression=method) as z:
        z.writestr("dir/content.bin", payload)
        z.writestr("empty.txt", b"")

# WAV files of three sample widths; the 16-bit one has a chunk after the samples, so the stored
# trailer matters too.
def make_wav(name, channels, width, frames, trailer=b""):
    with wave.open(p(name), "wb") as w:
        w.setnchannels(channels)
        w.setsampwidth(width)
        w.setframerate(22050)
        w.writeframes(frames)
    if trailer:
        with open(p(name), "ab") as f:
            f.write(trailer)
        with open(p(name), "r+b") as f:
            data = f.read()
            f.seek(4)
            f.write(struct.pack("<I", len(data) - 8))
    subprocess.run(["wavpack", "-q", "-y", p(name), "-o", p(name[:-4] + ".wv")], check=True)
    with open(p(name), "rb") as f:
        wav = f.read()
    with open(p(name[:-4] + ".wv"), "rb") as f:
        return name, wav, f.read()

WAVS = [
    make_wav("tone.wav", 2, 2,
             b"".join(struct.pack("<hh", (i * 37) % 20000 - 10000, (i * 91) % 30000 - 15000) for i in range(22050)),
             b"LIST\x04\x00\x00\x00INFO"),
    make_wav("mono8.wav", 1, 1, bytes((i * 13) % 256 for i in range(5001))),
    make_wav("deep24.wav", 2, 3, b"".join(struct.pack("<i", (i * 7919) % 8000000 - 4000000)[:3] for i in range(6000))),
]

def raw_zip(path, entries):
    """entries: (name, method, stored bytes, original bytes)"""
    body, central = b"", b""
    for name, method, raw, original in entries:
        crc = zlib.crc32(original) & 0xFFFFFFFF
        name = name.encode()
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, method, 0, 0x21, crc, len(raw),
                               len(original), len(name), 0, 0, 0, 0, 0, len(body)) + name
        body += struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, method, 0, 0x21, crc, len(raw), len(original),
                            len(name), 0) + name + raw
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(entries), len(entries), len(central), len(body), 0)
    with open(path, "wb") as f:
        f.write(body + central + end)

raw_zip(p("m97.zip"), [(name, 97, wv, wav) for name, wav, wv in WAVS])
raw_zip(p("unknown-method.zip"), [("content.bin", 18, payload, payload)])

with open(p("m8.zip"), "rb") as f:
    m8 = bytearray(f.read())
with open(p("truncated.zip"), "wb") as f:
    f.write(m8[: len(m8) // 2])
crc = struct.pack("<I", zlib.crc32(payload) & 0xFFFFFFFF)
bad = struct.pack("<I", (zlib.crc32(payload) ^ 1) & 0xFFFFFFFF)
with open(p("bad-crc.zip"), "wb") as f:
    f.write(bytes(m8).replace(crc, bad))
