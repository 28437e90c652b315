#pragma once
// Which columns a view shows, from the column settings.

class TColSetts;
class TSDataSet;

// Rebuilds the view's columns from the column settings, in their order. A settings entry naming a field
// the catalogue lacks is deleted, so view column i and settings entry i always name the same field.
// Nothing without a catalogue behind the view.
void ApplyColumnSettings(TSDataSet& view, TColSetts& columns);
