#pragma once
// A tree widget's content in one line, for comparing trees in the tree tests.

#include <QTreeWidgetItem>
#include <string>

#include "CodePageQtU.h"

// The tree below a node: "text{children}", children joined by ","; with MarkExpanded a "+" follows the text
// of every expanded node.
inline std::string DescribeTree(const QTreeWidgetItem* node, bool markExpanded = false) {
  std::string out;
  for (int i = 0; i < node->childCount(); ++i) {
    const QTreeWidgetItem* child = node->child(i);
    if (i) out += ",";
    out += codepage::FromQString(child->text(0));
    if (markExpanded && child->isExpanded()) out += "+";
    if (child->childCount()) out += "{" + DescribeTree(child, markExpanded) + "}";
  }
  return out;
}
