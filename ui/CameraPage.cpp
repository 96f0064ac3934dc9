// SPDX-License-Identifier: GPL-3.0-or-later
#include "CameraPage.h"

#include "MessageBox.h"

#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <algorithm>
#include <strings.h>

namespace {

// Offers the possible sources of pictures and turns the choice into a Device value and back. When
// the page opens, SelectDevice maps m_strDevice onto a combo box entry; ChosenDevice builds the
// value again from the controls, and OnKillActive stores it once it is complete. A camera entry
// carries its index into m_arrCameras, so that list may only grow at its end. Trials answer
// through callbacks, and m_nTrial, raised at each new choice and each test picture, tells a late
// answer from a current one.
constexpr int kKindRole = Qt::UserRole;
// Set on camera entries only. On the others it reads back as 0, which is also a valid index, so
// the kind has to be checked first.
constexpr int kCameraRole = Qt::UserRole + 1;
constexpr int kPictureWidth = 240;
constexpr int kPictureHeight = 180;

std::string Trimmed(const std::string& s) {
    return QString::fromStdString(s).trimmed().toStdString();
}

// The rest of spec after prefix (any case), or false.
bool AfterPrefix(const std::string& spec, const char* pszPrefix, std::string& rest) {
    const size_t n = std::char_traits<char>::length(pszPrefix);
    // On false, rest keeps what it held. "FILE: /tmp/a.jpg" with the prefix "file:" gives
    // "/tmp/a.jpg"; the prefix alone succeeds with an empty rest.
    if (spec.size() < n || strncasecmp(spec.c_str(), pszPrefix, n) != 0)
        return false;
    rest = Trimmed(spec.substr(n));
    return true;
}

// The stable name that survives a replug, else the node; a camera of a
// module has only its Device value.
std::string StableName(const SCameraInfo& camera) {
    if (!camera.byId.empty())
        return camera.byId.front();
    return camera.node.empty() ? camera.spec : camera.node;
}

// Reads "name — stable name (problem)"; the name and the problem are left out when empty.
QString CameraText(const SCameraInfo& camera) {
    QString text = QString::fromStdString(StableName(camera));
    if (!camera.name.empty())
        text = QString::fromStdString(camera.name) + " — " + text;
    if (!camera.problem.empty())
        text += " (" + QString::fromStdString(camera.problem) + ")";
    return text;
}

} // namespace

CCameraPage::CCameraPage(const SSheetServices& services, QWidget* pParent)
    : CPropertyPage("Camera", pParent), m_pSource(new QComboBox(this)),
      m_pFile(new QLineEdit(this)), m_pBrowse(new QPushButton("...", this)),
      m_pAddress(new QLineEdit(this)), m_pUser(new QLineEdit(this)),
      m_pPassword(new QLineEdit(this)), m_pTest(new QPushButton("Test picture", this)),
      m_pPicture(new QLabel(this)), m_pNote(new QLabel(this)), m_services(services) {
    auto* pGrid = new QGridLayout(this);
    // A camera's stable name is long; it must not widen the whole sheet.
    m_pSource->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_pSource->setMinimumContentsLength(30);
    pGrid->addWidget(new QLabel("Pictures come from:", this), 0, 0);
    pGrid->addWidget(m_pSource, 0, 1, 1, 2);
    pGrid->addWidget(new QLabel("Picture file:", this), 1, 0);
    pGrid->addWidget(m_pFile, 1, 1);
    m_pBrowse->setFixedWidth(30);
    pGrid->addWidget(m_pBrowse, 1, 2);
    pGrid->addWidget(new QLabel("Address:", this), 2, 0);
    pGrid->addWidget(m_pAddress, 2, 1, 1, 2);
    m_pAddress->setPlaceholderText("http://, mjpeg+http://, rtsp://, libcamera:...");
    // The login goes beside the address, never into it: the address is shown
    // in status lines.
    auto* pLogin = new QHBoxLayout;
    pLogin->addWidget(m_pUser);
    pLogin->addWidget(new QLabel("Password:", this));
    pLogin->addWidget(m_pPassword);
    m_pPassword->setEchoMode(QLineEdit::Password);
    pGrid->addWidget(new QLabel("User:", this), 3, 0);
    pGrid->addLayout(pLogin, 3, 1, 1, 2);
    m_pPicture->setFixedSize(kPictureWidth, kPictureHeight);
    m_pPicture->setFrameShape(QFrame::Panel);
    m_pPicture->setFrameShadow(QFrame::Sunken);
    m_pPicture->setAlignment(Qt::AlignCenter);
    pGrid->addWidget(m_pTest, 4, 0, Qt::AlignTop);
    pGrid->addWidget(m_pPicture, 4, 1, 1, 2, Qt::AlignLeft);
    m_pNote->setWordWrap(true);
    pGrid->addWidget(m_pNote, 5, 0, 1, 3);
    pGrid->setRowStretch(6, 1);
    pGrid->setColumnStretch(1, 1);

    if (m_services.cameras)
        m_arrCameras = m_services.cameras();
    // Entry 0 is the automatic choice, so camera i sits at entry i + 1. SelectDevice relies on
    // this when it inserts a camera.
    m_pSource->addItem("The first camera found", kAuto);
    for (size_t i = 0; i < m_arrCameras.size(); ++i) {
        m_pSource->addItem(CameraText(m_arrCameras[i]), kCamera);
        m_pSource->setItemData(m_pSource->count() - 1, static_cast<int>(i), kCameraRole);
    }
    m_pSource->addItem("The test card", kTestCard);
    m_pSource->addItem("A picture file", kFile);
    m_pSource->addItem("A network camera or another address", kAddress);

    // Connected after the entries are added: the first addItem already changes the current index
    // and would otherwise run OnSourceChanged on a half-filled list.
    connect(m_pSource, &QComboBox::currentIndexChanged, this, [this] { OnSourceChanged(); });
    connect(m_pBrowse, &QPushButton::clicked, this, &CCameraPage::OnBrowse);
    connect(m_pTest, &QPushButton::clicked, this, &CCameraPage::OnTestPicture);
}

CCameraPage::ESource CCameraPage::Kind() const {
    return static_cast<ESource>(m_pSource->currentData(kKindRole).toInt());
}

// Compares the whole value with the camera's own spec in any case, then, for "v4l2:" values, the
// part after the prefix with the node, by-id and by-path names. Those are file names, so their
// case counts. The first match wins.
int CCameraPage::ListedCamera(const std::string& spec) const {
    std::string node;
    const bool bV4L2 = AfterPrefix(spec, "v4l2:", node);
    for (size_t i = 0; i < m_arrCameras.size(); ++i) {
        const SCameraInfo& camera = m_arrCameras[i];
        // A V4L2 camera answers to each of its names.
        const auto named = [&node](const std::vector<std::string>& names) {
            return std::find(names.begin(), names.end(), node) != names.end();
        };
        if (strcasecmp(camera.spec.c_str(), spec.c_str()) == 0 ||
            (bV4L2 && camera.kind == "v4l2" &&
             (camera.node == node || named(camera.byId) || named(camera.byPath))))
            return static_cast<int>(i);
    }
    return -1;
}

// Tests the fixed words and "file:" before the cameras; whatever matches nothing is taken as an
// address, so an unknown value stays visible and editable instead of being lost.
void CCameraPage::SelectDevice(const std::string& strValue) {
    const std::string spec = Trimmed(strValue);
    std::string rest;
    ESource kind = kAddress;
    int nCamera = ListedCamera(spec);
    if (spec.empty() || strcasecmp(spec.c_str(), "auto") == 0) {
        kind = kAuto;
    } else if (strcasecmp(spec.c_str(), "test") == 0) {
        kind = kTestCard;
    } else if (AfterPrefix(spec, "file:", rest)) {
        kind = kFile;
        m_pFile->setText(QString::fromStdString(rest));
    } else if (nCamera >= 0 || AfterPrefix(spec, "v4l2:", rest)) {
        kind = kCamera;
        // Here nCamera is -1, so the AfterPrefix call in the condition has run and rest holds the
        // name after "v4l2:".
        if (nCamera < 0) { // named in the profile, not connected now
            SCameraInfo absent;
            absent.spec = spec;
            absent.node = rest;
            m_arrCameras.push_back(absent);
            nCamera = static_cast<int>(m_arrCameras.size()) - 1;
            // Keeps entry and index in step: with two cameras listed, the absent one gets index 2
            // and goes to entry 3, just before the test card.
            m_pSource->insertItem(nCamera + 1, QString::fromStdString(rest) + " (not connected)",
                                  kCamera);
            m_pSource->setItemData(nCamera + 1, nCamera, kCameraRole);
        }
        // Remembered together so that ChosenDevice can give back the value as written rather than
        // the camera's own spec.
        m_nNamedCamera = nCamera;
        m_strNamedCamera = spec;
    } else {
        m_pAddress->setText(QString::fromStdString(spec));
    }
    // Searches by data and not by position, because the number of camera entries varies. For a
    // camera the index must match too, as all camera entries share one kind.
    for (int i = 0; i < m_pSource->count(); ++i)
        if (m_pSource->itemData(i, kKindRole).toInt() == kind &&
            (kind != kCamera || m_pSource->itemData(i, kCameraRole).toInt() == nCamera))
            m_pSource->setCurrentIndex(i);
}

void CCameraPage::OnInitDialog() {
    {
        // Showing the stored value is not a new choice: without the blocker OnSourceChanged would
        // run and could report sizes or start a trial. UpdateEnabled is therefore called by hand
        // below.
        const QSignalBlocker block(m_pSource);
        SelectDevice(m_strDevice);
    }
    m_pUser->setText(QString::fromStdString(m_strUser));
    m_pPassword->setText(QString::fromStdString(m_strPassword));
    UpdateEnabled();
}

// Only enables and disables; the texts stay, so switching to another source and back loses neither
// the path nor the address and login.
void CCameraPage::UpdateEnabled() {
    const ESource kind = Kind();
    m_pFile->setEnabled(kind == kFile);
    m_pBrowse->setEnabled(kind == kFile);
    for (QLineEdit* pEdit : {m_pAddress, m_pUser, m_pPassword})
        pEdit->setEnabled(kind == kAddress);
}

// Takes the login from the controls, not from m_strUser and m_strPassword, so that a trial uses
// what is typed before the page is accepted. The size comes from the members, which have no
// control here.
SSourceRequest CCameraPage::Request(const std::string& strDevice, bool bGrab) const {
    SSourceRequest request;
    request.strDevice = strDevice;
    request.nWidth = m_nWidth;
    request.nHeight = m_nHeight;
    request.network.strUser = m_pUser->text().toStdString();
    request.network.strPassword = m_pPassword->text().toStdString();
    request.bGrab = bGrab;
    return request;
}

std::string CCameraPage::ChosenDevice() const {
    switch (Kind()) {
    case kAuto:
        return "auto";
    case kCamera: {
        const int nCamera = m_pSource->currentData(kCameraRole).toInt();
        // A profile that names a camera by its node keeps that node when the same camera is
        // chosen, even if the camera's spec uses another name.
        if (nCamera == m_nNamedCamera)
            return m_strNamedCamera;
        return nCamera >= 0 && nCamera < static_cast<int>(m_arrCameras.size())
                   ? m_arrCameras[nCamera].spec
                   : "auto";
    }
    case kTestCard:
        return "test";
    case kFile: {
        const std::string path = Trimmed(m_pFile->text().toStdString());
        // An empty result means the entry is incomplete; a bare "file:" would hide that from
        // OnKillActive and OnTestPicture.
        return path.empty() ? "" : "file:" + path;
    }
    case kAddress:
        return Trimmed(m_pAddress->text().toStdString());
    }
    return "auto";
}

// Checks before it stores: on refusal the three members keep their old values and the focus goes
// to the field that is missing.
bool CCameraPage::OnKillActive() {
    const std::string strDevice = ChosenDevice();
    if (strDevice.empty()) {
        const bool bFile = Kind() == kFile;
        ShowStopMessage(this, bFile ? "Choose the picture file the pictures come from."
                                    : "Type the address the pictures come from.");
        QLineEdit* pEdit = bFile ? m_pFile : m_pAddress;
        pEdit->setFocus();
        return false;
    }
    m_strDevice = strDevice;
    m_strUser = m_pUser->text().toStdString();
    m_strPassword = m_pPassword->text().toStdString();
    return true;
}

void CCameraPage::OnSourceChanged() {
    // Makes any trial still running out of date, so its answer cannot fill the picture and note
    // cleared below. If trial 3 is running, the count becomes 4 and answer 3 is dropped.
    ++m_nTrial;
    const ESource kind = Kind();
    UpdateEnabled();
    m_pPicture->clear();
    m_pNote->clear();
    if (!m_onSizes)
        return;
    const std::string strDevice = ChosenDevice();
    if (strDevice == m_strDevice && m_services.standardSizes) {
        // The source the program has open answers for itself.
        m_onSizes(m_services.standardSizes(),
                  m_services.supportsCustomSize && m_services.supportsCustomSize());
    } else if (kind == kCamera || (kind == kAuto && !m_arrCameras.empty())) {
        // The automatic choice is judged by the first listed camera. These sizes come from the
        // camera's list entry, so no device has to be opened.
        const SCameraInfo& camera =
            m_arrCameras[kind == kAuto ? 0 : m_pSource->currentData(kCameraRole).toInt()];
        m_onSizes(OfferedSizes(camera), TakesAnySize(camera));
    } else if ((kind == kTestCard || kind == kFile) && !strDevice.empty() && m_services.trySource) {
        // Local sources open at once; an address may take long, so only
        // its test picture asks it.
        QPointer<CCameraPage> pPage(this);
        // The answer may come after the page is gone or after another choice. The QPointer covers
        // the first case and the copied number the second; a failed trial leaves the sizes as they
        // are.
        const int nTrial = m_nTrial;
        m_services.trySource(Request(strDevice, false), [pPage, nTrial](const SSourceTrial& trial) {
            if (pPage && pPage->m_nTrial == nTrial && pPage->m_onSizes && trial.strError.empty())
                pPage->m_onSizes(trial.sizes, trial.bCustomSize);
        });
    }
}

void PreparePictureChooser(QFileDialog& dialog) {
    dialog.setWindowTitle("Picture file");
    dialog.setNameFilters({"Pictures (*.jpg *.jpeg *.png *.bmp *.gif)", "All Files (*)"});
    dialog.setFileMode(QFileDialog::ExistingFile);
}

void CCameraPage::OnBrowse() {
    QFileDialog dialog(this);
    PreparePictureChooser(dialog);
    // Opens the chooser at the file already named.
    if (!m_pFile->text().isEmpty())
        dialog.selectFile(m_pFile->text());
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        m_pFile->setText(dialog.selectedFiles().first());
}

void CCameraPage::OnTestPicture() {
    const std::string strDevice = ChosenDevice();
    if (strDevice.empty()) {
        m_pNote->setText(Kind() == kFile ? "Choose the picture file first."
                                         : "Type the address first.");
        return;
    }
    if (!m_services.trySource)
        return;
    // A camera opens for one program at a time: the program's own lets go
    // of it until the sheet is closed.
    const ESource kind = Kind();
    // Every source but the test card and a file may need the camera, an address included, since it
    // can be a "libcamera:" one. The flag is not cleared on this page; ReleasedCamera passes it on
    // so that the camera can be opened again.
    if (kind != kTestCard && kind != kFile && m_services.releaseCamera) {
        m_services.releaseCamera();
        m_bReleasedCamera = true;
    }
    // Raised before the request, so the answer to an earlier trial of sizes cannot replace this
    // one.
    const int nTrial = ++m_nTrial;
    m_pTest->setEnabled(false);
    m_pPicture->clear();
    m_pNote->setText("Taking a test picture...");
    QPointer<CCameraPage> pPage(this);
    m_services.trySource(Request(strDevice, true), [pPage, nTrial](const SSourceTrial& trial) {
        if (!pPage)
            return;
        // Done even for an outdated answer: the button was disabled for this trial, and nothing
        // else enables it again.
        pPage->m_pTest->setEnabled(true);
        if (pPage->m_nTrial == nTrial)
            pPage->ShowTrial(trial);
    });
}

void CCameraPage::ShowTrial(const SSourceTrial& trial) {
    if (!trial.picture.isNull()) {
        // Scales a copy to fit the frame without distortion: 1280 x 720 is shown as 240 x 135. The
        // note gives the size of the picture as it was taken.
        m_pPicture->setPixmap(QPixmap::fromImage(trial.picture.scaled(
            m_pPicture->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
        m_pNote->setText(QString("%1: %2 x %3")
                             .arg(QString::fromStdString(trial.strInterface))
                             .arg(trial.picture.width())
                             .arg(trial.picture.height()));
    } else {
        m_pNote->setText("No picture: " + QString::fromStdString(trial.strError));
    }
    // Judged by the error and not by the picture, so sizes are passed on even when no picture came
    // with them.
    if (m_onSizes && trial.strError.empty())
        m_onSizes(trial.sizes, trial.bCustomSize);
}
