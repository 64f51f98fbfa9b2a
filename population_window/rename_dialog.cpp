#include "population_window/rename_dialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <cstring>
#include <string>

#include "genetics/voice_name.h"

namespace {

std::string Utf8(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// The compatibility decomposition of one character without its combining marks: "é" -> "e",
// "ﬁ" -> "fi", "Ａ" -> "A", "ǅ" -> "Dz".
QString DecomposedWithoutMarks(const QString& character) {
    QString plain;
    for (const char32_t c : character.normalized(QString::NormalizationForm_KD).toUcs4()) {
        if (!QChar::isMark(c)) {
            plain += QString::fromUcs4(&c, 1);
        }
    }
    return plain;
}

}  // namespace

ORenameDialog::Conversion ORenameDialog::Convert(const QString& typed) {
    Conversion conversion;
    for (const char32_t c : typed.toUcs4()) {
        const QString character = QString::fromUcs4(&c, 1);
        PrintableName form = ToPrintableName(Utf8(character));
        if (!form.Ok()) {
            form = ToPrintableName(Utf8(DecomposedWithoutMarks(character)));
        }
        if (form.Ok()) {
            conversion.name += QString::fromLatin1(form.text.c_str());
        } else if (!conversion.refused.contains(character)) {
            conversion.refused << character;
        }
    }
    return conversion;
}

QString ORenameDialog::RefusalText(const QStringList& refused) {
    QStringList quoted;
    for (const QString& character : refused) {
        quoted << QStringLiteral("\"%1\"").arg(character);
    }
    return tr("A voice name cannot hold %1. It holds letters (\u00E4 becomes a, \u00DF becomes "
              "ss), digits, spaces and ASCII signs.")
        .arg(quoted.join(QStringLiteral(", ")));
}

ORenameDialog::ORenameDialog(QWidget* parent, const OChromosome& individual)
    : QDialog(parent), nameEdit(new QLineEdit(this)), message(new QLabel(this)) {
    // At most 30 characters; the rest of the buffer stays NUL.
    std::memset(nameBuffer, 0, sizeof nameBuffer);
    std::memcpy(nameBuffer, individual.name, strnlen(individual.name, OChromosome::MaxNameLength));

    setWindowTitle(tr("Rename"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    auto* label = new QLabel(tr("Name"), this);
    label->setBuddy(nameEdit);
    nameEdit->setObjectName(QString::number(NameEditId));
    nameEdit->setMaxLength(static_cast<int>(OChromosome::MaxNameLength));
    // A name read from an old file may hold bytes beyond ASCII; Latin-1 maps every byte.
    nameEdit->setText(QString::fromLatin1(nameBuffer));
    nameEdit->selectAll();

    message->setObjectName(QString::number(MessageId));
    message->setTextFormat(Qt::PlainText);  // the refused characters as they are
    message->setWordWrap(true);
    message->hide();

    auto* ok = new QPushButton(tr("OK"), this);
    ok->setObjectName(QString::number(OkId));
    ok->setDefault(true);
    auto* cancel = new QPushButton(tr("Cancel"), this);
    cancel->setObjectName(QString::number(CancelId));
    connect(ok, &QPushButton::clicked, this, &ORenameDialog::CmOk);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    // The field beside its label, the refusal under them when there is one, the two buttons
    // centred below.
    auto* layout = new QGridLayout(this);
    layout->addWidget(label, 0, 0);
    layout->addWidget(nameEdit, 0, 1);
    layout->addWidget(message, 1, 0, 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    buttons->addStretch();
    layout->addLayout(buttons, 2, 0, 1, 2);
    nameEdit->setMinimumWidth(nameEdit->fontMetrics().averageCharWidth() * 24);
    setFixedSize(sizeHint());
    nameEdit->setFocus();
}

ORenameDialog::~ORenameDialog() = default;

void ORenameDialog::CmOk() {
    const Conversion conversion = Convert(nameEdit->text());
    if (!conversion.refused.isEmpty()) {
        // Nothing is stored: the dialog stays, says why and leaves the text to be mended.
        message->setText(RefusalText(conversion.refused));
        if (message->isHidden()) {
            const QMargins margins = layout()->contentsMargins();
            message->setFixedWidth(width() - margins.left() - margins.right());
            message->show();
        }
        setFixedSize(width(), sizeHint().height());
        nameEdit->setFocus();
        return;
    }
    const QByteArray text = conversion.name.toLatin1();  // printable ASCII only
    const std::size_t length =
        std::min<std::size_t>(static_cast<std::size_t>(text.size()), OChromosome::MaxNameLength);
    std::memset(nameBuffer, 0, sizeof nameBuffer);
    std::memcpy(nameBuffer, text.constData(), length);
    accept();
}
