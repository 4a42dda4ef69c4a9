#!/usr/bin/python3
"""Prints the live records of a DBF table as read by dbfread, with N, F and
Y values as their exact decimal digits (no float in between): one line per
record, values joined by '|', None as empty text. Further arguments name
columns to leave out."""
import sys
import decimal
import dbfread


class ExactNumbers(dbfread.FieldParser):
    def parseN(self, field, data):
        data = data.strip()
        return decimal.Decimal(data.decode('ascii')) if data else None

    parseF = parseN


def text(v):
    if v is None:
        return ''
    if isinstance(v, decimal.Decimal):
        digits = format(v, 'f')
        return digits.rstrip('0').rstrip('.') if '.' in digits else digits
    if isinstance(v, bytes):
        return v.decode('cp1252')
    return str(v)


decimal.getcontext().prec = 60
table = dbfread.DBF(sys.argv[1], encoding='cp1252', parserclass=ExactNumbers)
skip = set(sys.argv[2:])
for record in table:
    print('|'.join(text(v) for k, v in record.items() if k not in skip))
