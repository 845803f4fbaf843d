/*
 * Builds, once, the table that ties each translatable key of every window to the widgets whose
 * texts it sets. RowBuilder appends TFormTextRow records under the current section: a row holds
 * either a key, with STR_COUNT as its string id and an optional built-in UTF-8 text, or a message
 * id with no key. The window functions add their sections in a fixed order. FormTextRows builds
 * the rows on its first call and keeps them for the rest of the program, and their order is the
 * order the texts are applied in.
 */
#include "lang/form_texts.h"

// The key lists of every window. Built once; the order within a window is
// the order the texts are applied in.

namespace {

using K = FormTextKind;

// An empty element name with WindowCaption stands for the window itself.
TFormTarget Win() { return {"", K::WindowCaption, 0}; }
// Kinds without a position carry index 0; Col and Item carry the number given, counted from 1 in
// every call here.
TFormTarget Cap(const char *e) { return {e, K::Caption, 0}; }
TFormTarget Menu(const char *e) { return {e, K::MenuCaption, 0}; }
TFormTarget MenuHint(const char *e) { return {e, K::MenuHint, 0}; }
TFormTarget Act(const char *e) { return {e, K::ActionCaption, 0}; }
TFormTarget ActHint(const char *e) { return {e, K::ActionHint, 0}; }
TFormTarget Col(const char *e, int n) { return {e, K::Column, n}; }
TFormTarget Item(const char *e, int n) { return {e, K::Item, n}; }
TFormTarget Tool(const char *e) { return {e, K::ToolHint, 0}; }

// Appends to a vector the caller keeps alive; the section set by Section applies to every row
// after it until the next Section call.
class RowBuilder
{
public:
    explicit RowBuilder(std::vector<TFormTextRow> &rows) : m_rows(rows) {}

    void Section(const char *section) { m_section = section; }
    // STR_COUNT as the id marks a key row; a null builtin means the row has no built-in text.
    void Key(const char *key, std::vector<TFormTarget> targets, const char8_t *builtin = nullptr)
    {
        m_rows.push_back({m_section, key, STR_COUNT, std::move(targets), builtin});
    }
    // A message row has no key and no built-in text; its text comes from the id, under the current
    // section.
    void Message(StrId id, std::vector<TFormTarget> targets)
    {
        m_rows.push_back({m_section, nullptr, id, std::move(targets), nullptr});
    }
    // A menu entry or action with a caption key and a "_hint" key.
    void Action(const char *key, const char *hintKey, const char *element)
    {
        // Two rows on the same element: the caption key first, then the hint key.
        Key(key, {Act(element)});
        Key(hintKey, {ActHint(element)});
    }
    // Like Action, but the targets are a menu item's caption and hint.
    void MenuPair(const char *key, const char *hintKey, const char *element)
    {
        Key(key, {Menu(element)});
        Key(hintKey, {MenuHint(element)});
    }

private:
    std::vector<TFormTextRow> &m_rows;
    // Rows added before any Section get an empty section; every window function here sets one
    // first.
    const char *m_section = "";
};

void MainWindow(RowBuilder &b)
{
    b.Section("main_form");
    b.Key("menu_file", {Menu("menufile")});
    b.Action("menu_file_newsite", "menu_file_newsite_hint", "actFilenew");
    b.Action("menu_file_opensite", "menu_file_opensite_hint", "actfileopen");
    b.Action("menu_file_autoupload", "menu_file_autoupload_hint", "actautorun");
    b.Action("menu_file_deletesite", "menu_file_deletesite_hint", "actfiledelete");
    b.Action("menu_file_property", "menu_file_property_hint", "actfileproperty");
    // One key sets both the caption and the hint of acttime, since it has no hint key of its own.
    b.Key("menu_file_scheduleupload", {Act("acttime"), ActHint("acttime")});
    b.MenuPair("menu_file_exit", "menu_file_exit_hint", "mfileexit");
    b.Key("menu_view", {Menu("menuview")});
    b.Action("menu_view_icon", "menu_view_icon_hint", "actviewicon");
    b.Action("menu_view_smallicon", "menu_view_smallicon_hint", "actviewsmallicon");
    b.Action("menu_view_list", "menu_view_list_hint", "actviewlist");
    b.Action("menu_view_report", "menu_view_report_hint", "actviewreport");
    b.Key("menu_window", {Menu("mwindow")});
    // One message fills two menu items.
    b.Message(STR_NONE, {Menu("mwindownone"), Menu("mpreport")});
    b.Key("menu_option", {Menu("menuoption")});
    b.MenuPair("menu_option_quit", "menu_option_quit_hint", "moptionquit");
    b.MenuPair("menu_option_hangup", "menu_option_hangup_hint", "moptionhangup");
    b.MenuPair("menu_option_shutdown", "menu_option_shutdown_hint", "moptionshutdown");
    b.Key("menu_lang", {Menu("menulang")});
    b.Key("menu_help", {Menu("menuhelp")});
    b.MenuPair("menu_help_about", "menu_help_about_hint", "mhelpabout");
    b.MenuPair("menu_help_homepage", "menu_help_homepage_hint", "mhelphomepage");
    b.MenuPair("menu_help_mail", "menu_help_mail_hint", "mhelpmail");
    b.Key("menu_popup_view", {Menu("pmview")});
    // The key's number matches the column number it sets.
    b.Key("list_column_1", {Col("sites", 1)});
    b.Key("list_column_2", {Col("sites", 2)});
    b.Key("list_column_3", {Col("sites", 3)});
    b.Key("list_column_4", {Col("sites", 4)});
    // The notification-area menu: keys of our own, so that it follows the
    // language like the rest of the window.
    b.Key("tray_show", {Menu("mtrayshow")}, u8"显示");
    b.Key("tray_about", {Menu("mtrayabout")}, u8"关于本程序");
    b.Key("tray_tip", {Menu("mtraytip")}, u8"每天知道多一些");
    b.Key("tray_exit", {Menu("mtrayexit")}, u8"退出");
}

void TransferWindow(RowBuilder &b)
{
    b.Section("transfer_form");
    b.Key("menu_file", {Menu("menufile")});
    // The same key names recur across sections with other elements, so a row is known by section
    // and key together.
    b.Action("menu_file_property", "menu_file_property_hint", "actsiteman");
    b.Action("menu_file_connect", "menu_file_connect_hint", "actconnect");
    b.Action("menu_file_compare", "menu_file_compare_hint", "actcompareup");
    b.Action("menu_file_upload", "menu_file_upload_hint", "actupload");
    b.Action("menu_file_abort", "menu_file_abort_hint", "actabort");
    b.Action("menu_file_disconnect", "menu_file_disconnect_hint", "actdisconnect");
    b.MenuPair("menu_file_exit", "menu_file_exit_hint", "menuexit");
    b.Key("menu_view", {Menu("menuview")});
    b.MenuPair("menu_view_expand", "menu_view_expand_hint", "menuexpand");
    b.MenuPair("menu_view_collapse", "menu_view_collapse_hint", "menucollapse");
    b.Action("menu_view_gotomainform", "menu_view_gotomainform_hint", "actsitemap");
    b.Action("menu_view_seereport", "menu_view_seereport_hint", "actreport");
    // The clear-log button had no key of its own in any language file.
    b.Key("menu_file_clearlog", {Act("actclearlog")}, u8"清除日志");
    b.Key("menu_file_clearlog_hint", {ActHint("actclearlog")}, u8"清除信息窗口中的内容");
    b.Key("tab_caption1", {Cap("TabSheet1")});
    b.Key("tab_caption2", {Cap("TabSheet2")});
    b.Key("column1", {Col("uplist", 1)});
    b.Key("column2", {Col("uplist", 2)});
    b.Key("column3", {Col("uplist", 3)});
    // Column 4, the percentage, has no key.
    b.Key("column5", {Col("uplist", 5)});
    b.Key("column6", {Col("uplist", 6)});
    b.Key("column7", {Col("uplist", 7)});
    b.Key("pml_item1", {Menu("menupopupload")});
    // One key gives the same text to the matching items of two popup menus.
    b.Key("pml_item2", {Menu("menurename1"), Menu("menurename2")});
    b.Key("pml_item3", {Menu("menudeletefile")});
    b.Key("pml_item4", {Menu("menuskipl"), Menu("menuskipr")});
    b.Key("pml_item5", {Menu("menup1expand"), Menu("menup2expand")});
    b.Key("pml_item6", {Menu("menup1collapse"), Menu("menup2collapse")});
    b.Key("pmr_item1", {Menu("menupopdelete")});
    b.Key("pmr_item2", {Menu("menunoskip")});
    b.Key("pmlist_item1", {Menu("pmASCII")});
    b.Key("pmlist_item2", {Menu("pmbinary")});
    b.Key("pmlist_item3", {Menu("pmrestartupload")});
    b.Key("pmlist_item4", {Menu("pmreupload")});
    b.Key("pmlist_item5", {Menu("pmselectall")});
    b.Key("pmlist_item6", {Menu("pmsetsuccess")});
    b.Key("pmlist_item7", {Menu("pmdeletemain")});
    // These three keys are spelled "itme" in every language file.
    b.Key("pmlist_itme71", {Menu("pmdelete")});
    b.Key("pmlist_itme72", {Menu("pmdeleteall")});
    b.Key("pmlist_itme73", {Menu("pmdelsuccess")});
    b.Key("pmlist_item8", {Menu("pmsetupmodi")});
    // Path captions use their own kind and take their text from a message, not from a key.
    b.Message(STR_LOCALDIR, {{"pllocal", K::PathCaption, 0}});
    b.Message(STR_REMOTEDIR, {{"plremote", K::PathCaption, 0}});
}

void SiteDialog(RowBuilder &b)
{
    b.Section("site_form");
    // The "caption" key with Win() sets the window title; several sections below reuse it.
    b.Key("caption", {Win()});
    // By page number, not by position: TabSheet4 is the third page.
    b.Key("tab_caption1", {Cap("TabSheet1")});
    b.Key("tab_caption2", {Cap("TabSheet2")});
    b.Key("tab_caption3", {Cap("TabSheet3")});
    b.Key("tab_caption4", {Cap("TabSheet4")});
    b.Key("tab_caption5", {Cap("TabSheet5")});
    b.Key("tab_caption6", {Cap("TabSheet6")});
    b.Key("tab1_caption1", {Cap("Label10")});
    b.Key("tab1_caption2", {Cap("GroupBox1")});
    b.Key("tab1_caption3", {Cap("Label2"), Cap("Label6")});
    b.Key("tab1_caption4", {Cap("Label3"), Cap("Label7")});
    b.Key("tab1_caption5", {Cap("GroupBox2")});
    b.Key("tab1_caption6", {Cap("Label4"), Cap("Label13")});
    b.Key("tab1_caption7", {Cap("Label5"), Cap("Label18")});
    b.Key("tab1_caption8", {Cap("chksavepasswd"), Cap("chksaveproxy")});
    b.Key("tab1_caption9", {Cap("GroupBox4")});
    b.Key("tab1_caption10", {Cap("Label8")});
    b.Key("tab1_caption11", {Cap("Label9")});
    b.Key("tab1_caption12", {Cap("Button5")});
    b.Key("tab1_caption13", {Cap("GroupBox5")});
    b.Key("tab1_caption14", {Cap("Label11")});
    b.Key("tab1_caption15", {Cap("Button6")});
    b.Key("tab1_caption16", {Cap("GroupBox12")});
    b.Key("tab1_caption17", {Cap("chkuselog")});
    b.Key("tab1_caption18", {Cap("Label20")});
    b.Key("tab1_caption19", {Cap("Label21")});
    b.Message(STR_OK, {Cap("btnok")});
    b.Message(STR_CANCEL, {Cap("btncancel")});
    b.Message(STR_APPLY, {Cap("btnapply")});
    b.Key("tab2_caption1", {Cap("tsl")});
    b.Key("tab2_caption2", {Cap("tsr")});
    b.Key("tab2_caption3", {Cap("TabSheet7")});
    b.Key("tab2_caption4", {Cap("Label23")});
    // One key labels six buttons at once, and the next key another six.
    b.Key("tab2_caption5", {Cap("btnaddskip"), Cap("Button12"), Cap("Button9"), Cap("Button1"),
                            Cap("Button3"), Cap("Button7")});
    b.Key("tab2_caption6", {Cap("btndelskip"), Cap("Button13"), Cap("Button10"), Cap("Button2"),
                            Cap("Button4"), Cap("Button8")});
    b.Key("tab2_caption7", {Cap("btnbrowse"), Cap("Button11")});
    b.Key("tab2_caption8", {Cap("chkheaddir")});
    b.Key("tab2_caption9", {Cap("Label22")});
    b.Key("tab2_caption10", {Cap("GroupBox6")});
    b.Key("tab2_caption11", {Cap("GroupBox7")});
    b.Key("tab2_caption12", {Cap("btnimport1"), Cap("btnimport2")});
    b.Key("tab3_caption1", {Cap("GroupBox8")});
    b.Key("tab3_caption2", {Cap("chkautoclose")});
    b.Key("tab3_caption3", {Cap("chkautohangup")});
    b.Key("tab3_caption4", {Cap("chkautoshutdown")});
    b.Key("tab3_caption5", {Cap("chknotdel")});
    b.Key("tab3_caption6", {Cap("chksuccessjob")});
    b.Key("tab3_caption7", {Cap("chgfilename")});
    // Items 1 to 3 of chgfilename, whose caption the key above sets.
    b.Key("tab3_caption8", {Item("chgfilename", 1)});
    b.Key("tab3_caption9", {Item("chgfilename", 2)});
    b.Key("tab3_caption10", {Item("chgfilename", 3)});
    b.Key("tab3_caption11", {Cap("GroupBox11")});
    b.Key("tab3_caption12", {Cap("Label17")});
    b.Key("tab3_caption13", {Cap("GroupBox10")});
    b.Key("tab3_caption14", {Cap("Label14")});
    b.Key("tab3_caption15", {Cap("Label15")});
    b.Key("tab3_caption16", {Cap("Label16")});
    // A key of our own: the transfer page's passive-mode check box.
    b.Key("tab3_passive", {Cap("chkpassive")}, u8"使用被动模式(PASV)传输");
    b.Key("tab1_tls", {Cap("lbltls")}, u8"加密:");
    b.Key("tls_item1", {Item("combtls", 1)}, u8"不加密（普通 FTP）");
    b.Key("tls_item2", {Item("combtls", 2)}, u8"显式 TLS（AUTH TLS）");
    b.Key("tls_item3", {Item("combtls", 3)}, u8"隐式 TLS（端口 990）");
    // The radio group's caption first, then its items 1 and 2.
    b.Key("tab4_caption1", {Cap("rgcompare")});
    b.Key("tab4_caption2", {Item("rgcompare", 1)});
    b.Key("tab4_caption3", {Item("rgcompare", 2)});
    b.Key("tab4_caption4", {Cap("GroupBox9")});
    b.Key("tab4_caption5", {Cap("chklen")});
    b.Key("tab4_caption6", {Cap("chkdate")});
    b.Key("tab4_caption7", {Cap("chkarchive")});
    b.Key("tab4_caption8", {Cap("chkgtdate")});
    b.Key("tab4_caption9", {Cap("Label12")});
    b.Key("tab4_caption10", {Cap("chkneverdel")});
    b.Key("tab4_caption11", {Cap("chksaveserverdir")});
    b.Key("tab5_caption1", {Cap("Label19")});
    b.Key("tab5_caption2", {Cap("gbproxy")});
    b.Key("tab6_caption1", {Cap("GroupBox3")});
    b.Key("tab6_caption2", {Cap("chkdiscommand")});
    // Items 1 to 6 of combproxytype, one key each.
    b.Key("comb_item1", {Item("combproxytype", 1)});
    b.Key("comb_item2", {Item("combproxytype", 2)});
    b.Key("comb_item3", {Item("combproxytype", 3)});
    b.Key("comb_item4", {Item("combproxytype", 4)});
    b.Key("comb_item5", {Item("combproxytype", 5)});
    b.Key("comb_item6", {Item("combproxytype", 6)});
}

void SmallWindows(RowBuilder &b)
{
    // Several small windows in a row; each Section call switches the section for the rows after
    // it.
    b.Section("schedule_form");
    b.Key("caption", {Win()});
    b.Key("lbl_sitelist", {Cap("lblsitelist")});
    b.Key("lbl_starttime", {Cap("lblstarttime")});
    b.Key("lbl_hour", {Cap("lblhour")});
    b.Key("lbl_minute", {Cap("lblminute1"), Cap("lblminute2")});
    b.Key("lbl_timeout", {Cap("lbltimeout")});
    b.Key("lbl_connect", {Cap("lblconnect")});
    b.Key("lbl_user", {Cap("lbluser")});
    b.Key("lbl_password", {Cap("lblpassword")});
    b.Key("lbl_retry", {Cap("lblretry")});
    b.Key("grp_connect", {Cap("connecttype")});
    b.Key("grp_transfer", {Cap("GroupBox2")});
    b.Key("grp_property", {Cap("GroupBox1")});
    b.Key("chk_compare", {Cap("chkcompare")});
    b.Key("chk_autodial", {Cap("chkautodial")});
    b.Key("chk_savepasswd", {Cap("chksavedial")});
    b.Key("rdi_dial", {Item("connecttype", 1)});
    b.Key("rdi_network", {Item("connecttype", 2)});
    b.Key("btn_up", {Cap("btnup")});
    b.Key("btn_down", {Cap("btndown")});
    b.Message(STR_OK, {Cap("btnok")});
    b.Message(STR_CANCEL, {Cap("btncancel")});

    b.Section("dial_form");
    b.Key("caption", {Win()});
    b.Message(STR_CANCEL, {Cap("Button1")});

    // No caption key here, so this window's title is not set from the table.
    b.Section("fileinfo_form");
    b.Key("label1", {Cap("Label1")});
    b.Key("label2", {Cap("Label2")});
    b.Key("label3", {Cap("Label3")});
    b.Key("label4", {Cap("Label4")});

    b.Section("select_form");
    b.Key("caption", {Win()});
    b.Key("lbl_available", {Cap("Label1")});
    b.Key("lbl_selected", {Cap("Label2")});
    b.Message(STR_OK, {Cap("btnok")});
    b.Message(STR_CANCEL, {Cap("btncancel")});

    b.Section("passwd_form");
    b.Key("caption", {Win()});
    b.Key("inputpasswd", {Cap("Label1")});
    b.Key("username", {Cap("Label2")});
    b.Key("savepasswd", {Cap("chksavepasswd")});
    b.Message(STR_OK, {Cap("OKBtn")});
    b.Message(STR_CANCEL, {Cap("CancelBtn")});

    // Toolbar buttons get tooltips only, through ToolHint.
    b.Section("report_form");
    b.Key("btn_ok_hint", {Tool("tbnok")});
    b.Key("btn_err_hint", {Tool("tbnerr")});
    b.Key("btn_all_hint", {Tool("tbnall")});
    b.Key("btn_clear_hint", {Tool("tbnclear")});
    b.Key("btn_refresh_hint", {Tool("tbnrefresh")});
    b.Key("column1", {Col("lv", 1)});
    b.Key("column2", {Col("lv", 2)});
    b.Key("column3", {Col("lv", 3)});
    b.Key("column4", {Col("lv", 4)});
    b.Key("column5", {Col("lv", 5)});
    b.Key("column6", {Col("lv", 6)});

    b.Section("modi_form");
    b.Key("caption", {Win()});
    b.Key("localfile", {Cap("Label1")});
    b.Key("remotefile", {Cap("Label2")});
    b.Message(STR_OK, {Cap("Button1")});
    b.Message(STR_CANCEL, {Cap("Button2")});

    b.Section("filter_form");
    b.Key("caption", {Win()});
    b.Key("importdirectory", {Cap("Label1")});
    b.Key("availablefileext", {Cap("Label2")});
    b.Key("selectedfileext", {Cap("Label3")});
    b.Key("exportbutton", {Cap("Button1")});
    b.Key("deletebutton", {Cap("Button2")});
    b.Message(STR_OK, {Cap("Button3")});
    b.Message(STR_CANCEL, {Cap("Button4")});

    b.Section("about_form");
    b.Key("caption", {Win()});
    b.Key("homepage", {Cap("Label3")});
    b.Key("author", {Cap("Label2")});
    b.Message(STR_OK, {Cap("BitBtn1")});

    // The section name comes from CountdownSection, the one section name here defined outside the
    // builder.
    b.Section(CountdownSection);
    b.Message(STR_OK, {Cap("Button1")});
    b.Message(STR_CANCEL, {Cap("Button2")});
}

// The sections are added in the order main, transfer, site dialog, small windows, and that order
// carries into the table.
std::vector<TFormTextRow> BuildRows()
{
    std::vector<TFormTextRow> rows;
    RowBuilder b(rows);
    MainWindow(b);
    TransferWindow(b);
    SiteDialog(b);
    SmallWindows(b);
    return rows;
}

} // namespace

// Shared section name of the countdown rows, "finished_form".
const char *const CountdownSection = "finished_form";

// The table is built on the first call and the reference stays valid for the whole program; the
// rows' strings are literals, so their pointers stay valid too.
const std::vector<TFormTextRow> &FormTextRows()
{
    static const std::vector<TFormTextRow> rows = BuildRows();
    return rows;
}
