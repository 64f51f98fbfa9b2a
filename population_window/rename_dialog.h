#pragma once
// The dialog in which the user types a new name for an individual. It edits a copy of the name
// only; the caller hands the result to the individual's SetName when the dialog ends with OK.
//
// A name holds what a voice's name field can (genetics/voice_name.h): printable ASCII. OK turns
// the typed text into that: a letter beyond it takes its nearest printable form (ä -> a,
// é -> e, ß -> ss, Æ -> AE, a ligature or a full-width letter its plain letters), by the table
// of genetics/, and else by Unicode's compatibility decomposition (NFKD) without its combining
// marks. A character that has no form even so ("日", "€") is refused: the dialog stays open and
// says which, under the field, and nothing is stored.

#include <QDialog>
#include <QString>
#include <QStringList>

#include "genetics/chromosome.h"

class QLabel;
class QLineEdit;

class ORenameDialog : public QDialog {
    Q_OBJECT
public:
    // Opens with the individual's current name in the field, selected.
    ORenameDialog(QWidget* parent, const OChromosome& individual);
    ~ORenameDialog() override;

    // After a run that returned Accepted: the name in its printable form, NUL-terminated, at
    // most 30 characters. An empty name is handed over as it is.
    const char* Name() const { return nameBuffer; }

    // What `typed` becomes in a voice: `name` (printable ASCII, not cut), and the typed
    // characters that have no printable form, each once, in order (empty: the name is fine).
    struct Conversion {
        QString name;
        QStringList refused;
    };
    static Conversion Convert(const QString& typed);
    // The dialog's text for refused characters, "A voice name cannot hold "日", "€". ...".
    static QString RefusalText(const QStringList& refused);

    static constexpr int NameEditId = 101;  // the control ids, kept as object names
    static constexpr int MessageId = 102;   // the refusal under the field, hidden until then
    static constexpr int OkId = 1;
    static constexpr int CancelId = 2;

private:
    void CmOk();

    QLineEdit* nameEdit;                     // the name field, at most 30 characters
    QLabel* message;                         // why OK did not take the name
    char nameBuffer[OChromosome::NameSize];  // the name being edited, NUL-terminated
};
