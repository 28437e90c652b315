#pragma once
// A view of Count records (keys 0..Count - 1, in key order) with Name, Time and Size, for the selection
// tests; marks are counted through the selection's repaint and status callbacks.

#include <memory>
#include <string>
#include <vector>

#include "FieldFixture.h"
#include "SDataSetU.h"
#include "SelectedKeysU.h"

struct TSelectionFixture {
  explicit TSelectionFixture(int count) {
    AddFields(*db, {{"Name", "Name", "string[255]"}, {"Time", "Time", "integer"}, {"Size", "Size", "integer"}});
    for (int i = 0; i < count; ++i) {
      const int key = db->AppendRecord();
      db->SetValue(key, "Name", Variant(std::string("N") + std::to_string(100000 + i)));
    }
    view.Refresh();
    selection.SetDataSet(&view);
    selection.OnStatusText = [this](const std::string& text) {
      ++statusUpdates;
      status = text;
    };
    selection.OnRepaintRows = [this](int, int) { ++repaints; };
  }

  std::unique_ptr<TSDataBase> db = std::make_unique<TSDataBase>();
  TSDataSet view{db};
  TSelectedKeys selection;
  int statusUpdates = 0;
  int repaints = 0;
  std::string status;
};

inline std::vector<int> MarkedRows(const TSelectedKeys& selection) {
  std::vector<int> rows;
  for (int i = 0; i < selection.Count(); ++i) rows.push_back(selection.RowAt(i));
  return rows;
}
