// SPDX-License-Identifier: GPL-3.0-or-later
// "Offline Image Feature": the picture published while the schedule keeps
// the camera off.
#pragma once

#include <QDialog>
#include <string>

class QCheckBox;
class QLineEdit;

class COfflineImageDialog : public QDialog {
    Q_OBJECT
public:
    COfflineImageDialog(int bEnabled, const std::string& strFileName, QWidget* pParent = nullptr);

    int Enabled() const;
    std::string FileName() const;

    QCheckBox* m_pEnabled;
    QLineEdit* m_pFileName;

private:
    void OnSelect();
};
