// The conversation column over plain widgets whose height follows their width, as wrapped text's
// does: where rows go, what stays under the reader's eye, which widgets it keeps and the Tab order.
#include "app/ui/conversation/ThreadColumn.h"
#include "tests/app/support/Screenshot.h"
#include "tests/app/ui/conversation/ConversationTestSupport.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include <functional>
#include <map>
#include <set>

namespace corvane {
namespace {

// A row of `length` characters of wrapped text under a button.
class TextRow final : public QWidget {
public:
    TextRow(std::string key, int length) : key_(std::move(key)), length_(length) {
        button_ = new QPushButton(QString::fromStdString(key_), this);
        button_->setFocusPolicy(Qt::StrongFocus);
        button_->move(8, 4);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        const int perLine = std::max(1, (width - 16) / 8);
        return 36 + (length_ + perLine - 1) / perLine * 18;
    }
    QSize sizeHint() const override { return {400, heightForWidth(400)}; }

    void setLength(int length) {
        length_ = length;
        updateGeometry();
    }
    const std::string& key() const { return key_; }
    QPushButton* button() const { return button_; }

private:
    std::string key_;
    int length_;
    QPushButton* button_;
};

std::string key(int index) {
    return "r" + std::to_string(index);
}

class Column {
public:
    explicit Column(int rows = 120) {
        area.resize(800, 600);
        auto* header = new QWidget;
        header->setMinimumHeight(60);
        column = new ThreadColumn(
            area, header,
            [this](const ThreadColumn::Row& row, QWidget* kept) -> QWidget* {
                ++makes;
                if (kept) {
                    return kept;
                }
                auto* widget = new TextRow(row.key, lengths.at(row.key));
                made[row.key] = widget;
                return widget;
            },
            [this](const ThreadColumn::Row& row, QWidget* widget) {
                released.insert(row.key);
                made.erase(row.key);
                delete widget;
            });
        column->setEstimate("text", 80);
        for (int index = 0; index < rows; ++index) {
            // Rows of one to twelve lines at 800 px.
            lengths[key(index)] = 90 * (1 + index * 7 % 12);
            keys.push_back(key(index));
        }
        setRows();
        area.show();
        settle();
    }

    void setRows() {
        std::vector<ThreadColumn::Row> rows;
        for (const std::string& each : keys) {
            rows.push_back({each, each + "|" + std::to_string(lengths.at(each)), "text"});
        }
        column->setRows(std::move(rows));
    }

    // Until the column has taken what was posted to it (a row's new height) and laid it out.
    void settle() const {
        QApplication::processEvents();
        ASSERT_TRUE(testing::runUntil([&] { return !column->isBuilding(); }, 60000));
    }

    QScrollBar& bar() const { return *area.verticalScrollBar(); }
    // The row's top on screen.
    int onScreen(const std::string& row) const { return column->rowTop(row) - bar().value(); }

    std::vector<std::string> shownInRowOrder() const {
        std::vector<std::string> shown;
        for (const std::string& each : keys) {
            if (QWidget* widget = column->widget(each); widget && widget->isVisible()) {
                shown.push_back(each);
            }
        }
        return shown;
    }

    // Every shown widget lies on its row, as tall as its content at the column's width, its
    // divider and the next row's clear of it.
    void expectWidgetsOnTheirRows() const {
        const int width = std::min(area.viewport()->width(), ThreadColumn::maximumWidth);
        for (const std::string& each : shownInRowOrder()) {
            SCOPED_TRACE(each);
            auto* widget = static_cast<TextRow*>(column->widget(each));
            EXPECT_EQ(widget->width(), width);
            EXPECT_EQ(widget->y(), column->rowTop(each));
            EXPECT_EQ(widget->height(), widget->heightForWidth(width));
            EXPECT_EQ(column->rowHeightOf(each), widget->height());
            const auto next = std::find(keys.begin(), keys.end(), each) + 1;
            if (next != keys.end()) {
                EXPECT_EQ(column->rowTop(*next), widget->geometry().bottom() + 2);
            }
        }
    }

    QScrollArea area;
    ThreadColumn* column;
    std::map<std::string, int> lengths;
    std::vector<std::string> keys;
    std::map<std::string, TextRow*> made;
    std::set<std::string> released;
    int makes = 0;
};

TEST(ThreadColumnLayout, KeepsWhatTheReaderSeesWhileRowsChange) {
    const struct {
        const char* name;
        std::function<void(Column&)> act;
        std::function<void(Column&)> check;
    } cases[] = {
        {"the end stays in view while the rows near it grow",
         [](Column& c) {
             c.bar().setValue(c.bar().maximum());
             c.settle();
             for (auto& [each, row] : c.made) {
                 row->setLength(2000);
             }
             c.settle();
         },
         [](Column& c) {
             EXPECT_EQ(c.bar().value(), c.bar().maximum());
             EXPECT_GT(c.bar().maximum(), 0);
         }},
        {"a row scrolled to stays at the top while the rows above it grow",
         [](Column& c) {
             c.column->scrollToRow("r60");
             c.settle();
             for (auto& [each, row] : c.made) {
                 if (c.column->rowTop(each) < c.column->rowTop("r60")) {
                     row->setLength(1500);
                 }
             }
             c.settle();
         },
         [](Column& c) { EXPECT_EQ(c.onScreen("r60"), 0); }},
        {"narrowed, rows measure at the new width at once and the row read stays",
         [](Column& c) {
             c.column->scrollToRow("r60");
             c.settle();
             c.bar().setValue(c.bar().value() + 25);
             c.settle();
             c.area.resize(400, 600);
         },
         [](Column& c) {
             EXPECT_EQ(c.onScreen("r60"), -25);
             c.expectWidgetsOnTheirRows();
             c.settle();
             EXPECT_EQ(c.onScreen("r60"), -25);
         }},
        {"widened past the column's width, rows centre at its width",
         [](Column& c) {
             c.column->scrollToRow("r30");
             c.settle();
             c.area.resize(1200, 600);
         },
         [](Column& c) {
             EXPECT_EQ(c.onScreen("r30"), 0);
             c.expectWidgetsOnTheirRows();
             EXPECT_EQ(c.column->widget("r30")->x(), (c.area.viewport()->width() - 780) / 2);
         }},
        {"a folded run under the reader's eye gives its place to the next row",
         [](Column& c) {
             c.column->scrollToRow("r61");
             c.settle();
             std::erase_if(c.keys, [](const std::string& each) {
                 return each == "r60" || each == "r61" || each == "r62";
             });
             c.setRows();
             c.settle();
         },
         [](Column& c) {
             EXPECT_EQ(c.onScreen("r63"), 0);
             EXPECT_TRUE(c.released.contains("r61"));
         }},
        {"rows inserted above leave the row read where it is",
         [](Column& c) {
             c.column->scrollToRow("r60");
             c.settle();
             c.bar().setValue(c.bar().value() + 40);
             c.settle();
             for (int index = 0; index < 5; ++index) {
                 const std::string added = "new" + std::to_string(index);
                 c.lengths[added] = 600;
                 c.keys.insert(c.keys.begin() + 10, added);
             }
             c.setRows();
             c.settle();
         },
         [](Column& c) { EXPECT_EQ(c.onScreen("r60"), -40); }},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        Column c;
        testCase.act(c);
        testCase.check(c);
        c.expectWidgetsOnTheirRows();
        testing::saveScreenshot(&c.area, QStringLiteral("thread-column-%1").arg(&testCase - cases));
    }
}

// Rows away from the view keep their widgets for a while; only those kept longest go back.
TEST(ThreadColumnLayout, KeepsTheWidgetsOfRowsAwayFromTheViewForAWhile) {
    Column c(400);
    std::map<std::string, QWidget*> atTheTop(c.made.begin(), c.made.end());
    ASSERT_FALSE(atTheTop.empty());
    // A little away and back: the same widgets show again, none made anew.
    c.bar().setValue(c.bar().value() + 2 * c.area.viewport()->height());
    c.settle();
    c.bar().setValue(0);
    c.settle();
    for (const auto& [each, widget] : atTheTop) {
        EXPECT_EQ(c.column->widget(each), widget) << each;
    }
    EXPECT_TRUE(c.released.empty());
    // Far away: only a bounded number stay kept.
    for (int step = 1; step <= 20; ++step) {
        c.bar().setValue(c.bar().maximum() * step / 20);
        c.settle();
    }
    EXPECT_FALSE(c.released.empty());
    EXPECT_LE(c.column->widgets().size(), c.shownInRowOrder().size() + ThreadColumn::keptWidgets);
    EXPECT_EQ(c.made.size(), c.column->widgets().size());
}

// Tab goes through the rows' widgets in the rows' order, whichever was made first, also for
// widgets shown again.
TEST(ThreadColumnLayout, TabFollowsTheRows) {
    Column c;
    const auto tabOrder = [&] {
        std::vector<std::string> visited;
        for (QWidget* widget = c.area.nextInFocusChain(); widget != &c.area;
             widget = widget->nextInFocusChain()) {
            if (widget->isVisible() && qobject_cast<QPushButton*>(widget) && c.column->isAncestorOf(widget)) {
                visited.push_back(static_cast<TextRow*>(widget->parentWidget())->key());
            }
        }
        return visited;
    };
    // The view starts in the middle: the rows around it are made first, then those above.
    c.column->scrollToRow("r60");
    c.settle();
    EXPECT_EQ(tabOrder(), c.shownInRowOrder());
    c.bar().setValue(0);
    c.settle();
    c.column->scrollToRow("r60");
    c.settle();
    EXPECT_EQ(tabOrder(), c.shownInRowOrder());
    testing::saveScreenshot(&c.area, "thread-column-tab-order");
}

} // namespace
} // namespace corvane
