// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProfileDialog.h"

#include "MessageBox.h"
#include "ProfileCatalog.h"
#include "ProfileNameDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <vector>

namespace {

// Lists the catalogue's profiles in a combo box and lets the user manage them. The combo's current
// text is the selection that the handlers work on, and the description box follows it. Copy,
// Rename and Delete change the catalogue first and touch the list only if that succeeded, so both
// stay in step. After a change the list is sorted if needed, a profile is selected and its
// description is loaded, in that order.
constexpr const char* kAlreadyExists =
    "The new name you have selected already exist. Please select another name.";

} // namespace

CProfileDialog::CProfileDialog(CProfileCatalog& catalog, QWidget* pParent)
    : QDialog(pParent), m_pNames(new QComboBox(this)), m_pDescription(new QPlainTextEdit(this)),
      m_catalog(catalog) {
    setWindowTitle("Configuration Profile");
    auto* pGrid = new QGridLayout(this);
    pGrid->addWidget(new QLabel("Name:", this), 0, 0);
    pGrid->addWidget(m_pNames, 0, 1);
    pGrid->addWidget(new QLabel("Description", this), 1, 0, 1, 2);
    pGrid->addWidget(m_pDescription, 2, 0, 1, 2);
    auto* pButtons =
        new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Vertical, this);
    auto* pCopy = pButtons->addButton("&Copy", QDialogButtonBox::ActionRole);
    auto* pRename = pButtons->addButton("&Rename", QDialogButtonBox::ActionRole);
    auto* pDelete = pButtons->addButton("&Delete", QDialogButtonBox::ActionRole);
    pGrid->addWidget(pButtons, 0, 2, 3, 1);
    m_pDescription->setMinimumSize(260, 80);

    std::vector<std::string> names;
    m_catalog.ListProfiles(names);
    for (const std::string& name : names)
        m_pNames->addItem(QString::fromStdString(name));
    SortNames();
    Select(m_catalog.GetCurrentProfile(""));
    ShowDescription();

    // Connected after the first fill, so adding the names does not look up a description; the
    // constructor has loaded the right one itself.
    connect(m_pNames, &QComboBox::currentIndexChanged, this, [this] { ShowDescription(); });
    connect(pCopy, &QPushButton::clicked, this, &CProfileDialog::OnCopy);
    connect(pRename, &QPushButton::clicked, this, &CProfileDialog::OnRename);
    connect(pDelete, &QPushButton::clicked, this, &CProfileDialog::OnDelete);
    // OnOk decides whether the dialog closes, so OK is not wired to accept; Cancel goes straight
    // to reject.
    connect(pButtons->button(QDialogButtonBox::Ok), &QPushButton::clicked, this,
            &CProfileDialog::OnOk);
    connect(pButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

std::string CProfileDialog::Selection() const {
    return m_pNames->currentText().toStdString();
}

// Refilling the combo loses the selection and leaves the first entry current, so callers must
// Select a name afterwards.
void CProfileDialog::SortNames() {
    QStringList names;
    for (int i = 0; i < m_pNames->count(); ++i)
        names << m_pNames->itemText(i);
    names.sort(Qt::CaseInsensitive);
    // Without the blocker, clear and addItems would emit index changes and load descriptions for
    // passing selections.
    const QSignalBlocker block(m_pNames);
    m_pNames->clear();
    m_pNames->addItems(names);
}

void CProfileDialog::Select(const std::string& strName) {
    const int n = m_pNames->findText(QString::fromStdString(strName), Qt::MatchExactly);
    // A name not in the list keeps the current selection.
    if (n >= 0)
        m_pNames->setCurrentIndex(n);
}

// Replaces the text in the box, including edits not yet saved by OnOk. Callers run it after Select
// too, because no signal comes when the index stays the same, as for a copy that sorts first.
void CProfileDialog::ShowDescription() {
    m_pDescription->setPlainText(
        QString::fromStdString(m_catalog.GetProfileDescription(Selection(), "")));
}

std::string CProfileDialog::AskName() {
    // A set callback takes the place of the dialog and gets the selected name.
    if (m_askName)
        return m_askName(Selection());
    CProfileNameDialog dialog(QString::fromStdString(Selection()), this);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.NewName().toStdString();
}

std::string CProfileDialog::AskUnusedName() {
    const std::string strNew = AskName();
    // An empty name passes through without a lookup and means "do nothing" to the callers.
    if (strNew.empty() || !m_catalog.ProfileExists(strNew))
        return strNew;
    ShowStopMessage(this, kAlreadyExists);
    return {};
}

void CProfileDialog::OnCopy() {
    const std::string strNew = AskUnusedName();
    if (strNew.empty())
        return;
    // Selection still names the source here; the new name becomes current only after the copy has
    // worked.
    if (!m_catalog.CopyProfile(Selection(), strNew)) {
        ShowStopMessage(this,
                        "An error was encountered copying from the selected profile to a new one.");
        return;
    }
    m_pNames->addItem(QString::fromStdString(strNew));
    SortNames();
    Select(strNew);
    ShowDescription();
}

void CProfileDialog::OnRename() {
    const std::string strNew = AskUnusedName();
    if (strNew.empty())
        return;
    const std::string strOld = Selection();
    if (!m_catalog.RenameProfile(strOld, strNew)) {
        ShowStopMessage(this, "The profile \"" + strOld +
                                  "\" could not be renamed: " + m_catalog.LastError());
        return;
    }
    // The current entry is still the old name, as the list has not been sorted yet.
    m_pNames->setItemText(m_pNames->currentIndex(), QString::fromStdString(strNew));
    SortNames();
    Select(strNew);
    ShowDescription();
}

void CProfileDialog::OnDelete() {
    const std::string strName = Selection();
    // Checked before the catalogue is asked, because the default is what the dialog falls back to
    // here and in OnOk.
    if (strName == CProfileCatalog::kDefaultProfile) {
        ShowStopMessage(this, "You can't delete the default configuration!");
        return;
    }
    if (!m_catalog.DeleteProfile(strName)) {
        ShowStopMessage(this, "The profile \"" + strName +
                                  "\" could not be deleted: " + m_catalog.LastError());
        return;
    }
    // The combo moves to a neighbouring entry by itself; the next line then picks the default
    // instead.
    m_pNames->removeItem(m_pNames->currentIndex());
    Select(CProfileCatalog::kDefaultProfile);
    ShowDescription();
}

void CProfileDialog::OnOk() {
    const std::string strName = Selection();
    // With the file gone the dialog stays open on the default profile, and neither the description
    // nor the current profile is written.
    if (!m_catalog.ProfileFileExists(strName)) {
        ShowStopMessage(this,
                        "The file associated with this profile appears to be missing. Pictova "
                        "configuration files all have the extension .CFG. Check to make sure one "
                        "of these wasn't accidentally deleted.");
        Select(CProfileCatalog::kDefaultProfile);
        ShowDescription();
        return;
    }
    // Only the description of the profile selected at OK is saved.
    m_catalog.SetProfileDescription(strName, m_pDescription->toPlainText().toStdString());
    m_catalog.SetCurrentProfile(strName);
    accept();
}
