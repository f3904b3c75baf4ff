/*
 * Replaces a window's built-in texts with those of the active language file, finding each text by
 * dialog and control number and setting it in the way the control's type needs.
 */
#include "gui/dialogtexts.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>
#include <string>

#include "language/language.h"

namespace quorvan {
namespace {

// Widgets of other types, and combo boxes with a fixed list, keep what they show.
void SetControlText(QWidget* control, const QString& text) {
    if (auto* label = qobject_cast<QLabel*>(control)) {
        label->setText(text);
    } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
        button->setText(text);
    } else if (auto* group = qobject_cast<QGroupBox*>(control)) {
        group->setTitle(text);
    } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        edit->setText(text);
    } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
        if (combo->isEditable()) combo->setEditText(text);
    }
}

}  // namespace

void ApplyDialogTexts(QWidget* window, int dialogNumber) {
    if (window == nullptr) return;
    // Dialog 187 gives "IDD187_", so its control 1001 is looked up as "IDD187_1001" and its
    // caption as "IDD187_Title".
    const std::string prefix = "IDD" + std::to_string(dialogNumber) + "_";
    std::string text;
    if (LookupLanguageText(&text, prefix + "Title")) {
        window->setWindowTitle(QString::fromStdString(text));
    }
    const auto controls = window->findChildren<QWidget*>();
    for (QWidget* control : controls) {
        const QVariant id = control->property(kControlIdProperty);
        if (!id.isValid()) continue;
        if (LookupLanguageText(&text, prefix + std::to_string(id.toInt()))) {
            SetControlText(control, QString::fromStdString(text));
        }
    }
}

}  // namespace quorvan
