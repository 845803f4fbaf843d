// The six pages of the site dialog: controls and layout only.

#include "site_dialog/site_dialog.h"

#include "common/radio_group.h"
#include "lang/form_texts.h"
#include "site_dialog/colour_button.h"
#include "site_dialog/port_key_filter.h"
#include "site_dialog/site_dialog_widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

using namespace site_dialog;

namespace {

// A column of buttons beside a list, pushed to the top.
QVBoxLayout *ButtonColumn(std::initializer_list<QPushButton *> buttons)
{
    // The buttons are stacked in the order given.
    auto *column = new QVBoxLayout;
    for (QPushButton *b : buttons)
        column->addWidget(b);
    column->addStretch();
    return column;
}

// A port field: wide enough for five digits, digits only from the keyboard.
void MakePortField(QLineEdit *edit, QObject *filter)
{
    // One filter object serves every port field.
    edit->installEventFilter(filter);
    // Five characters are enough for the largest port, 65535. Whether the value is in range is
    // left to ParsePortText.
    edit->setMaxLength(5);
    // The field is as wide as six zero digits plus 16 pixels, one digit more than the five
    // allowed.
    edit->setMaximumWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("000000")) + 16);
}

// The built-in text of a key of our own, which only the table holds.
QString OwnKeyText(const char *section, const char *key)
{
    // Linear scan of the text table. A row matches only when it has both a key and a built-in text
    // and its section and key are byte-for-byte equal to the arguments.
    for (const TFormTextRow &row : FormTextRows()) {
        if (row.key && row.builtin && qstrcmp(row.section, section) == 0 && qstrcmp(row.key, key) == 0)
            return QString::fromUtf8(row.builtin);
    }
    // No matching row gives an empty string, and the control is then left without a label.
    return QString();
}

} // namespace

void TSiteDialog::BuildSitePage(QWidget *page)
{
    // The filter is parented to the dialog, so it is deleted with it. It is kept in m_portFilter
    // only at the end of this method, so this page must be built before the proxy page for
    // eproxyport to get the same filter.
    auto *portFilter = new TPortKeyFilter(this);

    ename = Edit(page, "ename");
    QLabel *nameLabel = Label(page, "Label10", u8"站点名称:", ename);
    auto *nameRow = new QHBoxLayout;
    nameRow->addWidget(nameLabel);
    // A stretch factor of 1 gives the name field all of the row's spare width.
    nameRow->addWidget(ename, 1);

    QGroupBox *hostGroup = Group(page, "GroupBox1", u8" 主机设置 ");
    ehost = Edit(hostGroup, "ehost");
    eport = Edit(hostGroup, "eport");
    // The host port gets the five-digit limit and the digits-only key filter.
    MakePortField(eport, portFilter);
    auto *hostBox = new QVBoxLayout(hostGroup);
    auto *hostRow = new QHBoxLayout;
    hostRow->addWidget(Label(hostGroup, "Label2", u8"主机地址:", ehost));
    hostRow->addWidget(ehost, 1);
    hostRow->addWidget(Label(hostGroup, "Label3", u8"端口:", eport));
    hostRow->addWidget(eport);
    hostBox->addLayout(hostRow);
    // How the session is protected: plain FTP, explicit or implicit TLS.
    combtls = new QComboBox(hostGroup);
    combtls->setObjectName(QStringLiteral("combtls"));
    // The item order is the index stored in tls: 0, 1 and 2, as the header lists them.
    combtls->addItems({QString::fromUtf8(u8"不加密（普通 FTP）"), QString::fromUtf8(u8"显式 TLS（AUTH TLS）"),
                       QString::fromUtf8(u8"隐式 TLS（端口 990）")});
    // activated is emitted only for a choice the user makes, not for setCurrentIndex in ShowSite,
    // so loading a site never rewrites its port. For example, port "21" becomes "990" on choosing
    // implicit TLS and goes back to "21" on leaving it, while "2121" stays as it is.
    connect(combtls, &QComboBox::activated, this, [this](int index) {
        // The usual port follows the choice unless another one was given.
        if (index == 2 && eport->text().trimmed() == QLatin1String("21"))
            eport->setText(QStringLiteral("990"));
        else if (index != 2 && eport->text().trimmed() == QLatin1String("990"))
            eport->setText(QStringLiteral("21"));
    });
    auto *tlsRow = new QHBoxLayout;
    tlsRow->addWidget(Label(hostGroup, "lbltls", u8"加密:", combtls));
    tlsRow->addWidget(combtls, 1);
    hostBox->addLayout(tlsRow);

    QGroupBox *userGroup = Group(page, "GroupBox2", u8" 用户设置 ");
    euser = Edit(userGroup, "euser");
    epasswd = Edit(userGroup, "epasswd");
    // The password is masked. Its text is still read and written as plain text by ShowSite and
    // CopyControlsToRecord.
    epasswd->setEchoMode(QLineEdit::Password);
    chksavepasswd = Check(userGroup, "chksavepasswd", u8"保存口令");
    auto *userGrid = new QGridLayout(userGroup);
    userGrid->addWidget(Label(userGroup, "Label4", u8"用户名:", euser), 0, 0);
    userGrid->addWidget(euser, 0, 1);
    userGrid->addWidget(Label(userGroup, "Label5", u8"口令:", epasswd), 0, 2);
    userGrid->addWidget(epasswd, 0, 3);
    // The save-password check sits under the password field, in its column.
    userGrid->addWidget(chksavepasswd, 1, 3);
    userGrid->setColumnStretch(1, 1);
    userGrid->setColumnStretch(3, 1);

    QGroupBox *dirGroup = Group(page, "GroupBox4", u8"目录设置 ");
    elocaldir = Edit(dirGroup, "elocaldir");
    Button5 = Button(dirGroup, "Button5", u8"浏览");
    eremotedir = Edit(dirGroup, "eremotedir");
    auto *dirGrid = new QGridLayout(dirGroup);
    dirGrid->addWidget(Label(dirGroup, "Label8", u8"本地目录:", elocaldir), 0, 0);
    dirGrid->addWidget(elocaldir, 0, 1);
    dirGrid->addWidget(Button5, 0, 2);
    dirGrid->addWidget(Label(dirGroup, "Label9", u8"服务器目录:", eremotedir), 1, 0);
    dirGrid->addWidget(eremotedir, 1, 1, 1, 2);
    dirGrid->setColumnStretch(1, 1);

    QGroupBox *mirrorGroup = Group(page, "GroupBox5", u8" 镜像站点 ");
    emirrorsite = Edit(mirrorGroup, "emirrorsite");
    // The mirror field is read-only, so only the menu from Button6 changes its text. The custom
    // context-menu policy replaces the standard edit menu with the customContextMenuRequested
    // signal.
    emirrorsite->setReadOnly(true);
    emirrorsite->setContextMenuPolicy(Qt::CustomContextMenu);
    Button6 = Button(mirrorGroup, "Button6", u8"选择");
    auto *mirrorRow = new QHBoxLayout(mirrorGroup);
    mirrorRow->addWidget(Label(mirrorGroup, "Label11", u8"镜像站点:", emirrorsite));
    mirrorRow->addWidget(emirrorsite, 1);
    mirrorRow->addWidget(Button6);

    QGroupBox *logGroup = Group(page, "GroupBox12", u8" 日志文件 ");
    chkuselog = Check(logGroup, "chkuselog", u8"使用日志文件");
    elog = Edit(logGroup, "elog");
    // Neither ShowSite nor CopyControlsToRecord touches elog or ereport, so these two fields never
    // reach the record.
    elog->setReadOnly(true);
    ereport = Edit(logGroup, "ereport");
    ereport->setReadOnly(true);
    auto *logGrid = new QGridLayout(logGroup);
    logGrid->addWidget(chkuselog, 0, 0, 1, 4);
    logGrid->addWidget(Label(logGroup, "Label20", u8"日志文件:", elog), 1, 0);
    logGrid->addWidget(elog, 1, 1);
    logGrid->addWidget(Label(logGroup, "Label21", u8"报告文件:", ereport), 1, 2);
    logGrid->addWidget(ereport, 1, 3);
    logGrid->setColumnStretch(1, 1);
    logGrid->setColumnStretch(3, 1);

    auto *layout = new QVBoxLayout(page);
    layout->addLayout(nameRow);
    // The groups stack from top to bottom in this order, under the name row. The stretch after
    // them keeps them at the top.
    for (QGroupBox *g : {hostGroup, userGroup, dirGroup, mirrorGroup, logGroup})
        layout->addWidget(g);
    layout->addStretch();

    // The filter is stored only now, after both uses on this page. BuildProxyPage reads it back
    // for eproxyport.
    m_portFilter = portFilter;
}

void TSiteDialog::BuildFilterPage(QWidget *page)
{
    pcskip = new QTabWidget(page);
    pcskip->setObjectName(QStringLiteral("pcskip"));
    // With no scroll buttons and no eliding, all three tab titles show in full.
    pcskip->tabBar()->setUsesScrollButtons(false);
    pcskip->tabBar()->setElideMode(Qt::ElideNone);

    // The page has no parent until addTab reparents it to pcskip. CurrentSkipList compares the
    // current tab with this pointer to tell the local list from the remote one.
    tsl = new QWidget;
    tsl->setObjectName(QStringLiteral("tsl"));
    lfiles = List(tsl, "lfiles", true);
    btnaddskip = Button(tsl, "btnaddskip", u8"增加");
    btndelskip = Button(tsl, "btndelskip", u8"删除");
    btnbrowse = Button(tsl, "btnbrowse", u8"浏览");
    chkheaddir = Check(tsl, "chkheaddir", u8"忽略以'_'打头目录");
    // lvskip shares the tab with lfiles, but CurrentSkipList never returns it. Button12 and
    // Button13 work on it directly.
    lvskip = List(tsl, "lvskip", true);
    QLabel *prefixLabel = Label(tsl, "Label23", u8"忽略目录前缀列表", lvskip);
    Button12 = Button(tsl, "Button12", u8"增加");
    Button13 = Button(tsl, "Button13", u8"删除");
    auto *localGrid = new QGridLayout(tsl);
    localGrid->addWidget(lfiles, 0, 0);
    localGrid->addLayout(ButtonColumn({btnaddskip, btndelskip, btnbrowse}), 0, 1);
    localGrid->addWidget(chkheaddir, 1, 0, 1, 2);
    localGrid->addWidget(prefixLabel, 2, 0, 1, 2);
    localGrid->addWidget(lvskip, 3, 0);
    localGrid->addLayout(ButtonColumn({Button12, Button13}), 3, 1);
    // Extra height goes to the two lists in a ratio of 3 to 2, with the file list getting more.
    localGrid->setRowStretch(0, 3);
    localGrid->setRowStretch(3, 2);

    // Only the local page is kept as a member. Any tab other than tsl, this one included, makes
    // CurrentSkipList return rfiles.
    auto *tsr = new QWidget;
    tsr->setObjectName(QStringLiteral("tsr"));
    rfiles = List(tsr, "rfiles", true);
    Button9 = Button(tsr, "Button9", u8"增加");
    Button10 = Button(tsr, "Button10", u8"删除");
    Button11 = Button(tsr, "Button11", u8"浏览");
    auto *remoteRow = new QHBoxLayout(tsr);
    remoteRow->addWidget(rfiles, 1);
    remoteRow->addLayout(ButtonColumn({Button9, Button10, Button11}));

    auto *extPage = new QWidget;
    extPage->setObjectName(QStringLiteral("TabSheet7"));
    QGroupBox *textGroup = Group(extPage, "GroupBox6", u8" 文本传输文件后缀 ");
    // The two extension lists are created with false, and the extension handlers append to them
    // with editable set to false.
    ascfiles = List(textGroup, "ascfiles", false);
    Button1 = Button(textGroup, "Button1", u8"增加");
    Button2 = Button(textGroup, "Button2", u8"删除");
    btnimport1 = Button(textGroup, "btnimport1", u8"导入后缀");
    // The hint has no buddy control and wraps so it stays within the group's width.
    QLabel *hint = Label(textGroup, "Label22", u8"缺省文本文件名后缀设为: .txt, .htm, .html, .gss, .js", nullptr);
    hint->setWordWrap(true);
    auto *textGrid = new QGridLayout(textGroup);
    textGrid->addWidget(ascfiles, 0, 0);
    textGrid->addLayout(ButtonColumn({Button1, Button2, btnimport1}), 0, 1);
    textGrid->addWidget(hint, 1, 0, 1, 2);

    QGroupBox *skipGroup = Group(extPage, "GroupBox7", u8" 忽略文件后缀 ");
    skipfiles = List(skipGroup, "skipfiles", false);
    Button3 = Button(skipGroup, "Button3", u8"增加");
    Button4 = Button(skipGroup, "Button4", u8"删除");
    btnimport2 = Button(skipGroup, "btnimport2", u8"导入后缀");
    auto *skipRow = new QHBoxLayout(skipGroup);
    skipRow->addWidget(skipfiles, 1);
    skipRow->addLayout(ButtonColumn({Button3, Button4, btnimport2}));

    auto *extRow = new QHBoxLayout(extPage);
    extRow->addWidget(textGroup);
    extRow->addWidget(skipGroup);

    // The order of these calls sets the tab order, with tsl first.
    pcskip->addTab(tsl, QString::fromUtf8(u8"本地忽略文件和目录"));
    pcskip->addTab(tsr, QString::fromUtf8(u8"服务器忽略文件和目录"));
    pcskip->addTab(extPage, QString::fromUtf8(u8"后缀设置"));

    auto *layout = new QVBoxLayout(page);
    layout->addWidget(pcskip);
}

void TSiteDialog::BuildComparePage(QWidget *page)
{
    // The index of the chosen button is the comparetype value: 0 for the first entry, 1 for the
    // second.
    rgcompare = new TRadioGroup(QString::fromUtf8(u8" 比较目标 "),
                                {QString::fromUtf8(u8"与上次保存目录文件进行比较"),
                                 QString::fromUtf8(u8"与服务器文件进行比较")},
                                page);
    rgcompare->setObjectName(QStringLiteral("rgcompare"));

    QGroupBox *group = Group(page, "GroupBox9", u8" 文件比较设置 ");
    chklen = Check(group, "chklen", u8"文件长度不同文件上传");
    chkarchive = Check(group, "chkarchive", u8"强制归档(Archive)属性文件上传");
    chkdate = Check(group, "chkdate", u8"本地日期大于上次保存文件上传");
    chkgtdate = Check(group, "chkgtdate", u8"大于某个日期文件上传");
    edate = Edit(group, "edate");
    // The field is sized for a date in "0000/00/00" form, plus 20 pixels. Nothing here checks the
    // text; it is stored as typed in specialdate.
    edate->setMaximumWidth(edate->fontMetrics().horizontalAdvance(QStringLiteral("0000/00/00")) + 20);
    QLabel *format = Label(group, "Label12", u8"(yyyy/mm/dd)", nullptr);
    chkneverdel = Check(group, "chkneverdel", u8"从不删除服务器上的文件和目录");
    chksaveserverdir = Check(group, "chksaveserverdir", u8"保存服务器目录结构，下次启动时直接使用");
    auto *dateRow = new QHBoxLayout;
    dateRow->addWidget(chkgtdate);
    dateRow->addWidget(edate);
    dateRow->addWidget(format);
    dateRow->addStretch();
    auto *checks = new QVBoxLayout(group);
    checks->addWidget(chklen);
    checks->addWidget(chkarchive);
    checks->addWidget(chkdate);
    checks->addLayout(dateRow);
    checks->addWidget(chkneverdel);
    checks->addWidget(chksaveserverdir);

    auto *layout = new QVBoxLayout(page);
    layout->addWidget(rgcompare);
    layout->addWidget(group);
    layout->addStretch();
}

void TSiteDialog::BuildTransferPage(QWidget *page)
{
    QGroupBox *autoGroup = Group(page, "GroupBox8", u8" 自动功能 ");
    chkautoclose = Check(autoGroup, "chkautoclose", u8"上传完成后自动退出");
    chknotdel = Check(autoGroup, "chknotdel", u8"删除非文本文件前询问");
    chksuccessjob = Check(autoGroup, "chksuccessjob", u8"从上传队列中删除已完成的项目");
    chkautohangup = Check(autoGroup, "chkautohangup", u8"上传完成后自动挂断");
    chkautoshutdown = Check(autoGroup, "chkautoshutdown", u8"上传完成后自动关机");
    auto *autoChecks = new QVBoxLayout(autoGroup);
    for (QCheckBox *c : {chkautoclose, chknotdel, chksuccessjob, chkautohangup, chkautoshutdown})
        autoChecks->addWidget(c);

    // The check is created with no text and labelled from OwnKeyText, because this key's text
    // lives only in the form-text table.
    chkpassive = Check(page, "chkpassive", u8"");
    chkpassive->setText(OwnKeyText("site_form", "tab3_passive"));

    // The button order is the filechange value: 0, 1 and 2.
    chgfilename = new TRadioGroup(QString::fromUtf8(u8" 上传文件名"),
                                  {QString::fromUtf8(u8"不作改变"), QString::fromUtf8(u8"变成小写"),
                                   QString::fromUtf8(u8"变成大写")},
                                  page);
    chgfilename->setObjectName(QStringLiteral("chgfilename"));

    QGroupBox *retryGroup = Group(page, "GroupBox11", u8" 出错重发 ");
    eerrortimes = new QSpinBox(retryGroup);
    eerrortimes->setObjectName(QStringLiteral("eerrortimes"));
    // setValue clamps into this range, so a stored errortimes of 0 shows as 1 and is saved back as
    // 1.
    eerrortimes->setRange(1, 50);
    auto *retryRow = new QHBoxLayout(retryGroup);
    retryRow->addWidget(Label(retryGroup, "Label17", u8"重发次数:", eerrortimes));
    retryRow->addWidget(eerrortimes);
    retryRow->addStretch();

    QGroupBox *rateGroup = Group(page, "GroupBox10", u8" 上传速率显示框设置 ");
    scbspeed = new QSpinBox(rateGroup);
    scbspeed->setObjectName(QStringLiteral("scbspeed"));
    // The arrows step by 4 from the current value, so 10 goes to 14. A stored fullspeed of 200
    // shows, and is saved back, as 100.
    scbspeed->setRange(4, 100);
    scbspeed->setSingleStep(4);
    plback = new TColourButton(rateGroup);
    plback->setObjectName(QStringLiteral("plback"));
    plfront = new TColourButton(rateGroup);
    plfront->setObjectName(QStringLiteral("plfront"));
    auto *rateRow = new QHBoxLayout(rateGroup);
    rateRow->addWidget(Label(rateGroup, "Label14", u8"速率满刻度:", scbspeed));
    rateRow->addWidget(scbspeed);
    // The unit label after the full-scale value.
    rateRow->addWidget(new QLabel(QStringLiteral("K"), rateGroup));
    rateRow->addSpacing(8);
    rateRow->addWidget(Label(rateGroup, "Label15", u8"背景色:", plback));
    rateRow->addWidget(plback);
    rateRow->addSpacing(8);
    rateRow->addWidget(Label(rateGroup, "Label16", u8"前景色:", plfront));
    rateRow->addWidget(plfront);
    rateRow->addStretch();

    auto *lower = new QHBoxLayout;
    lower->addWidget(chgfilename, 1);
    auto *retryColumn = new QVBoxLayout;
    retryColumn->addWidget(retryGroup);
    retryColumn->addStretch();
    lower->addLayout(retryColumn, 1);

    auto *layout = new QVBoxLayout(page);
    layout->addWidget(autoGroup);
    layout->addWidget(chkpassive);
    layout->addLayout(lower);
    layout->addWidget(rateGroup);
    layout->addStretch();
}

void TSiteDialog::BuildProxyPage(QWidget *page)
{
    combproxytype = new QComboBox(page);
    combproxytype->setObjectName(QStringLiteral("combproxytype"));
    // The six entries give the proxytype indexes 0 to 5, with "no proxy" at 0.
    for (const char8_t *item : {u8"不使用代理服务器", u8"HOST型代理服务器", u8"HOSTUSER型代理服务器",
                                u8"OPEN型代理服务器", u8"SITE型代理服务器", u8"USERSITE型代理服务器"})
        combproxytype->addItem(QString::fromUtf8(item));
    auto *typeRow = new QHBoxLayout;
    typeRow->addWidget(Label(page, "Label19", u8"代理类型:", combproxytype));
    typeRow->addWidget(combproxytype, 1);

    gbproxy = Group(page, "gbproxy", u8"代理服务器");
    eproxy = Edit(gbproxy, "eproxy");
    eproxyport = Edit(gbproxy, "eproxyport");
    // The proxy port reuses the filter made in BuildSitePage.
    MakePortField(eproxyport, m_portFilter);
    eproxyuser = Edit(gbproxy, "eproxyuser");
    eproxypasswd = Edit(gbproxy, "eproxypasswd");
    eproxypasswd->setEchoMode(QLineEdit::Password);
    // The save check is a child of the page, not of gbproxy, so disabling or hiding the group does
    // not reach it.
    chksaveproxy = Check(page, "chksaveproxy", u8"保存口令");
    auto *grid = new QGridLayout(gbproxy);
    grid->addWidget(Label(gbproxy, "Label6", u8"主机地址:", eproxy), 0, 0);
    grid->addWidget(eproxy, 0, 1);
    grid->addWidget(Label(gbproxy, "Label7", u8"端口:", eproxyport), 0, 2);
    grid->addWidget(eproxyport, 0, 3);
    grid->addWidget(Label(gbproxy, "Label13", u8"用户名:", eproxyuser), 1, 0);
    grid->addWidget(eproxyuser, 1, 1, 1, 3);
    grid->addWidget(Label(gbproxy, "Label18", u8"口令:", eproxypasswd), 2, 0);
    grid->addWidget(eproxypasswd, 2, 1, 1, 3);
    grid->setColumnStretch(1, 1);

    auto *layout = new QVBoxLayout(page);
    layout->addLayout(typeRow);
    layout->addWidget(gbproxy);
    layout->addWidget(chksaveproxy);
    layout->addStretch();
}

void TSiteDialog::BuildCommandPage(QWidget *page)
{
    QGroupBox *group = Group(page, "GroupBox3", u8" 传输前执行命令列表 ");
    // Commands can be edited in place. Their row order is kept when they are copied into
    // commandlist.
    commands = List(group, "commands", true);
    Button7 = Button(group, "Button7", u8"增加");
    Button8 = Button(group, "Button8", u8"删除");
    auto *row = new QHBoxLayout(group);
    row->addWidget(commands, 1);
    row->addLayout(ButtonColumn({Button7, Button8}));

    chkdiscommand = Check(page, "chkdiscommand", u8"禁用此功能");

    auto *layout = new QVBoxLayout(page);
    // A stretch factor of 1 gives the command group all the spare height, with the disable check
    // below it.
    layout->addWidget(group, 1);
    layout->addWidget(chkdiscommand);
}
