// SPDX-License-Identifier: GPL-3.0-or-later
#include "MqttPage.h"

#include "MqttLink.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

// Lets the user edit a broker address, a login and a topic prefix, and refuses to give up the page
// while the address or the prefix is unusable. The constructor only builds the controls;
// OnInitDialog fills them from the string fields, and OnKillActive checks them and copies them
// back. CPropertyPage drives both and runs OnInitDialog once, so the fields must be set before the
// page is first shown.
CMqttPage::CMqttPage(const std::string& strDefaultTopic, QWidget* pParent)
    : CPropertyPage("MQTT", pParent), m_pHost(new QLineEdit(this)), m_pUser(new QLineEdit(this)),
      m_pPassword(new QLineEdit(this)), m_pTopic(new QLineEdit(this)) {
    m_pHost->setPlaceholderText("off");
    m_pHost->setToolTip("mqtt://host[:port] (port 1883) or mqtts://host[:port] (TLS, port 8883)");
    m_pPassword->setEchoMode(QLineEdit::Password);
    // The default is only shown, not stored: a topic left empty is kept as an empty string.
    m_pTopic->setPlaceholderText(QString::fromStdString(strDefaultTopic));
    auto* pGrid = new QGridLayout(this);
    pGrid->addWidget(new QLabel("Broker:", this), 0, 0);
    pGrid->addWidget(m_pHost, 0, 1);
    pGrid->addWidget(new QLabel("User name:", this), 1, 0);
    pGrid->addWidget(m_pUser, 1, 1);
    pGrid->addWidget(new QLabel("Password:", this), 2, 0);
    pGrid->addWidget(m_pPassword, 2, 1);
    pGrid->addWidget(new QLabel("Topic prefix:", this), 3, 0);
    pGrid->addWidget(m_pTopic, 3, 1);
    auto* pNote = new QLabel("After each capture the picture and its state go to PREFIX/picture "
                             "and PREFIX/state; PREFIX/set/snap, start and stop take commands. "
                             "Home Assistant finds the camera by itself.",
                             this);
    pNote->setWordWrap(true);
    pGrid->addWidget(pNote, 4, 0, 1, 2);
    // The empty row below the note takes the spare height and keeps the fields together at the
    // top.
    pGrid->setRowStretch(5, 1);
}

void CMqttPage::OnInitDialog() {
    m_pHost->setText(QString::fromStdString(m_strHost));
    m_pUser->setText(QString::fromStdString(m_strUser));
    m_pPassword->setText(QString::fromStdString(m_strPassword));
    m_pTopic->setText(QString::fromStdString(m_strTopic));
}

bool CMqttPage::OnKillActive() {
    const std::string strHost = m_pHost->text().trimmed().toStdString();
    SMqttAddress address;
    std::string strError;
    // Blanks alone are trimmed to an empty host, which skips the parser and is accepted.
    if (!strHost.empty() && !ParseMqttHost(strHost, address, strError))
        return Refuse(m_pHost, "MQTT: " + strError + ".");
    const std::string strTopic = m_pTopic->text().toStdString();
    // Wildcards subscribe; a program's own topics cannot hold them.
    if (strTopic.find_first_of("#+") != std::string::npos)
        return Refuse(m_pTopic, "MQTT: the topic prefix cannot hold # or +.");
    // Nothing is stored until both checks have passed, so a refusal leaves all four fields as they
    // were.
    m_strHost = strHost;
    m_strUser = m_pUser->text().toStdString();
    m_strPassword = m_pPassword->text().toStdString();
    m_strTopic = strTopic;
    return true;
}
