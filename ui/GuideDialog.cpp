// SPDX-License-Identifier: GPL-3.0-or-later
#include "GuideDialog.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QRegularExpression>
#include <QTextBrowser>
#include <QVBoxLayout>

// Shows a Markdown file in a read-only text view with its pictures taken out by ShownText, or a
// plain notice if the path is empty or the file can't be opened.
CGuideDialog::CGuideDialog(const QString& strPath, QWidget* pParent) : QDialog(pParent) {
    setWindowTitle("Pictova User Guide");
    resize(860, 640);
    auto* pLayout = new QVBoxLayout(this);
    auto* pText = new QTextBrowser(this);
    pText->setObjectName("guide");
    pText->setOpenExternalLinks(true);
    QFile file(strPath);
    if (!strPath.isEmpty() && file.open(QIODevice::ReadOnly))
        pText->setMarkdown(ShownText(QString::fromUtf8(file.readAll())));
    else
        pText->setPlainText("The user guide is not installed (share/pictova/README.md). The "
                            "manual page has the command line: man pictova");
    pLayout->addWidget(pText);
    auto* pButtons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // Close has the reject role in Qt, so the box emits rejected, not accepted.
    connect(pButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    pLayout->addWidget(pButtons);
}

QString CGuideDialog::ShownText(const QString& markdown) {
    // Matches a whole inline picture: "a ![x](y.png) b" keeps only "a" and "b" with their spaces.
    // A plain link has no leading "!" and stays.
    static const QRegularExpression picture(R"(!\[[^\]]*\]\([^)]*\))");
    return QString(markdown).remove(picture);
}
