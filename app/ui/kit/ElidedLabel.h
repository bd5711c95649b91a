#pragma once

#include <QLabel>
#include <QString>
#include <QStringList>

namespace corvane {

// A tooltip text that shows `text` as typed, even when it looks like markup ("<b>").
QString plainToolTip(const QString& text);

// A one-line label for text that comes from the user or from mail (a Smart Folder's name, an
// account, a subject): always plain text, cut with "…" to the width it gets, and the whole text
// in its tooltip whenever it is cut. Its minimum width is small, so a long name never widens a
// window, a menu or a banner.
class ElidedLabel : public QLabel {
    Q_OBJECT

public:
    explicit ElidedLabel(QWidget* parent = nullptr);
    explicit ElidedLabel(const QString& text, QWidget* parent = nullptr);

    // The whole text; QLabel::text() is what is drawn. Set the text here, not with setText().
    QString fullText() const { return full_; }
    void setFullText(const QString& text);

    // Where the text is cut; Qt::ElideRight unless set.
    Qt::TextElideMode elideMode() const { return mode_; }
    void setElideMode(Qt::TextElideMode mode);

    bool isElided() const { return elided_; }

    // Lines the text may wrap to before it is cut (1 unless set); the last one ends in "…".
    int maximumLines() const { return maximumLines_; }
    void setMaximumLines(int lines);

    // Names inside the text (a Smart Folder's, an account's): when the text does not fit, these
    // are cut in the middle first, so the sentence around them still reads whole.
    void setNames(QStringList names);

    bool hasHeightForWidth() const override { return maximumLines_ > 1; }
    int heightForWidth(int width) const override;

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void updateShownText();
    // The text laid out in `width`: at most maximumLines() lines, joined by line breaks.
    QString wrapped(int width, bool* cut) const;
    QString laidOut(const QString& text, int width, bool* cut) const;
    // The text with every name wider than `nameWidth` cut to it.
    QString withNamesCut(int nameWidth) const;

    QString full_;
    QStringList names_;
    Qt::TextElideMode mode_ = Qt::ElideRight;
    bool elided_ = false;
    int maximumLines_ = 1;
};

} // namespace corvane
