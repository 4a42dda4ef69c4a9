# What users write by hand to copy a SQL Server table into a DBF: pyodbc
# reads the rows, python3-dbf appends them to a dBASE III table.
# usage: /usr/bin/python3 by-hand.py PORT OUTPUT.dbf
import sys

import dbf
import pyodbc

port, path = sys.argv[1:3]
connection = pyodbc.connect(
    "DRIVER=FreeTDS;SERVER=127.0.0.1;PORT=%s;UID=kalverin;PWD=kalverin;DATABASE=KalverinDemo;"
    "TDS_Version=7.4;ClientCharset=UTF-8" % port)
cursor = connection.cursor()
cursor.execute("select * from dbo.BigTable")
table = dbf.Table(path, "id N(10,0); code C(12); name C(40); amount N(12,2); price N(19,4); ratio N(19,6); "
                        "qty N(6,0); active L; created C(23); shipped D", dbf_type="db3")
table.open(dbf.READ_WRITE)
rows = 0
for row in cursor:
    table.append((row.id, row.code, row.name or "", float(row.amount), float(row.price), row.ratio, row.qty,
                  bool(row.active), str(row.created), row.shipped))
    rows += 1
table.close()
print(rows)
