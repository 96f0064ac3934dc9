// SPDX-License-Identifier: GPL-3.0-or-later
#include "AboutDialog.h"

#include "Artwork.h"
#include "Messages.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sys/statvfs.h>
#include <sys/sysinfo.h>

// Reads memory and disk figures from Linux and lays them out in a dialog with the logo, a version
// line and the capture interface name. The constructor calls MemoryText and DiskText once, so the
// numbers are a snapshot from when the dialog was built. Both return plain text, "Unavailable" if
// a system call fails, and need no dialog instance.
std::string CAboutDialog::MemoryText() {
    struct sysinfo info {};
    if (::sysinfo(&info) != 0)
        return "Unavailable";
    // totalram counts units of mem_unit bytes; widening before the multiplication keeps the byte
    // count from wrapping where unsigned long is 32 bits.
    const unsigned long long nKB =
        static_cast<unsigned long long>(info.totalram) * info.mem_unit / 1024;
    char sz[64];
    std::snprintf(sz, sizeof sz, "%llu KB", nKB);
    return sz;
}

std::string CAboutDialog::DiskText() {
    // Passing ec makes current_path report failure without throwing a filesystem error.
    std::error_code ec;
    const std::string strDir = std::filesystem::current_path(ec).string();
    struct statvfs fs {};
    if (ec || ::statvfs(strDir.c_str(), &fs) != 0)
        return "Unavailable";
    // f_bavail is the space open to unprivileged users, counted in f_frsize blocks: 1000 blocks of
    // 4096 bytes give 4000 KB.
    const unsigned long long nKB =
        static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize / 1024;
    char sz[64];
    std::snprintf(sz, sizeof sz, "%llu KB Free on ", nKB);
    return sz + strDir;
}

CAboutDialog::CAboutDialog(const std::string& strInterfaceName, QWidget* pParent)
    : QDialog(pParent) {
    setWindowTitle("About Pictova");
    auto* pLayout = new QVBoxLayout(this);
    auto* pLogo = new QLabel(this);
    pLogo->setPixmap(Artwork::LogoPixmap(std::max<qreal>(devicePixelRatioF(), 2.0)));
    pLayout->addWidget(pLogo, 0, Qt::AlignHCenter);
    pLayout->addWidget(new QLabel(kProductVersionLine, this), 0, Qt::AlignHCenter);
    auto* pForm = new QFormLayout;
    pForm->addRow("Physical memory:", new QLabel(QString::fromStdString(MemoryText()), this));
    pForm->addRow("Disk space:", new QLabel(QString::fromStdString(DiskText()), this));
    pForm->addRow("Capture interface:", new QLabel(QString::fromStdString(strInterfaceName), this));
    pLayout->addLayout(pForm);
    auto* pButtons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    pLayout->addWidget(pButtons);
    connect(pButtons, &QDialogButtonBox::accepted, this, &QDialog::accept);
}
