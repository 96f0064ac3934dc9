// SPDX-License-Identifier: GPL-3.0-or-later
// "FTP": the upload after each capture, to an FTP, FTPS or SFTP host or an
// S3-compatible object store (s3://BUCKET, s3+https://ENDPOINT/BUCKET).
#pragma once

#include "PropertyPage.h"

#include <string>

class QCheckBox;
class QLineEdit;

class CFTPPage : public CPropertyPage {
    Q_OBJECT
public:
    explicit CFTPPage(QWidget* pParent = nullptr);

    int m_bFtp = 0;
    std::string m_strHost;
    std::string m_strUser;
    std::string m_strPassword;
    std::string m_strDirectory;
    int m_bUseFileName = 0;
    std::string m_strFileName;
    int m_bSendInfoFile = 0;
    int m_bSendThumbnail = 0;
    int m_bRename = 0;
    int m_bUseProxy = 0;
    std::string m_strProxyName;
    std::string m_strRegion; // the object store's region

    enum { kFtp, kUseFileName, kSendInfo, kSendThumbnail, kRename, kUseProxy, kChecks };
    enum { kHost, kUser, kPassword, kDirectory, kFileName, kProxy, kRegion, kEdits };
    QCheckBox* m_pChecks[kChecks];
    QLineEdit* m_pEdits[kEdits];

protected:
    void OnInitDialog() override;
    bool OnKillActive() override;

private:
    void Transfer(bool bToControls);
};
