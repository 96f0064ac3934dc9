// SPDX-License-Identifier: GPL-3.0-or-later
// "Web Server Users": the users of the built-in web server, kept in the
// program directory's users file. A change is written at once, as pictova
// --add-user and --remove-user write it.
#pragma once

#include <QDialog>

#include <string>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

class CUsersDialog : public QDialog {
    Q_OBJECT
public:
    CUsersDialog(std::string strUsersFile, QWidget* pParent = nullptr);

    // What the buttons do, without their input dialogs; false with the
    // reason shown on the dialog.
    bool AddUser(const std::string& strName, const std::string& strRole,
                 const std::string& strPassword, const std::string& strAgain);
    bool RemoveUser(const std::string& strName);

    QListWidget* m_pList;
    QLineEdit* m_pName;
    QComboBox* m_pRole;
    QLineEdit* m_pPassword;
    QLineEdit* m_pAgain;
    QPushButton* m_pAdd;
    QPushButton* m_pRemove;
    QLabel* m_pMessage;

private:
    void Reload();

    std::string m_strUsersFile;
};
