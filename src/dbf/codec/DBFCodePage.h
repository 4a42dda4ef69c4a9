#pragma once
// The code pages a DBF table can hold its text in, and the marks that tell a
// reader which one a table uses: the language driver id in header byte 29
// (every format) and the language driver name of the dBASE VII header.
//
// Only single-byte code pages qualify: the store measures and cuts text in
// bytes, one byte per character. The marks are the ids other DBF programs and
// libraries read; a code page without such an id is written with mark 0.

#include <cstdint>
#include <string>
#include <vector>

namespace kalverin {

// The code page the store uses where none is given and a table carries no mark.
constexpr int kDefaultDBFCodePage = 1252;

// Reads a code page as a user names it: "1250", "cp1250", "CP1250" or
// "windows-1250". Empty text (or "0") means "not given" and reads as 0.
// Anything else that is not a code page the tables can hold fails with an
// error naming the text and the code pages there are.
int ParseDBFCodePage(const std::string& text);
// The same without throwing: false (and `error` filled) for an unknown code page.
bool TryParseDBFCodePage(const std::string& text, int& codePage, std::string& error);
// Whether tables can hold text in code page `codePage`.
bool IsDBFCodePage(int codePage);
// Every code page tables can hold, in ascending order.
std::vector<int> DBFCodePages();

// The language driver id (header byte 29) written for `codePage`; 0 when
// none is known.
uint8_t DBFLanguageDriverId(int codePage);
// The code page a language driver id stands for; 0 when the id is 0 or unknown.
int DBFCodePageOfLanguageDriver(uint8_t id);
// The dBASE VII language driver name written for `codePage`; empty when none
// is known.
std::string DBFLanguageDriverName(int codePage);
// The code page of a dBASE VII language driver name (letter case ignored);
// 0 when unknown.
int DBFCodePageOfDriverName(const std::string& name);

}  // namespace kalverin
