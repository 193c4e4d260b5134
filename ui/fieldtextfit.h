#pragma once

class QLineEdit;

// Lets a fixed-width read-only field show its whole text or placeholder: when it does not fit
// at the form's size, the field's font is made smaller (not below a readable size), and the
// whole text is also its tooltip. Keeps the form's geometry as it is.
void fitFieldText(QLineEdit* field);

// Fits the field now and whenever its text changes; placeholders are fitted where they are set.
void keepFieldTextFitted(QLineEdit* field);
