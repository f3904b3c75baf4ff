// The main window's widgets that the scan controller drives: the tag list, the scan buttons and
// options, the delay trackbar, the counters, the activity lamps and the place for the rate graph.
#pragma once

#include <array>

class CMyButton;
class QAbstractButton;
class QCheckBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSlider;
class QWidget;
namespace ListCtrlEx {
class CListCtrlEx;
}

namespace quorvan {

struct ScanWidgets {
    ListCtrlEx::CListCtrlEx* tagList;  // 1025
    QAbstractButton* singleScan;       // 1030
    QAbstractButton* continuousScan;   // 1012
    QAbstractButton* clearTags;        // 1031
    QCheckBox* clearBeforeInventory;   // 1101
    QRadioButton* tid;                 // 1177
    QSlider* delay;                    // 1072
    QLabel* delayLabel;                // 1096
    QLineEdit* total;                  // 1042
    QLineEdit* unique;                 // 1041
    QLineEdit* speed;                  // 1086
    std::array<CMyButton*, 14> lamps;  // 1038,1045,1046,1047,1048,1049,1050 (top row),
                                       // 1044,1051,1054,1055,1056,1057,1058 (bottom row)
    QWidget* rateGraphSlot;            // an empty widget with a QVBoxLayout beside the counters
};

}  // namespace quorvan
