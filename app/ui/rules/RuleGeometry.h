#pragma once

namespace corvane {

// Geometry of the rule editor, in its own coordinate space: origin at the editor's top-left
// corner, y growing downwards, lengths in device-independent pixels.
struct RulePoint {
    double x = 0;
    double y = 0;
    bool operator==(const RulePoint&) const = default;
};

struct RuleSize {
    double width = 0;
    double height = 0;
    bool operator==(const RuleSize&) const = default;
};

struct RuleRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double minX() const { return x; }
    double minY() const { return y; }
    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
    double midY() const { return y + height * 0.5; }
    RulePoint origin() const { return {x, y}; }
    RuleSize size() const { return {width, height}; }

    // Edges included, so a point on the border counts as inside.
    bool contains(RulePoint point) const {
        return point.x >= minX() && point.x <= maxX() && point.y >= minY() && point.y <= maxY();
    }

    RuleRect grownBy(double amount) const {
        return {x - amount, y - amount, width + 2 * amount, height + 2 * amount};
    }

    bool operator==(const RuleRect&) const = default;
};

} // namespace corvane
