-- The table the read benchmark fills and reads: ten columns of mixed types.
CREATE TABLE dbo.BenchRows (id int NOT NULL PRIMARY KEY, code char(8), name nvarchar(40), amount decimal(18,2),
    ratio float, created datetime, flag bit, qty bigint, note varchar(60), stamp date);
GO
