// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProfileNameDialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>

// Shows the current name as a fixed label and asks for a new one in an empty field. OK and Cancel
// only set the dialog result, so the caller reads NewName after exec returned Accepted.
CProfileNameDialog::CProfileNameDialog(const QString& currentName, QWidget* pParent)
    : QDialog(pParent), m_pNewName(new QLineEdit(this)) {
    setWindowTitle("Configuration Profile");
    auto* pLayout = new QFormLayout(this);
    pLayout->addRow("Name:", new QLabel(currentName, this));
    pLayout->addRow("New Name:", m_pNewName);
    auto* pButtons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    pLayout->addRow(pButtons);
    connect(pButtons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(pButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

QString CProfileNameDialog::NewName() const {
    // Trimmed, so a name of blanks alone comes back empty, which the profile dialog treats like a
    // cancel.
    return m_pNewName->text().trimmed();
}
