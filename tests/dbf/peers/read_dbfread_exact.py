#!/usr/bin/python3
"""Prints the live records of a DBF table as read by dbfread, with N, F and
Y values as their exact decimal digits (no float in between): one line per
record, values joined by '|'.

  read_dbfread_exact.py [--typed] FILE [COLUMN...]

By default None prints as empty text, decimals without trailing zeros and
bytes as cp1252 text; further arguments name columns to leave out.
With --typed every value shows its kind: None as NULL (unlike an empty
text), decimals with every stored digit, binary doubles as the shortest text
of the double, date-times with their milliseconds, bytes as hex; characters
that do not decode are replaced, a missing memo file is no error, and Visual
FoxPro's hidden null flags are left out."""
import datetime
import decimal
import sys

import dbfread


class ExactNumbers(dbfread.FieldParser):
    def parseN(self, field, data):
        data = data.strip()
        return decimal.Decimal(data.decode('ascii')) if data else None

    parseF = parseN


def plain_text(v):
    if v is None:
        return ''
    if isinstance(v, decimal.Decimal):
        digits = format(v, 'f')
        return digits.rstrip('0').rstrip('.') if '.' in digits else digits
    if isinstance(v, bytes):
        return v.decode('cp1252')
    return str(v)


def typed_text(v):
    if v is None:
        return 'NULL'
    if isinstance(v, decimal.Decimal):
        return format(v, 'f')
    if isinstance(v, float):
        return repr(v)
    if isinstance(v, datetime.datetime):
        return v.isoformat(sep=' ', timespec='milliseconds')
    if isinstance(v, bytes):
        return v.hex().upper()
    return str(v)


decimal.getcontext().prec = 60
args = sys.argv[1:]
typed = bool(args) and args[0] == '--typed'
if typed:
    args = args[1:]
    text, skip = typed_text, {'_NullFlags'}
    table = dbfread.DBF(args[0], encoding='cp1252', parserclass=ExactNumbers, char_decode_errors='replace',
                        ignore_missing_memofile=True)
else:
    text, skip = plain_text, set(args[1:])
    table = dbfread.DBF(args[0], encoding='cp1252', parserclass=ExactNumbers)
for record in table:
    print('|'.join(text(v) for k, v in record.items() if k not in skip))
