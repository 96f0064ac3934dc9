// SPDX-License-Identifier: GPL-3.0-or-later
// "Camera": where pictures come from (Device (IMAGE)): the first camera
// found, one of the cameras connected, the test card, a picture file or an
// address (network cameras and the other sources). "Test picture" shows one
// frame of the chosen source; the sizes it offers go to the Size page.
#pragma once

#include "PropertyPage.h"
#include "SheetServices.h"

#include <functional>
#include <string>
#include <vector>

class QComboBox;
class QFileDialog;
class QLabel;
class QLineEdit;
class QPushButton;

// Makes dialog the chooser of a picture file that pictures come from: the
// page's "..." and the main window's "Use a picture file...".
void PreparePictureChooser(QFileDialog& dialog);

class CCameraPage : public CPropertyPage {
    Q_OBJECT
public:
    explicit CCameraPage(const SSheetServices& services, QWidget* pParent = nullptr);

    std::string m_strDevice;   // Device (IMAGE)
    std::string m_strUser;     // User (IMAGE): a network camera's login
    std::string m_strPassword; // Pwd (IMAGE)
    // The capture size a trial asks for (the sheet keeps it in step).
    int m_nWidth = 0;
    int m_nHeight = 0;

    enum ESource { kAuto, kCamera, kTestCard, kFile, kAddress };
    QComboBox* m_pSource;
    QLineEdit* m_pFile;
    QPushButton* m_pBrowse;
    QLineEdit* m_pAddress;
    QLineEdit* m_pUser;
    QLineEdit* m_pPassword;
    QPushButton* m_pTest;
    QLabel* m_pPicture;
    QLabel* m_pNote;

    // The sizes the chosen source offers, when they are known.
    void SetOnSizes(std::function<void(const SizeChoices&, bool)> onSizes) {
        m_onSizes = std::move(onSizes);
    }
    // The Device value the controls name now; empty when a file or an
    // address is still missing.
    std::string ChosenDevice() const;
    // A trial let go of the program's camera: it must be opened again.
    bool ReleasedCamera() const { return m_bReleasedCamera; }

    void OnBrowse();
    void OnTestPicture();

protected:
    void OnInitDialog() override;
    bool OnKillActive() override;

private:
    ESource Kind() const;
    void UpdateEnabled();
    // A trial of the chosen source with the login typed.
    SSourceRequest Request(const std::string& strDevice, bool bGrab) const;
    void SelectDevice(const std::string& strDevice);
    // The listed camera a Device value selects, or -1.
    int ListedCamera(const std::string& spec) const;
    void OnSourceChanged();
    void ShowTrial(const SSourceTrial& trial);

    SSheetServices m_services;
    std::vector<SCameraInfo> m_arrCameras;
    std::function<void(const SizeChoices&, bool)> m_onSizes;
    bool m_bReleasedCamera = false;
    // The camera the Device value named when the page opened: chosen again,
    // the value stays as it was written (a node, a by-path name).
    int m_nNamedCamera = -1;
    std::string m_strNamedCamera;
    // Answers to an earlier choice are not shown for a later one.
    int m_nTrial = 0;
};
