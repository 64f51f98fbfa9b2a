#include "population_window/rename_dialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <cstring>

ORenameDialog::ORenameDialog(QWidget* parent, const OChromosome& individual)
    : QDialog(parent), nameEdit(new QLineEdit(this)) {
    // At most 30 characters; the rest of the buffer stays NUL.
    std::memset(nameBuffer, 0, sizeof nameBuffer);
    std::memcpy(nameBuffer, individual.name, strnlen(individual.name, OChromosome::MaxNameLength));

    setWindowTitle(tr("Rename"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    auto* label = new QLabel(tr("Name"), this);
    label->setBuddy(nameEdit);
    nameEdit->setObjectName(QString::number(NameEditId));
    nameEdit->setMaxLength(static_cast<int>(OChromosome::MaxNameLength));
    nameEdit->setText(QString::fromLatin1(nameBuffer));
    nameEdit->selectAll();

    auto* ok = new QPushButton(tr("OK"), this);
    ok->setObjectName(QString::number(OkId));
    ok->setDefault(true);
    auto* cancel = new QPushButton(tr("Cancel"), this);
    cancel->setObjectName(QString::number(CancelId));
    connect(ok, &QPushButton::clicked, this, &ORenameDialog::CmOk);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    // The field beside its label, the two buttons centred below them.
    auto* layout = new QGridLayout(this);
    layout->addWidget(label, 0, 0);
    layout->addWidget(nameEdit, 0, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    buttons->addStretch();
    layout->addLayout(buttons, 1, 0, 1, 2);
    nameEdit->setMinimumWidth(nameEdit->fontMetrics().averageCharWidth() * 24);
    setFixedSize(sizeHint());
    nameEdit->setFocus();
}

ORenameDialog::~ORenameDialog() = default;

void ORenameDialog::CmOk() {
    // Characters outside Latin-1 cannot stand in a name; they become '?'.
    const QByteArray text = nameEdit->text().toLatin1();
    const std::size_t length =
        std::min<std::size_t>(static_cast<std::size_t>(text.size()), OChromosome::MaxNameLength);
    std::memset(nameBuffer, 0, sizeof nameBuffer);
    std::memcpy(nameBuffer, text.constData(), length);
    accept();
}
