// SPDX-License-Identifier: GPL-3.0-or-later
// The start dialog, the add-period dialog and the profile dialog, driven
// through their widgets.
#include "UiFixture.h"

#include "AddPeriodDialog.h"
#include "Clock.h"
#include "DiagnosticsSheet.h"
#include "ProfileCatalog.h"
#include "ProfileDialog.h"
#include "SpinEdit.h"
#include "StartDialog.h"
#include "UserFile.h"
#include "UsersDialog.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTest>
#include <ctime>
#include <fstream>

namespace {

// Tests build a dialog directly, fill its widgets, press OK through its handler and compare the
// result, the message boxes and what was stored. Boxes are collected in m_boxes of the fixture, so
// the tables that check it after each case clear it first. Start times are judged against a
// CFakeClock set through SetLocal, which keeps the cases independent of the hour of the run. The
// profile tests use a second fixture that lays down three profiles beforehand, and a second
// catalog or users file object reads back what a dialog stored.
class DialogsTest : public CUiTest {};

// A fake clock standing at the given local time of an ordinary day.
void SetLocal(CFakeClock& clock, int nHour, int nMinute, int nSecond) {
    std::tm t{};
    t.tm_year = 2026 - 1900;
    // tm_mon counts from 0, so 5 with day 10 means 10 June.
    t.tm_mon = 5;
    t.tm_mday = 10;
    t.tm_hour = nHour;
    t.tm_min = nMinute;
    t.tm_sec = nSecond;
    // A negative value lets mktime find out whether summer time applies on that day. With 0 the
    // fields would count as standard time, and in a zone with summer time the clock would stand an
    // hour off.
    t.tm_isdst = -1;
    clock.SetNow(std::mktime(&t));
}

// Compared as a whole with the text of the box, so the line break inside is part of what is
// expected.
constexpr const char* kPassed = "The specified start time has already passed.\nIt needs to be "
                                "some point later than the current time.";

} // namespace

TEST_F(DialogsTest, StartDialogOpensAtTheNextMinute) {
    // The proposal is the next full minute, and the carry runs through both fields: 10:59:30 gives
    // 11 and 0, 23:59:30 wraps to 0 and 0. Numbers are shown without a leading zero.
    const struct {
        int nHour, nMinute;
        const char *hour, *minute;
    } kCases[] = {{10, 15, "10", "16"}, {10, 59, "11", "0"}, {23, 59, "0", "0"}};
    for (const auto& c : kCases) {
        CFakeClock clock;
        SetLocal(clock, c.nHour, c.nMinute, 30);
        CStartDialog dialog(clock);
        EXPECT_EQ(dialog.windowTitle(), "Starting Snapping...");
        // The fields are filled in, yet starting at once stays the preselected choice.
        EXPECT_TRUE(dialog.m_pNow->isChecked());
        EXPECT_EQ(dialog.m_pHour->text(), c.hour);
        EXPECT_EQ(dialog.m_pMinute->text(), c.minute);
    }
}

TEST_F(DialogsTest, StartDialogRefusesATimeThatHasPassed) {
    // With the clock at 10:30:00 the entry 10:29 is 60 seconds too early, while 10:30 equals the
    // current second and passes, so just an earlier time is refused. In the case that starts now,
    // 1:00 would be long past, but the fields are not judged.
    const struct {
        const char* description;
        bool bNow;
        const char *hour, *minute;
        bool bAccepted;
        const char* message; // nullptr: none
    } kCases[] = {
        {"a minute ago", false, "10", "29", false, kPassed},
        {"this very second", false, "10", "30", true, nullptr},
        {"later today", false, "18", "5", true, nullptr},
        {"now, whatever the fields say", true, "1", "0", true, nullptr},
        {"hour 24", false, "24", "0", false, "Please enter an integer between 0 and 23."},
        {"minute 60", false, "11", "60", false, "Please enter an integer between 0 and 59."},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.description);
        m_boxes.clear();
        CFakeClock clock;
        // At 10:00 the entry 10:29 still lies ahead. A dialog that kept the time of its opening
        // would therefore accept the first case.
        SetLocal(clock, 10, 0, 0);
        CStartDialog dialog(clock);
        dialog.show();
        // The user takes a while: OK is judged at the time it is pressed.
        SetLocal(clock, 10, 30, 0);
        (c.bNow ? dialog.m_pNow : dialog.m_pAt)->setChecked(true);
        dialog.m_pHour->setText(c.hour);
        dialog.m_pMinute->setText(c.minute);
        dialog.OnOk();
        // The result of a QDialog is Rejected until it is accepted, so a refused OK gives false
        // here without the dialog having been closed.
        EXPECT_EQ(dialog.result() == QDialog::Accepted, c.bAccepted);
        if (c.message) {
            // Fatal on purpose: m_boxes[0] is read next and must exist.
            ASSERT_EQ(m_boxes.size(), 1u);
            EXPECT_EQ(m_boxes[0].strText, c.message);
            EXPECT_EQ(m_boxes[0].eIcon, EBoxIcon::Stop);
        } else {
            EXPECT_TRUE(m_boxes.empty());
        }
        if (c.bAccepted) {
            EXPECT_EQ(dialog.Choice().bNow, c.bNow ? 1 : 0);
            if (!c.bNow) {
                // The start is held in seconds since midnight: 18:05 gives (18 * 60 + 5) * 60 =
                // 65100.
                EXPECT_EQ(dialog.Choice().nBeginAtSecond,
                          (std::atoi(c.hour) * 60 + std::atoi(c.minute)) * 60);
            }
        }
    }
}

TEST_F(DialogsTest, AddPeriodDialogChecksTheOrderOfTheTimes) {
    // Equal times are refused, so a period lasts at least one minute. The fields are checked
    // before the order: 24:00 to 23:00 breaks both rules and gets the message about the hour. In
    // 1:00 to 2:60 the order would be right, and the minute alone is at fault.
    const struct {
        const char *fromH, *fromM, *untilH, *untilM;
        bool bAccepted;
        const char* message;
        const char* text;
    } kCases[] = {
        {"10", "30", "10", "30", false, "Your ending time must be greater than your starting time.",
         nullptr},
        {"10", "29", "10", "30", true, nullptr, "10:29  -  10:30"},
        {"11", "0", "10", "59", false, "Your ending time must be greater than your starting time.",
         nullptr},
        {"8", "5", "17", "0", true, nullptr, "08:05  -  17:00"},
        {"24", "0", "23", "0", false, "Please enter an integer between 0 and 23.", nullptr},
        {"1", "0", "2", "60", false, "Please enter an integer between 0 and 59.", nullptr},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.fromH) + ":" + c.fromM + "-" + c.untilH + ":" + c.untilM);
        m_boxes.clear();
        CAddPeriodDialog dialog;
        EXPECT_EQ(dialog.windowTitle(), "Add snapping period");
        EXPECT_EQ(dialog.m_pFromHour->text(), "0");
        dialog.m_pFromHour->setText(c.fromH);
        dialog.m_pFromMinute->setText(c.fromM);
        dialog.m_pUntilHour->setText(c.untilH);
        dialog.m_pUntilMinute->setText(c.untilM);
        dialog.OnOk();
        EXPECT_EQ(dialog.result() == QDialog::Accepted, c.bAccepted);
        // Comparing the whole list also proves that no second box followed. The period text is
        // read for accepted input alone, where hours and minutes are padded to two digits: 8 and 5
        // become 08:05.
        if (c.message)
            EXPECT_EQ(BoxTexts(), std::vector<std::string>{c.message});
        else
            EXPECT_EQ(dialog.PeriodText(), c.text);
    }
}

TEST_F(DialogsTest, AllDaySpansMidnightToTheLastMinute) {
    CAddPeriodDialog dialog;
    // A value typed before must be overwritten, not just empty or zero fields filled.
    dialog.m_pFromHour->setText("7");
    dialog.OnAllDay();
    EXPECT_EQ(dialog.m_pFromHour->text(), "0");
    EXPECT_EQ(dialog.m_pUntilMinute->text(), "59");
    dialog.OnOk();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // The text covers the two fields not looked at above. The day ends at 23:59 because hour 24 is
    // refused as input.
    EXPECT_EQ(dialog.PeriodText(), "00:00  -  23:59");
}

namespace {

// Starts each test with the profiles "(default)", "Garden" and "attic", of which "Garden" is
// current. The dialogs work on m_catalog, so a test can look into it for what a handler changed.
class ProfileDialogTest : public CUiTest {
protected:
    // The settings are saved before the copies are made, since "(default)" is their source. A
    // failed ASSERT in SetUp keeps the test body from running on a half-built catalog.
    void SetUp() override {
        CUiTest::SetUp();
        auto settings = MakeSettings();
        ASSERT_TRUE(settings->Save());
        m_catalog = std::make_unique<CProfileCatalog>(Dir());
        ASSERT_TRUE(m_catalog->CopyProfile("(default)", "Garden"));
        m_catalog->SetProfileDescription("Garden", "camera at the back door");
        ASSERT_TRUE(m_catalog->CopyProfile("(default)", "attic"));
        m_catalog->SetProfileDescription("attic", "loft window");
        m_catalog->SetCurrentProfile("Garden");
    }
    // Keeps the order of the combo box, so comparisons check the sorting too.
    std::vector<std::string> Names(const CProfileDialog& dialog) const {
        std::vector<std::string> names;
        for (int i = 0; i < dialog.m_pNames->count(); ++i)
            names.push_back(dialog.m_pNames->itemText(i).toStdString());
        return names;
    }
    std::unique_ptr<CProfileCatalog> m_catalog;
};

constexpr const char* kExists =
    "The new name you have selected already exist. Please select another name.";

} // namespace

TEST_F(ProfileDialogTest, OpensOnTheCurrentProfileWithItsDescription) {
    CProfileDialog dialog(*m_catalog);
    EXPECT_EQ(dialog.windowTitle(), "Configuration Profile");
    // "attic" was created after "Garden" but stands before it, although a capital G sorts before a
    // small a by character code: the list ignores case. The tests below rely on index 1 being
    // "attic".
    EXPECT_EQ(Names(dialog), (std::vector<std::string>{"(default)", "attic", "Garden"}));
    EXPECT_EQ(dialog.Selection(), "Garden");
    EXPECT_EQ(dialog.m_pDescription->toPlainText(), "camera at the back door");
    dialog.m_pNames->setCurrentIndex(1);
    EXPECT_EQ(dialog.m_pDescription->toPlainText(), "loft window");
}

TEST_F(ProfileDialogTest, CopyAndRenameRefuseANameInUse) {
    // Both handlers ask for the new name through m_askName and must refuse alike. The second round
    // runs on the same catalog, so a profile added by the first would show in the count.
    for (auto action : {&CProfileDialog::OnCopy, &CProfileDialog::OnRename}) {
        m_boxes.clear();
        CProfileDialog dialog(*m_catalog);
        // Differs from the existing "attic" in case only, which still counts as a name in use.
        dialog.m_askName = [](const std::string&) { return std::string("ATTIC"); };
        (dialog.*action)();
        EXPECT_EQ(BoxTexts(), std::vector<std::string>{kExists});
        EXPECT_EQ(Names(dialog).size(), 3u);
    }
}

TEST_F(ProfileDialogTest, CopyAddsSelectsAndMakesTheCopyCurrent) {
    CProfileDialog dialog(*m_catalog);
    std::string asked;
    dialog.m_askName = [&](const std::string& current) {
        asked = current;
        return std::string("Porch");
    };
    dialog.OnCopy();
    // The question is given the name of the selected profile.
    EXPECT_EQ(asked, "Garden");
    EXPECT_TRUE(m_boxes.empty());
    EXPECT_EQ(dialog.Selection(), "Porch");
    // The copy takes over the description of its source.
    EXPECT_EQ(dialog.m_pDescription->toPlainText(), "camera at the back door");
    dialog.reject();
    // The copy stays current even though the dialog was cancelled.
    EXPECT_EQ(CProfileCatalog(Dir()).GetCurrentProfile(""), "Porch");
}

TEST_F(ProfileDialogTest, RenameReplacesTheEntry) {
    CProfileDialog dialog(*m_catalog);
    dialog.m_askName = [](const std::string&) { return std::string("Backyard"); };
    dialog.OnRename();
    EXPECT_EQ(dialog.Selection(), "Backyard");
    EXPECT_EQ(Names(dialog), (std::vector<std::string>{"(default)", "attic", "Backyard"}));
    // The list could change while the catalog did not, so the catalog is asked separately.
    EXPECT_FALSE(m_catalog->ProfileExists("Garden"));
    EXPECT_TRUE(m_catalog->ProfileExists("Backyard"));
}

TEST_F(ProfileDialogTest, DeleteKeepsTheDefaultAndFallsBackToIt) {
    CProfileDialog dialog(*m_catalog);
    dialog.m_pNames->setCurrentIndex(0);
    dialog.OnDelete();
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"You can't delete the default configuration!"});
    EXPECT_EQ(Names(dialog).size(), 3u);

    dialog.m_pNames->setCurrentIndex(1);
    dialog.OnDelete();
    EXPECT_EQ(Names(dialog), (std::vector<std::string>{"(default)", "Garden"}));
    // The selection goes to the default profile, not to "Garden", although that is the current one
    // in the catalog.
    EXPECT_EQ(dialog.Selection(), "(default)");
    EXPECT_FALSE(m_catalog->ProfileExists("attic"));
}

TEST_F(ProfileDialogTest, OkRefusesAProfileWhoseFileIsGone) {
    // Just the file goes; the catalog still knows the name, so the dialog lists it at index 1 and
    // the loss is noticed at OK.
    std::filesystem::remove(m_catalog->ProfilePath(m_catalog->GetProfileFileName("attic")));
    CProfileDialog dialog(*m_catalog);
    dialog.m_pNames->setCurrentIndex(1);
    dialog.OnOk();
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].strText,
              "The file associated with this profile appears to be missing. Pictova "
              "configuration files all have the extension .CFG. Check to make sure one of these "
              "wasn't accidentally deleted.");
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.Selection(), "(default)");
    // The refused choice moves the selection in the dialog to the default, but the stored current
    // profile stays as it was.
    EXPECT_EQ(m_catalog->GetCurrentProfile(""), "Garden");
}

TEST_F(ProfileDialogTest, OkStoresTheDescriptionAndTheChoice) {
    CProfileDialog dialog(*m_catalog);
    dialog.m_pNames->setCurrentIndex(1);
    dialog.m_pDescription->setPlainText("under the roof");
    dialog.OnOk();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // A fresh catalog on the same directory shows what was stored, not what m_catalog holds in
    // memory.
    CProfileCatalog reread(Dir());
    EXPECT_EQ(reread.GetCurrentProfile(""), "attic");
    EXPECT_EQ(reread.GetProfileDescription("attic"), "under the roof");
}

TEST_F(DialogsTest, DiagnosticsSavesTheIdentificationThenDeliversTheReport) {
    auto settings = MakeSettings();
    CFakeClock clock;
    SetLocal(clock, 9, 0, 0);
    CDiagnosticsSheet wizard(*settings, "test card", clock);
    wizard.show();
    ASSERT_EQ(wizard.currentId(), CDiagnosticsSheet::kIdentification);
    wizard.m_pName->setText("Ann Example");
    // The characters & and = separate fields in form data and mail links; the address must reach
    // m_send below unchanged.
    wizard.m_pEmail->setText("ann&co=1@example.org");
    wizard.next();
    EXPECT_EQ(wizard.currentId(), CDiagnosticsSheet::kProblem);
    EXPECT_EQ(MakeSettings()->m_strUserName, "Ann Example"); // in the profile already
    EXPECT_EQ(wizard.m_pProblemType->currentText(), kProblemTypes[0]);
    EXPECT_EQ(wizard.m_pDescription->toPlainText(), kProblemDescriptionPreset);
    wizard.next();
    EXPECT_FALSE(wizard.m_pSystem->toPlainText().isEmpty());
    wizard.next();
    EXPECT_FALSE(wizard.m_pSettingsDump->toPlainText().isEmpty());
    wizard.next();
    ASSERT_EQ(wizard.currentId(), CDiagnosticsSheet::kAlmostDone);

    // The clipboard is the preselected choice.
    EXPECT_EQ(wizard.SendChosen(), 0);
    wizard.Deliver();
    const std::string strCopied = QApplication::clipboard()->text().toStdString();
    EXPECT_NE(strCopied.find("Ann Example"), std::string::npos);
    // The end mark closes the text, with not even a line break after it.
    EXPECT_TRUE(strCopied.ends_with("*** END ***"));
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].strTitle, "Clipboard contains diagnostic information");
    EXPECT_EQ(m_boxes[0].eIcon, EBoxIcon::Exclamation);

    std::string strSentEmail, strSentReport;
    // Takes the place of the real sending and keeps what would have gone out.
    wizard.m_send = [&](const std::string& strEmail, const std::string& strReport) {
        strSentEmail = strEmail;
        strSentReport = strReport;
    };
    wizard.m_pDelivery->button(1)->click();
    wizard.Deliver();
    EXPECT_EQ(strSentEmail, "ann&co=1@example.org");
    EXPECT_EQ(strSentReport, wizard.ReportText());
    EXPECT_EQ(m_boxes.size(), 1u); // sending shows nothing
}

TEST_F(DialogsTest, UsersDialogKeepsTheUsersFile) {
    const std::string path = Dir() + "users";
    CUsersDialog dialog(path);
    EXPECT_EQ(dialog.m_pList->count(), 0);
    EXPECT_FALSE(dialog.m_pRemove->isEnabled());

    // Typed in and added with the button, as a person would.
    QTest::keyClicks(dialog.m_pName, "ann");
    dialog.m_pRole->setCurrentText("admin");
    QTest::keyClicks(dialog.m_pPassword, "a pass");
    QTest::keyClicks(dialog.m_pAgain, "a pass");
    dialog.m_pAdd->click();
    ASSERT_EQ(dialog.m_pList->count(), 1);
    EXPECT_EQ(dialog.m_pList->item(0)->text(), "ann (admin)");
    EXPECT_TRUE(dialog.m_pPassword->text().isEmpty()) << "the password does not stay in the field";
    CUserFile users;
    std::string error;
    ASSERT_TRUE(users.Load(path, error)) << error;
    // Starts as the lesser role, so Admin afterwards must have come from Verify.
    EUserRole role = EUserRole::Viewer;
    EXPECT_TRUE(users.Verify("ann", "a pass", role));
    EXPECT_EQ(role, EUserRole::Admin);

    // Each row breaks one rule. Two empty passwords are equal, so they need a check of their own,
    // and the last two rows have matching passwords so that the name is what gets refused.
    const struct {
        const char* pName;
        const char* pPassword;
        const char* pAgain;
        const char* pMessage;
    } refused[] = {
        {"bob", "one", "two", "The two passwords differ."},
        {"bob", "", "", "Enter the password twice."},
        {"ann", "x", "x", "there is a user ann already"},
        {"b:b", "x", "x",
         "a user name is 1 to 64 characters without blanks, control characters or ':'"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.pMessage);
        EXPECT_FALSE(dialog.AddUser(c.pName, "viewer", c.pPassword, c.pAgain));
        EXPECT_EQ(dialog.m_pMessage->text().toStdString(), c.pMessage);
    }
    EXPECT_EQ(dialog.m_pList->count(), 1);

    dialog.m_pList->setCurrentRow(0);
    // click() does nothing on a disabled button, so this also shows that selecting a row enabled
    // it.
    dialog.m_pRemove->click();
    EXPECT_EQ(dialog.m_pList->count(), 0);
    // Loaded into the object that still holds ann: loading must replace the old users, not add to
    // them.
    ASSERT_TRUE(users.Load(path, error));
    EXPECT_TRUE(users.Empty());
}
