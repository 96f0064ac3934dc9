// SPDX-License-Identifier: GPL-3.0-or-later
#include "CaptionPage.h"

#include "HelpTextDialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QFontDialog>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace {

// Edits the caption's text, font, colours and corner, keeping the values in public members that
// the sheet's owner can fill and read. OnInitDialog copies members to controls and OnKillActive
// copies them back, while the two colours and the font have no control of their own and change
// directly in the members through dialogs. Colours are stored as packed integers with red in the
// lowest byte, converted here for Qt.
QColor FromColorRef(int cr) {
    return QColor(cr & 0xff, (cr >> 8) & 0xff, (cr >> 16) & 0xff);
}

// Inverse of FromColorRef, with alpha dropped. Red 255, green 128, blue 0 gives 255 + 128 * 256 =
// 33023, or 0x0080FF.
int ToColorRef(const QColor& color) {
    return color.red() | (color.green() << 8) | (color.blue() << 16);
}

} // namespace

CCaptionPage::CCaptionPage(QWidget* pParent)
    : CPropertyPage("Caption", pParent), m_pDraw(new QCheckBox("Draw caption on images", this)),
      m_pText(new QLineEdit(this)), m_pDrawBackground(new QCheckBox("Draw background color", this)),
      m_pCorners(new QButtonGroup(this)), m_pFontLabel(new QLabel("Arial, 10pt", this)) {
    auto* pGrid = new QGridLayout(this);
    pGrid->addWidget(m_pDraw, 0, 0, 1, 3);
    pGrid->addWidget(new QLabel("Caption:", this), 1, 0);
    pGrid->addWidget(m_pText, 1, 1, 1, 2);
    pGrid->addWidget(m_pFontLabel, 2, 1);
    auto* pFont = new QPushButton("&Font", this);
    pGrid->addWidget(pFont, 2, 2);
    pGrid->addWidget(m_pDrawBackground, 3, 0, 1, 2);
    auto* pBackground = new QPushButton("&Background", this);
    pGrid->addWidget(pBackground, 3, 2);

    // The four corner buttons sit at the corners of a small picture.
    auto* pPicture = new QFrame(this);
    pPicture->setFrameShape(QFrame::Box);
    pPicture->setFixedSize(120, 90);
    auto* pCornerGrid = new QGridLayout(pPicture);
    // The codes run counter-clockwise from the top left, so they cannot be computed as row * 2 +
    // column: code 2 is row 1, column 1, the bottom right.
    const int kCells[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}}; // code -> row, column
    for (int nCode = 0; nCode < 4; ++nCode) {
        auto* pRadio = new QRadioButton(pPicture);
        // The button's id is the corner code itself, which lets m_nOrientation be used with the
        // group without any mapping.
        m_pCorners->addButton(pRadio, nCode);
        const Qt::Alignment align = (kCells[nCode][0] ? Qt::AlignBottom : Qt::AlignTop) |
                                    (kCells[nCode][1] ? Qt::AlignRight : Qt::AlignLeft);
        pCornerGrid->addWidget(pRadio, kCells[nCode][0], kCells[nCode][1], align);
    }
    pGrid->addWidget(new QLabel("Orientation:", this), 4, 0, Qt::AlignTop);
    pGrid->addWidget(pPicture, 4, 1);
    auto* pHints = new QPushButton("&Hints", this);
    pGrid->addWidget(pHints, 4, 2, Qt::AlignBottom);
    pGrid->setRowStretch(5, 1);
    connect(pFont, &QPushButton::clicked, this, &CCaptionPage::OnFont);
    connect(pBackground, &QPushButton::clicked, this, &CCaptionPage::OnBackground);
    connect(pHints, &QPushButton::clicked, this, &CCaptionPage::OnHints);
}

QString CCaptionPage::FontLabelText() const {
    return QString::asprintf("%s, %dpt", m_strFontName.c_str(), m_nFontSize);
}

void CCaptionPage::OnInitDialog() {
    m_pDraw->setChecked(m_bDraw);
    m_pText->setText(QString::fromStdString(m_strText));
    m_pDrawBackground->setChecked(m_bDrawBackground);
    // button() returns null for a code outside 0 to 3, and then no corner is selected here.
    if (QAbstractButton* pButton = m_pCorners->button(m_nOrientation))
        pButton->setChecked(true);
    m_pFontLabel->setText(FontLabelText());
}

bool CCaptionPage::OnKillActive() {
    m_bDraw = m_pDraw->isChecked() ? 1 : 0;
    m_strText = m_pText->text().toStdString();
    m_bDrawBackground = m_pDrawBackground->isChecked() ? 1 : 0;
    m_nOrientation = m_pCorners->checkedId();
    return true;
}

void CCaptionPage::OnFont() {
    // Takes over what is in the controls before the dialogs open, so the members match the screen.
    // The result can be ignored because this page accepts every value.
    OnKillActive();
    bool bOk = false;
    const QFont initial(QString::fromStdString(m_strFontName), m_nFontSize);
    const QFont chosen =
        QFontDialog::getFont(&bOk, initial, this, "Font", QFontDialog::DontUseNativeDialog);
    // Cancelling the font dialog leaves font and colour unchanged and skips the colour dialog.
    if (!bOk)
        return;
    // The font dialog has no colour of its own here: the text colour follows.
    const QColor color = QColorDialog::getColor(FromColorRef(m_crFontColor), this, "Font Color");
    m_strFontName = chosen.family().toStdString();
    m_nFontSize =
        chosen.pointSize() > 0 ? chosen.pointSize() : static_cast<int>(chosen.pointSizeF());
    // A cancelled colour dialog returns an invalid colour. The old text colour then stays, but the
    // font chosen before it is still kept.
    if (color.isValid())
        m_crFontColor = ToColorRef(color);
    m_pFontLabel->setText(FontLabelText());
}

void CCaptionPage::OnBackground() {
    OnKillActive();
    const QColor color =
        QColorDialog::getColor(FromColorRef(m_crBackgroundColor), this, "Background Color");
    if (color.isValid())
        m_crBackgroundColor = ToColorRef(color);
}

void CCaptionPage::OnHints() {
    OnKillActive();
    // exec() blocks until the help is closed, so the temporary dialog lives exactly as long as it
    // is shown.
    CHelpTextDialog("Caption Help", "Caption codes", CHelpTextDialog::CaptionHelpLines(), this)
        .exec();
}
