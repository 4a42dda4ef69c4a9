#!/usr/bin/python3
"""Compares every value of the fidelity fixture, read from the test server
through pyodbc (FreeTDS), with what independent readers find in the DBF
tables Kalverin wrote into one folder in one format.

    compare.py --port N --folder DIR --format dfdBaseIII --log RUN.LOG [--codepage 1252]

Each cell is equal, or equal under one of the rules in RULES (what the
format cannot hold, as docs/types.md states it), or named by Kalverin's run
log as changed or refused, or listed in KNOWN_GAPS with its reason.
Anything else is printed as a FAIL line and makes the exit status 1."""
import argparse
import datetime
import os
import re
import struct
import sys
from decimal import Decimal, InvalidOperation

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dbf_bytes  # noqa: E402

ALL = ('dfdBaseIII', 'dfdBaseIV', 'dfdBaseV', 'dfdBaseVII', 'dfFoxPro2', 'dfVisualFoxPro', 'dfHiPerSix')
WITHOUT_NULL_FLAGS = tuple(f for f in ALL if f != 'dfVisualFoxPro')
TEXT_TYPES = ('char', 'varchar', 'nchar', 'nvarchar', 'text', 'ntext', 'xml')
# The types whose values arrive as text the server makes for them: sql_variant
# as its base value's text, the CLR types as the text of their conversions.
SERVER_TEXT_TYPES = ('sql_variant', 'hierarchyid', 'geography', 'geometry')
SYSTEM_TYPES = TEXT_TYPES + ('tinyint', 'smallint', 'int', 'bigint', 'bit', 'decimal', 'numeric', 'money',
                             'smallmoney', 'float', 'real', 'date', 'time', 'datetime', 'datetime2', 'smalldatetime',
                             'datetimeoffset', 'uniqueidentifier', 'binary', 'varbinary', 'image', 'timestamp',
                             'sql_variant')
BINARY_TYPES = ('binary', 'varbinary', 'image', 'timestamp')  # timestamp: rowversion's catalogue name
# The code page marks (byte 29) of the code pages the test uses.
CODE_PAGE_MARK = {1252: 0x03, 1250: 0xC8, 1251: 0xC9, 437: 0x01, 850: 0x02}

# ---------------------------------------------------------------------------
# Per-format rules: a cell that differs from its source value is still right
# when one of these holds. Each names the formats and the fields it is for and
# the form the value takes there.
#
# | rule                | formats                        | fields      | the value arrives as                           |
# |---------------------|--------------------------------|-------------|------------------------------------------------|
# | null-is-blank       | all but Visual FoxPro          | C, M, G, B  | NULL text or bytes: an empty field              |
# | empty-is-blank      | all but Visual FoxPro          | C, M, G, B  | an empty text or binary: a blank field (None)   |
# | c-trailing-blanks   | all                            | C           | trailing blanks are not kept (C pads with them) |
# | guid-braces         | all                            | C, V        | a GUID in braces: {6F9619FF-8B86-...}           |
# | float-in-numeric    | all                            | N, F        | float, real: rounded to the field's decimals,   |
# |                     |                                |             | unless that leaves 0 of a value that is not 0   |
# | reader-no-null-bits | Visual FoxPro, read by dbfread | all         | NULL: the blank or zero the field holds         |
# |                     | or python3-dbf                 |             |                                                 |
# | reader-empty-memo   | Visual FoxPro, read by dbfread | M, G, W     | an empty value: no value (no memo block)        |
# | reader-memo-length  | dBASE IV/V, read by dbfread    | M, G, B     | the value and 8 zero bytes after it            |
# ---------------------------------------------------------------------------


class Rule:
    def __init__(self, name, formats, letters, readers, accepts, says):
        self.name = name
        self.formats = formats
        self.letters = letters
        self.readers = readers
        self.accepts = accepts
        self.says = says


def _blank(v):
    return v is None or v == '' or v == b''


def _zero_or_blank(v):
    return _blank(v) or v is False or (isinstance(v, (int, float, Decimal)) and v == 0) or \
        (isinstance(v, datetime.date) and False)


def _rounded_float(src, got, cell):
    if cell.sqltype not in ('float', 'real') or not isinstance(src, float) or src == 0:
        return False
    from decimal import ROUND_HALF_UP, localcontext
    text = _shortest_real(src) if cell.sqltype == 'real' else repr(src)
    with localcontext() as c:
        c.prec = 1000  # room for every digit of the largest double
        expected = Decimal(text).quantize(Decimal(1).scaleb(-cell.decimals), rounding=ROUND_HALF_UP)
    return expected != 0 and _decimal(got) == expected


RULES = [
    Rule('null-is-blank', WITHOUT_NULL_FLAGS, 'CMGB', None,
         lambda src, got, cell: src is None and _blank(got),
         'NULL texts and bytes arrive as an empty field where the format has no NULL for them'),
    Rule('empty-is-blank', WITHOUT_NULL_FLAGS, 'CMGB', None,
         lambda src, got, cell: src in ('', b'') and _blank(got),
         'an empty text or binary value is a blank field, which readers give as no value'),
    Rule('c-trailing-blanks', ALL, 'C', None,
         lambda src, got, cell: isinstance(src, str) and isinstance(got, str) and src.rstrip(' ') == got.rstrip(' '),
         'C fields are padded with blanks, so trailing blanks of a text are not kept'),
    Rule('guid-braces', ALL, 'CV', None,
         lambda src, got, cell: isinstance(got, str) and got.upper() == '{%s}' % str(src).upper(),
         'a uniqueidentifier may arrive in braces, the form Windows programs write GUIDs in'),
    Rule('float-in-numeric', ALL, 'NF', None,
         lambda src, got, cell: _rounded_float(src, got, cell),
         'float and real in a Numeric(20,10) field: the number rounded to the field\'s decimals (half away from '
         'zero), as long as something of it is left'),
    Rule('reader-no-null-bits', ('dfVisualFoxPro',), None, ('dbfread', 'python3-dbf'),
         lambda src, got, cell: src is None and _zero_or_blank(got),
         'dbfread and python3-dbf do not read the null flags of Visual FoxPro: NULL shows as the zero or blank '
         'stored (the byte-level reader checks the flags)'),
    Rule('reader-empty-memo', ('dfVisualFoxPro',), 'MGW', ('dbfread',),
         lambda src, got, cell: src in ('', b'') and got is None,
         'dbfread gives an empty Visual FoxPro memo (no block) as no value'),
    Rule('reader-memo-length', ('dfdBaseIV', 'dfdBaseV'), 'MGB', ('dbfread',),
         lambda src, got, cell: isinstance(got, str) and got.endswith('\x00' * 8) and
         (src in ('', b'') and got == '\x00' * 8 or equal(cell.sqltype, src, got[:-8])),
         'dbfread takes the length in a dBASE IV memo block for the text alone, though it counts the block\'s '
         '8-byte header, and reads 8 bytes past the value'),
]

# ---------------------------------------------------------------------------
# Known gaps: failures still open, each with its reason, so that the suite
# stays green while they are worked on. A gap covers the failures of its
# formats ('*': all) and tables ('*': all) of one check, in the rows listed
# (None: all rows). Checks: 'value' (a cell), 'rerun value' (a cell of a
# table the second run changed), 'code page mark', 'field name', 'number text',
# 'records', 'reader', 'rerun bytes', 'nullable' (a created Visual FoxPro
# field's NULL flag). Remove a gap as soon as
# its failures are gone: the output lists the gaps that covered nothing.
# ---------------------------------------------------------------------------
def for_format(formats, label):
    """Whether a list of formats names the run labelled `label` ("dfVisualFoxPro", or with what is
    special about the run, "dfVisualFoxPro/cp1250", "dfFoxPro2/existing"); a bare format name stands
    for every run in that format, and "/first-run" is added for the first run's tables."""
    parts = label.split('/')
    return formats == '*' or any('/'.join(parts[:n]) in formats for n in range(1, len(parts) + 1))


class Gap:
    def __init__(self, formats, tables, check, rows, reason, reader=None):
        self.formats = formats
        self.tables = tables
        self.check = check
        self.rows = rows
        self.reason = reason
        self.reader = reader  # the one reader the gap is about, or None for every reader
        self.used = False

    def covers(self, failure):
        return for_format(self.formats, failure.fmt) and \
            (self.tables == '*' or failure.table in self.tables) and self.check == failure.check and \
            (self.rows is None or failure.row in self.rows) and \
            (self.reader is None or '[%s]' % self.reader in failure.text)


KNOWN_GAPS = [
    Gap(('dfFoxPro2/existing',), '*', 'reader', None, 'python3-dbf opens no FoxPro 2 table without memo that '
        'python3-dbf made itself: it writes the version byte 0x00 and refuses it when it reads'),
    Gap(('dfVisualFoxPro',), ('f_alias', 'f_computed', 'f_colset', 'f_temporal'), 'value', None, 'python3-dbf takes the NULL bit of a '
        'Visual FoxPro field by the field\'s position, not by its place among the nullable fields: behind the '
        'NOT NULL id it reads the next nullable field\'s bit, so a value next to a NULL reads as NULL (these '
        'tables have such rows); dbfread reads the bits by nullable field', reader='python3-dbf'),
]


# ---------------------------------------------------------------------------
# Source values, read through pyodbc. Times keep all seven fraction digits:
# the ODBC structures are read raw instead of through Python's datetime.
# ---------------------------------------------------------------------------
class Moment:
    """A date, a time of day in 100 ns ticks, and an offset in minutes; any part may be absent."""

    def __init__(self, date=None, ticks=None, offset=None):
        self.date = date
        self.ticks = ticks
        self.offset = offset

    def __eq__(self, other):
        if not isinstance(other, Moment):
            return False
        if (self.date is None) != (other.date is None) and self.date is not None and other.date is not None:
            return False
        if self.date != other.date:
            return False
        return (self.ticks or 0) == (other.ticks or 0) and self.offset == other.offset

    def __repr__(self):
        parts = []
        if self.date is not None:
            parts.append(self.date.isoformat())
        if self.ticks is not None:
            s, f = divmod(self.ticks, 10 ** 7)
            parts.append('%02d:%02d:%02d.%07d' % (s // 3600, s // 60 % 60, s % 60, f))
        if self.offset is not None:
            parts.append('%+03d:%02d' % (int(self.offset / 60), abs(self.offset) % 60))
        return ' '.join(parts)


def _ts_struct(raw):
    if len(raw) == 4:  # smalldatetime as sent: days since 1900-01-01, minutes of the day
        days, minutes = struct.unpack('<HH', raw)
        return Moment(datetime.date(1900, 1, 1) + datetime.timedelta(days=days), minutes * 60 * 10 ** 7)
    if len(raw) == 8:  # datetime as sent: days since 1900-01-01, 1/300 s of the day
        days, ticks = struct.unpack('<iI', raw)
        ms = (ticks * 10 + 1) // 3  # shown rounded to the millisecond, as SQL Server shows it
        return Moment(datetime.date(1900, 1, 1) + datetime.timedelta(days=days), ms * 10 ** 4)
    y, mo, d, h, mi, s, frac = struct.unpack('<hHHHHHI', raw[:16])
    return Moment(datetime.date(y, mo, d), ((h * 60 + mi) * 60 + s) * 10 ** 7 + frac // 100)


def _time2_struct(raw):
    h, mi, s = struct.unpack('<HHH', raw[:6])
    frac = struct.unpack('<I', raw[8:12])[0]
    return Moment(None, ((h * 60 + mi) * 60 + s) * 10 ** 7 + frac // 100)


def _offset_struct(raw):
    m = _ts_struct(raw)
    th, tm = struct.unpack('<hh', raw[16:20])
    m.offset = th * 60 + tm
    return m


def _date_struct(raw):
    y, mo, d = struct.unpack('<hHH', raw[:6])
    return Moment(datetime.date(y, mo, d))


def read_source(port, table):
    import pyodbc
    conn = pyodbc.connect('DRIVER=FreeTDS;SERVER=127.0.0.1;PORT=%d;UID=kalverin;PWD=kalverin;'
                          'DATABASE=KalverinDemo;TDS_Version=7.4;ClientCharset=UTF-8' % port, autocommit=True)
    conn.add_output_converter(93, lambda raw: None if raw is None else _ts_struct(raw))
    conn.add_output_converter(-154, lambda raw: None if raw is None else _time2_struct(raw))
    conn.add_output_converter(-155, lambda raw: None if raw is None else _offset_struct(raw))
    conn.add_output_converter(91, lambda raw: None if raw is None else _date_struct(raw))
    cur = conn.cursor()
    cur.execute("select COLUMN_NAME, DATA_TYPE, IS_NULLABLE from INFORMATION_SCHEMA.COLUMNS "
                "where TABLE_NAME = ? order by ORDINAL_POSITION", table)
    columns = [(r[0], r[1].lower(), r[2] == 'YES') for r in cur.fetchall()]
    # A table's columns as docs/types.md says they convert: every column by
    # name (hidden period columns too, which SELECT * leaves out), but the
    # sparse columns of a table with a column set, which the set holds.
    cur.execute("select c.name from sys.columns c where c.object_id = object_id(?) and c.is_sparse = 1 and "
                "exists (select 1 from sys.columns s where s.object_id = c.object_id and s.is_column_set = 1)",
                'dbo.' + table)
    gathered = {r[0].lower() for r in cur.fetchall()}
    columns = [c for c in columns if c[0].lower() not in gathered]
    # Each CLR column through the server's conversion to text; other CLR
    # types are named in the catalogue by their own names.
    items = []
    for name, sqltype, _ in columns:
        quoted = '[%s]' % name.replace(']', ']]')
        if sqltype == 'hierarchyid':
            items.append('CAST(%s AS nvarchar(4000))' % quoted)
        elif sqltype in ('geography', 'geometry'):
            items.append('%s.STAsText()' % quoted)
        elif sqltype == 'sql_variant':
            items.append('NULL')
        elif sqltype not in SYSTEM_TYPES:
            items.append('%s.ToString()' % quoted)
        else:
            items.append(quoted)
    cur.execute('select %s from dbo.%s order by id' % (', '.join(items), table))
    rows = [list(r) for r in cur.fetchall()]
    for k, (name, sqltype, _) in enumerate(columns):
        if sqltype == 'sql_variant':
            for row in rows:
                row[k] = variant_text(port, table, name, row[0])
    conn.close()
    # pyodbc gives GUIDs as text; the fixture's are upper case as SQL Server shows them.
    return columns, rows


def variant_text(port, table, column, key):
    """The text a sql_variant value arrives as: its base value, read by pyodbc
    as that type, written as the driver writes it: integers and bit as digits,
    decimals with their scale, money with four decimals, float and real with
    17 and 9 significant digits, datetime to the millisecond, binary as
    lower-case hexadecimal, GUIDs in capitals without braces."""
    import pyodbc
    conn = pyodbc.connect('DRIVER=FreeTDS;SERVER=127.0.0.1;PORT=%d;UID=kalverin;PWD=kalverin;'
                          'DATABASE=KalverinDemo;TDS_Version=7.4;ClientCharset=UTF-8' % port, autocommit=True)
    cur = conn.cursor()
    quoted = '[%s]' % column.replace(']', ']]')
    cur.execute("select SQL_VARIANT_PROPERTY(%s, 'BaseType'), SQL_VARIANT_PROPERTY(%s, 'Precision'), "
                "SQL_VARIANT_PROPERTY(%s, 'Scale') from dbo.%s where id = ?" % (quoted, quoted, quoted, table), key)
    base, precision, scale = cur.fetchone()
    if base is None:
        conn.close()
        return None
    target = {'decimal': 'decimal(%s,%s)' % (precision, scale), 'numeric': 'numeric(%s,%s)' % (precision, scale),
              'char': 'nvarchar(4000)', 'varchar': 'nvarchar(4000)', 'nchar': 'nvarchar(4000)',
              'nvarchar': 'nvarchar(4000)', 'binary': 'varbinary(8000)', 'varbinary': 'varbinary(8000)',
              'date': 'nvarchar(30)', 'time': 'nvarchar(30)', 'datetime2': 'nvarchar(40)',
              'datetimeoffset': 'nvarchar(40)'}.get(base, base)
    cur.execute('select CAST(%s AS %s) from dbo.%s where id = ?' % (quoted, target, table), key)
    v = cur.fetchone()[0]
    conn.close()
    if base in ('decimal', 'numeric'):
        return str(Decimal(v).quantize(Decimal(1).scaleb(-int(scale))))
    if base in ('money', 'smallmoney'):
        return str(Decimal(v).quantize(Decimal('0.0001')))
    if base == 'float':
        return '%.17g' % v
    if base == 'real':
        return '%.9g' % v
    if base == 'bit':
        return '1' if v else '0'
    if base in ('datetime', 'smalldatetime'):
        return v.strftime('%Y-%m-%d %H:%M:%S.%f')[:-3] if base == 'datetime' else v.strftime('%Y-%m-%d %H:%M:%S')
    if base in ('binary', 'varbinary'):
        return bytes(v).hex()
    return str(v)


# ---------------------------------------------------------------------------
# Readers. Each gives (field names, field letters, records as lists), values
# as plain Python values, or raises NotReadable when it cannot read the table.
# ---------------------------------------------------------------------------
class NotReadable(Exception):
    pass


PYTHON_CODEC = {0x01: 'cp437', 0x02: 'cp850', 0x03: 'cp1252', 0x57: 'cp1252', 0xC8: 'cp1250', 0xC9: 'cp1251'}


def read_dbfread(path, fmt, encoding):
    import dbfread
    from dbfread.field_parser import FieldParser

    class ExactNumbers(FieldParser):
        # Numbers as the digits in the field, not as a float.
        def parseN(self, field, data):
            text = data.strip().decode('ascii')
            return Decimal(text) if text else None

        parseF = parseN

    if fmt in ('dfdBaseVII',):
        raise NotReadable('dbfread reads no 48-byte field descriptors')
    try:
        table = dbfread.DBF(path, encoding=encoding, char_decode_errors='strict', parserclass=ExactNumbers,
                            load=True, ignore_missing_memofile=True)
    except ValueError as e:
        raise NotReadable(str(e))
    names = [f.name for f in table.fields]
    letters = [f.type for f in table.fields]
    unknown = set(letters) & set('VQ')
    records = []
    for r in table.records:
        values = []
        for f in table.fields:
            v = r[f.name]
            if f.type in unknown or (fmt == 'dfHiPerSix' and f.type in 'MGB'):
                v = SKIP
            elif hasattr(v, 'decode') and not isinstance(v, bytes):
                v = bytes(v)
            values.append(v)
        records.append(values)
    return names, letters, records


def read_python_dbf(path, fmt, encoding):
    import dbf
    if fmt in ('dfdBaseIV', 'dfdBaseV', 'dfdBaseVII', 'dfHiPerSix'):
        raise NotReadable('python3-dbf reads no %s tables' % fmt)

    def exact(data=None):
        if data is None:
            return None
        return Decimal(data.decode('ascii') if isinstance(data, bytes) else str(data))

    table = dbf.Table(path, codepage=encoding.replace('cp', 'cp') if encoding else None,
                      default_data_types={'N': exact, 'F': exact})
    table.open(dbf.READ_ONLY)
    try:
        names = list(table.field_names)
        letters = [table.field_info(n).field_type.decode() if isinstance(table.field_info(n).field_type, bytes)
                   else chr(table.field_info(n).field_type) if isinstance(table.field_info(n).field_type, int)
                   else str(table.field_info(n).field_type) for n in names]
        records = []
        for record in table:
            if dbf.is_deleted(record):
                continue
            values = []
            for n, letter in zip(names, letters):
                values.append(_plain_dbf(record[n], letter))
            records.append(values)
    finally:
        table.close()
    return names, letters, records


def _plain_dbf(v, letter):
    import dbf
    if v is None or v is dbf.Null or type(v).__name__ == 'NullType':
        return None
    if type(v).__name__ == 'Logical':
        return None if str(v) == '?' else bool(v)
    if isinstance(v, dbf.DateTime):
        return v._datetime if v else None
    if isinstance(v, dbf.Date):
        return v._date if v else None
    if isinstance(v, str) and letter == 'C':
        return v.rstrip(' ')
    return v


def read_own(path, fmt, encoding):
    table = dbf_bytes.read_table(path, fmt, encoding or 'cp1252')
    fields = [f for f in table.fields if f.type != '0']
    records = []
    for r in table.records:
        values = []
        for f in fields:
            v = r[f.name]
            if isinstance(v, dbf_bytes.Unreadable):
                v = Arrived(v)
            values.append(v)
        records.append(values)
    read_own.problems = table.problems
    read_own.raw_names = [f.raw_name for f in table.fields]
    return [f.name for f in fields], [f.type for f in fields], records


class Arrived:
    """A value a reader could not make sense of."""

    def __init__(self, what):
        self.what = what

    def __repr__(self):
        return repr(self.what)


SKIP = object()  # the reader cannot read this field type
READERS = [('dbfread', read_dbfread), ('python3-dbf', read_python_dbf), ('bytes', read_own)]


# ---------------------------------------------------------------------------
# Comparing one cell.
# ---------------------------------------------------------------------------
def _decimal(v):
    if isinstance(v, bool):
        return Decimal(int(v))
    if isinstance(v, (int, Decimal)):
        return Decimal(v)
    if isinstance(v, float):
        return Decimal(v)
    if isinstance(v, str):
        try:
            return Decimal(v.strip())
        except InvalidOperation:
            return None
    return None


def _shortest_real(x):
    """The shortest decimal text that gives the 32-bit float x back: how SQL Server shows a real."""
    try:
        f32 = struct.unpack('<f', struct.pack('<f', x))[0]
    except OverflowError:
        return repr(x)
    for p in range(1, 10):
        t = '%.*g' % (p, f32)
        try:
            if struct.unpack('<f', struct.pack('<f', float(t)))[0] == f32:
                return t
        except OverflowError:  # rounded past the largest real
            continue
    return repr(f32)


_DATE_TEXT = re.compile(r'^(\d{4})-(\d\d)-(\d\d)(?:[ T](\d\d):(\d\d)(?::(\d\d)(?:\.(\d{1,7}))?)?)?'
                        r'(?: ?([+-])(\d\d):(\d\d))?$')
_TIME_TEXT = re.compile(r'^(\d\d):(\d\d)(?::(\d\d)(?:\.(\d{1,7}))?)?$')


def _moment(v):
    if isinstance(v, Moment):
        return v
    if isinstance(v, datetime.datetime):
        return Moment(v.date(), ((v.hour * 60 + v.minute) * 60 + v.second) * 10 ** 7 + v.microsecond * 10)
    if isinstance(v, datetime.date):
        return Moment(v)
    if isinstance(v, str):
        t = v.strip()
        m = _DATE_TEXT.match(t)
        if m:
            y, mo, d, h, mi, s, f, sign, oh, om = m.groups()
            try:
                day = datetime.date(int(y), int(mo), int(d))
            except ValueError:
                return None
            ticks = None
            if h is not None:
                ticks = ((int(h) * 60 + int(mi)) * 60 + int(s or 0)) * 10 ** 7 + int((f or '').ljust(7, '0'))
            offset = None
            if sign:
                offset = (int(oh) * 60 + int(om)) * (1 if sign == '+' else -1)
            return Moment(day, ticks, offset)
        m = _TIME_TEXT.match(t)
        if m:
            h, mi, s, f = m.groups()
            return Moment(None, ((int(h) * 60 + int(mi)) * 60 + int(s or 0)) * 10 ** 7 + int((f or '').ljust(7, '0')))
    return None


def _bytes(v):
    if isinstance(v, (bytes, bytearray)):
        return bytes(v)
    if isinstance(v, str):
        t = v.strip()
        if re.fullmatch(r'(0x)?[0-9A-Fa-f]*', t) and len(t) % 2 == 0:
            return bytes.fromhex(t[2:] if t.startswith('0x') else t)
    return None


def equal(sqltype, src, got):
    """Whether the arrived value is the source value, by the source type."""
    if src is None or got is None:
        return src is None and got is None
    if sqltype in ('tinyint', 'smallint', 'int', 'bigint', 'decimal', 'numeric', 'money', 'smallmoney'):
        return _decimal(got) is not None and _decimal(got) == _decimal(src)
    if sqltype == 'bit':
        return (got is True or got is False or _decimal(got) in (0, 1)) and bool(_decimal(got)) == bool(src)
    if sqltype == 'float':
        if isinstance(got, float):
            return got == src
        d = _decimal(got)
        return d is not None and float(d) == src
    if sqltype == 'real':
        shown = float(_shortest_real(src))
        if isinstance(got, float):
            return got == shown
        d = _decimal(got)
        return d is not None and Decimal(_shortest_real(src)) == d
    if sqltype in SERVER_TEXT_TYPES or sqltype not in SYSTEM_TYPES:
        return isinstance(got, str) and got == src
    if sqltype in TEXT_TYPES or sqltype == 'uniqueidentifier':
        if isinstance(got, (bytes, bytearray)):
            return False
        if sqltype == 'uniqueidentifier':
            return isinstance(got, str) and got.upper() == str(src).upper()
        return got == src
    if sqltype in BINARY_TYPES:
        return _bytes(got) == bytes(src)
    if sqltype in ('date', 'time', 'datetime', 'datetime2', 'smalldatetime', 'datetimeoffset'):
        return _moment(got) == src
    return got == src


class Cell:
    def __init__(self, fmt, table, column, sqltype, row, src, reader, letter, length, decimals):
        self.fmt = fmt
        self.table = table
        self.column = column
        self.sqltype = sqltype
        self.row = row
        self.src = src
        self.reader = reader
        self.letter = letter
        self.length = length
        self.decimals = decimals


def rule_for(cell, got):
    for r in RULES:
        if cell.fmt not in r.formats:
            continue
        if r.letters is not None and cell.letter not in r.letters:
            continue
        if r.readers is not None and cell.reader not in r.readers:
            continue
        if r.accepts(cell.src, got, cell):
            return r.name
    return None


def _log_words(v):
    """Texts of the source value the run log may name it by."""
    if v is None:
        return []
    if isinstance(v, Moment):
        return [repr(v).split('.')[0]]
    if isinstance(v, bytes):
        return [v.hex().upper()[:16], v.hex()[:16]]
    if isinstance(v, float):
        return [repr(v), '%.15g' % v, _shortest_real(v)]
    t = str(v).strip()
    return [t[:20]] if t else []


def item_lines(log, table):
    """The lines the run log may hold for the item of one source table: an
    item's errors come before its "From Table: " line, its changed values
    after it, so from the item before's header to the item after's."""
    headers = [i for i, line in enumerate(log) if 'From Table: ' in line]
    for k, at in enumerate(headers):
        if log[at].split('From Table: ', 1)[1].strip().lower() in (table.lower(), 'dbo.' + table.lower()):
            start = headers[k - 1] + 1 if k > 0 else 0
            end = headers[k + 1] if k + 1 < len(headers) else len(log)
            return log[start:end]
    return []


def cannot_hold(sqltype, value, field):
    """Whether a Numeric or Float field cannot hold the number at all: its
    integer digits, with the sign, need more places than the field has. Such
    a value is refused and its row goes to the bad file."""
    if field.type not in 'NF' or value is None or isinstance(value, bool) or \
            sqltype not in ('tinyint', 'smallint', 'int', 'bigint', 'decimal', 'numeric', 'money', 'smallmoney',
                            'float', 'real'):
        return False
    d = Decimal(_shortest_real(value)) if sqltype == 'real' else Decimal(repr(value) if isinstance(value, float)
                                                                        else value)
    digits = len(str(abs(int(d)))) + (1 if d < 0 else 0)
    return digits > field.length - field.decimals - (1 if field.decimals else 0)


def reported(log, cell, field_name, row_missing):
    """Whether the run log names this cell as changed or refused: a line of the
    table's item naming the column (or the field the creator made of it) and
    the value or the row. `row_missing`: the row did not arrive because one of
    its values cannot be held at all; then an error of the item naming the row
    is enough (its other values are lost with it, in the bad file)."""
    names = {cell.column.lower(), field_name.lower()}
    words = [w for w in _log_words(cell.src) if w]
    lines = item_lines(log, cell.table)
    if row_missing and any(re.search(r'error.*\brow %d\b' % cell.row, line.lower()) for line in lines):
        return True
    for line in lines:
        low = line.lower()
        if not any(re.search(r'\b%s\b' % re.escape(n), low) for n in names):
            continue
        if any(w in line for w in words) or re.search(r'\brow %d\b' % cell.row, low):
            return True
    return False


# ---------------------------------------------------------------------------
# The comparison of one folder.
# ---------------------------------------------------------------------------
def fixture_tables(port):
    import pyodbc
    conn = pyodbc.connect('DRIVER=FreeTDS;SERVER=127.0.0.1;PORT=%d;UID=kalverin;PWD=kalverin;'
                          'DATABASE=KalverinDemo;TDS_Version=7.4' % port)
    cur = conn.cursor()
    cur.execute("select TABLE_NAME from INFORMATION_SCHEMA.TABLES order by TABLE_NAME")
    names = [r[0] for r in cur.fetchall() if r[0].startswith('f_')]
    conn.close()
    return names


def find_table_file(folder, table):
    for name in os.listdir(folder):
        if name.lower() == table.lower() + '.dbf':
            return os.path.join(folder, name)
    return None


def short(v, width=60):
    t = repr(v)
    return t if len(t) <= width else t[:width - 12] + '...' + t[-9:]


class Failure:
    def __init__(self, fmt, table, check, text, row=None):
        self.fmt = fmt
        self.table = table
        self.check = check
        self.text = text
        self.row = row


def compare_files(first, folder, fmt, failures):
    """The tables of the second run against the copies taken after the first: byte for byte."""
    if not first:
        return
    before = {n: os.path.join(first, n) for n in os.listdir(first)}
    after = {n: os.path.join(folder, n) for n in os.listdir(folder)}
    for name in sorted(set(before) | set(after)):
        table = os.path.splitext(name)[0]
        if name not in after or name not in before:
            failures.append(Failure(fmt, table, 'rerun bytes', '%s only after the %s run' % (
                name, 'first' if name in before else 'second')))
            continue
        with open(before[name], 'rb') as f:
            a = f.read()
        with open(after[name], 'rb') as f:
            b = f.read()
        if a != b:
            at = next((i for i in range(min(len(a), len(b))) if a[i] != b[i]), min(len(a), len(b)))
            failures.append(Failure(fmt, table, 'rerun bytes', '%s differs after the second run from byte %d '
                                    '(%d bytes, then %d)' % (name, at, len(a), len(b))))


def compare_table(args, label, folder, table, log, failures, stats, check='value'):
    fmt = args.format
    columns, rows = read_source(args.port, table)
    path = find_table_file(folder, table)
    if path is None:
        failures.append(Failure(label, table, 'records', 'no table file'))
        return
    with open(path, 'rb') as f:
        head = f.read(64)
    mark = head[29]
    if fmt == 'dfdBaseVII':
        if not head[32:64].strip(b'\0'):
            failures.append(Failure(label, table, 'code page mark', 'no language driver name'))
    elif mark != CODE_PAGE_MARK.get(args.codepage):
        failures.append(Failure(label, table, 'code page mark', 'byte 29 is 0x%02X, not 0x%02X for code page %d' % (
            mark, CODE_PAGE_MARK.get(args.codepage, 0), args.codepage)))
    info = [f for f in dbf_bytes.read_table(path, fmt, 'latin-1').fields if f.type != '0']
    if fmt == 'dfVisualFoxPro' and not args.existing and len(info) == len(columns):
        # Created Visual FoxPro fields take NULL exactly when their source columns do.
        for (name, _, nullable), f in zip(columns, info):
            if bool(f.flags & 0x02) != nullable:
                failures.append(Failure(label, table, 'nullable', '%s is %s, its column %s' % (
                    f.name, 'nullable' if f.flags & 0x02 else 'not nullable',
                    'NULL' if nullable else 'NOT NULL')))
    for reader_name, reader in READERS:
        # Readers are told no code page: the table's mark must tell them.
        enc = None if reader_name != 'bytes' else PYTHON_CODEC.get(mark)
        try:
            try:
                names, letters, records = reader(path, fmt, enc)
            except (UnicodeDecodeError, LookupError):
                failures.append(Failure(label, table, 'code page mark', '[%s] cannot decode the texts by the mark '
                                        '0x%02X' % (reader_name, mark)))
                names, letters, records = reader(path, fmt, 'cp%d' % args.codepage)
        except NotReadable:
            continue
        except Exception as e:  # a reader that breaks on the table is a finding
            failures.append(Failure(label, table, 'reader', '[%s] fails: %s: %s' % (reader_name, type(e).__name__, e)))
            continue
        if reader_name == 'bytes':
            for p in read_own.problems[:5]:
                failures.append(Failure(label, table, 'number text' if 'decimals' in p or 'aligned' in p or
                                        'exponent' in p else 'records', p))
            if fmt != 'dfdBaseVII':
                for raw in read_own.raw_names:
                    if b'\0' not in raw:
                        failures.append(Failure(label, table, 'field name', '%r has no zero byte after it' % raw))
        # Visual FoxPro's hidden null flags are no column of the source.
        keep = [i for i, n in enumerate(names) if n.lower() != '_nullflags']
        names = [names[i] for i in keep]
        records = [[r[i] for i in keep] for r in records]
        if len(names) != len(columns):
            failures.append(Failure(label, table, 'records', '[%s] %d fields for %d columns: %s' % (
                reader_name, len(names), len(columns), names)))
            continue
        by_id = {}
        for r in records:
            key = _decimal(r[0])
            if key in by_id:
                failures.append(Failure(label, table, 'records', '[%s] id %s twice' % (reader_name, key)))
            by_id[key] = r
        for row in rows:
            got_row = by_id.get(Decimal(row[0]))
            refused = got_row is None and any(cannot_hold(columns[k][1], row[k], info[k])
                                              for k in range(1, len(columns)))
            for k in range(1, len(columns)):
                name, sqltype, _ = columns[k]
                f = info[k]
                cell = Cell(fmt, table, name, sqltype, row[0], row[k], reader_name, f.type, f.length, f.decimals)
                got = got_row[k] if got_row is not None else None
                if got is SKIP:
                    continue
                readable = got_row is not None and not isinstance(got, Arrived)
                if readable and equal(sqltype, row[k], got):
                    stats['equal'] += 1
                elif readable and rule_for(cell, got):
                    stats['rule'] += 1
                elif reported(log, cell, names[k], refused):
                    stats['reported'] += 1
                else:
                    failures.append(Failure(label, table, check, '%s (%s) in %s(%d,%d) [%s]: source %s, arrived %s' % (
                        name, sqltype, f.type, f.length, f.decimals, reader_name, short(row[k]),
                        'no record' if got_row is None else short(got)), row[0]))


def read_log(path):
    if not path or not os.path.exists(path):
        return []
    with open(path, encoding='utf-8', errors='replace') as f:
        return f.read().splitlines()


def compare_folder(args):
    log = read_log(args.log)
    failures = []
    stats = {'equal': 0, 'rule': 0, 'reported': 0}
    label = args.label or args.format
    compare_files(args.first, args.folder, label, failures)
    # The first run's tables are compared too where the second run changed them.
    changed = set(f.table.lower() for f in failures)
    for table in fixture_tables(args.port):
        if table in args.without:
            continue
        # A table the rerun changed: its cells that differ are counted against the rerun.
        compare_table(args, label, args.folder, table, log, failures, stats,
                      'rerun value' if table.lower() in changed else 'value')
        if table.lower() in changed:
            compare_table(args, label + '/first-run', args.first, table, read_log(args.first_log), failures, stats)
    open_failures = []
    known = 0
    for failure in failures:
        gap = next((g for g in KNOWN_GAPS if g.covers(failure)), None)
        if gap:
            gap.used = True
            known += 1
            if args.show_gaps:
                print('GAP %s %s %s%s: %s' % (failure.fmt, failure.table, failure.check,
                                             '' if failure.row is None else ' row %s' % failure.row, failure.text))
        else:
            open_failures.append(failure)
    for failure in open_failures:
        print('FAIL %s %s %s%s: %s' % (failure.fmt, failure.table, failure.check,
                                       '' if failure.row is None else ' row %s' % failure.row, failure.text))
    for gap in KNOWN_GAPS:
        if not gap.used and for_format(gap.formats, label):
            print('gap covers nothing in this run (remove it once no run needs it): %s %s %s (%s)' % (
                gap.formats, gap.tables, gap.check, gap.reason))
    print('%s: %d equal, %d under a format rule, %d reported by the run, %d known gaps, %d failing' % (
        label, stats['equal'], stats['rule'], stats['reported'], known, len(open_failures)))
    return 1 if open_failures else 0


def main():
    p = argparse.ArgumentParser()
    p.add_argument('--port', type=int, required=True)
    p.add_argument('--folder', required=True)
    p.add_argument('--format', required=True, choices=ALL)
    p.add_argument('--log')
    p.add_argument('--codepage', type=int, default=1252)
    p.add_argument('--label', help='the run\'s name in failures and gaps: the format, "/cp1250" when a code page '
                   'is named, "/existing" for existing tables')
    p.add_argument('--existing', action='store_true', help='the tables existed before the run')
    p.add_argument('--without', action='append', default=[], help='a fixture table the run does not convert')
    p.add_argument('--show-gaps', action='store_true', help='print the failures the known gaps cover, too')
    p.add_argument('--first-log', help='the first run\'s log')
    p.add_argument('--first', help='copies of the tables as the first run left them')
    return compare_folder(p.parse_args())


if __name__ == '__main__':
    sys.exit(main())
