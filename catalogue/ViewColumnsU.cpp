/*
 * Rebuilds a view's columns from the column settings, dropping any settings entry whose field the
 * catalogue lacks.
 */
#include "ViewColumnsU.h"

#include "SDataSetU.h"
#include "SettingsU.h"

void ApplyColumnSettings(TSDataSet& view, TColSetts& columns) {
  const TSDataBase* db = view.DataBase();
  if (!db) return;
  for (int i = view.FieldCount() - 1; i >= 0; --i) view.DeleteField(i);
  for (int i = 0; i < columns.Count();) {
    if (db->FieldExists(columns.Names(i))) {
      view.AddField(columns.Names(i));
      ++i;
    } else {
      // No increment here: after the delete, the next entry has moved down into index i.
      columns.Delete(i);
    }
  }
}
