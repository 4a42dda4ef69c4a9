#pragma once
// The SQL editors of the desktop: QScintilla with its SQL lexer in a
// fixed-width font, text as UTF-8.

class QsciScintilla;

namespace kalverin {

// A SQL editor in the font `family` (a fixed-width fallback when missing).
QsciScintilla* MakeSqlEditor(const char* family, bool readOnly);

}  // namespace kalverin
