// Applying the active language file to a window's caption and controls.
#pragma once

class QWidget;

namespace quorvan {

// Name of the dynamic property that carries a control's number ("controlId", an int).
inline constexpr char kControlIdProperty[] = "controlId";

// Sets the caption from "IDD<d>_Title" and the text of every control from "IDD<d>_<control
// number>", each only when the language file has a non-empty text for it; built-in texts stay
// otherwise. The controls are the window's descendants that carry the controlId property, in
// creation order; the parts a composite widget builds for itself (a combo box's line edit) carry
// none and are left alone. Labels, buttons, check and radio boxes, group boxes (their title),
// line edits and editable combo boxes (their edit text) take texts.
void ApplyDialogTexts(QWidget* window, int dialogNumber);

}  // namespace quorvan
