#pragma once
// The dialog in which the user types a new name for an individual. It edits a copy of the name
// only; the caller hands the result to the individual's SetName when the dialog ends with OK.

#include <QDialog>

#include "genetics/chromosome.h"

class QLineEdit;

class ORenameDialog : public QDialog {
    Q_OBJECT
public:
    // Opens with the individual's current name in the field, selected.
    ORenameDialog(QWidget* parent, const OChromosome& individual);
    ~ORenameDialog() override;

    // After a run that returned Accepted: the name as typed, NUL-terminated, at most 30
    // characters. Nothing is checked; an empty name is handed over as it is.
    const char* Name() const { return nameBuffer; }

    static constexpr int NameEditId = 101;  // the control ids, kept as object names
    static constexpr int OkId = 1;
    static constexpr int CancelId = 2;

private:
    void CmOk();

    QLineEdit* nameEdit;                     // the name field, at most 30 characters
    char nameBuffer[OChromosome::NameSize];  // the name being edited, NUL-terminated
};
