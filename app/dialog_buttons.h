#pragma once
// The OK and Cancel buttons of the setup dialogs: centred below the controls, OK the default,
// with their control ids 1 and 2 as object names. The dialog connects them itself.

#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>

struct OOkCancelButtons {
    QDialogButtonBox* box;
    QPushButton* ok;
    QPushButton* cancel;
};

inline OOkCancelButtons MakeOkCancelButtons(QDialog* dialog) {
    auto* box = new QDialogButtonBox(dialog);
    QPushButton* ok = box->addButton("OK", QDialogButtonBox::AcceptRole);
    ok->setObjectName("1");
    ok->setDefault(true);
    QPushButton* cancel = box->addButton("Cancel", QDialogButtonBox::RejectRole);
    cancel->setObjectName("2");
    box->setCenterButtons(true);
    return {box, ok, cancel};
}
