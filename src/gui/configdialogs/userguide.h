// The user guide: a short manual built into the program, in English or Chinese, shown in a
// window of its own beside the main window with a contents list and the text.
#pragma once

#include <QDialog>

#include "readerconfig/guidelanguage.h"

class QListWidget;
class QTextBrowser;

namespace quorvan {

// Opens the guide in the language of the active language file, or brings the open guide to the
// front. The window stays open while the operator goes on working and closes itself on close.
void ShowUserGuide(QWidget* parent);

// The guide's language for the active language file: English when none is active.
GuideLanguage ActiveGuideLanguage();

class CUserGuide : public QDialog {
    Q_OBJECT
  public:
    CUserGuide(GuideLanguage language, QWidget* parent = nullptr);

    GuideLanguage Language() const { return language_; }
    QListWidget* Contents() const { return contents_; }
    QTextBrowser* Browser() const { return browser_; }

  private:
    void FillContents();

    GuideLanguage language_;
    QListWidget* contents_;
    QTextBrowser* browser_;
};

}  // namespace quorvan
