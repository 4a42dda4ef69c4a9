#!/usr/bin/python3
"""Prints the live records of a DBF table as read by dbfread: one line per
record, values joined by '|', None and blanks as empty text."""
import sys
import datetime
import decimal
import dbfread


def text(v):
    if v is None:
        return ''
    if isinstance(v, bool):
        return 'T' if v else 'F'
    if isinstance(v, datetime.datetime):
        return v.strftime('%Y-%m-%d %H:%M:%S')
    if isinstance(v, datetime.date):
        return v.strftime('%Y-%m-%d')
    if isinstance(v, (float, decimal.Decimal)):
        return '%.10g' % float(v)
    if isinstance(v, bytes):
        return v.decode('cp1252')
    return str(v)


table = dbfread.DBF(sys.argv[1], encoding='cp1252', char_decode_errors='strict')
skip = set(sys.argv[2:])
for record in table:
    print('|'.join(text(v) for k, v in record.items() if k not in skip))
