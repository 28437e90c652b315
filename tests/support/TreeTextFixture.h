#pragma once
// A tree model's content in one line, for comparing trees in the tree tests.

#include <QAbstractItemModel>
#include <functional>
#include <string>

#include "CodePageQtU.h"

// The tree below Parent: "text{children}", children joined by ","; with Expanded a "+" follows the text of
// every node it calls open.
inline std::string DescribeTree(const QAbstractItemModel& model, const QModelIndex& parent = {},
                                const std::function<bool(const QModelIndex&)>& expanded = {}) {
  std::string out;
  for (int i = 0; i < model.rowCount(parent); ++i) {
    const QModelIndex child = model.index(i, 0, parent);
    if (i) out += ",";
    out += codepage::FromQString(child.data().toString());
    if (expanded && expanded(child)) out += "+";
    if (model.rowCount(child)) out += "{" + DescribeTree(model, child, expanded) + "}";
  }
  return out;
}
