#pragma once
// The SQL editors of the desktop: QScintilla with its SQL lexer in a
// fixed-width font, text as UTF-8.

class QsciScintilla;
class QString;

namespace kalverin {

// A SQL editor in the font `family` (a fixed-width fallback when missing).
QsciScintilla* MakeSqlEditor(const char* family, bool readOnly);

// The text a run takes: the editor's selection, or all of its text without
// one. The selection is read from the editor itself, not from the widget's
// flag, which typing over a selection can leave set with nothing selected.
QString SqlToRun(const QsciScintilla& editor);

}  // namespace kalverin
