// SPDX-License-Identifier: GPL-3.0-or-later
// "Configuration Profile": choose, copy, rename and delete profiles, and
// edit their descriptions. Copy, Rename and Delete change the catalogue at
// once; OK makes the chosen profile the current one.
#pragma once

#include <QDialog>
#include <functional>
#include <string>

class CProfileCatalog;
class CProfileNameDialog;
class QComboBox;
class QPlainTextEdit;

class CProfileDialog : public QDialog {
    Q_OBJECT
public:
    explicit CProfileDialog(CProfileCatalog& catalog, QWidget* pParent = nullptr);

    // The profile chosen (valid after OK).
    std::string Selection() const;

    void OnCopy();
    void OnRename();
    void OnDelete();
    void OnOk();

    // Asks for a new name: empty when cancelled. Tests answer for the user.
    std::function<std::string(const std::string& strCurrent)> m_askName;

    QComboBox* m_pNames;
    QPlainTextEdit* m_pDescription;

private:
    void Select(const std::string& strName);
    void SortNames();
    void ShowDescription();
    std::string AskName();
    // A name no profile has yet; empty when the user cancelled, or after a
    // stop message when the name is taken.
    std::string AskUnusedName();

    CProfileCatalog& m_catalog;
};
