#include "app/ui/kit/ElidedLabel.h"

#include "tests/app/support/Screenshot.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QHBoxLayout>
#include <QWidget>

namespace corvane::testing {
namespace {

const QString longName = QStringLiteral("Receipts and invoices ").repeated(45);

TEST(ElidedLabel, CutsALongNameWithAnEllipsisAndKeepsItWholeInTheTooltip) {
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    auto* label = new ElidedLabel(longName);
    layout->addWidget(label);
    window.resize(240, 40);
    window.show();
    QApplication::processEvents();

    EXPECT_LE(window.width(), 240) << "a long name must not widen its window";
    EXPECT_TRUE(label->isElided());
    EXPECT_TRUE(label->text().endsWith(u'…'));
    EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->contentsRect().width());
    EXPECT_TRUE(label->toolTip().contains(QStringLiteral("Receipts and invoices")));
    EXPECT_EQ(label->fullText(), longName);
    saveScreenshot(&window, QStringLiteral("elided-label-long-name"));

    // Wide enough again: the whole name shows and needs no tooltip.
    label->setFullText(QStringLiteral("Receipts"));
    QApplication::processEvents();
    EXPECT_FALSE(label->isElided());
    EXPECT_EQ(label->text(), QStringLiteral("Receipts"));
    EXPECT_TRUE(label->toolTip().isEmpty());
}

TEST(ElidedLabel, ShowsMarkupAndLineBreaksAsTyped) {
    struct Case {
        QString typed;
        QString shown;
    };
    const Case cases[] = {
        {QStringLiteral("<b>bold</b> & co"), QStringLiteral("<b>bold</b> & co")},
        {QStringLiteral("two\nlines"), QStringLiteral("two lines")},
    };
    for (const Case& c : cases) {
        ElidedLabel label(c.typed);
        label.resize(400, 30);
        EXPECT_EQ(label.textFormat(), Qt::PlainText);
        EXPECT_EQ(label.text(), c.shown);
    }
    // Elided, the tooltip shows the markup as characters, not as formatting.
    ElidedLabel label(QStringLiteral("<b>bold</b> ") + longName);
    label.resize(80, 30);
    EXPECT_TRUE(label.isElided());
    EXPECT_TRUE(label.toolTip().contains(QStringLiteral("&lt;b&gt;bold&lt;/b&gt;")))
        << label.toolTip().toStdString();
    EXPECT_EQ(plainToolTip(QStringLiteral("<i>x</i>")).contains(QStringLiteral("<i>")), false);
}

} // namespace
} // namespace corvane::testing
