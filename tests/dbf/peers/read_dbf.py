#!/usr/bin/python3
"""Prints the live records of a DBF table as read by python3-dbf."""
import sys
import datetime
import decimal
import dbf


def text(v):
    if v is None:
        return ''
    if isinstance(v, bool) or type(v).__name__ == 'Logical':
        return '' if v is None or str(v) == '?' else ('T' if v else 'F')
    if isinstance(v, (datetime.datetime, dbf.DateTime)):
        return v.strftime('%Y-%m-%d %H:%M:%S')
    if isinstance(v, (datetime.date, dbf.Date)):
        return v.strftime('%Y-%m-%d') if v else ''
    if isinstance(v, (float, decimal.Decimal)):
        return '%.10g' % float(v)
    if isinstance(v, bytes):
        return v.decode('cp1252')
    return str(v).rstrip()


table = dbf.Table(sys.argv[1], codepage='cp1252')
table.open(dbf.READ_ONLY)
for record in table:
    if dbf.is_deleted(record):
        continue
    print('|'.join(text(record[name]) for name in table.field_names))
table.close()
