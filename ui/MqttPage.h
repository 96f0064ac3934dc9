// SPDX-License-Identifier: GPL-3.0-or-later
// "MQTT": the broker the program publishes its pictures and state to, and
// takes commands from (the MQTT keys). An empty host keeps MQTT off.
#pragma once

#include "PropertyPage.h"

#include <string>

class QLineEdit;

class CMqttPage : public CPropertyPage {
    Q_OBJECT
public:
    // strDefaultTopic: the prefix an empty Topic stands for.
    explicit CMqttPage(const std::string& strDefaultTopic, QWidget* pParent = nullptr);

    std::string m_strHost; // mqtt://host[:port] or mqtts://host[:port]
    std::string m_strUser;
    std::string m_strPassword;
    std::string m_strTopic; // empty: the default prefix

    QLineEdit* m_pHost;
    QLineEdit* m_pUser;
    QLineEdit* m_pPassword;
    QLineEdit* m_pTopic;

protected:
    void OnInitDialog() override;
    bool OnKillActive() override;
};
