#pragma once

// The process-wide message texts, named by their language-file keys.
//
// Every key has a built-in (Chinese) text; LoadLanguage() replaces them from
// the [strings] section of the chosen language file, key by key, keeping the
// built-in text for keys the file lacks. Texts hold "%d" and "%s"
// placeholders that StrFormat() fills in order.

#include <QLocale>
#include <QString>
#include <QStringList>
#include <initializer_list>
#include <vector>

enum StrId {
    STR_OK,
    STR_CANCEL,
    STR_ABORT,
    STR_APPLY,
    STR_NEWSITE,
    STR_NONE,
    STR_LASTTIMES,
    STR_SHUTDOWN,
    STR_HANGUP,
    STR_CLOSE,
    STR_INPUTTITLE,
    STR_INPUTPROMPT,
    STR_SELECTPATH,
    STR_NEWSKIP,
    STR_NEWSKIPDIR,
    STR_NEWCOMMAND,
    STR_MUSTSELECTED,
    STR_RENAME,
    STR_FILESNEEDUPLOAD,
    STR_CANTUSE,
    STR_RUNAPP,
    STR_EXE,
    STR_SUCCESS,
    STR_FAIL,
    STR_MKD,
    STR_RMD,
    STR_PUT,
    STR_DEL,
    STR_CMD,
    STR_FILEOPER,
    STR_CLEARLOG,
    STR_REPORT,
    STR_DIALING,
    STR_BEGINUPLOAD,
    STR_DISDIAL,
    STR_RASCS_Authenticate,
    STR_RASCS_LogonNetwork,
    STR_NOTNULL,
    STR_NEEDNAME,
    STR_MAKEDIRERR,
    STR_TOOMANY,
    STR_LOCALDIR,
    STR_REMOTEDIR,
    STR_OUTPUTSELECTFIRST,
    STR_DELETESELECTFIRST,
    STR_READY,
    STR_CONNECTING,
    STR_USER_ABORT,
    STR_DISCONNECTING,
    STR_DISCONNECT,
    STR_GETHOSTDIR,
    STR_READREMOTEDIRFILE,
    STR_READHOSTDIR,
    STR_BEGINTRANSFER,
    STR_NOTTEXTDEL,
    STR_ResolvingAddress,
    STR_SupportResume,
    STR_ResumeFailed,
    STR_TransferDone,
    STR_PermissionDenied,
    STR_NotSupportResume,
    STR_RETRYING,
    STR_AddressResolved,
    STR_NEEDRECOMPARE,
    STR_REMOTEDIRCHANGED,
    STR_ERR_READREMOTEDIRFILE,
    STR_NetworkDown,
    STR_InvalidAddress,
    STR_InternalError,
    STR_GeneralWinsockError,
    STR_ConnectTimeOut,
    STR_OutofSockets,
    STR_NetworkUnreachable,
    STR_ConnectionRefused,
    STR_ProtocolError,
    STR_Canceled,
    STR_AddressResolutionError,
    STR_HostUnreachable,
    STR_NoServer,
    STR_NoProxyServer,
    STR_FileOpen,
    STR_FileWrite,
    STR_FileRead,
    STR_FileNotFound,
    STR_TimeOut,
    STR_ServerDown,
    STR_AccessDenied,
    STR_INVALIDDATE,
    STR_INVALIDHOSTADDRESS,
    STR_DELFILE,
    // Messages of our own for checks the original program did not make.
    STR_SITEEXISTS,      // a site of that name exists already (%s)
    STR_INVALIDSITENAME, // the name cannot be used as a file name (%s)
    STR_INVALIDPORT,     // a port that is not a number from 1 to 65535
    STR_ConnectionAborted, // the control connection was aborted
    STR_ConnectionReset, // the control connection was reset
    STR_DataConnection, // a data connection failed (%s: the reason)
    STR_LISTUNREADABLE, // the site's .lst cannot be read (%s: its path)
    STR_UNSENDABLENAME, // a local name that cannot be sent (%s: its path)
    STR_CASECOLLISION, // two local names that map to one server name
    STR_LOGINCANCELLED, // no login was given for a site that stores none (%s: the host)
    STR_SITEBUSY,       // another process works on the site (%s: the site, %s: the process)
    STR_NODIALSERVICE,  // a dial-up connection is needed but cannot be made here
    STR_LOCALFILEGONE,  // a queued file was deleted locally (%s: its path)
    STR_NONETWORKMANAGER, // no NetworkManager on the system bus: no dial-up entries
    STR_NOFILTER, // a directory monitor was given no kind of change to watch
    STR_CHANGESIGNALLED, // a directory monitor without handler saw a change
    STR_INVALIDSIGNALLED, // a directory monitor without handler could not watch
    STR_WATCHFAILED, // a directory cannot be watched (%s: the directory)
    STR_WATCHLIMIT, // a per-user inotify limit is reached (%s: directory, limit, value, limit, new value)
    STR_TLSREFUSED,   // the server refused AUTH TLS (%s: its reply)
    STR_TLSFAILED,    // TLS failed (%s: why)
    STR_CERTUNVERIFIED, // certificate not verified (%s: problem, fingerprint, subject, issuer, from, to, site, fingerprint)
    STR_CERTCHANGED,  // a trusted site's certificate changed (%s: trusted, now)
    STR_CERTNOTTRUSTED, // the user did not trust the certificate (%s: fingerprint)
    STR_CERTTRUSTED,  // a certificate is now trusted for a site (%s: fingerprint, site)
    STR_CERTQUESTION, // trust this certificate? (%s: problem, fingerprint, subject, issuer, from, to)
    STR_CLOSESESSION, // closing a window that is in a session
    STR_SKIPPEDDROPPED, // a queued upload is now on the skip lists (%s: its path)
    STR_COUNT
};

// The current text of a message.
const QString &Str(StrId id);
// The language-file key of a message, e.g. "STR_OK".
QString StrKey(StrId id);
// The built-in text of a message.
QString BuiltinStr(StrId id);
// Fills the "%d" and "%s" placeholders of a text in order with args ("%%"
// is a literal "%"). Missing arguments leave their placeholder as it stands.
QString StrFormat(const QString &pattern, std::initializer_list<QString> args);
inline QString StrFormat(StrId id, std::initializer_list<QString> args) { return StrFormat(Str(id), args); }

// Language state, as set by LoadLanguage() and the language switch.
const QString &LangFileName(); // full path of the active language file; "" when none
const QString &DefaultLang();  // display name of the active language
const QString &FormFontName(); // "宋体" until a language file names another
int FormFontSize();            // 9 until a language file names another

// Reads the language choice from the settings file and every text of the
// string table from the chosen language file. When no language has been
// chosen yet, the language of FirstStartLanguageFile() is used for this run
// without writing it to the settings.
void LoadLanguage();

// The locale a first start matches a language to: the system's first user
// interface language unless set (tests set it).
QLocale LanguageLocale();
void SetLanguageLocale(const QLocale &locale);
// The shipped language file for a locale before the user has chosen one:
// "" (the built-in texts) for a Chinese locale, otherwise english.lng as
// found in LanguageDirs(), which also serves every locale without a file
// of its own. "" when no such file with a caption is found.
QString FirstStartLanguageFile(const QLocale &locale);
// True when LangFileName() is not empty and names an existing file.
bool LanguageAvailable();
// The [comment] caption of a language file; "" when absent.
QString LanguageName(const QString &path);

// A text of a window section of the active language file (the per-window
// caption keys), or def when no language is available or the key is absent.
QString LangText(const QString &section, const QString &key, const QString &def);

struct TLangFile
{
    QString path;    // full path of the language file
    QString caption; // its display name
};

class TIniFile;
// The active language file, or nullptr when LanguageAvailable() is false.
const TIniFile *ActiveLanguageFile();

// The languages the language menu offers, in directory-listing order: every
// "*.lng" in LanguageDirs() that has a caption (a file name already found in
// an earlier directory is not offered twice).
std::vector<TLangFile> AvailableLanguages();

// The language switch's effect on files and state: makes path the active
// language file, writes [common] defaultlang = caption and defaultlangfile =
// path, and reloads the texts when caption differs from the active language.
// Returns true when the texts were reloaded (the windows must then apply
// their texts again).
bool SwitchLanguage(const QString &path, const QString &caption);
