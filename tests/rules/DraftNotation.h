#pragma once

#include "core/platform/Overloaded.h"
#include "core/rules/RuleDraft.h"

#include <cctype>
#include <map>
#include <stdexcept>
#include <string>

// A compact text form of drafts for tests: "and[A, or[B, C], _, @7]" is an `and` root holding
// label A, an `or` group of B and C, an empty row and "last 7 days". "G=or[...]" names a
// group's item G; "_p" names an empty row p.
namespace corvane::ruletest {

class DraftNotation {
public:
    RuleDraft build(const std::string& text) {
        text_ = text;
        at_ = 0;
        auto root = group();
        return RuleDraft(std::move(root));
    }

    const Uuid& id(const std::string& name) const { return ids_.at(name); }

    static std::string render(const RuleDraft& draft) { return render(draft.root); }

    static std::string render(const RuleDraftGroup& group) {
        std::string out = group.op == RuleOperator::And ? "and[" : "or[";
        for (std::size_t i = 0; i < group.items.size(); ++i) {
            out += (i ? ", " : "") + render(group.items[i]);
        }
        return out + "]";
    }

    static std::string render(const RuleDraftItem& item) {
        return std::visit(Overloaded{
                              [](const RuleDraftLabel& label) { return label.name; },
                              [](const RuleTimeRange& range) {
                                  const auto* last = std::get_if<RuleTimeRange::LastDays>(&range.kind);
                                  return last ? "@" + std::to_string(last->days) : "{" + range.value() + "}";
                              },
                              [](const RuleDraftGroup& group) { return render(group); },
                              [](const RuleDraftItem::Empty&) { return std::string("_"); },
                          },
                          item.node);
    }

private:
    std::string word() {
        const std::size_t start = at_;
        while (at_ < text_.size() &&
               (std::isalnum(static_cast<unsigned char>(text_[at_])) || text_[at_] == '_')) {
            ++at_;
        }
        return text_.substr(start, at_ - start);
    }

    void skipSpaces() {
        while (at_ < text_.size() && text_[at_] == ' ') {
            ++at_;
        }
    }

    RuleDraftGroup group() {
        const std::string op = word();
        if (text_[at_++] != '[') {
            throw std::invalid_argument("expected [ in " + text_);
        }
        RuleDraftGroup result{op == "and" ? RuleOperator::And : RuleOperator::Or, {}};
        skipSpaces();
        while (text_[at_] != ']') {
            result.items.push_back(item());
            skipSpaces();
            if (text_[at_] == ',') {
                ++at_;
                skipSpaces();
            }
        }
        ++at_;
        return result;
    }

    RuleDraftItem item() {
        if (text_[at_] == '@') {
            ++at_;
            return RuleDraftItem(RuleTimeRange{RuleTimeRange::LastDays{std::stoll(word())}});
        }
        const std::size_t start = at_;
        std::string name = word();
        if (name.starts_with("_")) {
            RuleDraftItem empty{RuleDraftItem::Empty{}};
            if (name.size() > 1) {
                ids_.insert_or_assign(name.substr(1), empty.id);
            }
            return empty;
        }
        if (at_ < text_.size() && text_[at_] == '=') {
            ++at_;
            RuleDraftItem holder(group());
            ids_.insert_or_assign(name, holder.id);
            return holder;
        }
        if (at_ < text_.size() && text_[at_] == '[') {
            at_ = start;
            return RuleDraftItem(group());
        }
        RuleDraftItem label(RuleDraftLabel("acc", name, name));
        ids_.insert_or_assign(name, label.id);
        return label;
    }

    std::string text_;
    std::size_t at_ = 0;
    std::map<std::string, Uuid> ids_;
};

} // namespace corvane::ruletest
