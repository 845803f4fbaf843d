/*
 * Tests the scheduling dialog. It lists the sites, each with a check box for automatic upload,
 * edits each site's start time and compare flag, and edits the connection settings. On OK it
 * writes the list order to the settings file's "upsites" section and each site's values to its own
 * file. The connection part reads the [common] section and gets its list of entries from a
 * callback, which may report an error. Site writes raw site files, UpSitesInFile reads the section
 * back, and Schedule loads one site's schedule values to check what was saved.
 */
#include "common/radio_group.h"
#include "gui/support/modal_answer.h"
#include "lang/lang_fixture.h"
#include "platform/ini_file.h"
#include "schedule/schedule_form.h"
#include "settings/site_info.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

namespace {

class ScheduleForm : public LangTest
{
protected:
    // Writes SiteDir()/<name>.ini with the given lines under an [options] section.
    void Site(const QString &name, const QByteArray &options)
    {
        QDir().mkpath(SiteDir());
        WriteFile(SiteDir() + name + ".ini", "[options]\n" + options);
    }
    static QStringList UpSitesInFile() { return TIniFile(SettingsFile()).ReadSection("upsites"); }
    static TSiteInfo Schedule(const QString &name)
    {
        TSiteInfo s;
        s.LoadSchedule(name);
        return s;
    }
    // A missing child is reported by name without stopping the test, and the helper then returns
    // null.
    template <typename T> static T *Find(QWidget &w, const char *name)
    {
        T *child = w.findChild<T *>(QLatin1String(name));
        EXPECT_NE(child, nullptr) << name;
        return child;
    }
};

TEST_F(ScheduleForm, ListsUpsitesFirstThenTheRestAndWritesTheRowsBack)
{
    Site("alpha", "autoupload=1\nbegintime=07:05\ncompare=1\novertime=3\n");
    Site("beta", "autoupload=0\nbegintime=23:59\ncompare=0\n");
    Site("gamma", "");
    // The section names beta, then a site with no file, then alpha; gamma is absent from it.
    WriteFile(SettingsFile(), "[upsites]\nbeta=\nghost=\nalpha=\n");
    // The second argument is null, so there is no callback for entries.
    TScheduleForm form({"alpha", "beta", "gamma"}, nullptr);
    form.show();
    auto *sites = Find<QListWidget>(form, "sites");
    ASSERT_EQ(sites->count(), 3);
    EXPECT_EQ(sites->item(0)->text(), "beta");
    EXPECT_EQ(sites->item(1)->text(), "alpha"); // the gone "ghost" is not listed
    EXPECT_EQ(sites->item(2)->text(), "gamma"); // a site the section lacks comes last
    EXPECT_EQ(sites->item(1)->checkState(), Qt::Checked);
    // No row is selected yet, so the site's group and the up button start disabled.
    EXPECT_FALSE(Find<QGroupBox>(form, "GroupBox2")->isEnabled());
    EXPECT_FALSE(Find<QPushButton>(form, "btnup")->isEnabled());

    // Select alpha: 07:05 shows as 7 and 5; change it to 08:30 without compare.
    sites->setCurrentRow(1);
    // The begintime "07:05" is split into an hour of 7 and a minute of 5.
    EXPECT_EQ(Find<QSpinBox>(form, "ehh")->value(), 7);
    EXPECT_EQ(Find<QSpinBox>(form, "enn")->value(), 5);
    Find<QSpinBox>(form, "ehh")->setValue(8);
    Find<QSpinBox>(form, "enn")->setValue(30);
    Find<QCheckBox>(form, "chkcompare")->setChecked(false);
    // Arm gamma, disarm nothing else; move alpha to the top.
    sites->item(2)->setCheckState(Qt::Checked);
    // The up button moves the selected row one place up, and its check state moves with it.
    QTest::mouseClick(Find<QPushButton>(form, "btnup"), Qt::LeftButton);
    EXPECT_EQ(sites->item(0)->text(), "alpha");
    EXPECT_EQ(sites->item(0)->checkState(), Qt::Checked);
    QTest::mouseClick(Find<QPushButton>(form, "btnok"), Qt::LeftButton);

    // The section lists every row in the list's order, unchecked beta included; the check state
    // goes to each site's autoupload. No file is created for the listed site that has none.
    EXPECT_EQ(UpSitesInFile(), QStringList({"alpha", "beta", "gamma"}));
    EXPECT_FALSE(QFile::exists(SiteDir() + "ghost.ini"));
    const TSiteInfo alpha = Schedule("alpha");
    EXPECT_EQ(alpha.begintime, "08:30");
    EXPECT_FALSE(alpha.compare);
    EXPECT_TRUE(alpha.autoupload);
    // The stored overtime of 3 is written back as 5.
    EXPECT_EQ(alpha.overtime, 5); // 3 is written back as 5
    EXPECT_EQ(Schedule("beta").begintime, "23:59");
    EXPECT_FALSE(Schedule("beta").compare);
    EXPECT_TRUE(Schedule("gamma").autoupload);
}

TEST_F(ScheduleForm, WithoutUpsitesListsTheMainOrderAndCreatesTheSection)
{
    Site("b", "");
    Site("a", "");
    // Without a section, the rows follow the order of the names given to the form. OK then creates
    // the section, and the default start time is "00:00".
    TScheduleForm form({"a", "b"}, nullptr);
    form.show();
    auto *sites = Find<QListWidget>(form, "sites");
    ASSERT_EQ(sites->count(), 2);
    EXPECT_EQ(sites->item(0)->text(), "a");
    form.accept();
    EXPECT_EQ(UpSitesInFile(), QStringList({"a", "b"}));
    EXPECT_EQ(Schedule("a").begintime, "00:00");
}

TEST_F(ScheduleForm, TheConnectionSettingsAndTheirEnabling)
{
    // The saved entry is "MOBILE", while the callback offers "Office VPN" and "Mobile".
    WriteFile(SettingsFile(), "[common]\nusedial=1\nentry=MOBILE\nredialtimes=4\nsavedial=1\ndialuser=u\n");
    TScheduleForm form({}, [](QString *) { return QStringList({"Office VPN", "Mobile"}); });
    form.show();
    auto *connects = Find<QComboBox>(form, "connects");
    EXPECT_EQ(connects->currentText(), "Mobile"); // matched without regard to case
    EXPECT_EQ(Find<QSpinBox>(form, "eredialtimes")->value(), 4);
    EXPECT_TRUE(Find<QGroupBox>(form, "GroupBox1")->isEnabled());
    auto *type = form.findChild<TRadioGroup *>("connecttype");
    ASSERT_NE(type, nullptr);
    // Choosing the second connection type disables the dial group and both dial boxes, and saving
    // then stores usedial as false.
    type->SetItemIndex(1);
    EXPECT_FALSE(Find<QGroupBox>(form, "GroupBox1")->isEnabled());
    EXPECT_FALSE(Find<QCheckBox>(form, "chkautodial")->isEnabled());
    EXPECT_FALSE(Find<QCheckBox>(form, "chksavedial")->isEnabled());
    connects->setCurrentIndex(0);
    form.accept();
    TSiteInfo settings;
    settings.LoadCommon();
    EXPECT_FALSE(settings.usedial);
    EXPECT_EQ(settings.entry, "Office VPN");
    EXPECT_EQ(settings.redialtimes, 4);
}

TEST_F(ScheduleForm, AnEntryListThatFailsSaysWhyAndListsNothing)
{
    // The callback fills in an error and returns no entries. Fill shows that text in a box,
    // answered with OK, and the combo stays empty.
    TScheduleForm form({}, [](QString *error) {
        *error = QStringLiteral("no network service");
        return QStringList();
    });
    ModalAnswer answer(PressOk);
    form.Fill();
    EXPECT_EQ(answer.SeenText(), "no network service");
    EXPECT_EQ(Find<QComboBox>(form, "connects")->count(), 0);
}

TEST_F(ScheduleForm, CancelSavesNothing)
{
    Site("a", "autoupload=0\n");
    TScheduleForm form({"a"}, nullptr);
    form.show();
    Find<QListWidget>(form, "sites")->item(0)->setCheckState(Qt::Checked);
    QTest::mouseClick(Find<QPushButton>(form, "btncancel"), Qt::LeftButton);
    EXPECT_FALSE(Schedule("a").autoupload);
    // Cancel leaves either no settings file or one without the section.
    EXPECT_FALSE(QFile::exists(SettingsFile()) && TIniFile(SettingsFile()).SectionExists("upsites"));
}

} // namespace
