#!/usr/bin/python3
"""Compatibility of Kalverin's tables with the programs people open DBF files with.

    compat.py KALVERIN_DBF WORK_FOLDER [--keep]

kalverin-dbf writes one table in each of the seven formats (lower-case file
names, a memo field, every index the format takes: a primary key and an index
on NAME), with one row of values, one of NULLs, one deleted row and one with
a long memo. Then dbfread, python3-dbf, Perl's XBase (also walking every tag
of each .CDX and .MDX with XBase::Index), GDAL (ogr2ogr) and LibreOffice Calc
(one headless soffice call for every table) read them, and every cell is
compared with the source row. A cell that differs is either a difference of
the reader's own, listed with its reason in READER_DIFFERENCES (the report
shows each one the run met), or a failure. A rule that covered nothing in the
run is reported too, so that the list stays true. Exit status 0 when nothing
failed.
"""
import csv
import datetime
import decimal
import io
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
D = decimal.Decimal

FORMATS = [('dfdBaseIII', 'd3'), ('dfdBaseIV', 'd4'), ('dfdBaseV', 'd5'), ('dfdBaseVII', 'd7'),
           ('dfFoxPro2', 'fp2'), ('dfVisualFoxPro', 'vfp'), ('dfHiPerSix', 'hs6')]
INDEXED = {'dfdBaseIV', 'dfdBaseV', 'dfdBaseVII', 'dfFoxPro2', 'dfVisualFoxPro'}
MEMO_EXT = {'dfdBaseIII': '.dbt', 'dfdBaseIV': '.dbt', 'dfdBaseV': '.dbt', 'dfdBaseVII': '.dbt',
            'dfFoxPro2': '.fpt', 'dfVisualFoxPro': '.fpt', 'dfHiPerSix': '.smt'}
INDEX_EXT = {'dfdBaseIV': '.mdx', 'dfdBaseV': '.mdx', 'dfdBaseVII': '.mdx', 'dfFoxPro2': '.cdx',
             'dfVisualFoxPro': '.cdx'}

LONG_MEMO = 'x' * 3000 + 'end'

# Columns: name, SQL type, kind (how values compare), formats that have it.
COLUMNS = [
    ('ID', 'Numeric(6)', 'number', None),
    ('NAME', 'Char(20)', 'text', None),
    ('AMOUNT', 'Numeric(10,2)', 'number', None),
    ('BORN', 'Date', 'date', None),
    ('FLAG', 'Logical', 'logical', None),
    ('NOTE', 'Memo', 'memo', None),
    ('PRICE', 'Currency', 'number', {'dfVisualFoxPro'}),
    ('SEEN', 'DateTime', 'datetime', {'dfVisualFoxPro'}),
    ('STAMP', 'Timestamp', 'datetime', {'dfdBaseVII'}),
    ('QTY', 'Integer', 'number', {'dfVisualFoxPro', 'dfdBaseVII'}),
    ('RATE', 'Double', 'number', {'dfdBaseVII'}),
]

# The source rows: ID, then one value per column name. Row 3 is deleted after the insert.
SOURCE = [
    {'ID': 1, 'NAME': 'Zoë Grüße', 'AMOUNT': D('12.50'), 'BORN': datetime.date(2020, 2, 29), 'FLAG': True,
     'NOTE': 'first memo; Grüße €', 'PRICE': D('12.3456'), 'SEEN': datetime.datetime(2024, 5, 6, 14, 30, 0, 250000),
     'STAMP': datetime.datetime(2024, 5, 6, 14, 30, 0, 250000), 'QTY': 7, 'RATE': 0.5},
    {'ID': 2, 'NAME': None, 'AMOUNT': None, 'BORN': None, 'FLAG': None, 'NOTE': None, 'PRICE': None,
     'SEEN': None, 'STAMP': None, 'QTY': None, 'RATE': None},
    {'ID': 3, 'NAME': 'gone', 'AMOUNT': D('1'), 'BORN': datetime.date(2001, 1, 1), 'FLAG': False,
     'NOTE': 'deleted memo', 'PRICE': D('1'), 'SEEN': datetime.datetime(2001, 1, 1), 'STAMP':
     datetime.datetime(2001, 1, 1), 'QTY': 1, 'RATE': 1.0},
    {'ID': 4, 'NAME': 'last', 'AMOUNT': D('-7.25'), 'BORN': datetime.date(1999, 12, 31), 'FLAG': False,
     'NOTE': LONG_MEMO, 'PRICE': D('-0.5'), 'SEEN': datetime.datetime(1999, 12, 31, 23, 59, 59),
     'STAMP': datetime.datetime(1999, 12, 31, 23, 59, 59), 'QTY': -3, 'RATE': -2.5},
]
DELETED_ID = 3


def columns_of(fmt):
    return [c for c in COLUMNS if c[3] is None or fmt in c[3]]


def sql_literal(value):
    if value is None:
        return 'NULL'
    if isinstance(value, bool):
        return '1' if value else '0'
    if isinstance(value, (int, float, D)):
        return str(value)
    if isinstance(value, datetime.datetime):
        return "'" + value.isoformat(sep=' ', timespec='milliseconds') + "'"
    if isinstance(value, datetime.date):
        return "'" + value.isoformat() + "'"
    return "'" + value.replace("'", "''") + "'"


def make_tables(kalverin_dbf, folder):
    """Writes people_<short> in every format; returns {format: table file}."""
    files = {}
    for fmt, short in FORMATS:
        name = 'people_' + short
        cols = columns_of(fmt)
        statements = ['create table %s (%s%s)' % (
            name, ', '.join('%s %s' % (c[0], c[1]) for c in cols),
            ', CONSTRAINT pk_%s PRIMARY KEY(ID)' % short if fmt in INDEXED else '')]
        if fmt in INDEXED:
            statements.append('create index IX_NAME on %s NAME' % name)
        for row in SOURCE:
            statements.append('insert into %s (%s) values (%s)' % (
                name, ', '.join(c[0] for c in cols), ', '.join(sql_literal(row[c[0]]) for c in cols)))
        statements.append('delete from %s where ID = %d' % (name, DELETED_ID))
        subprocess.run([kalverin_dbf, '--format', fmt, '--lowercase-names', folder] + statements, check=True,
                       stdout=subprocess.DEVNULL)
        files[fmt] = os.path.join(folder, name + '.dbf')
    return files


# ---------------------------------------------------------------------------
# How values compare: every reader's value and every source value become one
# text per kind; None for no value (NULL, or the blank that stands for it).
# ---------------------------------------------------------------------------
def shown(kind, value):
    if value is None:
        return None
    if kind == 'logical':
        if isinstance(value, str):
            value = value.strip().upper()
            if value in ('', '?'):
                return None
            return 'T' if value in ('T', 'Y', 'TRUE', '1') else 'F'
        return 'T' if value else 'F'
    if kind == 'number':
        if isinstance(value, str):
            value = value.strip()
            if value == '':
                return None
            try:
                value = D(value)
            except decimal.InvalidOperation:
                return value
        number = D(repr(value)) if isinstance(value, float) else D(value)
        text = format(number.normalize(), 'f')
        return '0' if text == '-0' else text
    if kind == 'date':
        if isinstance(value, datetime.datetime):
            value = value.date()
        if isinstance(value, datetime.date):
            return value.isoformat()
        value = value.strip()
        for form in ('%Y%m%d', '%Y/%m/%d', '%m/%d/%Y', '%Y-%m-%d'):
            try:
                return datetime.datetime.strptime(value, form).date().isoformat()
            except ValueError:
                pass
        return value or None
    if kind == 'datetime':
        if isinstance(value, datetime.datetime):
            return value.isoformat(sep=' ', timespec='milliseconds')
        value = value.strip()
        for form in ('%m/%d/%Y %H:%M:%S', '%Y-%m-%d %H:%M:%S.%f', '%Y-%m-%d %H:%M:%S'):
            try:
                return datetime.datetime.strptime(value, form).isoformat(sep=' ', timespec='milliseconds')
            except ValueError:
                pass
        return value or None
    text = value.decode('cp1252') if isinstance(value, bytes) else str(value)
    text = text.rstrip(' ')
    return text or None


# ---------------------------------------------------------------------------
# The readers. Each gives the live rows as {column: value}, in file order.
# ---------------------------------------------------------------------------
def read_dbfread(path):
    import dbfread
    table = dbfread.DBF(path, encoding='cp1252', char_decode_errors='strict')
    return [dict((k.upper(), v) for k, v in r.items()) for r in table]


def read_python_dbf(path):
    import dbf
    table = dbf.Table(path, codepage='cp1252')
    table.open(dbf.READ_ONLY)
    try:
        names = [n.upper() for n in table.field_names]
        rows = []
        for record in table:
            if dbf.is_deleted(record):
                continue
            values = []
            for v in record:
                values.append(None if v is None or type(v).__name__ == 'NullType' else v)
            rows.append(dict(zip(names, values)))
        return rows
    finally:
        table.close()


def unescape(text):
    if text == '\\N':
        return None
    out, i = [], 0
    while i < len(text):
        if text[i] == '\\' and i + 1 < len(text):
            out.append({'t': '\t', 'n': '\n', 'r': '\r', '0': '\0', '\\': '\\'}.get(text[i + 1], text[i + 1]))
            i += 2
        else:
            out.append(text[i])
            i += 1
    return ''.join(out)


def perl(*args):
    return subprocess.run(['/usr/bin/perl', os.path.join(HERE, 'read_xbase.pl')] + list(args), check=True,
                          capture_output=True, text=True).stdout


def read_xbase(path):
    lines = perl(path).splitlines()
    names = [unescape(n).upper() for n in lines[0].split('\t')]
    rows = []
    for line in lines[1:]:
        parts = line.split('\t')
        if parts[0] == 'L':
            rows.append(dict(zip(names, [unescape(p) for p in parts[1:]])))
    return rows


def read_gdal(path):
    out = subprocess.run(['ogr2ogr', '-f', 'CSV', '/vsistdout/', path], check=True, capture_output=True).stdout
    rows = list(csv.reader(io.StringIO(out.decode('utf-8'))))
    names = [n.upper() for n in rows[0]]
    return [dict(zip(names, r)) for r in rows[1:]]


def convert_with_libreoffice(files, outdir, charset=True):
    """One soffice call converts every table, with the dBase filter's
    character-set option or without; returns {format: csv file or None}."""
    os.makedirs(outdir, exist_ok=True)
    profile = os.path.join(os.path.dirname(outdir), 'profile')
    subprocess.run(['soffice', '-env:UserInstallation=file://' + profile, '--headless']
                   + (['--infilter=dBase:ANSI'] if charset else [])
                   + ['--convert-to', 'csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false', '--outdir',
                      outdir] + list(files.values()), capture_output=True, timeout=600)
    result = {}
    for fmt, path in files.items():
        out = os.path.join(outdir, os.path.basename(path)[:-4] + '.csv')
        result[fmt] = out if os.path.exists(out) else None
    return result


def read_libreoffice_csv(path):
    if path is None:
        raise RuntimeError('soffice: source file could not be loaded')
    with open(path, encoding='utf-8', newline='') as f:
        rows = list(csv.reader(f))
    # The header cells are "NAME,TYPE,LENGTH[,DECIMALS]".
    names = [n.split(',')[0].upper() for n in rows[0]]
    return [dict(zip(names, r)) for r in rows[1:]]


# ---------------------------------------------------------------------------
# Differences that are the reader's own: (reader, formats, columns, reason,
# test(expected text, value the reader gave)). None for formats or columns
# means every one. A rule with a None test covers a table the reader cannot
# open at all ('*' in columns).
# ---------------------------------------------------------------------------
def times(factor):
    def test(expected, got):
        return expected is not None and shown('number', got) == shown('number', D(expected) * factor)
    return test


def any_value(expected, got):
    return True


def absent(expected, got):
    return shown('text', got) is None


def null_as_zero(expected, got):
    return expected is None and shown('number', got) == '0'


def unix_seconds(expected, got):
    if expected is None or got is None:
        return False
    moment = datetime.datetime(1970, 1, 1) + datetime.timedelta(seconds=float(got))
    return shown('datetime', moment) == expected


def to_the_second(expected, got):
    return expected is not None and shown('datetime', got) == expected[:19] + '.000'


def unsigned(expected, got):
    return expected is not None and shown('number', got) == str(int(expected) % 2 ** 32)


def trailing_nuls(expected, got):
    return isinstance(got, str) and got.rstrip('\0') == expected


VFP, DB4, DB7, HS6 = {'dfVisualFoxPro'}, {'dfdBaseIV', 'dfdBaseV'}, {'dfdBaseVII'}, {'dfHiPerSix'}
MEMO, VFP_BINARY = {'NOTE'}, {'PRICE', 'SEEN', 'QTY'}

READER_DIFFERENCES = [
    ('dbfread', DB4, MEMO, 'adds the NUL bytes that fill a dBASE IV memo block after the memo\'s end', trailing_nuls),
    ('dbfread', DB7, None, 'does not open dBASE VII tables (their 48-byte field descriptors)', None),
    ('dbfread', HS6, None, 'looks for the memo file as .dbt or .fpt only, so it refuses a HiPerSix table with its '
     '.smt memo file', None),
    ('dbfread', VFP, {'PRICE', 'QTY'}, 'gives 0 for a NULL Visual FoxPro currency or integer: it reads the null '
     'flags only for the types that have no other blank', null_as_zero),
    ('python3-dbf', DB4, None, 'refuses dBASE IV and V tables with a memo file (version byte 0x8B): "not '
     'supported"', None),
    ('python3-dbf', DB7, None, 'does not know dBASE VII tables (version byte 0x8C)', None),
    ('python3-dbf', HS6, None, 'does not know HiPerSix tables (version byte 0xE5)', None),
    ('Perl XBase', DB7, None, 'does not open dBASE VII tables: it reads their header as a dBASE IV one', None),
    ('Perl XBase', VFP, {'PRICE'}, 'gives Visual FoxPro currency as a whole number of ten-thousandths',
     times(10000)),
    ('Perl XBase', VFP, {'PRICE', 'QTY'}, 'ignores the Visual FoxPro null flags: a NULL currency or integer reads '
     'as 0', null_as_zero),
    ('Perl XBase', VFP, {'SEEN'}, 'gives Visual FoxPro date-times as Unix seconds (with their milliseconds)',
     unix_seconds),
    ('Perl XBase', VFP, {'SEEN'}, 'ignores the Visual FoxPro null flags: a NULL date-time reads as the zero '
     'Julian day', lambda e, g: e is None and g == '-210866803200'),
    ('Perl XBase', VFP, {'QTY'}, 'reads a Visual FoxPro integer as unsigned', unsigned),
    ('Perl XBase', HS6, MEMO, 'reads the first word of a HiPerSix memo reference as the block size in 8-byte '
     'units; the store writes 1 there, so XBase reads the wrong place', any_value),
    ('GDAL', None, MEMO, 'reads no memo files: it gives the memo field\'s own bytes (the block reference)',
     any_value),
    ('GDAL', VFP, VFP_BINARY, 'does not know Visual FoxPro\'s binary types (Y currency, T date-time, I integer): '
     'it gives their bytes as text', any_value),
    ('GDAL', DB7, None, 'opens dBASE VII tables without a single field (their 48-byte field descriptors)', None),
    ('LibreOffice', DB7, None, 'does not open dBASE VII tables ("source file could not be loaded")', None),
    ('LibreOffice', HS6, None, 'does not open HiPerSix tables ("source file could not be loaded")', None),
    ('LibreOffice', VFP, MEMO, 'reads no Visual FoxPro memos (their 4-byte binary references)', absent),
    ('LibreOffice', VFP, {'PRICE'}, 'shows Visual FoxPro currency multiplied by 10,000', times(10000)),
    ('LibreOffice', VFP, {'PRICE', 'QTY'}, 'ignores the Visual FoxPro null flags: a NULL currency or integer '
     'reads as 0', null_as_zero),
    ('LibreOffice', VFP, {'SEEN'}, 'writes date-times to its CSV to the second', to_the_second),
]


class Rule:
    def __init__(self, reader, formats, columns, reason, test):
        self.reader, self.formats, self.columns, self.reason, self.test = reader, formats, columns, reason, test
        self.used = set()

    def covers(self, reader, fmt, column, expected, got):
        return (self.reader == reader and (self.formats is None or fmt in self.formats)
                and (self.columns is None or column in self.columns) and self.test is not None
                and self.test(expected, got))

    def covers_table(self, reader, fmt):
        return self.reader == reader and self.test is None and (self.formats is None or fmt in self.formats)


RULES = [Rule(*r) for r in READER_DIFFERENCES]



def walk_indexes(fmt, path, source_live):
    """Every tag of the .CDX or .MDX through XBase::Index; returns the failures."""
    index = path[:-4] + INDEX_EXT[fmt]
    if not os.path.exists(index):
        return ['%s: no index file %s' % (fmt, index)]
    tags = [t for t in perl(path, index).splitlines() if t.strip()]
    if fmt == 'dfdBaseVII' and sorted(tags) != ['IX_NAME', 'PK_PEOPLE_']:
        # XBase::Index reads the tag table of a dBASE VII .mdx where a dBASE IV
        # one has it, and finds no tag there.
        INDEX_DIFFERENCE.used.add(fmt)
        return []
    failures = []
    if sorted(tags) != ['IX_NAME', 'PK_PEOPLE_']:
        failures.append('%s: tags %s in %s instead of IX_NAME and PK_PEOPLE_' % (fmt, tags, index))
    for tag in tags:
        column, kind = ('NAME', 'text') if tag == 'IX_NAME' else ('ID', 'number')
        try:
            lines = perl(path, index, tag, 'C' if kind == 'text' else 'N').splitlines()
        except subprocess.CalledProcessError as e:
            failures.append('%s: XBase::Index cannot walk tag %s: %s' % (fmt, tag, e.stderr.strip()))
            continue
        entries = [(unescape(l.split('\t')[0]), int(l.split('\t')[1])) for l in lines]
        seen = [r for _, r in entries if r in source_live]
        if sorted(seen) != sorted(source_live):
            failures.append('%s tag %s: records %s instead of each live record %s once'
                            % (fmt, tag, sorted(seen), sorted(source_live)))
            continue
        # In key order: the records' own values, compared as the key bytes compare.
        def order(v):
            if v is None:
                return (0, b'')
            return (1, str(v).encode('cp1252')) if kind == 'text' else (1, v)
        ordered = [source_live[r][column] for _, r in entries if r in source_live]
        if ordered != sorted(ordered, key=order):
            failures.append('%s tag %s: records out of key order: %s' % (fmt, tag, ordered))
        if kind != 'text':
            continue  # XBase::Index gives numeric keys undecoded; their order is checked above
        for key, r in entries:
            if r not in source_live:
                continue
            want = shown('text', source_live[r][column]) or ''
            got = key
            # Visual FoxPro keys of a column that can hold NULL begin with a
            # byte that marks the value present (all bytes zero: NULL).
            if fmt == 'dfVisualFoxPro':
                got = '' if got.strip('\0') == '' else got[1:]
            if got.rstrip(' ') != want:
                failures.append('%s tag %s: record %d under key %r, its field gives %r' % (fmt, tag, r, got, want))
    return failures


CHARSET_DIFFERENCE = Rule('LibreOffice without a character set', None, None, 'reads text in code page 850 unless the dBase filter is given '
                          'the character set (--infilter=dBase:ANSI): it takes no notice of the code-page mark in '
                          'header byte 29', None)
RULES.append(CHARSET_DIFFERENCE)

INDEX_DIFFERENCE = Rule('XBase::Index', DB7, None, 'reads the tag table of a dBASE VII .mdx where a dBASE IV '
                        '.mdx has it, and finds no tag', None)
RULES.append(INDEX_DIFFERENCE)


READERS = [('dbfread', read_dbfread), ('python3-dbf', read_python_dbf), ('Perl XBase', read_xbase),
           ('GDAL', read_gdal), ('LibreOffice', None)]


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    kalverin_dbf, work = sys.argv[1], sys.argv[2]
    if os.path.exists(work):
        shutil.rmtree(work)
    os.makedirs(work)
    tables = os.path.join(work, 'tables')
    os.makedirs(tables)
    files = make_tables(kalverin_dbf, tables)
    office = convert_with_libreoffice(files, os.path.join(work, 'libreoffice', 'charset'))
    # Without the character-set option LibreOffice takes no notice of the
    # table's code-page mark (header byte 29): shown on the dBASE III table.
    plain = {'dfdBaseIII': files['dfdBaseIII']}
    office_plain = convert_with_libreoffice(plain, os.path.join(work, 'libreoffice', 'plain'), charset=False)

    failures, met, matrix = [], [], {}
    for reader, read in READERS:
        for fmt, short in FORMATS:
            path = files[fmt]
            try:
                rows = read(path) if read else read_libreoffice_csv(office[fmt])
            except Exception as e:  # the reader refused the table
                rule = next((r for r in RULES if r.covers_table(reader, fmt)), None)
                if rule:
                    rule.used.add(fmt)
                    matrix[(reader, fmt)] = 'no'
                else:
                    failures.append('%s cannot open the %s table: %s' % (reader, fmt, str(e).strip()[:300]))
                    matrix[(reader, fmt)] = 'FAILED'
                continue
            if rows and not any(name in rows[0] for name, _, _, _ in columns_of(fmt)):
                rule = next((r for r in RULES if r.covers_table(reader, fmt)), None)
                if rule:
                    rule.used.add(fmt)
                    matrix[(reader, fmt)] = 'no'
                else:
                    failures.append('%s reads none of the fields of the %s table' % (reader, fmt))
                    matrix[(reader, fmt)] = 'FAILED'
                continue
            source = [r for r in SOURCE if r['ID'] != DELETED_ID]
            cells_ok = memo_ok = True
            if len(rows) != len(source):
                failures.append('%s, %s: %d live rows instead of %d' % (reader, fmt, len(rows), len(source)))
                matrix[(reader, fmt)] = 'FAILED'
                continue
            for row, src in zip(rows, source):
                for name, _, kind, _ in columns_of(fmt):
                    compare_kind = 'text' if kind == 'memo' else kind
                    expected = shown(compare_kind, src[name])
                    got_raw = row.get(name, '\0missing')
                    got = shown(compare_kind, got_raw) if got_raw != '\0missing' else '<no column>'
                    if got == expected:
                        continue
                    rule = next((r for r in RULES if r.covers(reader, fmt, name, expected, got_raw)), None)
                    if rule:
                        rule.used.add(fmt)
                        if kind == 'memo' and rule.test in (any_value, absent):
                            memo_ok = False
                        continue
                    cells_ok = False
                    failures.append('%s, %s, ID %s, %s: %.60r, the source holds %.60r'
                                    % (reader, fmt, src['ID'], name, got, expected))
            state = 'yes' if cells_ok else 'FAILED'
            if not memo_ok:
                state += ', memo not read'
            matrix[(reader, fmt)] = state

    plain_rows = read_libreoffice_csv(office_plain['dfdBaseIII'])
    want = SOURCE[0]['NAME'].encode('cp1252').decode('cp850')
    if plain_rows[0].get('NAME') == want:
        CHARSET_DIFFERENCE.used.add('dfdBaseIII')
    else:
        failures.append('LibreOffice without the character-set option: NAME %r, expected it read in code page 850 '
                        'as %r' % (plain_rows[0].get('NAME'), want))

    index_failures = []
    for fmt in INDEXED:
        live = {n + 1: r for n, r in enumerate(SOURCE) if r['ID'] != DELETED_ID}
        index_failures += walk_indexes(fmt, files[fmt], live)
    failures += index_failures

    print('Which program opens which table (yes: every value as the source has it, or differing only as '
          'listed below):')
    print('| Format | ' + ' | '.join(r for r, _ in READERS) + ' |')
    print('|---|' + '---|' * len(READERS))
    for fmt, _ in FORMATS:
        print('| %s | %s |' % (fmt, ' | '.join(matrix.get((r, fmt), '') for r, _ in READERS)))
    print('\nXBase::Index walked every tag of the .cdx and .mdx files (dBASE VII excepted, below): %s'
          % ('every live record once, under its key, in key order' if not index_failures else 'FAILED'))
    print('\nDifferences of the readers\' own met in this run:')
    for rule in RULES:
        if rule.used:
            print('- %s (%s): %s' % (rule.reader, ', '.join(sorted(rule.used)), rule.reason))
    unused = [r for r in RULES if not r.used]
    for rule in unused:
        failures.append('listed difference covered nothing: %s: %s' % (rule.reader, rule.reason))
    if failures:
        print('\nFAILURES:')
        for f in failures:
            print('- ' + f)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
