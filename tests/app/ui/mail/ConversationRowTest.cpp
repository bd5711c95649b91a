#include "app/ui/kit/ConversationRow.h"

#include "app/ui/kit/ConversationDateText.h"
#include "app/ui/mail/AttachmentChip.h"
#include "app/ui/mail/FlowLayout.h"
#include "tests/app/support/Screenshot.h"
#include "tests/app/ui/mail/MailTestData.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTextDocumentFragment>
#include <QWidget>

namespace corvane::testing {
namespace {

TEST(ConversationDateText, FollowsTheDaysBeforeNow) {
    const QTimeZone zone("Europe/Berlin");
    const QLocale locale(QLocale::English, QLocale::UnitedKingdom);
    // Wednesday 15 May 2024, 10:00 in Berlin.
    const QDateTime now(QDate(2024, 5, 15), QTime(10, 0), zone);
    auto at = [&](QDate day, QTime time) { return std::optional<QDateTime>(QDateTime(day, time, zone)); };
    struct Case {
        const char* name;
        std::optional<QDateTime> date;
        QString text;
    };
    const std::vector<Case> cases{
        {"no date", std::nullopt, ""},
        {"today at midnight", at(QDate(2024, 5, 15), QTime(0, 0)), "00:00"},
        {"tomorrow", at(QDate(2024, 5, 16), QTime(9, 30)), "09:30"},
        {"Tuesday 23:59", at(QDate(2024, 5, 14), QTime(23, 59)), "Yesterday"},
        {"Tuesday 00:00", at(QDate(2024, 5, 14), QTime(0, 0)), "Yesterday"},
        {"Monday 23:59", at(QDate(2024, 5, 13), QTime(23, 59)), "Monday"},
        {"Thursday a week before", at(QDate(2024, 5, 9), QTime(0, 0)), "Thursday"},
        {"one second earlier", at(QDate(2024, 5, 8), QTime(23, 59, 59)), "8 May"},
        {"a previous year", at(QDate(2023, 12, 31), QTime(12, 0)), "31 Dec 2023"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(conversationDateText(testCase.date, now, zone, locale), testCase.text);
    }
    // The same instant given in UTC counts by the zone's days.
    EXPECT_EQ(conversationDateText(QDateTime(QDate(2024, 5, 14), QTime(22, 30), QTimeZone::utc()), now, zone,
                                   locale),
              "00:30");
    // The C locale's short time has seconds; a row shows none.
    EXPECT_EQ(conversationDateText(at(QDate(2024, 5, 15), QTime(9, 30, 15)), now, zone, QLocale::c()),
              "09:30");
}

// A fixed-size stand-in for a chip.
QWidget* box(QWidget* parent, int width, int height = 20) {
    auto* widget = new QWidget(parent);
    widget->setFixedSize(width, height);
    return widget;
}

TEST(FlowLayout, WrapsWhenTheNextChildDoesNotFit) {
    const auto lines = FlowLayout::rows({{50, 20}, {60, 24}, {70, 20}}, 6, 120);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], (FlowLayout::Row{{0, 1}, 116, 24}));
    EXPECT_EQ(lines[1], (FlowLayout::Row{{2}, 70, 20}));
    EXPECT_TRUE(FlowLayout::rows({}, 6, 120).empty());
    EXPECT_EQ(FlowLayout::rows({{50, 20}, {60, 20}, {70, 20}}, 6, -1).size(), 1u);
    // A child wider than the line gets one of its own, as wide as the line.
    EXPECT_EQ(FlowLayout::rows({{10, 20}, {300, 20}}, 6, 120)[1], (FlowLayout::Row{{1}, 120, 20}));
}

TEST(FlowLayout, ReportsAndPlacesItsLines) {
    QWidget host;
    auto* layout = new FlowLayout(6, 4, &host);
    QWidget* a = box(&host, 50);
    QWidget* b = box(&host, 60, 24);
    QWidget* c = box(&host, 70);
    layout->addWidget(a);
    layout->addWidget(b);
    layout->addWidget(c);
    EXPECT_EQ(layout->sizeFor(120), QSize(116, 24 + 4 + 20));
    EXPECT_EQ(layout->sizeFor(-1), QSize(50 + 6 + 60 + 6 + 70, 24));
    layout->setGeometry(QRect(0, 0, 120, 48));
    EXPECT_EQ(a->geometry(), QRect(0, 2, 50, 20));
    EXPECT_EQ(b->geometry(), QRect(56, 0, 60, 24));
    EXPECT_EQ(c->geometry(), QRect(0, 28, 70, 20));
    FlowLayout empty(6, 4);
    EXPECT_EQ(empty.sizeFor(120), QSize(0, 0));
}

// The text a tooltip shows, as the tooltip renders it.
QString shownToolTip(const QWidget& widget) {
    return QTextDocumentFragment::fromHtml(widget.toolTip()).toPlainText();
}

TEST(AttachmentChip, ALongNameIsCutInTheMiddleAtTheMaximumWidth) {
    const QString name = QString(300, u'x') + QStringLiteral(".pdf");
    AttachmentChip chip(name, std::nullopt, {});
    EXPECT_EQ(chip.sizeHint().width(), AttachmentChip::maximumWidth);
    EXPECT_EQ(shownToolTip(chip), name);
    EXPECT_FALSE(chip.isClickable());
    AttachmentChip small(QStringLiteral("a.txt"), QStringLiteral("Open a.txt"), [] {});
    EXPECT_LT(small.sizeHint().width(), AttachmentChip::maximumWidth);
    EXPECT_EQ(shownToolTip(small), "Open a.txt");
    // A name from the mail is never read as markup.
    const QString markup = QStringLiteral("<b>bold</b>.pdf");
    EXPECT_EQ(shownToolTip(AttachmentChip(markup, std::nullopt, {})), markup);
}

TEST(AttachmentChip, FiveHundredChipsFlowWithinTheirWidth) {
    QWidget host;
    host.setFixedWidth(480);
    auto* layout = new FlowLayout(6, 6, &host);
    for (int index = 0; index < 500; ++index) {
        layout->addWidget(
            new AttachmentChip(QStringLiteral("attachment-%1.pdf").arg(index), std::nullopt, {}, &host));
    }
    layout->addWidget(new AttachmentChip(QString(2000, u'w') + ".zip", std::nullopt, {}, &host));
    host.resize(480, layout->heightForWidth(480));
    host.show();
    QApplication::processEvents();
    for (int index = 0; index < layout->count(); ++index) {
        const QRect placed = layout->itemAt(index)->geometry();
        EXPECT_LE(placed.right(), 479) << index;
    }
    host.resize(480, 200);
    saveScreenshot(&host, "mail-attachment-chips");
}

// Rows of hostile data: each paints inside its rectangle and stays one row high.
TEST(ConversationRow, BadInputDrawsWithinTheRow) {
    const QString longSubject(10000, u'S');
    const QString rightToLeft = QString::fromUtf8("שלום עולם مرحبا بالعالم");
    const QString combining = QString::fromUtf8("e\u0301\u0301\u0301 a\u0308\u0308 Zalgo\u0336\u0336");
    std::vector<ConversationRow> rows;
    rows.push_back(ConversationRow::of(conversation("t1", "", "", std::nullopt), {}, {}));
    rows.push_back(
        {QStringLiteral("A"), longSubject, longSubject, std::nullopt, 999999, true, QColor(Qt::red)});
    rows.push_back(
        {rightToLeft, rightToLeft, combining, QDateTime::currentDateTimeUtc(), 2, false, std::nullopt});
    rows.push_back({combining + "\n<b>bold</b>", QStringLiteral("<i>not markup</i>\r\nline"), std::nullopt,
                    std::nullopt, 1, false, std::nullopt});
    EXPECT_EQ(rows[0].senders, "Unknown sender");
    EXPECT_EQ(rows[0].subject, "(No subject)");

    const QPalette palette = QApplication::palette();
    for (std::size_t index = 0; index < rows.size(); ++index) {
        SCOPED_TRACE(index);
        // The row's rectangle is (20, 20, 300, 54) inside a larger transparent image.
        QImage image(340, 94, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        const QRect rowRect(20, 20, 300, ConversationRow::height);
        rows[index].paint(painter, rowRect, palette, QApplication::font(), QStringLiteral("Yesterday"));
        painter.end();
        bool paintedInside = false;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const bool opaque = qAlpha(image.pixel(x, y)) != 0;
                if (!rowRect.contains(x, y)) {
                    ASSERT_FALSE(opaque) << x << "," << y;
                }
                paintedInside = paintedInside || opaque;
            }
        }
        EXPECT_TRUE(paintedInside);
    }
}

TEST(ConversationRow, TakesItsFieldsFromTheConversation) {
    const Conversation thread = conversation("t", "Ann", "Plans", 1'700'000'000, "Summary", 3, "b");
    ConversationRow row = ConversationRow::of(thread, {"t"}, {{"b", QColor(Qt::blue)}});
    EXPECT_EQ(row.messageCount, 3);
    EXPECT_TRUE(row.hasAttachments);
    EXPECT_EQ(row.accountColor, QColor(Qt::blue));
    EXPECT_EQ(row.toolTip(), "Plans\n\nSummary");
    EXPECT_EQ(row.date, QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC));
    row = ConversationRow::of(thread, {"other"}, {});
    EXPECT_FALSE(row.hasAttachments);
    EXPECT_FALSE(row.accountColor.has_value());
}

} // namespace
} // namespace corvane::testing
