-- The fidelity fixture: one small table per SQL Server type, each row one
-- edge value of that type (extremes, zero, NULL, texts that look like NULL,
-- the zero date of DBF readers, scripts outside any single code page), and
-- one wide table with every type side by side, whose column names collide
-- when a format cuts them short.
CREATE TABLE dbo.f_tinyint (id int NOT NULL PRIMARY KEY, value_tinyint tinyint NULL);
INSERT INTO dbo.f_tinyint VALUES (1, 0), (2, 1), (3, 255), (4, NULL);

CREATE TABLE dbo.f_smallint (id int NOT NULL PRIMARY KEY, value_smallint smallint NULL);
INSERT INTO dbo.f_smallint VALUES (1, -32768), (2, 0), (3, 32767), (4, NULL);

CREATE TABLE dbo.f_int (id int NOT NULL PRIMARY KEY, value_int int NULL);
INSERT INTO dbo.f_int VALUES (1, -2147483648), (2, -1), (3, 0), (4, 2147483647), (5, NULL);

CREATE TABLE dbo.f_bigint (id int NOT NULL PRIMARY KEY, value_bigint bigint NULL);
INSERT INTO dbo.f_bigint VALUES (1, -9223372036854775808), (2, 0), (3, 9007199254740993),
    (4, 9223372036854775807), (5, NULL);

CREATE TABLE dbo.f_bit (id int NOT NULL PRIMARY KEY, value_bit bit NULL);
INSERT INTO dbo.f_bit VALUES (1, 0), (2, 1), (3, NULL);

CREATE TABLE dbo.f_decimal (id int NOT NULL PRIMARY KEY, value_decimal decimal(18,4) NULL);
INSERT INTO dbo.f_decimal VALUES (1, -99999999999999.9999), (2, -0.0001), (3, 0), (4, 12345.6789),
    (5, 99999999999999.9999), (6, NULL);

CREATE TABLE dbo.f_decimal_9_2 (id int NOT NULL PRIMARY KEY, price decimal(9,2) NULL);
INSERT INTO dbo.f_decimal_9_2 VALUES (1, 966.10), (2, 5000), (3, -0.50), (4, 0), (5, 9999999.99), (6, NULL);

CREATE TABLE dbo.f_numeric (id int NOT NULL PRIMARY KEY, value_numeric numeric(38,10) NULL);
INSERT INTO dbo.f_numeric VALUES (1, -9999999999999999999999999999.9999999999), (2, 0.0000000001), (3, 0),
    (4, 123456789012345678.0123456789), (5, 9999999999999999999999999999.9999999999), (6, NULL);

CREATE TABLE dbo.f_money (id int NOT NULL PRIMARY KEY, value_money money NULL);
INSERT INTO dbo.f_money VALUES (1, -922337203685477.5808), (2, -1.5), (3, 0), (4, 123456789012.3456),
    (5, 922337203685477.5807), (6, NULL);

CREATE TABLE dbo.f_smallmoney (id int NOT NULL PRIMARY KEY, value_smallmoney smallmoney NULL);
INSERT INTO dbo.f_smallmoney VALUES (1, -214748.3648), (2, 0), (3, 0.0001), (4, 214748.3647), (5, NULL);

CREATE TABLE dbo.f_float (id int NOT NULL PRIMARY KEY, value_float float NULL);
INSERT INTO dbo.f_float VALUES (1, -1.7976931348623157e308), (2, -1.5e-10), (3, 0), (4, 0.1),
    (5, 3.141592653589793), (6, 1e300), (7, 2.2250738585072014e-308), (8, 1.7976931348623157e308), (9, NULL);

CREATE TABLE dbo.f_real (id int NOT NULL PRIMARY KEY, value_real real NULL);
INSERT INTO dbo.f_real VALUES (1, -3.4e38), (2, -1.18e-38), (3, 0), (4, 0.1), (5, 1.85), (6, 3.4028235e38), (7, NULL);

CREATE TABLE dbo.f_char (id int NOT NULL PRIMARY KEY, value_char char(10) NULL);
INSERT INTO dbo.f_char VALUES (1, 'abc'), (2, ''), (3, 'null'), (4, '(null)'), (5, '  lead'),
    (6, 'exactly10!'), (7, 'Grüße £€'), (8, NULL);

CREATE TABLE dbo.f_varchar (id int NOT NULL PRIMARY KEY, value_varchar varchar(50) NULL);
INSERT INTO dbo.f_varchar VALUES (1, 'Grüße'), (2, ''), (3, 'null'), (4, '(null)'), (5, 'NULL'),
    (6, 'trailing  '), (7, 'fifty characters: 0123456789012345678901234567890'), (8, NULL);

CREATE TABLE dbo.f_nchar (id int NOT NULL PRIMARY KEY, value_nchar nchar(10) NULL);
INSERT INTO dbo.f_nchar VALUES (1, N'äöü'), (2, N''), (3, N'null'), (4, N'ＡＢＣ１２３'), (5, NULL);

CREATE TABLE dbo.f_nvarchar (id int NOT NULL PRIMARY KEY, value_nvarchar nvarchar(60) NULL);
INSERT INTO dbo.f_nvarchar VALUES (1, N'Żółć €'), (2, N''), (3, N'null'), (4, N'(null)'),
    (5, N'Ελληνικά Русский'), (6, N'日本語テキスト'), (7, N'ＦＵＬＬ　ＷＩＤＴＨ'), (8, N'clef 𝄞 and 😀'),
    (9, N'Grüße café'), (10, NULL);

CREATE TABLE dbo.f_varchar_max (id int NOT NULL PRIMARY KEY, value_varchar_max varchar(max) NULL);
INSERT INTO dbo.f_varchar_max VALUES (1, 'plain'), (2, ''), (3, 'null'), (4, '(null)'),
    (5, REPLICATE('0123456789abcdef Grüße ', 400)), (6, NULL);

CREATE TABLE dbo.f_nvarchar_max (id int NOT NULL PRIMARY KEY, value_nvarchar_max nvarchar(max) NULL);
INSERT INTO dbo.f_nvarchar_max VALUES (1, N'long text ✓'), (2, N''), (3, N'(null)'), (4, N'null'),
    (5, REPLICATE(N'Grüße café ', 700)), (6, REPLICATE(N'Ωж中𝄞 ', 900)), (7, NULL);

CREATE TABLE dbo.f_text (id int NOT NULL PRIMARY KEY, value_text text NULL);
INSERT INTO dbo.f_text VALUES (1, 'old text'), (2, ''), (3, 'null'), (4, REPLICATE('text ', 3000)), (5, NULL);

CREATE TABLE dbo.f_ntext (id int NOT NULL PRIMARY KEY, value_ntext ntext NULL);
INSERT INTO dbo.f_ntext VALUES (1, N'old ntext Ω'), (2, N''), (3, N'(null)'), (4, N'Grüße'), (5, NULL);

CREATE TABLE dbo.f_xml (id int NOT NULL PRIMARY KEY, value_xml xml NULL);
INSERT INTO dbo.f_xml VALUES (1, N'<a b="1">x</a>'), (2, N'<r/>'), (3, N'<t>Grüße</t>'), (4, NULL);

CREATE TABLE dbo.f_uniqueidentifier (id int NOT NULL PRIMARY KEY, value_uniqueidentifier uniqueidentifier NULL);
INSERT INTO dbo.f_uniqueidentifier VALUES (1, '6F9619FF-8B86-D011-B42D-00C04FC964FF'),
    (2, '00000000-0000-0000-0000-000000000000'), (3, 'FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF'), (4, NULL);

CREATE TABLE dbo.f_binary (id int NOT NULL PRIMARY KEY, value_binary binary(4) NULL);
INSERT INTO dbo.f_binary VALUES (1, 0x01AB), (2, 0x00000000), (3, 0xFFFFFFFF), (4, NULL);

CREATE TABLE dbo.f_varbinary (id int NOT NULL PRIMARY KEY, value_varbinary varbinary(16) NULL);
INSERT INTO dbo.f_varbinary VALUES (1, 0xDEADBEEF), (2, 0x), (3, 0x00), (4, 0x000102030405060708090A0B0C0D0E0F),
    (5, NULL);

CREATE TABLE dbo.f_varbinary_max (id int NOT NULL PRIMARY KEY, value_varbinary_max varbinary(max) NULL);
INSERT INTO dbo.f_varbinary_max VALUES (1, 0x00FF10), (2, 0x), (3, NULL);

CREATE TABLE dbo.f_image (id int NOT NULL PRIMARY KEY, value_image image NULL);
INSERT INTO dbo.f_image VALUES (1, 0xCAFE), (2, 0x), (3, 0x0D0A00), (4, NULL);

CREATE TABLE dbo.f_date (id int NOT NULL PRIMARY KEY, value_date date NULL);
INSERT INTO dbo.f_date VALUES (1, '0001-01-01'), (2, '1899-12-30'), (3, '1900-01-01'), (4, '1970-01-01'),
    (5, '2024-02-29'), (6, '9999-12-31'), (7, NULL);

CREATE TABLE dbo.f_time (id int NOT NULL PRIMARY KEY, value_time time(7) NULL);
INSERT INTO dbo.f_time VALUES (1, '00:00:00'), (2, '13:45:30.1234567'), (3, '12:00:00'),
    (4, '23:59:59.9999999'), (5, NULL);

CREATE TABLE dbo.f_datetime (id int NOT NULL PRIMARY KEY, value_datetime datetime NULL);
INSERT INTO dbo.f_datetime VALUES (1, '1753-01-01 00:00:00.000'), (2, '1899-12-30 00:00:00'),
    (3, '1899-12-30 12:00:00'), (4, '1900-01-01 00:00:00'), (5, '2000-01-01 00:00:00.003'),
    (6, '2024-02-29 13:45:30.997'), (7, '9999-12-31 23:59:59.997'), (8, NULL);

CREATE TABLE dbo.f_datetime2 (id int NOT NULL PRIMARY KEY, value_datetime2 datetime2(7) NULL);
INSERT INTO dbo.f_datetime2 VALUES (1, '0001-01-01 00:00:00'), (2, '1899-12-30 00:00:00'),
    (3, '2024-02-29 13:45:30.1234567'), (4, '9999-12-31 23:59:59.9999999'), (5, NULL);

CREATE TABLE dbo.f_smalldatetime (id int NOT NULL PRIMARY KEY, value_smalldatetime smalldatetime NULL);
INSERT INTO dbo.f_smalldatetime VALUES (1, '1900-01-01 00:00'), (2, '2024-02-29 13:45'), (3, '2079-06-06 23:59'),
    (4, NULL);

CREATE TABLE dbo.f_datetimeoffset (id int NOT NULL PRIMARY KEY, value_datetimeoffset datetimeoffset(7) NULL);
INSERT INTO dbo.f_datetimeoffset VALUES (1, '2024-02-29 13:45:30.1234567 +02:00'),
    (2, '2000-01-01 00:00:00 -05:30'), (3, '9999-12-31 23:59:59.9999999 +02:00'),
    (4, '0001-01-01 14:00:00 +14:00'), (5, '1899-12-30 00:00:00 +00:00'), (6, '2024-06-30 12:00:00 -00:30'),
    (7, '2024-01-01 00:00:00 -14:00'), (8, NULL);

CREATE TABLE dbo.f_wide (
    id int NOT NULL PRIMARY KEY,
    c_tinyint tinyint NULL, c_smallint smallint NULL, c_int int NOT NULL, c_bigint bigint NULL,
    c_bit bit NULL, c_decimal decimal(18,4) NULL, c_numeric numeric(38,10) NULL,
    c_money money NULL, c_smallmoney smallmoney NULL, c_float float NULL, c_real real NULL,
    c_char char(10) NULL, c_varchar varchar(50) NULL, c_nchar nchar(10) NULL, c_nvarchar nvarchar(50) NOT NULL,
    c_nvarchar_max nvarchar(max) NULL, c_varchar_max varchar(max) NULL, c_text text NULL, c_ntext ntext NULL,
    c_binary binary(4) NULL, c_varbinary varbinary(16) NULL, c_varbinary_max varbinary(max) NULL,
    c_image image NULL, c_date date NULL, c_time time(7) NULL, c_datetime datetime NULL,
    c_datetime2 datetime2(7) NULL, c_smalldatetime smalldatetime NULL,
    c_datetimeoffset datetimeoffset(7) NULL, c_uniqueidentifier uniqueidentifier NULL, c_xml xml NULL
);
INSERT INTO dbo.f_wide VALUES (1, 200, -12345, 123456789, 9007199254740993, 1,
    12345.6789, 123456789012345678.0123456789, 922337203685477.5807, 214748.3647,
    3.141592653589793, 1.85, 'abc', 'Grüße', N'äöü', N'Żółć €', N'long text ✓',
    'plain max', 'old text', N'old ntext Ω', 0x01AB, 0xDEADBEEF, 0x00FF10, 0xCAFE,
    '2024-02-29', '13:45:30.1234567', '2024-02-29 13:45:30.997', '2024-02-29 13:45:30.1234567',
    '2024-02-29 13:45:00', '2024-02-29 13:45:30.1234567 +02:00',
    '6F9619FF-8B86-D011-B42D-00C04FC964FF', N'<a b="1">x</a>');
INSERT INTO dbo.f_wide VALUES (2, 0, -32768, -2147483648, -9223372036854775808, 0,
    -0.0001, 0.0000000001, -922337203685477.5808, -214748.3648,
    -1.5e-10, -3.4e38, 'null', '(null)', N'null', N'(null)', N'null', '(null)', 'null', N'(null)', 0x00, 0x, 0x, 0x,
    '1899-12-30', '00:00:00', '1899-12-30 00:00:00', '9999-12-31 23:59:59.9999999',
    '1900-01-01 00:00:00', '2000-01-01 00:00:00 -05:30',
    '00000000-0000-0000-0000-000000000000', N'<r/>');
INSERT INTO dbo.f_wide (id, c_int, c_nvarchar) VALUES (3, 0, N'');

-- Alias types: each column is its base type on the wire and in the field made
-- for it; only the catalogue names the alias.
CREATE TYPE dbo.PhoneNumber FROM varchar(20) NULL;
CREATE TYPE dbo.Amount FROM decimal(12,2) NOT NULL;
CREATE TYPE Flag FROM bit;
CREATE TABLE dbo.f_alias (id int NOT NULL PRIMARY KEY, value_sysname sysname NULL, phone dbo.PhoneNumber,
    amount Amount NULL, flag Flag NULL);
INSERT INTO dbo.f_alias VALUES (1, N'dbo', '+49 30 1234567', 1234567890.12, 1),
    (2, N'Żółć €', '', -0.01, 0), (3, N'null', 'null', 0, NULL), (4, NULL, NULL, NULL, NULL);

-- Computed columns, kept with the row (PERSISTED) or computed on reading:
-- each gets a field of its expression's type and arrives like any column.
CREATE TABLE dbo.f_computed (id int NOT NULL PRIMARY KEY, qty int NULL, price decimal(9,2) NULL,
    total AS CAST(qty * price AS decimal(12,2)) PERSISTED,
    label AS CAST(N'Nr. ' + CAST(id AS nvarchar(10)) AS nvarchar(20)),
    doubled AS CONVERT(bigint, qty * 2));
INSERT INTO dbo.f_computed VALUES (1, 3, 2.50), (2, NULL, 1.10), (3, -7, 966.10), (4, 0, NULL);

-- Sparse columns: without a column set they are columns like any other.
CREATE TABLE dbo.f_sparse (id int NOT NULL PRIMARY KEY, note varchar(20) SPARSE NULL, qty int SPARSE NULL,
    price decimal(9,2) SPARSE NULL);
INSERT INTO dbo.f_sparse (id, note, qty, price) VALUES (1, 'first', 5, 12.50), (2, NULL, NULL, NULL),
    (3, '', -1, 0.00);

-- A column set: SELECT * gives it, an xml column holding the values of the
-- sparse columns, in place of them; the table converts as it shows there.
CREATE TABLE dbo.f_colset (id int NOT NULL PRIMARY KEY, code varchar(10) NULL,
    color nvarchar(20) SPARSE NULL, size_cm int SPARSE NULL,
    attributes xml COLUMN_SET FOR ALL_SPARSE_COLUMNS);
INSERT INTO dbo.f_colset (id, code, color, size_cm) VALUES (1, 'A', N'rot & grün', 12), (2, 'B', NULL, NULL),
    (3, NULL, N'<blau>', -4);

-- A system-versioned table: an identity key, the period columns hidden from
-- SELECT *, the old versions of changed rows in its history table.
CREATE TABLE dbo.f_temporal (id int IDENTITY(1,1) NOT NULL PRIMARY KEY, name nvarchar(30) NULL,
    amount decimal(9,2) NULL,
    valid_from datetime2(0) GENERATED ALWAYS AS ROW START HIDDEN NOT NULL,
    valid_to datetime2(0) GENERATED ALWAYS AS ROW END HIDDEN NOT NULL,
    PERIOD FOR SYSTEM_TIME (valid_from, valid_to))
    WITH (SYSTEM_VERSIONING = ON (HISTORY_TABLE = dbo.f_temporal_history));
INSERT INTO dbo.f_temporal (name, amount) VALUES (N'Anna', 10.00), (N'Bert', NULL), (NULL, -3.50);
UPDATE dbo.f_temporal SET amount = 20.00 WHERE id = 1;

-- Identity and rowversion columns, the keys a destination may be updated by.
CREATE TABLE dbo.f_keys (id int IDENTITY(100,5) NOT NULL PRIMARY KEY, name varchar(20) NULL, rv rowversion);
INSERT INTO dbo.f_keys (name) VALUES ('one'), ('two'), (NULL);

-- sql_variant: each value keeps its base type; it arrives as that value's
-- text and fills a memo field.
CREATE TABLE dbo.f_variant (id int NOT NULL PRIMARY KEY, value_variant sql_variant NULL);
INSERT INTO dbo.f_variant VALUES (1, 42), (2, N'Grüße €'), (3, 'plain'), (4, CAST(12.50 AS decimal(10,2))),
    (5, CAST('2024-02-29 13:45:30.997' AS datetime)), (6, CAST(1.5e300 AS float)), (7, CAST(1 AS bit)),
    (8, CAST('2024-02-29' AS date)), (9, CAST(0x0A0B AS varbinary(2))), (10, CAST(-9223372036854775807 AS bigint)),
    (11, CAST('6F9619FF-8B86-D011-B42D-00C04FC964FF' AS uniqueidentifier)), (12, CAST(-1.5 AS money)),
    (13, CAST('13:45:30.1234567' AS time)), (14, CAST(0.1 AS real)), (15, N'null'), (16, NULL);

-- CLR types: hierarchyid as its path, geography and geometry as well-known
-- text, a user-defined CLR type as its ToString() text.
CREATE TYPE dbo.Rgb EXTERNAL NAME ColorTypes.[Kalverin.Fixtures.Rgb];
CREATE TABLE dbo.f_clr (id int NOT NULL PRIMARY KEY, node hierarchyid NULL, site geography NULL,
    shape geometry NULL, color dbo.Rgb NULL);
INSERT INTO dbo.f_clr VALUES (1, '/', 'POINT(13.405 52.52)', 'POINT (1 2)', '255,128,0'),
    (2, hierarchyid::Parse('/1/2/'), geography::STGeomFromText('LINESTRING(-122.36 47.656, -122.343 47.656)', 4326),
        'POLYGON ((0 0, 10 0, 10 10, 0 10, 0 0), (2 2, 3 2, 3 3, 2 2))', 'null'),
    (3, '/3/15/-1/', 'MULTIPOINT((1 2), (3 4))', 'MULTILINESTRING ((0 0, 1 1), (2 2, 3 3))', ''),
    (4, '/1/2.5/', 'POLYGON((-122.358 47.653, -122.348 47.649, -122.348 47.658, -122.358 47.658, -122.358 47.653))',
        'LINESTRING (0.5 -1.25, 1e-3 7)', '0,0,0'),
    (5, NULL, NULL, NULL, NULL);
