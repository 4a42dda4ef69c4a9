#pragma once
// A one-line label for texts of any length (progress, status and result
// lines): it shows as much of its text as fits, with "..." where the rest
// was cut, and asks its layout for no more width than a short text needs,
// so that a long line never widens its window. text() keeps the whole
// text. Main thread only.

#include <QLabel>

namespace kalverin {

class TElidedLabel : public QLabel {
    Q_OBJECT
public:
    // `mode`: where the cut falls (the middle keeps the end of a file name).
    explicit TElidedLabel(QWidget* parent = nullptr, Qt::TextElideMode mode = Qt::ElideRight);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Qt::TextElideMode mode_;
};

}  // namespace kalverin
