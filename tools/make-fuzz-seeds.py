#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets whose inputs are structured (the FAT image
expander, the settings commands): each seed a small input that reaches one region of the code.
Run from the repository root; the seeds are committed, so this runs only when the formats change.
"""
import os
import struct

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def write(target, name, data, once=False):
    folder = os.path.join(ROOT, 'fuzz', 'corpus', target)
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, name)
    # A seed from a tool that stamps its output with the time is kept once made, so that the
    # corpus does not change with every run of this script.
    if once and os.path.exists(path):
        return
    with open(path, 'wb') as f:
        f.write(data)


# ---- fat_image: geometry, records, operations ------------------------------------------------
SHORT = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-~!#$%&'(){}@^` "
LONG = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .+,;=[]~_-"
LABEL = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 _-!#$%&'()@^~abcdefgh"
NAMES = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 ._~+,;=[]-"


def geometry(kind, bps=0, spc=0, fats=2, count=0, root=13, reserved=0, media_f8=False,
             first=0, step=0, ext=True, info=True, backup=True, one_fat=False, active=0,
             stale=False):
    k = kind | (0 if ext else 0x04) | (0 if info else 0x08) | (0 if backup else 0x10)
    k |= (0x20 if one_fat else 0) | (0x40 if active else 0) | (0x80 if stale else 0)
    sizes = bps | spc << 2 | (fats - 1) << 5
    return bytes([k, sizes]) + struct.pack('<H', count) + bytes([root, reserved | (0x80 if media_f8 else 0), first, step])


def short(name):
    base, _, ext = name.partition('.')
    raw = base.ljust(8)[:8] + ext.ljust(3)[:3]
    return bytes(SHORT.index(c) for c in raw)


def file(dirn, name, size, seed=1, attr=0x20, long_name=None):
    out = bytes([1 if long_name else 0, dirn]) + short(name)
    if long_name:
        out += bytes([len(long_name) - 1]) + bytes(LONG.index(c) for c in long_name)
    return out + bytes([attr]) + struct.pack('<H', size) + bytes([seed])


def folder(parent, name):
    return bytes([2, parent]) + short(name)


def label(name):
    return bytes([3]) + short(name)


def raw_fat(cluster, value, copies=0):
    return bytes([4]) + struct.pack('<I', cluster)[:3] + struct.pack('<I', value) + bytes([copies])


def raw_slot(dirn, slot32):
    return bytes([5, dirn]) + slot32.ljust(32, b'\0')[:32]


def raw_bytes(area, index, offset, data):
    return bytes([6, area]) + struct.pack('<HH', index, offset) + bytes([len(data) - 1]) + data


END = bytes([7])


def target(dirn=0, fixed=None, existing=None, made=None, through_parent=False):
    flag = 0x80 if through_parent else 0
    if fixed is not None:
        return bytes([dirn, fixed | flag])
    if existing is not None:
        return bytes([dirn, 13 | flag, existing])
    return bytes([dirn, 21 | flag, len(made) - 1]) + bytes(NAMES.index(c) for c in made)


def op_label(text):
    return bytes([0, len(text)]) + bytes(LABEL.index(c) for c in text)


def op_create(t, record_size_byte, records, seed=3):
    return bytes([1]) + t + bytes([record_size_byte, records, seed])


def op_replace(t, length, seed=5):
    return bytes([2]) + t + struct.pack('<H', length) + bytes([seed])


def op_past_end(t, record_size_byte, gap, records, seed=7):
    return bytes([3]) + t + bytes([record_size_byte, gap, records - 1, seed])


def op_erase(t):
    return bytes([4]) + t


def op_many(dirn, count, long_names=False):
    return bytes([5, dirn, (count - 1) | (0x80 if long_names else 0)])


def op_read(t, record_size_byte, record):
    return bytes([6]) + t + bytes([record_size_byte, record])


WALK = bytes([7])

tree = (label('FUZZDISK') + file(0, 'README.TXT', 700, 1) + folder(0, 'SUBDIR') +
        file(1, 'INNER.TXT', 1500, 2) + file(0, 'LONGFI~1.TEX', 40, 3, long_name='Long File Name.text') +
        file(0, 'RO.SYS', 10, 4, attr=0x27) + folder(1, 'DEEPER') + file(2, 'DEEP.DAT', 5000, 5) + END)
small = label('SMALL') + file(0, 'ONE.TXT', 100, 1) + folder(0, 'SUB') + file(1, 'TWO.TXT', 600, 2) + END

# Each seed a geometry, a tree, and a few operations, so that a run stays short.
FAT12 = geometry(0, count=2847, root=13)
SEEDS = {
    'fat12-read': FAT12 + tree,
    'fat12-labels': FAT12 + tree + op_label('NEW LABEL') + op_label('') + op_label('AGAIN'),
    'fat12-create': FAT12 + tree + op_create(target(0, fixed=0), 10, 7) + op_create(target(0, fixed=1), 1, 3),
    'fat12-create-over': FAT12 + tree + op_create(target(0, existing=0), 3, 5) + op_create(target(1, fixed=3), 0, 1),
    'fat12-replace': FAT12 + tree + op_replace(target(1, fixed=2), 3000) +
                     op_replace(target(0, made='notes.txt', through_parent=True), 10),
    'fat12-past-end': FAT12 + tree + op_past_end(target(0, existing=0), 15, 20, 4) + op_read(target(0, existing=0), 0, 3),
    'fat12-erase': FAT12 + tree + op_erase(target(0, existing=1)) + op_create(target(0, fixed=6), 1, 1) +
                   op_erase(target(0, fixed=6)) + WALK,
    'fat12-small-root': geometry(0, spc=2, count=300, root=0, media_f8=True) + small + op_many(0, 16) + op_label('FULL'),
    'fat12-full': geometry(0, count=40, root=1) + file(0, 'BIG.DAT', 9000, 9) + file(0, 'BIG2.DAT', 9000, 8) + END +
                  op_replace(target(0, fixed=0), 19999) + op_create(target(0, fixed=5), 255, 31) +
                  op_past_end(target(0, existing=0), 255, 63, 16),
    'fat16': geometry(1, spc=2, count=20000, root=31, first=100, step=3) + tree + op_label('SIXTEEN') +
             op_replace(target(2, fixed=12), 2000),
    'fat16-1k-sectors': geometry(1, bps=1, spc=0, fats=1, count=5000, root=3) + small +
                        op_create(target(1, fixed=4), 40, 3) + op_past_end(target(1, existing=0), 9, 9, 9),
    'fat32': geometry(2, count=0, root=0) + tree + op_label('THIRTYTWO') + op_replace(target(0, fixed=10), 1307),
    'fat32-grow-root': geometry(2, count=7, root=3, first=50) + small + op_many(0, 24, long_names=True),
    'fat32-grow-folder': geometry(2, count=70) + small + op_many(1, 24, long_names=True) + op_many(1, 10),
    'fat32-one-fat': geometry(2, count=100, one_fat=True, active=1) + small + op_create(target(0, fixed=0), 200, 9) +
                     op_erase(target(0, existing=0)),
    'fat32-stale-info': geometry(2, count=9, stale=True, backup=False) + small + op_replace(target(1, fixed=11), 700),
    'fat32-no-info': geometry(2, bps=3, count=1, info=False, ext=False) + small + op_label('NOINFO') +
                     op_past_end(target(0, existing=0), 100, 50, 2),
    'damaged-loop': FAT12 + tree[:-1] + raw_fat(3, 3) + raw_fat(5, 0xFF7, copies=1) +
                    raw_slot(0, b'\xe5BROKEN  TXT\x20') +
                    raw_slot(1, b'AB\x01\x02\x03\x04\x05\x06TXT\x10' + b'\0' * 14 + b'\x09\x00') +
                    raw_bytes(0, 0, 0x0D, b'\x03') + END + op_create(target(1, fixed=0), 1, 1) + op_erase(target(0, existing=2)),
    'damaged-lfn': geometry(1, count=9000) + tree[:-1] +
                   raw_slot(0, b'\x41a\0b\0c\0d\0e\0\x0f\x00\x99f\0g\0h\0i\0j\0k\0\0\0l\0m\0') +
                   raw_slot(0, b'ORPHAN  TXT\x20') + raw_bytes(2, 0, 64, b'\x42x\0y\0') +
                   raw_bytes(3, 5, 0, b'\x2e          \x10') + END + op_replace(target(0, fixed=2), 100) + WALK,
    'damaged-boot': geometry(2, count=300) + small[:-1] + raw_bytes(0, 0, 0x2C, b'\xff\xff\xff\x0f') +
                    raw_bytes(0, 1, 0, b'XXXX') + END + op_label('X'),
}
for name, data in SEEDS.items():
    write('fat_image', name, data)

# ---- settings_record: the record, then commands ----------------------------------------------
TYPED = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 ._-\\:*?"
SPECIAL = {'Enter': 0, 'Esc': 1, 'BS': 2, 'Tab': 3, 'Del': 4, 'Ins': 5, 'Left': 6, 'Right': 7,
           'Up': 8, 'Down': 9, 'Home': 10, 'End': 11, 'PgUp': 12, 'PgDn': 13, 'F1': 14, 'F10': 15}
FILE_CHARS = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_~.\\"


def keys(*ks):
    out = b''
    for k in ks:
        out += bytes([SPECIAL[k]]) if k in SPECIAL else bytes(16 + TYPED.index(c) for c in k)
    return out


def fname(text):
    return bytes(FILE_CHARS.index(c) for c in text)


def cmd(index, key_bytes=b''):
    assert len(key_bytes) < 32
    return bytes([index, len(key_bytes)]) + key_bytes


with open(os.path.join(ROOT, 'fuzz', 'corpus', 'settings_record', 'defaults'), 'rb') as f:
    DEFAULTS = f.read()[:1307]

# Command numbers: 0 about, 1 title, 2 lib ref, 3 read, 4 print, 5..14 the options, 15..20 the
# drives, 21 load config, 22 save config, 23 set vol id, 24 microfeed, 25 set extensions,
# 26 set colours, 27 align label, 28 exit, 29 keys for the menu bar.
SETTINGS = {
    'read-print': cmd(3) + cmd(4),
    'read-subs-priority': cmd(6) + cmd(12) + cmd(3) + cmd(13) + cmd(4),
    'save-load-config': cmd(22, fname('SAVED.CFG')) + cmd(21, fname('SAVED.CFG')) +
                        cmd(21, fname('SUBDIR\\MISSING.CFG')),
    'save-into-folder': cmd(22, fname('SUBDIR\\..\\NEW.CFG')) + cmd(22, fname('SUBDIR\\CONFIG.CFG')),
    'set-vol-id': cmd(3) + cmd(23, keys('End', 'BS', 'BS', 'NEW LABEL', 'Enter')) +
                  cmd(23, keys('Home', *['Del'] * 11, 'Enter')),
    'set-vol-id-bad': cmd(3) + cmd(23, keys(' x', 'Enter', 'Esc')),
    'colors': cmd(26, keys('Enter', 'Right', 'Down', 'Down', 'Enter', 'Right', 'Right', 'Down', 'Enter',
                           'Right', 'Enter', 'Esc', 'Esc')),
    'titles': cmd(1, keys('My Title', 'Enter')) + cmd(2, keys('REF-1', 'Enter')) + cmd(6) + cmd(7) +
              cmd(3) + cmd(4),
    'extensions': cmd(25, keys('Down', 'Enter', 'doc', 'Enter', 'Esc')) + cmd(12) + cmd(3),
    'align-label': cmd(27, keys('Enter', 'Down', 'Enter', 'Down', 'Enter')),
    'aspect-mode': cmd(13, keys('BS', 'BS', 'BS', '180', 'Enter')) + cmd(14, keys('BS', 'L', 'Enter')) +
                   cmd(27, keys('Enter', 'Down', 'Down', 'Enter')) + cmd(4),
    'menu-keys': cmd(29, keys('Right', 'Right', 'Right', 'Enter')) +
                 cmd(29, keys('Left', 'Left', 'Enter', 'Down', 'Enter')) + cmd(29, keys('C', 'S')) +
                 cmd(29, keys('D', 'B')),
    'drives': cmd(16) + cmd(3, keys('Esc')) + cmd(15) + cmd(3) + cmd(5) + cmd(3),
    'exit-confirm': cmd(28, keys('N')) + cmd(28, keys('Y')),
    'microfeed-about': cmd(24) + cmd(0, keys('Enter')),
}
for name, commands in SETTINGS.items():
    write('settings_record', name, DEFAULTS + commands)

# ---- catalog: flags, disks with their entries, masks -----------------------------------------


def text(raw):
    raw = raw if isinstance(raw, bytes) else raw.encode('latin-1')
    return bytes([len(raw)]) + raw


def entry(name, directory=b'', size=100, time=0x28210000, attr=0x20, long_name=b''):
    return text(name) + text(directory) + struct.pack('<IIB', size, time, attr) + text(long_name)


def disk(source, entries, ok=True, error=b'', volume=b'LABEL', size=1457664, free=1024, serial=0x1234ABCD,
         label_file=b'disk.prn'):
    return (text(source) + bytes([1 if ok else 0]) + text(error) + text(volume) +
            struct.pack('<III', size, free, serial) + text(label_file) + bytes([len(entries)]) + b''.join(entries))


def catalog(flags, disks, masks=()):
    return bytes([flags, len(disks)]) + b''.join(disks) + b''.join(text(m) for m in masks)


DB, LISTS, SERIAL = 0x08, 0x04, 0x02
plain = [entry('README', b''), entry('GAME.EXE', b'GAMES\\', 30000), entry('GAME1.BAT', b'GAMES\\', 10),
         entry('NOTES.TXT', b'DOCS\\', 7, long_name=b'Notes for the disk.txt'), entry('LABEL', attr=0x08)]
CATALOG = {
    'plain': catalog(DB | SERIAL, [disk('games.img', plain)], ['*.EXE', 'GAME?.*']),
    'lists': catalog(DB | LISTS, [disk('one.img', plain), disk('two.img', plain[:3])], ['*.']),
    'quotes-and-commas': catalog(0, [disk('a "b", c.img', [entry('A,B.TXT', b'Q"UOTE\\'),
                                                           entry('LINE\r\nEND', b'\x80\xfe\\')],
                                      volume=b'V,"1"')]),
    'failed-disk': catalog(DB, [disk('gone.img', [], ok=False, error=b'no such file'), disk('empty.img', [])], ['*']),
    'long-names': catalog(DB, [disk('host', [entry('CAFE.TXT', long_name='café.txt'.encode()),
                                             entry('X.TXT', long_name=b'\xc1\x89\xed\xa0\x80.txt'),
                                             entry('\x8e\x99.DOC', long_name='ÄÖ.doc'.encode())])],
                          ['CAF*', '*.DOC', '\xc3\xa4*']),
    'no-disks': catalog(DB, [], ['*']),
}
for name, data in CATALOG.items():
    write('catalog', name, data)

# ---- disk_kinds: partition to pick, size in sectors, then pieces of the disk ------------------
# Disks made by sfdisk and mkfs.fat, kept as their sectors that are not all zero.
import subprocess
import tempfile


def sparse_disk(path, pick=0):
    with open(path, 'rb') as f:
        image = f.read()
    sectors = len(image) // 512
    out = bytes([pick]) + struct.pack('<I', sectors - 1)
    s = 0
    while s < sectors:
        if image[s * 512:(s + 1) * 512].count(0) == 512:
            s += 1
            continue
        first = s
        while s < sectors and s - first < 127 and image[s * 512:(s + 1) * 512].count(0) != 512:
            s += 1
        out += struct.pack('<IH', first, (s - first) * 512) + image[first * 512:s * 512]
    return out


def sh(command, cwd):
    subprocess.run(['bash', '-c', command], cwd=cwd, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, env=dict(os.environ, MTOOLS_SKIP_CHECK='1', TZ='UTC',
                                                        SOURCE_DATE_EPOCH='946684800'))


with tempfile.TemporaryDirectory() as work:
    fat = 'mkfs.fat --invariant'
    sh('truncate -s 8M mbr.img && printf "label-id: 0x1234abcd\\n2048,8192,6\\n" | sfdisk -q mbr.img'
       f' && {fat} -F 16 -s 1 -n PART1 --offset 2048 mbr.img 4096', work)
    write('disk_kinds', 'mbr-fat16', sparse_disk(os.path.join(work, 'mbr.img')))
    sh('truncate -s 8M ext.img && printf "label-id: 0x1234abce\\n2048,2048,83\\n4096,,5\\n4160,,1\\n" | sfdisk -q ext.img'
       f' && {fat} -F 12 -n LOGICAL --offset 4160 ext.img 1000', work)
    write('disk_kinds', 'mbr-logical', sparse_disk(os.path.join(work, 'ext.img'), pick=5))
    sh('truncate -s 48M gpt.img && printf "label: gpt\\nlabel-id: 01234567-89AB-CDEF-0123-456789ABCDEF\\n'
       'start=2048, type=U, uuid=11111111-2222-3333-4444-555555555555\\n" | sfdisk -q gpt.img'
       f' && {fat} -F 32 -s 1 -n EFI --offset 2048 gpt.img 40000', work)
    write('disk_kinds', 'gpt-efi-fat32', sparse_disk(os.path.join(work, 'gpt.img')))
    sh(f'{fat} -C -F 12 -n SUPER super.img 720', work)
    write('disk_kinds', 'superfloppy', sparse_disk(os.path.join(work, 'super.img')))
    sh('truncate -s 4M linux.img && printf "label-id: 0x1234abcf\\n2048,,83\\n" | sfdisk -q linux.img', work)
    write('disk_kinds', 'no-fat-partition', sparse_disk(os.path.join(work, 'linux.img')))
# A 160K floppy of DOS 1.0: no parameter block, the media byte FEh in the first FAT byte.
write('disk_kinds', 'dos1-160k', bytes([0]) + struct.pack('<I', 319) +
      struct.pack('<IH', 1, 3) + b'\xfe\xff\xff' + struct.pack('<IH', 2, 3) + b'\xfe\xff\xff')
# Other file systems, named by their signatures.
write('disk_kinds', 'ext4', bytes([0]) + struct.pack('<I', 8191) + struct.pack('<IH', 2, 64) +
      b'\0' * 56 + b'\x53\xef' + b'\0' * 6)
write('disk_kinds', 'iso9660', bytes([0]) + struct.pack('<I', 8191) + struct.pack('<IH', 64, 8) + b'\x01CD001\x01\0')

# ---- image_file: floppy image files in the formats libdsk reads, compressed and archived images --------------------------------
with tempfile.TemporaryDirectory() as work:
    sh(f'{fat} -C -F 12 -n DSKDISK raw.img 160 && printf "hello\\r\\n" > h && mcopy -i raw.img h ::/HELLO.TXT', work)
    # (dsktrans itself fails on writing ApriDisk.)
    for kind in ('imd', 'tele', 'copyqm', 'dsk', 'edsk', 'ldbs', 'ydsk'):
        sh(f'dsktrans -itype raw -otype {kind} -format ibm160 raw.img {kind}.out', work)
        with open(os.path.join(work, f'{kind}.out'), 'rb') as f:
            image = f.read()
        # The formats that do not compress a blank sector keep only their first tracks.
        write('image_file', kind, image[:60000], once=True)
write('image_file', 'yaze-bad-geometry', b'<CPM_Disk>' + b'\0' * 22 + b'\x03\x00' + b'\0' * 13 + b'\x02' + b'\xe5' * 4176)

# ---- escp_stream and escp_24pin: printer streams ---------------------------------------------
# Streams that reach each bound of the printer model: the paper (ESC J 255 over and over, 6,600
# bytes), the dots (full blocks in double-strike emphasized print, on a 24-pin and on a 9-pin
# printer), the pages (1/6-inch forms fed one after another).
write('escp_stream', 'paper-bound.prn', b'\x1bJ\xff' * 2200)
write('escp_stream', 'dot-bound-24pin.prn', b'\x1b!\x18' + b'\xdb' * 3000)
write('escp_stream', 'dot-bound-9pin.prn', b'\x00\x1b!\x18' + b'\xdb' * 6000)
# In the fuzz build the bound on dots is low enough for a short stream to reach it.
write('escp_24pin', 'dot-bound.prn', b'\x00\x1b!\x18' + b'\xdb' * 400)
write('escp_stream', 'page-bound.prn', b'\x08\x1bC\x01' + b'\x0c' * 1100)

# Ghostscript's 24-pin and ESC/P2 drivers on a small page of a stroke, a disc and a word.
PAGE = b'''%!PS
<< /PageSize [108 54] >> setpagedevice
newpath 4 4 moveto 100 50 lineto 2 setlinewidth stroke
newpath 54 27 10 0 360 arc fill
/Helvetica findfont 9 scalefont setfont 8 40 moveto (Lablet) show
showpage
'''
with tempfile.TemporaryDirectory() as work:
    with open(os.path.join(work, 'page.ps'), 'wb') as f:
        f.write(PAGE)
    # The st800's margins take all of a page that small: it gets a larger one.
    with open(os.path.join(work, 'wide.ps'), 'wb') as f:
        f.write(PAGE.replace(b'[108 54]', b'[216 144]'))
    for device, dpi in (('lq850', 180), ('necp6', 360), ('st800', 180), ('stcolor', 360), ('epsonc', 180)):
        page = 'wide.ps' if device == 'st800' else 'page.ps'
        sh(f'gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE={device} -r{dpi} -sOutputFile={device}.prn {page}', work)
        with open(os.path.join(work, f'{device}.prn'), 'rb') as f:
            write('escp_24pin', f'gs-{device}.prn', f.read()[:60000])


def esc(*parts):
    return b''.join(p if isinstance(p, bytes) else bytes(p) for p in parts)


# Hand-made streams of each 24-pin and ESC/P2 command family. The first byte picks the form.
column24 = b'\xff\x00\xff'
write('escp_24pin', 'bit-images.prn', esc(b'\x00\x1b@', *[esc(b'\x1b*', [m, 4, 0], column24 * 4, b'\r\n')
                                                       for m in (32, 33, 38, 39, 40)],
                                           *[esc(b'\x1b*', [m, 2, 0], b'\xff' * 6 * 2, b'\r\n') for m in (71, 72, 73)]))
write('escp_24pin', 'spacing.prn', esc(b'\x01\x1b+', [60], b'LINE\r\n\x1b+\x01LINE\r\n\x1b3', [30], b'A\r\n\x1bJ', [90],
                                       b'B\x1bj', [45], b'C\r\n\x1b(U\x01\x00\x0a\x1b(V\x02\x00\x10\x02X\x1b(v\x02\x00\x20\x00Y'))
write('escp_24pin', 'page-format.prn', esc(b'\x02\x1b(C\x02\x00\x40\x0b\x1b(c\x04\x00\x20\x00\x20\x0b',
                                           b'\x1bl\x05\x1bQ\x40MARGINS\r\n\x1b$\x10\x00AT\x0c'))
# ESC . mode 1 (run-length): a repeated byte and a literal run; mode 2 (delta rows) through ESC ( G.
write('escp_24pin', 'raster.prn', esc(b'\x00\x1b(G\x01\x00\x01\x1b.\x01\x0a\x0a\x01\x10\x00',
                                      b'\xf1\xaa\x03\x01\x02\x03\x04', b'\x1b.\x00\x14\x14\x08\x08\x00', b'\x55' * 8,
                                      b'\x1b(i\x01\x00\x01\x1b.\x02\x0a\x0a\x01\x10\x00\x20\x02\x00\xff'))
write('escp_24pin', 'fs-and-text.prn', esc(b'\x04\x1cS\x00SUPER\x1c4\x1c\x00\x1bx\x01LQ\x1bk\x01\x1bp\x01PROP',
                                           b'\x1b!\x30BIG\x1bw\x01TALL\x1bW\x01WIDE\x1bg15CPI\r\n'))
# The same floppy compressed and in archives, as collections keep them.
with tempfile.TemporaryDirectory() as work:
    sh(f'{fat} -C -F 12 -n PACKED raw.img 160 && printf "hello\\r\\n" > h && mcopy -i raw.img h ::/HELLO.TXT'
       ' && touch -d @946684800 raw.img h && gzip -9 -n -k raw.img && xz -k raw.img && bzip2 -k raw.img'
       ' && zstd -q -k raw.img && zip -X -q floppy.zip raw.img h && 7z a -bd -mtm=off floppy.7z raw.img >/dev/null'
       ' && tar --mtime=@946684800 --owner=0 --group=0 -cf floppy.tar raw.img h', work)
    for name in ('raw.img.gz', 'raw.img.xz', 'raw.img.bz2', 'raw.img.zst', 'floppy.zip', 'floppy.7z', 'floppy.tar'):
        with open(os.path.join(work, name), 'rb') as f:
            write('image_file', 'packed-' + name.split('.')[-1], f.read()[:60000], once=True)
