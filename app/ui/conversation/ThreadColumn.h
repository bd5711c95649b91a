#pragma once

#include <QPointer>
#include <QWidget>

#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

class QScrollArea;

namespace corvane {

// The content of a conversation window's scroll area, laid out as a list view: a header, then
// rows divided by hairlines, at most `maximumWidth` wide and centred. Only the rows near the
// visible part have widgets (given by `make`), and only those are laid out and measured; every
// other row keeps the height it last measured for its content at the width it had, or the
// typical height of its kind. A row's widget that leaves the part near the view is hidden and
// kept for a while, so coming back to it shows it at once; a widget that is no longer kept goes
// to `release`. When heights change, the row under the reader's eye stays where it is on screen
// (or the end stays in view, when it was). Tab visits the rows' widgets in the rows' order.
class ThreadColumn final : public QWidget {
    Q_OBJECT

public:
    struct Row {
        // Names the row's widget.
        std::string key;
        // Names what the row shows (the same key and height key measure the same at one width).
        std::string heightKey;
        // Rows of one kind share an estimate until they are measured.
        std::string kind;

        bool operator==(const Row&) const = default;
    };
    // The row's widget; `kept` is the widget the row had before (hidden, or showing what the row
    // showed before), or null. A widget other than `kept` is taken in its place and `kept` released.
    using Make = std::function<QWidget*(const Row&, QWidget* kept)>;
    // The column no longer holds the widget: its row left the column, or it was kept longest.
    using Release = std::function<void(const Row&, QWidget*)>;

    static constexpr int maximumWidth = 780;
    static constexpr int bottomPadding = 24;
    static constexpr int dividerInset = 24;
    // Widgets made per turn of the event loop, nearest the visible part first.
    static constexpr std::size_t madePerTurn = 8;
    // Hidden widgets kept for rows away from the view: each holds its page's last drawing, megabytes
    // for a long page, so only a few are kept.
    static constexpr std::size_t keptWidgets = 12;

    ThreadColumn(QScrollArea& area, QWidget* header, Make make, Release release);
    ~ThreadColumn() override;

    void setRows(std::vector<Row> rows);
    // The height a row of `kind` is given before any is measured.
    void setEstimate(const std::string& kind, int height);
    // Puts the row's top at the top of the visible part, and keeps it there while heights change
    // until the reader scrolls.
    void scrollToRow(const std::string& key);

    // Whether rows near the visible part still wait for their widgets, or for the layout that
    // measures what changed.
    bool isBuilding() const { return building_ || layoutQueued_; }
    // The row's top in the column's coordinates; -1 for an unknown key.
    int rowTop(const std::string& key) const;
    // The height the column gives the row now.
    int rowHeightOf(const std::string& key) const;
    // The row's widget, shown near the visible part or hidden and kept; null without one.
    QWidget* widget(const std::string& key) const;
    // Every widget the column holds, shown or kept.
    std::vector<QWidget*> widgets() const;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // Where the reader is: a row and how far into it the visible part starts, the column's top,
    // or its end.
    struct Anchor {
        enum class Kind { top, row, end };
        Kind kind = Kind::top;
        std::string key;
        int offset = 0;
    };
    // A hidden widget and the row it showed.
    struct Kept {
        Row row;
        QPointer<QWidget> widget;
    };

    void scheduleLayout();
    void layOut();
    // Heights of the header and the rows with widgets, at the current width.
    void measureLive();
    void computeTops();
    // Resizes the column to its rows and moves the visible part to the anchor.
    void applyHeightAndAnchor();
    void placeLive();
    // Makes the widgets of rows near the visible part (a few) and keeps the others; true when
    // it made one.
    bool updateLive();
    // Hides the widget and keeps it for its row, releasing the one kept longest beyond the limit.
    void keep(const Row& row, QWidget* widget);
    // The widget kept for the row's key, taken out of the kept ones; null without one.
    Kept takeKept(const std::string& key);
    // Puts the Tab stops of the rows' widgets in the rows' order, after the header's.
    void orderTabStops();
    void readerScrolled(int value);
    Anchor anchorAt(int value) const;
    int rowHeight(std::size_t index) const;
    int contentWidth() const;
    int contentLeft() const;
    int measure(QWidget* widget) const;
    // The first row whose bottom lies below `y`.
    std::size_t rowAt(int y) const;

    QScrollArea& area_;
    QObject* viewport_ = nullptr;
    QPointer<QWidget> header_;
    Make make_;
    Release release_;
    std::vector<Row> rows_;
    std::unordered_map<std::string, std::size_t> indexOf_;
    // Row tops (each after its one-pixel divider) and the content's end.
    std::vector<int> tops_;
    int headerHeight_ = 0;
    int contentEnd_ = 0;
    std::map<std::string, QPointer<QWidget>> live_;
    // Hidden widgets by row key with the row they showed, and their keys, least recently shown
    // first.
    std::unordered_map<std::string, Kept> kept_;
    std::deque<std::string> keptOrder_;
    // The widgets in the order their Tab stops were last put in.
    std::vector<QWidget*> tabOrdered_;
    struct Measured {
        int height = 0;
        int width = 0;
    };
    std::unordered_map<std::string, Measured> heights_;
    struct KindHeights {
        long long sum = 0;
        long long count = 0;
        int fallback = 80;
    };
    std::unordered_map<std::string, KindHeights> kinds_;
    Anchor anchor_;
    int appliedValue_ = 0;
    bool adjusting_ = false;
    bool layoutQueued_ = false;
    bool building_ = false;
};

} // namespace corvane
