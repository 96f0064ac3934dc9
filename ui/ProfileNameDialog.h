// SPDX-License-Identifier: GPL-3.0-or-later
// The name asked for by Copy and Rename of the profile dialog.
#pragma once

#include <QDialog>

class QLineEdit;

class CProfileNameDialog : public QDialog {
    Q_OBJECT
public:
    CProfileNameDialog(const QString& currentName, QWidget* pParent = nullptr);
    QString NewName() const;

    QLineEdit* m_pNewName;
};
