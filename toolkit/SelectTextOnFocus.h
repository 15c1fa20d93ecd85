#pragma once

class QLineEdit;
class QWidget;

/// Makes a prefilled field select all of its text whenever it gets the keyboard focus other than by a click, so
/// that what the user types replaces the text instead of being added to its end. A click still puts the caret where
/// it lands, and the window becoming active again or a closing list keeps the selection the user left.
/// `focusWidget` is the widget that receives the focus (an editable combo box for its line edit); by default the
/// field itself.
void selectTextOnFocus(QLineEdit* field, QWidget* focusWidget = nullptr);
