#!/usr/bin/env bash
# Seed corpora of the fuzz targets, one folder per target under OUT (default build-fuzz/corpus):
# the archive fixtures made by other archivers, and small files made here.
#   bash fuzz/make_corpus.sh [OUT]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=${1:-$root/build-fuzz/corpus}
fixtures=${VARNOCK_FIXTURES_DIR:-}
if [ -z "$fixtures" ]; then
    for up in ../shared ../../shared ../../../shared; do
        if [ -d "$root/$up/fixtures/archives" ]; then fixtures="$root/$up/fixtures/archives"; break; fi
    done
fi

rm -rf "$out"
made="$out/.made"
mkdir -p "$made"
if [ -z "$fixtures" ] || [ ! -d "$fixtures" ]; then
    echo "make_corpus: no archive fixtures folder ${fixtures:-beside the checkout} (set" \
        "VARNOCK_FIXTURES_DIR): the targets that only they seed get no seed" >&2
    # An empty folder in its place, so that its globs match nothing (not the entries of "/").
    fixtures=$made/no-fixtures
    mkdir -p "$fixtures"
fi

# Small archives with page-like members, a nested one, a text member and odd names.
python3 - "$made" <<'PY'
import io, os, sys, zipfile, zlib, struct
out = sys.argv[1]

def png(w=2, h=2):
    raw = b''.join(b'\0' + b'\x80\x40\x20' * w for _ in range(h))
    def chunk(t, d):
        return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 2, 0, 0, 0))
            + chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b''))

def write_zip(name, members, method=zipfile.ZIP_DEFLATED):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, 'w', method) as z:
        for n, data in members:
            z.writestr(n, data)
    data = buf.getvalue()
    with open(os.path.join(out, name), 'wb') as f:
        f.write(data)
    return data

pages = [('p%02d.png' % i, png()) for i in range(1, 4)]
inner = write_zip('inner.zip', pages)
write_zip('stored.zip', pages + [('sub/', b''), ('notes.txt', b'one\n\ntwo\n')], zipfile.ZIP_STORED)
write_zip('nested.zip', [('cover.jpg', png()), ('vol1.cbz', inner), ('__MACOSX/._vol1.cbz', b'x'),
                         ('._cover.jpg', b'x')])
write_zip('bzip2.zip', pages, zipfile.ZIP_BZIP2)
write_zip('lzma.zip', pages, zipfile.ZIP_LZMA)
write_zip('names.zip', [('a\\b\\c.png', png()), ('../up.png', png()), ('/abs.png', png()),
                        ('clip.mp4', b'\0\0\0\x18ftypmp42'), ('readme.md', b'# Title\n\ntext\n')])

# Pictures of the kinds pages come in: colour, grey, with alpha, a palette, 16 bits.
def png_of(w, h, colour_type, depth, row, interlace=0, palette=None):
    raw = b''.join(b'\0' + row(y) for y in range(h))
    def chunk(t, d):
        return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)
    body = chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, depth, colour_type, 0, 0, interlace))
    if palette:
        body += chunk(b'PLTE', palette)
    return b'\x89PNG\r\n\x1a\n' + body + chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b'')

pictures = {
    'rgb': png_of(90, 70, 2, 8, lambda y: bytes((x * 3 + y) % 256 for x in range(270))),
    'grey_alpha': png_of(81, 61, 4, 8, lambda y: bytes((x * 7 + y) % 256 for x in range(162))),
    'rgba': png_of(80, 60, 6, 8, lambda y: bytes((x + y * 5) % 256 for x in range(320))),
    'palette': png_of(70, 50, 3, 8, lambda y: bytes(x % 4 for x in range(70)), palette=b'\0\0\0\xff\0\0\0\xff\0\0\0\xff'),
    'deep': png_of(66, 40, 2, 16, lambda y: bytes((x * 11) % 256 for x in range(396))),
}
for name, data in pictures.items():
    with open(os.path.join(out, 'picture_%s.png' % name), 'wb') as f:
        f.write(data)
PY

# 7z archives made by the 7z tool when it is there.
if command -v 7z >/dev/null; then
    ( cd "$made" && mkdir -p src && python3 -c "
import shutil, zipfile
z = zipfile.ZipFile('inner.zip'); z.extractall('src')" \
      && 7z a -bd -y -t7z -mx=1 tool.7z ./src/* >/dev/null \
      && 7z a -bd -y -t7z -ms=off tool_nonsolid.7z ./src/* >/dev/null \
      && rm -rf src ) || true
fi

# Outer archives holding the inner RAR and 7z ones.
python3 - "$made" "$fixtures" <<'PY'
import os, sys, zipfile
out, fixtures = sys.argv[1], sys.argv[2]
def add(zip_name, inner_path, inner_name):
    if os.path.isfile(inner_path):
        with zipfile.ZipFile(os.path.join(out, zip_name), 'w', zipfile.ZIP_STORED) as z:
            z.writestr('cover.png', b'\x89PNG\r\n\x1a\n')
            z.write(inner_path, inner_name)
add('nested_rar.zip', os.path.join(fixtures, 'rar5_stored.rar'), 'vol.cbr')
add('nested_7z.zip', os.path.join(out, 'tool.7z'), 'vol.cb7')
PY

# Small PDFs: one and two pages, with a drawn path and text; offsets computed here.
python3 - "$made" <<'PY'
import os, sys
out = sys.argv[1]
def pdf(pages, name, indirect=False):
    objs = ['<< /Type /Catalog /Pages 2 0 R >>']
    lengths = []
    kids = ' '.join('%d 0 R' % (3 + 2 * i) for i in range(len(pages)))
    objs.append('<< /Type /Pages /Kids [%s] /Count %d >>' % (kids, len(pages)))
    for i, (w, h, content) in enumerate(pages):
        objs.append('<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %d %d] /Contents %d 0 R '
                    '/Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> >>'
                    % (w, h, 4 + 2 * i))
        if indirect:
            # The length in an object after the page objects, as many writers put it.
            lengths.append(len(content))
            objs.append('<< /Length %d 0 R >>\nstream\n%s\nendstream' % (2 + 2 * len(pages) + len(lengths), content))
        else:
            objs.append('<< /Length %d >>\nstream\n%s\nendstream' % (len(content), content))
    objs += ['%d' % n for n in lengths]
    body = b'%PDF-1.4\n'
    offsets = []
    for n, o in enumerate(objs, 1):
        offsets.append(len(body))
        body += ('%d 0 obj\n%s\nendobj\n' % (n, o)).encode()
    xref = len(body)
    body += ('xref\n0 %d\n0000000000 65535 f \n' % (len(objs) + 1)).encode()
    for o in offsets:
        body += ('%010d 00000 n \n' % o).encode()
    body += ('trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n' % (len(objs) + 1, xref)).encode()
    open(os.path.join(out, name), 'wb').write(body)
draw = '0 0 1 rg 10 10 50 50 re f BT /F1 12 Tf 20 80 Td (Page) Tj ET'
pdf([(200, 300, draw)], 'one.pdf')
pdf([(300, 200, draw), (0, 0, '')], 'two.pdf')
pdf([(200, 300, draw), (300, 200, draw)], 'indirect.pdf', indirect=True)
PY

# Text, settings values and tool listings.
printf 'Chapter 1\n\nThe first paragraph.\r\n   \n\xe3\x81\x82\xe3\x81\x84\n\xff\xfe broken\n' >"$made/text.txt"
printf '# Title\n\n* one\n* two\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n```\ncode\n```\n<b>html</b>\n' >"$made/text.md"
printf '{"/books/a.cbz": 3, "/books/b.pdf": 0, "/books/c": -1, "/x": 1.5, "/y": "2"}' >"$made/history.json"
printf '{"Home (ホーム)": ["/home/u"], "2": [], "3": ["/a", 5, null, "/b"], "4": "x"}' >"$made/groups.json"
printf 'Path = a/p01.png\nFolder = -\nSize = 10\n\nPath = a\nFolder = +\n\nPath = b\\\\c.JPG\nAttributes = D\n\nPath = .hidden\n\nPath = z.txt\n' >"$made/listing.txt"
if command -v 7z >/dev/null && [ -f "$made/tool.7z" ]; then
    7z l -ba -slt -- "$made/tool.7z" >"$made/listing_tool.txt" 2>/dev/null || true
fi

seed() { # seed TARGET FILE...
    mkdir -p "$out/$1"
    local target=$1; shift
    local f
    for f in "$@"; do
        [ -f "$f" ] && cp "$f" "$out/$target/"
    done
    return 0
}

shopt -s nullglob
archives=("$fixtures"/* "$made"/*.zip "$made"/*.7z)
seed fuzz_archive_open "${archives[@]}"
seed fuzz_scan "${archives[@]}"
seed fuzz_nested_expansion "${archives[@]}"
seed fuzz_reader_zip "$fixtures"/*.zip "$fixtures"/*.zipx "$made"/*.zip
seed fuzz_reader_seven_zip "$fixtures"/*.7z "$made"/*.7z
seed fuzz_reader_rar "$fixtures"/*.rar
seed fuzz_rar_layer "$fixtures"/*.rar
seed fuzz_pdf "$made"/*.pdf
seed fuzz_pdf_page_tree "$made"/*.pdf
seed fuzz_text_pages "$made"/text.*
seed fuzz_page_decoder "$made"/picture_*
seed fuzz_settings_json "$made"/*.json
seed fuzz_7z_listing "$made"/listing*.txt
rm -rf "$made"
echo "seed corpora in $out"
