// Scriptable pieces of the margin-analysis window that the framework has no
// wrapper for: the Depth spin box, the Quad list and the four plots.
//
//   set_spinbox_value -id "Depth" -value 400      (recorded when the user
//   get_spinbox_value / _min / _max -id "Depth"    changes the value)
//   get_graphicsview_items -id "Raw_Data_Eye_Plot" -file map.txt -image plot.png
//
// A plot's items are its colour map's cells (size, ranges, one row of cells
// per line) and its graphs (one line of points each); "-image" also writes
// the plot region (the axis rect, drawn at a fixed size) as a PNG.
#pragma once

#include <qcustomplot.h>

#include <QSpinBox>

#include "gui/gui_cmd_manager.h"
#include "gui/tcl_controls.h"

namespace dl_gui {

class QsxSpinBox : public QSpinBox {
  Q_OBJECT
 public:
  QsxSpinBox(const QString& id, QWidget* parent = nullptr);
  void stepBy(int steps) override;
  Q_INVOKABLE void setCurrentValue(ArgsHash args);
  Q_INVOKABLE void getCurrentValue(ArgsHash args);
  Q_INVOKABLE void getMinValue(ArgsHash args);
  Q_INVOKABLE void getMaxValue(ArgsHash args);
 private slots:
  void recordValue();
 private:
  bool edited_ = false;  // typed since the last recorded line
};

// The Quad list: a played-back value selects a bank only where the list
// lets the mouse choose it (a bank the design does not use is greyed out).
class QsxBankComboBox : public gui::TclComboBox {
  Q_OBJECT
 public:
  using gui::TclComboBox::TclComboBox;
  void applyValue(const QString& value) override;
};

class QsxPlot : public QCustomPlot {
  Q_OBJECT
 public:
  QsxPlot(const QString& id, QWidget* parent = nullptr);
  // The text of the items (see above).
  QString itemsText();
  // The plot region drawn at 800 x 600: the same picture for the same data.
  QImage plotRegionImage();
  Q_INVOKABLE void getGraphicsviewItems(ArgsHash args);
};

}  // namespace dl_gui
