#include "ui/ElidedLabel.h"

#include <QPainter>
#include <QStyle>

namespace kalverin {

namespace {

// The width a label asks for: room for a short text; a longer one is cut.
constexpr int AskedWidth = 80;

}  // namespace

TElidedLabel::TElidedLabel(QWidget* parent, Qt::TextElideMode mode) : QLabel(parent), mode_(mode) {
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

QSize TElidedLabel::sizeHint() const { return {AskedWidth, QLabel::sizeHint().height()}; }

QSize TElidedLabel::minimumSizeHint() const { return {0, QLabel::minimumSizeHint().height()}; }

void TElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect area = contentsRect();
    // One line: line breaks of the text are shown as blanks.
    QString line = text();
    line.replace("\r\n", " ").replace('\n', ' ').replace('\r', ' ');
    const QString shown = fontMetrics().elidedText(line, mode_, area.width());
    style()->drawItemText(&painter, area, QStyle::visualAlignment(layoutDirection(), alignment()), palette(),
                          isEnabled(), shown, foregroundRole());
}

}  // namespace kalverin
