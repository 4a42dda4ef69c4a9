# Runs one SELECT through pyodbc (unixODBC and FreeTDS's driver) and prints
# each row with its binary values in hexadecimal: the bytes a column of a
# CLR type (hierarchyid, geography, ...) arrives as.
# usage: /usr/bin/python3 pyodbc-bytes.py PORT USER PASSWORD DATABASE SQL
import sys

import pyodbc

port, user, password, database, sql = sys.argv[1:6]
connection = pyodbc.connect(
    "DRIVER=FreeTDS;SERVER=127.0.0.1;PORT=%s;UID=%s;PWD=%s;DATABASE=%s;TDS_Version=7.4;ClientCharset=UTF-8"
    % (port, user, password, database))
for row in connection.cursor().execute(sql).fetchall():
    print(" ".join("NULL" if v is None else bytes(v).hex() if isinstance(v, (bytes, bytearray)) else str(v)
                   for v in row))
