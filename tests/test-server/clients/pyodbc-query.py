# Runs one statement through pyodbc (unixODBC and FreeTDS's driver), the way
# a Python script reads SQL Server, and prints the rows with the Python type
# of each value, then the columns pyodbc's catalogue call finds for a table.
# usage: /usr/bin/python3 pyodbc-query.py PORT USER PASSWORD DATABASE TABLE
import datetime
import sys

import pyodbc

port, user, password, database, table = sys.argv[1:6]
connection = pyodbc.connect(
    "DRIVER=FreeTDS;SERVER=127.0.0.1;PORT=%s;UID=%s;PWD=%s;DATABASE=%s;TDS_Version=7.4;ClientCharset=UTF-8"
    % (port, user, password, database))
cursor = connection.cursor()
cursor.execute("select ? as v", datetime.datetime(2024, 2, 29, 13, 45, 30, 123000))
value = cursor.fetchone()[0]
print("timestamp %s %s" % (type(value).__name__, value.isoformat() if hasattr(value, "isoformat") else value))
print("columns " + " ".join("%s:%s" % (c.column_name, c.type_name) for c in cursor.columns(table=table)))
print("primary key " + " ".join(k.column_name for k in cursor.primaryKeys(table=table)))
