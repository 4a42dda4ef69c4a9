#!/usr/bin/python3
"""Writes a test table with python3-dbf: write_dbf.py <path without extension> <db3|fp|vfp>."""
import sys
import dbf

path, kind = sys.argv[1], sys.argv[2]
if kind == 'vfp':
    spec = 'name C(10) null; num I; dbl B null; cur Y; ts T null; memo M null; d D; amount N(8,2) null; flag L null'
    rows = [('Zoë', 5, 1.5, 12.5, dbf.DateTime(2018, 3, 19, 10, 20, 30), 'memo text €', dbf.Date(2000, 1, 2), 3.25, True),
            (None, -7, None, -1, None, None, dbf.Date(1999, 12, 31), None, None)]
else:
    spec = 'name C(10); amount N(8,2); d D; flag L; memo M'
    rows = [('Zoë', 12.5, dbf.Date(2020, 2, 29), True, 'first memo; Grüße'),
            ('last', -7.25, dbf.Date(1999, 12, 31), False, 'x' * 3000 + 'end')]
table = dbf.Table(path, spec, dbf_type=kind, codepage='cp1252')
table.open(dbf.READ_WRITE)
for row in rows:
    table.append(row)
table.close()
