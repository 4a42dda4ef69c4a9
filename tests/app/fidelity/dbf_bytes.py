"""A small DBF reader that works on the file bytes alone, written for the
fidelity test from the published layouts of the formats, so that formats no
installed reader knows (dBASE VII's 48-byte field descriptors, HiPerSix memo
files, Visual FoxPro null and length bits) are read by something that shares
no code with Kalverin's store.

read_table(path, fmt, encoding) gives the fields and the live records; each
value is None (blank, or NULL where the format marks it), or a Python value:
str (C, V, M), Decimal (N, F, Y), int (I, +), float (B in Visual FoxPro, O),
date (D), datetime (T, @), bool (L), bytes (G, W, Q, B of dBASE IV/V/VII,
and M when it does not decode). A field whose bytes hold no value of its
type gives an Unreadable with the raw bytes, never a guess."""
import datetime
import os
import struct
from decimal import Decimal, InvalidOperation


class Unreadable:
    def __init__(self, raw, why):
        self.raw = raw
        self.why = why

    def __repr__(self):
        return 'unreadable %s (%r)' % (self.why, self.raw)


class Field:
    def __init__(self, name, type_, length, decimals, flags):
        self.name = name
        self.type = type_
        self.length = length
        self.decimals = decimals
        self.flags = flags
        self.offset = 0
        self.null_bit = None
        self.length_bit = None
        self.raw_name = b''


class Table:
    def __init__(self):
        self.version = 0
        self.language_driver = 0
        self.language_driver_name = b''
        self.fields = []
        self.records = []  # dict name -> value, live records only
        self.raw_records = []  # the record bytes of the live records
        self.problems = []  # what the bytes break of the format's rules


def _memo_path(path, fmt):
    base, _ = os.path.splitext(path)
    ext = {'dfFoxPro2': '.FPT', 'dfVisualFoxPro': '.FPT', 'dfHiPerSix': '.SMT'}.get(fmt, '.DBT')
    for candidate in (base + ext, base + ext.lower()):
        if os.path.exists(candidate):
            return candidate
    return None


class _Memo:
    def __init__(self, path, fmt):
        self.fmt = fmt
        with open(path, 'rb') as f:
            self.data = f.read()
        if fmt in ('dfFoxPro2', 'dfVisualFoxPro'):
            self.block = struct.unpack('>H', self.data[6:8])[0]
        elif fmt == 'dfHiPerSix':
            self.block = struct.unpack('<H', self.data[4:6])[0]
        elif fmt == 'dfdBaseIII':
            self.block = 512
        else:
            self.block = struct.unpack('<H', self.data[20:22])[0] or 512

    def read(self, block, length=None):
        at = block * self.block
        d = self.data
        if self.fmt == 'dfHiPerSix' and length == 0:
            return b''  # an empty value: its reference may point at the file's end, where nothing is read
        if at >= len(d):
            return Unreadable(block, 'memo block past the end of the memo file')
        if self.fmt == 'dfHiPerSix':
            return d[at:at + length]
        if self.fmt in ('dfFoxPro2', 'dfVisualFoxPro'):
            size = struct.unpack('>I', d[at + 4:at + 8])[0]
            return d[at + 8:at + 8 + size]
        if self.fmt == 'dfdBaseIII':
            end = d.find(b'\x1a', at)
            return d[at:end if end >= 0 else len(d)]
        if d[at:at + 4] != b'\xff\xff\x08\x00':
            return Unreadable(d[at:at + 8], 'memo block without its FF FF 08 00 mark')
        size = struct.unpack('<I', d[at + 4:at + 8])[0]
        return d[at + 8:at + size]


def _text(raw, encoding):
    try:
        return raw.decode(encoding)
    except UnicodeDecodeError:
        return Unreadable(raw, 'text not in ' + encoding)


def _number(raw, field, table):
    text = raw.decode('ascii', 'replace')
    if not text.strip():
        return None
    stripped = text.strip()
    try:
        value = Decimal(stripped)
    except InvalidOperation:
        return Unreadable(raw, 'not a number')
    # What xBase programs write: right-aligned, exactly the field's decimals,
    # no exponent.
    if text.endswith(' '):
        table.problems.append('%s: %r is not right-aligned' % (field.name, text))
    elif 'e' in stripped.lower():
        table.problems.append('%s: %r holds an exponent' % (field.name, text))
    elif field.type == 'N':
        point = stripped.find('.')
        decimals = 0 if point < 0 else len(stripped) - point - 1
        if decimals != field.decimals:
            table.problems.append('%s: %r has %d decimals, the field %d' % (field.name, text, decimals,
                                                                           field.decimals))
    return value


def _ms_datetime(ms, origin):
    return origin + datetime.timedelta(milliseconds=ms)


def _decode(field, raw, table, fmt, memo, encoding):
    t = field.type
    if t == 'C':
        if fmt == 'dfVisualFoxPro' and field.flags & 0x04:
            return raw
        return _text(raw.rstrip(b' \x00'), encoding)
    if t in ('N', 'F'):
        return _number(raw, field, table)
    if t == 'D':
        text = raw.decode('ascii', 'replace')
        if not text.strip():
            return None
        try:
            return datetime.date(int(text[0:4]), int(text[4:6]), int(text[6:8]))
        except ValueError:
            return Unreadable(raw, 'not a date')
    if t == 'L':
        c = raw[:1]
        if c in (b'T', b't', b'Y', b'y'):
            return True
        if c in (b'F', b'f', b'N', b'n'):
            return False
        if c in (b' ', b'?'):
            return None
        return Unreadable(raw, 'not a logical')
    if t == 'I' or t == '+':
        if fmt == 'dfVisualFoxPro':
            return struct.unpack('<i', raw)[0]
        if raw == b'\0\0\0\0':
            return None
        n = struct.unpack('>I', raw)[0]
        if t == '+':
            return n & 0x7FFFFFFF
        return struct.unpack('>i', struct.pack('>I', n ^ 0x80000000))[0]
    if t == 'O' or (t == 'B' and fmt == 'dfVisualFoxPro'):
        if fmt == 'dfVisualFoxPro':
            return struct.unpack('<d', raw)[0]
        if raw == b'\0' * 8:
            return None
        n = struct.unpack('>Q', raw)[0]
        n = n ^ 0x8000000000000000 if n & 0x8000000000000000 else n ^ 0xFFFFFFFFFFFFFFFF
        return struct.unpack('>d', struct.pack('>Q', n))[0]
    if t == '@':
        if raw[:4] == b'\0\0\0\0' and raw[4:] == b'\0\0\0\0':
            return None
        ms = struct.unpack('>d', raw)[0]
        # Milliseconds from the day before 0001-01-01 (that day counts as day 1).
        return _ms_datetime(ms - 86400000, datetime.datetime(1, 1, 1))
    if t == 'Y':
        return Decimal(struct.unpack('<q', raw)[0]).scaleb(-4)
    if t == 'T':
        day, ms = struct.unpack('<ii', raw)
        if day == 0 and ms == 0:
            return None
        if day == 0:
            return Unreadable(raw, 'datetime without a day')
        # Julian day 1721426 is 0001-01-01.
        return datetime.datetime(1, 1, 1) + datetime.timedelta(days=day - 1721426, milliseconds=ms)
    if t in ('V', 'Q'):
        data = raw
        if field.length_bit is not None and table._bit(field.length_bit):
            data = raw[:raw[-1]]
        if t == 'Q':
            return data
        return _text(data, encoding)
    if t in ('M', 'G', 'W', 'B', 'P'):
        if memo is None:
            if raw.strip(b' \0') == b'':
                return ('' if t == 'M' else b'') if fmt == 'dfVisualFoxPro' else None
            return Unreadable(raw, 'memo reference without a memo file')
        if fmt == 'dfVisualFoxPro':
            # No block is an empty value; NULL is the field's null bit, read before.
            block = struct.unpack('<I', raw)[0]
            if block == 0:
                return '' if t == 'M' else b''
            data = memo.read(block)
        elif fmt == 'dfHiPerSix':
            if raw[:2] != b'\x01\x00':
                return None
            length, block = struct.unpack('<II', raw[2:10])
            data = memo.read(block, length)
        else:
            text = raw.decode('ascii', 'replace').strip(' \0')
            if not text:
                return None
            try:
                block = int(text)
            except ValueError:
                return Unreadable(raw, 'memo reference is not a block number')
            data = memo.read(block)
        if isinstance(data, Unreadable) or t != 'M':
            return data
        return _text(data, encoding)
    if t == '0':
        return raw
    return Unreadable(raw, 'unknown field type ' + t)


def read_table(path, fmt, encoding):
    table = Table()
    with open(path, 'rb') as f:
        data = f.read()
    table.version = data[0]
    count, header, record = struct.unpack('<IHH', data[4:12])
    table.language_driver = data[29]
    fields = []
    if fmt == 'dfdBaseVII':
        table.language_driver_name = data[32:64].split(b'\0')[0]
        at = 68
        while data[at] != 0x0D:
            d = data[at:at + 48]
            raw_name = d[:32]
            f = Field(raw_name.split(b'\0')[0].decode('latin-1'), chr(d[32]), d[33], d[34], 0)
            f.raw_name = raw_name
            fields.append(f)
            at += 48
    else:
        at = 32
        while at < header and data[at] != 0x0D:
            d = data[at:at + 32]
            raw_name = d[:11]
            f = Field(raw_name.split(b'\0')[0].decode('latin-1'), chr(d[11]), d[16], d[17], d[18])
            f.raw_name = raw_name
            fields.append(f)
            at += 32
    offset = 1
    bit = 0
    for f in fields:
        f.offset = offset
        offset += f.length
        if fmt == 'dfVisualFoxPro' and f.type != '0':
            if f.type in ('V', 'Q'):
                f.length_bit = bit
                bit += 1
            if f.flags & 0x02:
                f.null_bit = bit
                bit += 1
    if offset != record:
        table.problems.append('the fields add up to %d bytes, the header says %d' % (offset, record))
    table.fields = fields
    memo_file = _memo_path(path, fmt)
    memo = _Memo(memo_file, fmt) if memo_file else None
    flags_field = next((f for f in fields if f.type == '0'), None)
    for i in range(count):
        raw = data[header + i * record:header + (i + 1) * record]
        if len(raw) < record:
            table.problems.append('record %d is cut short' % (i + 1))
            break
        if raw[:1] == b'*':
            continue
        flags = raw[flags_field.offset:flags_field.offset + flags_field.length] if flags_field else b''
        table._bit = lambda k, flags=flags: k // 8 < len(flags) and (flags[k // 8] >> (k % 8)) & 1
        values = {}
        for f in fields:
            if f.type == '0':
                continue
            if f.null_bit is not None and table._bit(f.null_bit):
                values[f.name] = None
                continue
            values[f.name] = _decode(f, raw[f.offset:f.offset + f.length], table, fmt, memo, encoding)
        table.records.append(values)
        table.raw_records.append(raw)
    return table
