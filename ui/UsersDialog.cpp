// SPDX-License-Identifier: GPL-3.0-or-later
#include "UsersDialog.h"

#include "UserFile.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <algorithm>

// Lists the accounts of the users file and adds or removes them. No user list is held between
// operations: each one loads the file into a fresh CUserFile, and a change is saved before Reload
// rebuilds the list from disk. The list therefore follows the file rather than what was typed, and
// closing the dialog has nothing left to save or undo. AddUser and RemoveUser report through
// m_pMessage, which they set after Reload because Reload may write a load error there itself.
CUsersDialog::CUsersDialog(std::string strUsersFile, QWidget* pParent)
    : QDialog(pParent), m_pList(new QListWidget(this)), m_pName(new QLineEdit(this)),
      m_pRole(new QComboBox(this)), m_pPassword(new QLineEdit(this)), m_pAgain(new QLineEdit(this)),
      m_pAdd(new QPushButton("&Add", this)), m_pRemove(new QPushButton("&Remove", this)),
      m_pMessage(new QLabel(this)), m_strUsersFile(std::move(strUsersFile)) {
    setWindowTitle("Web Server Users");
    // These words are passed on as they stand and must be ones CUserFile::ParseRole accepts, or
    // AddUser refuses the role.
    m_pRole->addItems({"viewer", "admin", "metrics"});
    m_pPassword->setEchoMode(QLineEdit::Password);
    m_pAgain->setEchoMode(QLineEdit::Password);
    m_pMessage->setWordWrap(true);
    auto* pGrid = new QGridLayout(this);
    pGrid->addWidget(new QLabel("Users (viewers see the page, the pictures and the live view; "
                                "admins also the status page and the metrics; metrics users, "
                                "a scraper's accounts, the metrics alone):",
                                this),
                     0, 0, 1, 3);
    pGrid->addWidget(m_pList, 1, 0, 1, 2);
    pGrid->addWidget(m_pRemove, 1, 2, Qt::AlignTop);
    pGrid->addWidget(new QLabel("Name:", this), 2, 0);
    pGrid->addWidget(m_pName, 2, 1);
    pGrid->addWidget(new QLabel("Role:", this), 3, 0);
    pGrid->addWidget(m_pRole, 3, 1);
    pGrid->addWidget(new QLabel("Password:", this), 4, 0);
    pGrid->addWidget(m_pPassword, 4, 1);
    pGrid->addWidget(new QLabel("Again:", this), 5, 0);
    pGrid->addWidget(m_pAgain, 5, 1);
    pGrid->addWidget(m_pAdd, 5, 2);
    pGrid->addWidget(m_pMessage, 6, 0, 1, 3);
    // The Close button has the reject role, so the box emits rejected, not accepted.
    auto* pButtons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    pGrid->addWidget(pButtons, 7, 0, 1, 3);
    connect(pButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_pAdd, &QPushButton::clicked, this, [this] {
        // The fields are cleared only after success, so a refused entry stays there to be
        // corrected.
        if (AddUser(m_pName->text().toStdString(), m_pRole->currentText().toStdString(),
                    m_pPassword->text().toStdString(), m_pAgain->text().toStdString())) {
            m_pName->clear();
            m_pPassword->clear();
            m_pAgain->clear();
        }
    });
    connect(m_pRemove, &QPushButton::clicked, this, [this] {
        // There is no current item when nothing is selected, and the click then does nothing.
        if (const QListWidgetItem* pItem = m_pList->currentItem())
            RemoveUser(pItem->data(Qt::UserRole).toString().toStdString());
    });
    Reload();
}

void CUsersDialog::Reload() {
    m_pList->clear();
    CUserFile users;
    std::string error;
    if (!users.Load(m_strUsersFile, error))
        m_pMessage->setText(QString::fromStdString(error));
    for (const SUser& user : users.Users()) {
        // Giving the list as parent appends the item and hands it over: the clear() at the next
        // Reload deletes it.
        auto* pItem = new QListWidgetItem(
            QString::fromStdString(user.strName + " (" + CUserFile::RoleName(user.eRole) + ")"),
            m_pList);
        // The bare name is kept beside the caption, since RemoveUser needs "guest", not "guest
        // (viewer)".
        pItem->setData(Qt::UserRole, QString::fromStdString(user.strName));
    }
    m_pRemove->setEnabled(m_pList->count() > 0);
}

bool CUsersDialog::AddUser(const std::string& strName, const std::string& strRole,
                           const std::string& strPassword, const std::string& strAgain) {
    CUserFile users;
    std::string error;
    EUserRole eRole = EUserRole::Viewer;
    // The first check that fails gives the message. ParseRole comes last and fills eRole when it
    // succeeds.
    if (strPassword.empty())
        error = "Enter the password twice.";
    else if (strPassword != strAgain)
        error = "The two passwords differ.";
    else if (!CUserFile::ParseRole(strRole, eRole))
        error = "Choose viewer, admin or metrics.";
    // Each step runs only if the one before succeeded: a bad entry never opens the file, and a
    // refused Add never reaches Save. The step that fails leaves its reason in error.
    const bool ok = error.empty() && users.Load(m_strUsersFile, error) &&
                    users.Add(strName, eRole, strPassword, error) &&
                    users.Save(m_strUsersFile, error);
    Reload();
    m_pMessage->setText(ok ? QString::fromStdString(strName + " can log in now.")
                           : QString::fromStdString(error));
    return ok;
}

bool CUsersDialog::RemoveUser(const std::string& strName) {
    CUserFile users;
    std::string error;
    // Remove takes no error string, so a failure with error still empty is reported below as an
    // unknown name.
    const bool ok = users.Load(m_strUsersFile, error) && users.Remove(strName) &&
                    users.Save(m_strUsersFile, error);
    Reload();
    m_pMessage->setText(ok ? QString::fromStdString(strName + " was removed.")
                           : QString::fromStdString(error.empty() ? "There is no user " + strName
                                                                  : error));
    return ok;
}
