#pragma once

// Telling data tables from layout tables, and collecting their visible rows and cells.

#include "core/render/html/HtmlDocument.h"

#include <string>
#include <string_view>
#include <vector>

namespace corvane::markdown {

// The element's tag name in lower case, the form every element table uses.
std::string tagName(const html::Node& element);

bool isSkippedElement(std::string_view tag);
bool isBlockElement(std::string_view tag);

// Whether the element's `style` attribute or `hidden` attribute hides it.
bool isHiddenElement(const html::Node& element);

std::vector<const html::Node*> tableRows(const html::Node& table);
std::vector<const html::Node*> tableCells(const html::Node& row);
int columnSpan(const html::Node& cell);
bool isSimpleCell(const html::Node& cell);
bool isDataTable(const html::Node& table);
bool rowHasOnlyInlineContent(const html::Node& row);

} // namespace corvane::markdown
