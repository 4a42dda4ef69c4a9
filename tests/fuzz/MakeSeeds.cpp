// Writes the seed corpora of the fuzz targets: real tables of every format
// with their memo and index files, made by the store, and small samples of
// what the other targets read (statements, INI files, dates, numbers, the
// packets a SQL Server client sends).
//
// Usage: fuzz_seeds <folder>; writes <folder>/<target>/<n> files.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../dbf/DBFTestUtil.h"
#include "FuzzSupport.h"
#include "dbf/formats/DBFDBase.h"
#include "dbf/index/DBFIndexTableHooks.h"

using namespace kalverin;

namespace {

// Root is set by main before any call to Seed.
std::string Root;

// Each call picks the first unused seed<n> name, so repeated calls for one target add files rather
// than replace them.
void Seed(const std::string& target, const std::string& bytes) {
    const std::string folder = Root + "/" + target;
    std::filesystem::create_directories(folder);
    size_t n = 0;
    while (std::filesystem::exists(folder + "/seed" + std::to_string(n))) ++n;
    std::ofstream(folder + "/seed" + std::to_string(n), std::ios::binary) << bytes;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A table of `format` with a few rows, as one input of the table targets.
void TableSeeds(TDBFFormat format) {
    // The folder is emptied so files left by the previous format's table are not read into this
    // seed.
    fuzz::ResetScratchFolder();
    const std::string folder = fuzz::ScratchFolder();
    TTableMembers members;
    members.Columns = {test::Col("NAME", "Char", 12), test::Col("AMOUNT", "Numeric", 9, 2), test::Col("BORN", "Date"),
                       test::Col("OK", "Logical"), test::Col("NOTE", "Memo")};
    // Further field types of the format, each with a sample value.
    std::vector<std::pair<TColumnInfo, std::string>> extras;
    // Only these two formats get extra columns. Every other format keeps the five base columns.
    if (format == TDBFFormat::dfdBaseVII)
        extras = {{test::Col("COUNT", "Integer"), "42"},
                  {test::Col("AT", "Timestamp"), "2021-02-03 10:11:12"},
                  {test::Col("RATE", "Double"), "1.5"}};
    if (format == TDBFFormat::dfVisualFoxPro)
        extras = {{test::Col("COUNT", "Integer"), "-7"},
                  {test::Col("AT", "DateTime"), "2021-02-03 10:11:12"},
                  {test::Col("PRICE", "Currency"), "12.3456"},
                  {test::Col("TAG", "Varchar", 10), "tag"}};
    for (const auto& extra : extras) members.Columns.push_back(extra.first);
    // Tags that take repeated keys: the rows repeat names and amounts.
    members.Constraints = {{ckPrimaryKey, "pk_t", {{0, false}}, false},
                           {ckPrimaryKey, "ix_amount", {{1, false}}, false}};
    auto table = MakeDBFTable(folder, "t", format);
    table->CreateTable(members);
    for (int r = 0; r < 12; ++r) {
        // The values repeat on purpose. Names cycle through "name 0" to "name 4". At r=3 the
        // amount is 39%7 = 4, giving "4.25", and the date is "2021-04-13". The memo is null
        // whenever r%3 == 0 (rows 0, 3, 6, 9).
        std::vector<TVirtualValue> values{
            TVirtualValue::Text("name " + std::to_string(r % 5)),
            TVirtualValue::Text(std::to_string(r * 13 % 7) + ".25"),
            TVirtualValue::Text("2021-0" + std::to_string(1 + r % 9) + "-1" + std::to_string(r % 10)),
            TVirtualValue::Text(r % 2 ? "T" : "F"),
            r % 3 ? TVirtualValue::Text("memo of row " + std::to_string(r)) : TVirtualValue()};
        // Extra values are null in rows 0, 4 and 8 (r%4 == 0).
        for (const auto& extra : extras) values.push_back(r % 4 ? TVirtualValue::Text(extra.second) : TVirtualValue());
        // A rejected row is reported with its format's name and skipped. The loop goes on, so
        // every format still yields a seed.
        try {
            table->InsertRecord(values);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s: %s\n", DBFFormatName(format).c_str(), e.what());
        }
        // After the eighth insert, record 3 is marked deleted, so the seed holds a deleted row
        // followed by four more live rows.
        if (r == 7 && table->GetRecordCount() > 3) {
            table->SetRecno(3);
            table->SetRecordDeleted(true);
        }
    }
    const std::string memo = table->HasMemoFile() ? table->MemoFile()->FileName() : std::string();
    const std::string index = table->IndexFileName();
    // The files are read only after Close, so the seed holds them as the store leaves them.
    table->Close();
    const std::string tableBytes = ReadAll(folder + "/t.DBF");
    const std::string memoBytes = memo.empty() ? std::string() : ReadAll(memo);
    const std::string indexBytes = index.empty() ? std::string() : ReadAll(index);
    // Operations: a checked run of inserts, edits, searches and commits.
    const std::string ops(
        "\x01\x00\x01\x02\x03\x41\x42\x43\x05\x00\x00\x00\x00\x03\x00\x02\x01\x01\x06\x08\x0B\x00"
        "\x00\x04name\x07\x09",
        29);
    // The open target gets three sections, and the operations target gets the same three plus the
    // operations tail that fuzz::WriteTableFiles returns.
    Seed("dbf_open", fuzz::JoinSections({tableBytes, memoBytes, indexBytes}));
    Seed("dbf_index_ops", fuzz::JoinSections({tableBytes, memoBytes, indexBytes, ops}));
    // The same table compared with a copy whose header length is shifted,
    // and with one whose index entries point at other records.
    for (const std::string damage :
         {std::string("\x04\x00\x01\x07\x00", 5), std::string("\x04\x01\x03\x05\x01\x07", 6)})
        Seed("dbf_index_ops", fuzz::JoinSections({tableBytes, memoBytes, indexBytes, damage + ops}));
}

// Meant for ASCII text: each byte gets a zero high byte, so "@p" becomes four bytes.
std::string Utf16(const std::string& ascii) {
    std::string out;
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

// Writes v low byte first at offset at, which must leave room for two bytes in b.
void Le16(std::string& b, size_t at, uint16_t v) {
    b[at] = static_cast<char>(v & 0xFF);
    b[at + 1] = static_cast<char>(v >> 8);
}

// The header is eight bytes. Bytes 2 and 3 hold the total length, header included, high byte
// first. For a 10-byte payload that is 18, written as 0 and 18.
std::string Packet(uint8_t type, const std::string& payload) {
    std::string p(8, '\0');
    p[0] = static_cast<char>(type);
    p[1] = 1;  // end of message
    const size_t len = payload.size() + 8;
    p[2] = static_cast<char>(len >> 8);
    p[3] = static_cast<char>(len & 0xFF);
    p[6] = 1;
    return p + payload;
}

std::string PreLogin() {
    std::string b;
    b += std::string("\x00\x00\x0B\x00\x06", 5);  // VERSION at 11, 6 bytes
    b += std::string("\x01\x00\x11\x00\x01", 5);  // ENCRYPTION at 17, 1 byte
    b += '\xFF';
    b += std::string("\x0F\x00\x07\xD0\x00\x00", 6);
    b += '\x02';  // encryption not supported
    return Packet(0x12, b);
}

// The fixed part is 94 bytes. Each text field's offset is counted from the start of that part, and
// its data is appended after it in call order.
std::string Login7(const std::string& user, const std::string& password) {
    std::string b(94, '\0');
    b[4] = 0x04;
    b[7] = 0x74;  // TDS 7.4
    b[9] = 0x10;  // packet size 4096
    std::string data;
    // Writes the offset of the text, 94 plus the data gathered so far, followed by its length in
    // characters. Then it appends the UTF-16 bytes. "host" gets offset 94 and length 4, which
    // moves the next field to offset 102.
    auto field = [&](size_t at, const std::string& text) {
        Le16(b, at, static_cast<uint16_t>(94 + data.size()));
        Le16(b, at + 2, static_cast<uint16_t>(text.size()));
        data += Utf16(text);
    };
    // Each password byte has its two halves swapped and is then XORed with 0xA5, so the password
    // cannot go through field.
    std::string pw = Utf16(password);
    for (char& c : pw) {
        uint8_t v = static_cast<uint8_t>(c);
        c = static_cast<char>(static_cast<uint8_t>((v << 4) | (v >> 4)) ^ 0xA5);
    }
    field(36, "host");
    field(40, user);
    // The password's offset and length are written by hand, in the same way field writes them,
    // before its changed bytes are appended.
    Le16(b, 44, static_cast<uint16_t>(94 + data.size()));
    Le16(b, 46, static_cast<uint16_t>(password.size()));
    data += pw;
    field(48, "fuzz");
    field(52, "server");
    field(60, "ODBC");
    field(64, "");
    field(68, "KalverinDemo");
    b += data;
    const uint32_t len = static_cast<uint32_t>(b.size());
    // The total length goes into the first four bytes, low byte first. It is written last so it
    // includes the appended data.
    for (int i = 0; i < 4; ++i) b[i] = static_cast<char>((len >> (8 * i)) & 0xFF);
    return Packet(0x10, b);
}

// Both transaction packets in main start their payload with these headers.
std::string AllHeaders() {
    std::string h("\x16\x00\x00\x00\x12\x00\x00\x00\x02\x00", 10);
    h += std::string(8, '\0');
    h += std::string("\x01\x00\x00\x00", 4);
    return h;
}

// sp_executesql N'select @p', N'@p int', @p = 42, with an nvarchar, an int,
// a decimal and a datetime2 parameter.
std::string RpcMessage() {
    std::string b("\xFF\xFF\x0A\x00\x00\x00", 6);
    // Writes a parameter as a name length in characters, the UTF-16 name and fixed bytes, followed
    // by the value's byte length (low byte first) and the value itself.
    auto nvarchar = [&](const std::string& name, const std::string& text) {
        b += static_cast<char>(name.size());
        b += Utf16(name);
        b += '\0';
        b += '\xE7';
        b += std::string("\x40\x1F", 2);
        b += std::string("\x09\x04\xD0\x00\x34", 5);
        std::string v = Utf16(text);
        // "select @p, @d, @t" has 17 characters and so takes 34 bytes, giving the length bytes 34
        // and 0.
        b += static_cast<char>(v.size() & 0xFF);
        b += static_cast<char>(v.size() >> 8);
        b += v;
    };
    nvarchar("", "select @p, @d, @t");
    nvarchar("@params", "@p int, @d decimal(10,2), @t datetime2(7)");
    // This is the name length in characters: "@p" is 2.
    b += '\x02';
    b += Utf16("@p");
    b += std::string("\x00\x26\x04\x04\x2A\x00\x00\x00", 8);
    b += '\x02';
    b += Utf16("@d");
    b += std::string("\x00\x6A\x11\x0A\x02\x05\x01\x39\x30\x00\x00", 11);
    b += '\x02';
    b += Utf16("@t");
    b += std::string("\x00\x2A\x07\x08\x00\x00\x00\x00\x00\x0A\x42\x0B", 12);
    return b;
}

}  // namespace

// The program exits with 2 unless it gets exactly one argument, the output folder.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s folder\n", argv[0]);
        return 2;
    }
    Root = argv[1];
    // Index files are registered here, as fuzz::PrepareStore does for the targets, so the seed
    // tables get their index files.
    RegisterDBFIndexFiles();
    // Each of the seven formats, 0 to 6, gets its own table seeds.
    for (int f = 0; f <= 6; ++f) TableSeeds(static_cast<TDBFFormat>(f));

    for (const char* statement :
         {"create table c (id Integer not null, name Varchar(50), CONSTRAINT pk_c PRIMARY KEY(id))",
          "CREATE TABLE d (code Char(10) PRIMARY KEY, amount Numeric(12, 2) DEFAULT 5, note Memo, UNIQUE (code))",
          "drop table a", "pack memo a", "PACK DBF b", "zap b", "reindex a", "create index ix on a name",
          "drop index pk_a on a", "alter table a add column extra Char(5) not null", "ALTER TABLE b ALTER code Char(8)",
          "alter b drop note", "/* comment */ create table e (x Logical)"})
        Seed("dbf_statement", statement);

    for (const char* ini :
         {"[Load]\nSession=orders.uld\nRows=1000\n\n[SourceDB]\nServer=127.0.0.1,1433\r\n",
          "; comment\n[A]\nx=1\n[a]\nX=0x10\ny\n=z\n[B\n", "\xEF\xBB\xBF[Unicode]\nName=\xC3\xA9t\xE9\n"})
        Seed("ini", ini);

    for (const char* date : {"yyyy-mm-dd\n2021-02-03", "dd.mm.yyyy hh:nn:ss\n03.02.2021 10:11:12",
                             "detect per record\nThu Jan 02 10:11:12 +0100 2020", "Excel DateTime\n44000.5",
                             "mm/dd/yyyy hh:nn:ss am/pm\n02/03/2021 10:11:12 PM", "2020-01-02T10:11:12.1234567+01:00"})
        Seed("date_parser", date);

    // Each leading byte is written as its own literal so that the hex escape does not swallow a
    // following digit. The string is built with an explicit length because the leading byte may be
    // zero. For example, "\x00" "1234.5" gives 1 + 6 = 7 bytes.
    for (const char* number : {"\x00"
                               "1234.5",
                               "\x01"
                               "1.234,56-",
                               "\x02"
                               "0x1F",
                               "\x03"
                               "$1,234.00",
                               "\x00"
                               "-1e308",
                               "\x01"
                               "True",
                               "\x02"
                               "99999999999999999999"})
        Seed("number_parser", std::string(number, 1 + std::char_traits<char>::length(number + 1)));

    const std::string transaction = Packet(0x0E, AllHeaders() + std::string("\x05\x00\x00\x00", 4));
    // Three sessions are seeded: a complete login followed by two more packets, a login with a
    // wrong password, and a login sent without the first packet.
    Seed("tds_session", PreLogin() + Login7("kalverin", "kalverin") + Packet(0x06, "") + transaction);
    Seed("tds_session", PreLogin() + Login7("someone", "wrong"));
    Seed("tds_session", Login7("kalverin", "kalverin") + Packet(0x0E, AllHeaders() + std::string("\x07\x00\x00", 3)));
    Seed("tds_rpc", RpcMessage());
    return 0;
}
